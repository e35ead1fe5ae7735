// The segment-based background statistics: up to nine earlier frames, each cut into the
// superpixels of the segment graph, and every superpixel of the current frame scored by how far it
// differs from the matching superpixels of the stored frames, blended with the mask passed in. The
// mask it writes is constant over each superpixel.
#pragma once

#include "unit_webcam_service/playtime/matte/background/BackgroundInfo.h"
#include "unit_webcam_service/playtime/matte/segments/SegmentGrid.h"
#include "unit_webcam_service/playtime/core/Segmentation.h"

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace vek::gfx {

class SegmentGraph;

inline constexpr int32_t kSegmentedMaxFrames = 9;

struct SegmentStats {
  uint8_t mColour[3];
  int32_t mPixelCount;
  int32_t mCentreX;
  int32_t mCentreY;
  float mLevel;        // mask mean, 0..1
  float mHistoryMix;   // kernel-mixed history level
  float mFgMix;        // kernel-mixed mask level
  float mShare1;       // unexplained change
  float mShare2;       // explained change
  uint8_t mDiffByte;   // mean difference to the stored frames
  float mHistoryMean;  // mean of the novelty history per stored frame
  float mNovelty;
  float mMaskDiff;
  int32_t mMaskSum;
  int32_t mHistorySum;
  int32_t mFrameMaskSum[kSegmentedMaxFrames];
  int32_t mFrameDiffSum[kSegmentedMaxFrames];
  uint8_t mOutputLevel;
};

struct SegmentFrame {
  int32_t mIndex = 0;
  std::vector<SegmentStats> mStats;
  SegmentGrid mGrid;
  Image mColour;
  Image mShifted;  // the colour moved by the offsets, once rebalancing made it
  Image mMask;
  Image mNovelty;  // "UInt8": each pixel's segment difference byte when stored
  int32_t mOffsets[3] = {0, 0, 0};
};

// Weight, level and history sums of a kernel query.
struct KernelSums {
  double mLevel = 0.0;
  double mHistory = 0.0;
  double mWeight = 0.0;
};

class SegmentedBackground : public BackgroundInfo {
public:
  SegmentedBackground(int inWidth, int inHeight, SegmentGraph* inGraph);

  void Reset() override {}
  // inGuide, inLearn and inSmoothCells are not used; inDecayRate is the keep factor that thins the
  // store. A current picture, mask or label image of another size or pixel size is refused.
  void Update(const Image& inCurrent, const Image& inGuide, bool inLearn, bool inSmoothCells,
              const HistoTracker* inTracker, int inViewCode, Image& ioMask, Image& outColour,
              float inDecayRate) override;
  void Configure(const Variant& inSettings) override;
  void GetBackground(Image&) override {}
  void SetFocusRect(const Rect&) override {}

  bool IsValid() const { return mNoveltyHistory.IsValid() && mNoveltyHistory.GetPixels() != nullptr; }
  int32_t GetFrameCount() const { return mFrameCount; }
  const std::deque<std::unique_ptr<SegmentFrame>>& GetFrames() const { return mFrames; }
  const Image& GetNoveltyHistory() const { return mNoveltyHistory; }
  // The stats of the last update's candidate frame.
  const std::vector<SegmentStats>& GetLastStats() const { return mLastStats; }
  double GetXyWeight() const { return mXyWeight; }
  double GetXyCoeff() const { return mXyCoeff; }
  double GetRgbCoeff() const { return mRgbCoeff; }
  bool IsRebalancing() const { return mRebalance; }

  // The kernel over one stored frame's records near query q, through its grid.
  void KernelSum(const SegmentFrame& inFrame, const SegmentStats& inQuery, KernelSums& ioSums) const;
  // The grid with cells of R'/2 and radius R', every record filed at its centre.
  static void BuildGrid(SegmentFrame& ioFrame, int32_t inWidth, int32_t inHeight, int32_t inRadius);

private:
  bool Accepts(const Image& inImage, int inBytesPerPixel) const;
  void DropOldest();
  void RemapStoredFrames(const HistoTracker& inTracker);
  void Rebalance(const ImageView<vekBGR>& inCurrent);
  void GatherSegmentStats(SegmentFrame& ioCandidate, const ImageView<vekBGR>& inCurrent, const LabelView& inLabels,
                          const ImageView<vekA>& inMask, SegmentRecord* const* inRecords, int32_t inCount);
  double ScoreSegments(SegmentFrame& ioCandidate) const;
  void BuildNoveltyImage(SegmentFrame& ioFrame, const LabelView& inLabels) const;
  void AccumulateNovelty(const SegmentFrame& inFrame, int32_t inSign);
  void WriteLevels(const SegmentFrame& inCandidate, const LabelView& inLabels, const ImageView<vekA>& ioMask) const;
  void DrawStoredFrames(Image& outColour) const;
  void DrawShares(const SegmentFrame& inCandidate, const LabelView& inLabels, Image& outColour) const;

  int32_t mWidth;
  int32_t mHeight;
  int32_t mFrameCount = 0;
  SegmentGraph* mSegmentGraph;
  bool mRebalance = false;
  double mXyWeight = 0.5;
  double mXyCoeff = 0.0;
  double mRgbCoeff = 1.0 / 512.0;
  int32_t mMaxFrames = kSegmentedMaxFrames;
  int32_t mFrameGap = 50;
  std::deque<std::unique_ptr<SegmentFrame>> mFrames;  // newest first
  Image mNoveltyHistory;                               // "Int32"
  std::vector<SegmentStats> mLastStats;
};

// The model over the owner's segment graph (not owned); null when its history cannot be allocated.
std::unique_ptr<BackgroundInfo> CreateSegmentedBackground(int inWidth, int inHeight, SegmentGraph* inGraph);

}  // namespace vek::gfx
