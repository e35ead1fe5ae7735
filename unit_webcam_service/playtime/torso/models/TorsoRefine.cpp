// The refinement pass that ends every frame update: the frame in colour cells, the cheapest start
// candidate, the random search from it, and then the fit published (a frame with a face) or tested
// against the last published one (a frame without).
#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/torso/models/PointModeller.h"
#include "unit_webcam_service/playtime/torso/models/RelaxedModeller.h"
#include "unit_webcam_service/playtime/torso/models/TorsoImpl.h"
#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"

#include "vek/ProfileScope.h"

#include <cmath>

namespace vek::gfx {

template <class Modeller>
void TorsoImpl<Modeller>::RefineTorso(const ImageView<vekBGR>& inFrame) {
  ProfileScope scope("Refine Troso");
  if (mHypothesisCount == 0 || !mColourModel) return;
  mKeptSpans.clear();
  const int32_t width = inFrame.GetWidth(), height = inFrame.GetHeight();
  mLabelImage.Allocate(uint32_t(width), uint32_t(height), PixelFormat_UInt16);
  mLabelView = ImageView<uint16_t>::Writable(mLabelImage);
  if (mLabelView.GetFirstPixel() == nullptr) return;
  mColourModel->Quantize(inFrame, mLabelView, mFrameCounts.mCounts);
  mFrameCounts.mTotal = width * height;
  PrepareShapeCost();
  BuildSegmentTables();

  CellCounts scratch;
  scratch.Resize(mCellCount);
  mBestCost = 0.0;
  SpanList spans;
  for (int i = 0; i < mHypothesisCount; ++i) {
    mModeller.Clamp(mHypotheses[i], mRespectFace);
    mModeller.BuildSpans(mHypotheses[i], mWidth, mHeight, spans);
    int shift = -1;
    const double cost = EvaluateShapeCost(spans, scratch, shift);
    // Ties keep the earlier candidate.
    if (i == 0 || cost < mBestCost) {
      scratch.Exchange(mBestInside);
      mBestModel = mHypotheses[i];
      mBestCost = cost;
      mBestIndex = shift;
    }
  }

  if (mRansacMajor != 0) {
    mSearchCounter = 0;
    // A shape's cost on one thread, some 20 us at 320x180 with 32768 cells, is about half a light
    // pixel's work a cell and one a frame pixel, so a short search of a small frame runs on the
    // calling thread.
    int32_t major, minor;
    SearchCycles(major, minor);
    const int64_t shapeWork = int64_t(mCellCount) / 2 + int64_t(width) * height;
    RunJobOnPool(*this, &TorsoImpl::SearchJob, &mWorkerCount, int64_t(major) * minor * shapeWork);
  }

  mPreviousModel = mBestModel;
  mLastFaceX = mBestModel.mHeadX;
  mLastFaceY = mBestModel.mHeadY;

  if (!mKeepHistograms) {
    mBestInside.Exchange(mPublishedInside);
    mFrameCounts.Exchange(mPublishedTotal);
    mReferenceCost = mBestCost;
    mModelValid = true;
  } else if (mModelValid) {
    // Costs can be 0 or negative (priors, template and depth bonuses): the ratio holds only for a
    // positive reference; otherwise the fit may grow by the reference's size.
    const bool worse = mReferenceCost > 0 ? mBestCost / mReferenceCost > 2.0
                                          : mBestCost - mReferenceCost > std::fabs(mReferenceCost);
    if (worse) mModelValid = false;
  }
}

template void TorsoImpl<PointModeller>::RefineTorso(const ImageView<vekBGR>&);
template void TorsoImpl<RelaxedModeller>::RefineTorso(const ImageView<vekBGR>&);
template void TorsoImpl<TorsoModeller>::RefineTorso(const ImageView<vekBGR>&);

}  // namespace vek::gfx
