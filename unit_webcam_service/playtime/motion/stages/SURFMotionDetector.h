// The motion stage of modes 14 and 15: the points of a point source (blobs in mode 14, corners in
// mode 15) followed by the point tracker; the result image shows the tracker's motion histogram,
// each track's motion as a line and its motion group as a 5 x 5 marker.
#pragma once

#include "unit_webcam_service/playtime/motion/stages/MotionDetectorBase.h"

#include <memory>
#include <vector>

namespace vek::gfx {
class Image;
class PointSource;
class PointTracker;
struct TrackInfo;
}  // namespace vek::gfx

namespace lumora {

class SURFMotionDetector : public MotionDetectorBase {
public:
  explicit SURFMotionDetector(const PlayTimeParams& inParams);
  ~SURFMotionDetector() override;

  int GetInputType(int inPixelType) override;
  // Only the mode it was made for.
  bool AcceptsMode(int inMode) override;
  void Initialise(int inWidth, int inHeight) override;
  void ReuseCurrentAsReference(PlayTimeContext& ioContext) override;
  void SetReference(PlayTimeContext& ioContext) override;
  void SetCurrent(PlayTimeContext& ioContext) override;
  void CalcMotion(PlayTimeContext& ioContext, bool inUnchanged) override;

  // Each track's line from its point along its motion, and its group's marker (a single pixel for
  // a group id outside 0..9) where the marker fits inside the image; drawn at 255.
  static void DrawTracks(const std::vector<vek::gfx::TrackInfo>& inTracks, vek::gfx::Image& ioResult);

  vek::gfx::PointTracker* GetTracker() { return mTracker.get(); }

private:
  // The frame the point source takes: the processing image, or the colour input.
  const vek::gfx::Image& SourceFrame(PlayTimeContext& ioContext, bool inReference) const;
  void FeedTracker(const vek::gfx::Image& inFrame, bool inFirst);

  std::unique_ptr<vek::gfx::PointSource> mPointSource;
  std::unique_ptr<vek::gfx::PointTracker> mTracker;
};

}  // namespace lumora
