// Motion of every superpixel between two frames: each segment finds the displacement of up to 7
// pixels under which its box best matches the previous frame, the motions are smoothed over the
// segment graph, and two kinds of per-segment evidence (the torso mask handed in, and how much of
// the weight that chose each displacement was foreground) travel along the motions from frame to
// frame. A logistic of both gives each segment a foreground probability.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

class HistoTracker;
class Image;
class SegmentGraph;

// Displacements run from -7 to 7 in x and y; cell (dx, dy) is at (dy + 7) x 15 + (dx + 7).
inline constexpr int32_t kMotionRange = 7;
inline constexpr int32_t kMotionSide = 2 * kMotionRange + 1;
inline constexpr int32_t kMotionCells = kMotionSide * kMotionSide;
inline constexpr int32_t MotionCell(int32_t inDx, int32_t inDy) {
  return (inDy + kMotionRange) * kMotionSide + (inDx + kMotionRange);
}

struct SegmentMotionParams {
  int32_t mMaxSad = 32;              // cap of one pixel's difference and unit of the match weights
  double mStationary = 1.0;          // cost per segment pixel of every motion but (0, 0)
  double mNeighbourWeight = 4.0;     // smoothing: disagreement with the neighbours' motions
  double mBackgroundWeight = 4.0;    // smoothing: distance from the background motion
  double mTorsoEnergy = 2.5;         // probability: factor of the torso evidence
  double mMotionEnergy = 10.0;       // probability: factor of the motion evidence
  uint8_t mFullSearch = 0;           // every allowed motion instead of coarse to fine
  uint8_t mColourMatch = 1;          // 3-byte colours instead of grey values
};

// One segment's search; cost -1 marks a cell not computed yet.
struct SegmentSearch {
  int32_t mCost[kMotionCells];
  int32_t mPixelCount;
  int32_t mX0, mX1, mY0, mY1;  // bounding box, ends exclusive
  int32_t mBestCost;
  int32_t mBestDx;
  int32_t mBestDy;
  int32_t mBackgroundWeight;  // sum of 255 - prior over the segment
};

struct SegmentMotionInfo {
  bool mValid = false;
  float mConfidence = 1.0f;
  float mTorsoEvidence = 0.0f;
  float mMotionEvidence = 0.0f;
  int32_t mDx = 0;
  int32_t mDy = 0;
  int32_t mProbability = 0;
};

// {cx, cy, 0.5, cx + 4 dx, cy + 4 dy, 0.5, 0, 0, 1}: a segment's centre and its motion drawn long.
using MotionLine = std::array<float, 9>;

class SegmentMotion {
public:
  virtual ~SegmentMotion() = default;
  // inImage is the 3-byte frame of the construction size that inGraph has just segmented; inPrior a
  // one-byte foreground likelihood, ignored unless of the construction size; inTracker may be null.
  // A frame or label image of another size or pixel size is refused: nothing changes.
  virtual void Update(Image inImage, SegmentGraph& inGraph, const Image& inPrior, const HistoTracker* inTracker) = 0;
  // With inAddMask the incoming values of a "UInt8" ioOut of the construction size count as torso
  // evidence first; ioOut then becomes the probability map ("UInt8", construction size).
  virtual void GetForegroundProbability(Image& ioOut, bool inAddMask) = 0;
  virtual void SetParams(const SegmentMotionParams& inParams) = 0;
  // An "RGB" grey picture: the frame difference in grey mode, else each segment's confidence.
  virtual void DrawDebug(Image& outImage) = 0;
  // Appends one line per segment with pixels.
  virtual void GetMotionLines(std::vector<MotionLine>& ioLines) = 0;
};

// Null when the state cannot be allocated.
std::unique_ptr<SegmentMotion> CreateSegmentMotion(int inWidth, int inHeight);

}  // namespace vek::gfx
