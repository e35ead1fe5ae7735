// The torso adjustment model: adaptive RGB bins with a foreground and a background histogram, a
// per-pixel outline score from them, the edges, a guide and the caller's mask, shoulder and head
// rows found in that score, and the outline traced from the head top down. The per-pixel steps are
// row jobs on the worker pool; everything else runs on the calling thread.
#pragma once

#include "unit_webcam_service/gfx/filters/BlurWindows.h"
#include "unit_webcam_service/playtime/torso/models/HistogramLimit.h"
#include "unit_webcam_service/playtime/torso/models/TorsoAdjust.h"
#include "unit_webcam_service/playtime/torso/models/TorsoHistogram.h"
#include "unit_webcam_service/playtime/torso/models/TorsoQuantizer.h"
#include "unit_webcam_service/playtime/torso/models/TraceOutline.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vek::gfx {

class TorsoAdjustModel : public TorsoAdjust {
 public:
  TorsoAdjustModel();

  void SetGuide(const Image& inGuide) override;
  bool Adjust(const Image& inImage, bool inResizeHead, const Rect& inFaceBox, const Image& inEdges,
              const Image& inMask, Image& ioOutput) override;
  void SetPositionWeight(int inWeight) override { mPositionWeight = inWeight; }
  void SetScanBottomUp(bool inBottomUp) override { mBottomUp = inBottomUp; }
  void SetOuterEdge(double inFactor) override { mOuterEdgeFactor = inFactor; }
  void SetInnerZone(double inFactor) override { mInnerZoneFactor = inFactor; }
  void DrawDebugView(Image& outView) override;

  // What a frame left behind, for tests and the debug view.
  const TorsoHistogram& GetForeground() const { return mForeground; }
  const TorsoHistogram& GetBackground() const { return mBackground; }
  const Image& GetScore() const { return mScore; }
  const Image& GetProbability() const { return mProbability; }
  const std::vector<OutlineRow>& GetOutline() const { return mOutline; }
  int GetHeadTop() const { return mHeadTop; }
  float GetGuideWeight() const { return mGuideWeight; }
  float GetBodyCentreX() const { return mBodyCentreX; }
  // The histograms are halved before a total could pass this (2^30 unless a test lowers it).
  void SetTotalLimit(int32_t inLimit) { mTotalLimit = inLimit; }

  // Row routines of the pool jobs.
  void ProbabilityRows(int inJob);
  void ScoreRows(int inJob);
  void GuideRows(int inJob);
  void MaskRows(int inJob);

 private:
  // A rectangle of columns [mLeft, mRight) and rows [mTop, mBottom).
  struct Box {
    int mLeft = 0;
    int mTop = 0;
    int mRight = 0;
    int mBottom = 0;
  };
  struct Point {
    double mX;
    double mY;
  };

  void LearnColours(const Image& inImage, const Image& inMask);
  void SeedFromTemplates(const Image& inImage);
  // Runs a row pass on the pool, its work inPixelWork light pixels a pixel.
  void RunRows(void (TorsoAdjustModel::*inRoutine)(int), int64_t inPixelWork);
  int FindBoundaryRow(Box inBox, double inWeight, double inPrior);
  void FindShoulder(bool inRight);
  void ApplyLimits();
  void FindHeadTop(bool inHaveMask);
  void RasteriseSegment(int inX0, int inY0, int inX1, int inY1, std::vector<OutlineRow>& ioRows,
                        int32_t OutlineRow::*inSide) const;
  // Points converted to ints by truncation, then joined segment by segment.
  void RasterisePolyline(const Point* inPoints, int inCount, std::vector<OutlineRow>& ioRows,
                         int32_t OutlineRow::*inSide) const;
  int32_t BinOf(const uint8_t* inPixel) const {
    return mQuantizer.GetChannelTable(inPixel[0], 0) + mQuantizer.GetChannelTable(inPixel[1], 1) +
           mQuantizer.GetChannelTable(inPixel[2], 2);
  }
  int32_t* ScoreRow(int inY) const { return reinterpret_cast<int32_t*>(mScoreRows + int64_t(inY) * mScoreStride); }

  std::atomic<int> mRowCounter{0};
  int mWidth = 0;
  int mHeight = 0;
  int mPositionWeight = 0;
  int mCentreX = 0;
  int mCentreY = 0;
  int mHalfWidth = 0;
  int mHalfHeight = 0;
  int mHeadTop = -1;
  Box mLeftShoulderBox;
  Box mRightShoulderBox;
  float mLeftShoulderRow = -1.0f;
  float mRightShoulderRow = -1.0f;
  float mBodyCentreX = -1.0f;
  std::vector<OutlineRow> mOutline;
  std::vector<OutlineRow> mPreviousOutline;
  TorsoQuantizer mQuantizer;
  TorsoHistogram mForeground;
  TorsoHistogram mBackground;
  const Image* mImage = nullptr;
  const Image* mEdges = nullptr;
  Image mProbability;
  Image mScore;
  Image mGuide;
  float mGuideWeight = 1.0f;
  const Image* mMask = nullptr;
  std::vector<OutlineRow> mMaskRuns;  // start and end of the last run of 255 in each mask row
  int mMaskRunCount = 0;
  bool mBottomUp = false;
  double mOuterEdgeFactor = 1.0;
  double mInnerZoneFactor = 1.0;

  bool mAdjusted = false;
  int32_t mTotalLimit = kHistogramTotalLimit;
  std::vector<OutlineCell> mTraceWork;
  std::vector<uint8_t> mBinProbability;  // the probability of every bin, for this frame
  std::vector<int32_t> mMaskPenalty;     // trunc(d^1.5) for every distance d
  // Writable rows are taken on the calling thread: asking an image for them may copy it.
  uint8_t* mProbabilityRows = nullptr;
  int mProbabilityStride = 0;
  uint8_t* mScoreRows = nullptr;
  int mScoreStride = 0;
  WorkerScratch<int32_t> mRowScratch;  // per routine: prefix sums, then edge terms
};

}  // namespace vek::gfx
