// Follows feature points from frame to frame: each frame the caller asks for the tracks' points,
// lets a point source find them again and detect new ones, and hands both results back. Live
// tracks are reported with their motion and motion group, ended tracks by index.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

class FeaturePoint;
class Image;

struct TrackInfo {
  float mX = 0.0f;
  float mY = 0.0f;
  float mDx = 0.0f;
  float mDy = 0.0f;
  // The id of the track's motion group, -1 for none.
  int32_t mGroupId = -1;
  int32_t mTrackIndex = 0;
  float mScale = 0.0f;
};

class PointTracker {
public:
  virtual ~PointTracker() = default;
  // ioTracked: empty, or one entry per track that GetPoints reported, in that order (null: not
  // found again). ioFound: newly detected points. Every point of both lists passes to the tracker
  // (those it does not keep are deleted) and both lists are left empty.
  virtual void AddFrame(std::vector<FeaturePoint*>& ioTracked, std::vector<FeaturePoint*>& ioFound) = 0;
  // The point of every track in track order; owned by the tracker, valid until the next AddFrame.
  virtual void GetPoints(std::vector<FeaturePoint*>& outPoints) = 0;
  // The tracks updated in the last frame, and the indices of the tracks that ended in it.
  virtual void GetTracks(std::vector<TrackInfo>& outInfos, std::vector<int32_t>& outEnded) = 0;
  // A picture of the last frame's motions (of points found again) around the image centre, where
  // 10.5 pixels per frame reach the edge; ioOut is cleared first and keeps its size and format.
  virtual void DrawMotionHistogram(const Image& inFrame, Image& ioOut) = 0;
};

// For frames of the given processing size; null when out of memory.
std::unique_ptr<PointTracker> CreateTracker(int inWidth, int inHeight);

}  // namespace vek::gfx
