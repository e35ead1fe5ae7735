// The segment motion of the background stage. The search and the propagation claim segments one
// at a time on the worker pool; each job writes only the records of the segments it claimed.
#pragma once

#include "unit_webcam_service/playtime/matte/segments/SegmentMotion.h"
#include "unit_webcam_service/playtime/core/Segmentation.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/Image.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vek::gfx {

class MySegmentMotion : public SegmentMotion {
public:
  MySegmentMotion(int inWidth, int inHeight);

  void Update(Image inImage, SegmentGraph& inGraph, const Image& inPrior, const HistoTracker* inTracker) override;
  void GetForegroundProbability(Image& ioOut, bool inAddMask) override;
  void SetParams(const SegmentMotionParams& inParams) override;
  void DrawDebug(Image& outImage) override;
  void GetMotionLines(std::vector<MotionLine>& ioLines) override;

  const SegmentMotionParams& GetParams() const { return mParams; }
  const std::vector<SegmentSearch>& GetSearches() const { return mSearch; }
  const std::vector<SegmentMotionInfo>& GetInfos() const { return mInfo; }
  int32_t GetBackgroundDx() const { return mBackgroundDx; }
  int32_t GetBackgroundDy() const { return mBackgroundDy; }
  bool IsTableValid() const { return mTableValid; }
  const float* GetTable() const { return mTable; }
  // Sweeps the last smoothing ran (at most 10).
  int32_t GetSmoothingSweeps() const { return mSmoothingSweeps; }

  // The grid fill: every cell still at -1 gets a cost from the computed cells, starting from the
  // visit list's last entry and going on breadth-first. Exposed for the tests.
  static void FillGrid(int32_t* ioCost, std::vector<int32_t>& ioVisits);

private:
  void GatherStatistics();
  void SearchMotion();
  void SearchJob(int inWorker);
  void SearchSegment(int32_t inSegment, std::vector<int32_t>& ioVisits);
  int32_t Cost(const SegmentSearch& inSearch, int32_t inDx, int32_t inDy) const;
  void FindBackgroundMotion();
  void SmoothMotion();
  void BuildTable();
  void PropagateJob(int inWorker);
  // The pixels of every found segment's box.
  int64_t BoxPixels() const;
  void PropagateSegment(int32_t inSegment, std::vector<std::pair<int32_t, int32_t>>& ioWeights);
  bool LabelsOk(const Image& inLabels) const;

  int32_t mWidth;
  int32_t mHeight;
  Image mCurrent;
  Image mPrevious;
  Image mLabels;
  Image mPreviousLabels;
  Image mGrey;
  Image mPreviousGrey;
  bool mHasPrevious = false;
  std::vector<SegmentSearch> mSearch;
  std::vector<SegmentSearch> mPreviousSearch;
  std::vector<SegmentMotionInfo> mInfo;
  std::vector<SegmentMotionInfo> mPreviousInfo;
  SegmentGraph* mGraph = nullptr;
  std::atomic<int32_t> mJobCursor{0};
  ImageView<vekBGR> mCurrentView;
  ImageView<vekBGR> mPreviousView;
  ImageView<vekA> mGreyView;
  ImageView<vekA> mPreviousGreyView;
  ImageView<vekA> mPrior;
  LabelView mLabelView;
  LabelView mPreviousLabelView;
  bool mGreyValid = false;
  int32_t mBackgroundDx = 0;
  int32_t mBackgroundDy = 0;
  int64_t mForegroundTotal = 0;
  int64_t mTotalWeight = 0;
  int64_t mHistogramA[kMotionCells] = {};
  int64_t mHistogramB[kMotionCells] = {};
  SegmentMotionParams mParams;
  bool mTableValid = false;
  float mTable[kMotionCells] = {};
  int32_t mSmoothingSweeps = 0;
};

}  // namespace vek::gfx
