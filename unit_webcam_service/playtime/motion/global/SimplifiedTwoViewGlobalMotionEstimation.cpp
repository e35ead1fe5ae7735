// The Gauss-Newton loop of the two-view estimator: motion data of the current estimate, robust
// increments, type promotion and the choice among the candidates by residual cost.
#include "unit_webcam_service/playtime/motion/global/SimplifiedTwoViewGlobalMotion.h"

#include "unit_webcam_service/playtime/cubes/smoothing/BilinearSamplers.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vek::gfx {

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kConverged = 0.1;
constexpr double kUnconverged = 100000.0;
constexpr double kSmallestStartScale = 25.0;
constexpr double kLargestStartScale = 100.0;
constexpr double kSmallestScale = 10.0;
constexpr double kLargestTranslation = 1000.0;
constexpr double kLargestCoefficient = 100.0;
// Work a grid sample, in light pixels, from the passes' one-thread times at 160x120, 320x180 and
// 720p: the motion data samples the gradient cube and the residual (some 90-130 ns), the cost the
// residual where the gradient is strong (some 40-66 ns).
constexpr int64_t kMotionDataWork = 360;
constexpr int64_t kResidualCostWork = 160;

// The increment form evaluated: the identity added to the diagonal linear terms.
GlobalMotionModel WithIdentity(const GlobalMotionModel& inModel) {
  GlobalMotionModel model = inModel;
  model.mX[1] += 1.0;
  model.mY[2] += 1.0;
  return model;
}

}  // namespace

bool SimplifiedTwoViewGlobalMotion::SampleResidual(int inX, int inY, double inPrevX, double inPrevY, double inOffset,
                                                   double& outResidual) const {
  const uint8_t* current = mHeldCurrent.GetRow(inY);
  if (mAnalysisFormat == PixelFormat_RGB) {
    uint8_t value[3];
    if (!SampleBilinearRGB(value, mHeldPrevious, inPrevX, inPrevY)) return false;
    const uint8_t* pixel = current + 3 * inX;
    const double sum = (double(value[0]) - pixel[0]) + (double(value[1]) - pixel[1]) + (double(value[2]) - pixel[2]);
    outResidual = sum / 3.0 + inOffset;
    return true;
  }
  uint8_t value;
  if (!SampleBilinearGrey(value, mHeldPrevious, inPrevX, inPrevY)) return false;
  outResidual = double(value) - double(current[inX]) + inOffset;
  return true;
}

int SimplifiedTwoViewGlobalMotion::BuildMotionData(const GlobalMotionModel& inModel) {
  if (!mConfigured) return -1;
  // The held frames and their gradients are read at every grid sample: without them of the
  // configured size there is nothing to build from.
  const uint32_t w = uint32_t(mWidth), h = uint32_t(mHeight);
  if (!mHeldCurrent.GetDescriptor().Matches(w, h, mAnalysisFormat) ||
      !mHeldPrevious.GetDescriptor().Matches(w, h, mAnalysisFormat) ||
      !mPreviousGradient.GetDescriptor().Matches(w, h, PixelFormat_RGB32f) || !mHeldCurrent.IsValid())
    return -1;
  mEvaluationModel = WithIdentity(inModel);
  const bool fresh = mMotionData.Allocate(w, h, PixelFormat_RGB32f);
  SetGridBounds();
  // Samples off the grid are never written: the image is cleared only when its storage or the
  // grid changed since the last clear, which leaves it as a clear before every pass would.
  const int32_t grid[5] = {mStep, mGridXs, mGridYs, mGridXe, mGridYe};
  if (fresh || std::memcmp(grid, mDataGrid, sizeof grid) != 0 || mMotionData.GetData() != mDataStore) {
    mMotionData.Clear();
    std::memcpy(mDataGrid, grid, sizeof grid);
  }
  mPassData = mMotionData.GetWritablePixels();
  mDataStore = mMotionData.GetData();
  mPassDataStride = mMotionData.GetStride();
  RunPass(&SimplifiedTwoViewGlobalMotion::BuildMotionDataRows, kMotionDataWork * GridSamples());
  mPassData = nullptr;
  return 0;
}

void SimplifiedTwoViewGlobalMotion::BuildMotionDataRows(int inBand) {
  int first, end;
  GridBandRows(inBand, first, end);
  const GlobalMotionModel& model = mEvaluationModel;
  for (int y = first; y < end; y += mStep) {
    float* row = reinterpret_cast<float*>(mPassData + int64_t(y) * mPassDataStride);
    for (int x = mGridXs; x < mGridXe; x += mStep) {
      double px, py;
      EvaluateModel(model, x, y, px, py);
      float gradient[3];
      double residual;
      float* sample = row + 3 * x;
      if (!SampleCubeBilinear(gradient, mPreviousGradient, px, py) ||
          !SampleResidual(x, y, px, py, model.mOffset, residual)) {
        sample[0] = sample[1] = sample[2] = 0.0f;
        continue;
      }
      sample[0] = gradient[0];
      sample[1] = gradient[1];
      sample[2] = float(residual);
    }
  }
}

double SimplifiedTwoViewGlobalMotion::EstimateResidualScale() {
  SetGridBounds();
  float largest = -10000000.0f;
  const int xe = std::min(mGridXe, int32_t(mMotionData.GetWidth()));
  const int ye = std::min(mGridYe, int32_t(mMotionData.GetHeight()));
  if (mMotionData.GetFormat() != PixelFormat_RGB32f) return largest;
  for (int y = std::max(mGridYs, 0); y < ye; ++y) {
    const float* row = reinterpret_cast<const float*>(mMotionData.GetRow(y));
    for (int x = std::max(mGridXs, 0); x < xe; ++x) largest = std::max(largest, std::fabs(row[3 * x + 2]));
  }
  return largest;
}

double SimplifiedTwoViewGlobalMotion::ResidualCost(const GlobalMotionModel& inModel) {
  if (!mConfigured) return kLargest;
  const uint32_t w = uint32_t(mWidth), h = uint32_t(mHeight);
  if (!mHeldCurrent.GetDescriptor().Matches(w, h, mAnalysisFormat) ||
      !mHeldPrevious.GetDescriptor().Matches(w, h, mAnalysisFormat) ||
      !mCurrentGradient.GetDescriptor().Matches(w, h, PixelFormat_RGB32f) || !mHeldCurrent.IsValid())
    return kLargest;
  mEvaluationModel = WithIdentity(inModel);
  SetGridBounds();
  RunPass(&SimplifiedTwoViewGlobalMotion::ResidualCostRows, kResidualCostWork * GridSamples());
  double total = 0.0;
  for (int32_t a = 0; a < mBandCount; ++a) total += mSlotResidualSums[size_t(a)];
  return total;
}

void SimplifiedTwoViewGlobalMotion::ResidualCostRows(int inBand) {
  int first, end;
  GridBandRows(inBand, first, end);
  const GlobalMotionModel& model = mEvaluationModel;
  double sum = 0.0;
  for (int y = first; y < end; y += mStep) {
    const float* gradient = reinterpret_cast<const float*>(mCurrentGradient.GetRow(y));
    for (int x = mGridXs; x < mGridXe; x += mStep) {
      if (std::fabs(gradient[3 * x]) < 1.0f && std::fabs(gradient[3 * x + 1]) < 1.0f) continue;
      double px, py, residual;
      EvaluateModel(model, x, y, px, py);
      if (SampleResidual(x, y, px, py, model.mOffset, residual)) sum += std::fabs(residual);
    }
  }
  mSlotResidualSums[size_t(inBand)] = sum;
}

bool SimplifiedTwoViewGlobalMotion::Promote(GlobalMotionModel& ioEstimate, GlobalMotionModel& ioIncrement,
                                            int& ioCounter, bool& ioSlotA, bool& ioSlotB) {
  const int32_t type = ioEstimate.mType;
  GlobalMotionModel* slot = nullptr;
  int32_t next = 0;
  switch (type) {
    case 1:
    case 2:
      slot = &mCandidateA;
      ioSlotA = true;
      next = type == 1 ? 5 : 6;
      ioCounter -= 2;
      break;
    case 3:
    case 4:
      slot = &mCandidateB;
      ioSlotB = true;
      next = type == 3 ? 5 : 6;
      ioCounter -= 2;
      break;
    case 6:
      slot = &mCandidateB;
      ioSlotB = true;
      next = 7;
      ioCounter = 1;
      break;
    default:
      // 5, 7 and anything richer end the chain.
      return true;
  }
  *slot = ioEstimate;
  slot->mAchievedType = type;
  ioEstimate.mType = next;
  ioIncrement.mType = next;
  return false;
}

bool SimplifiedTwoViewGlobalMotion::IncrementalModelEstimation(double inFinalScale, GlobalMotionModel& ioModel,
                                                               double inMinimumRatio) {
  ProfileScope scope("IncrementalModelEstimation");
  // Type, achieved type, centre and ratio of the caller's model; coefficients and offset 0.
  GlobalMotionModel estimate = ioModel;
  estimate.ClearCoefficients();
  GlobalMotionModel increment = estimate;
  // L = L + U: coefficients and offset added, the centre taken over.
  auto addIncrement = [&] {
    estimate.AddCoefficients(increment);
    estimate.mCentreX = increment.mCentreX;
    estimate.mCentreY = increment.mCentreY;
  };

  if (BuildMotionData(estimate) == -1) return false;
  double scale = std::clamp(EstimateResidualScale(), kSmallestStartScale, kLargestStartScale);
  if (!EstimateIrls(increment, false, scale)) return false;
  addIncrement();

  {
    ProfileScope iterator("IncrementalModelEstimation - Iterator");
    for (int i = 0; i < mPhase2Iterations; ++i) {
      if (BuildMotionData(estimate) == -1) return false;
      scale *= std::min(0.7 + 0.025 * i, 1.0);
      scale = std::max(scale, kSmallestScale);
      increment.ClearCoefficients();
      if (!EstimateIrls(increment, true, scale)) return false;
      addIncrement();
      if (ModelChange(increment, GlobalMotionModel(), increment.mType) <= kConverged) break;
    }
  }

  bool accepted = false, slotA = false, slotB = false, final = false;
  {
    ProfileScope iterator("IncrementalModelEstimation - Iterator 2");
    const int n2 = mPhase3Iterations;
    int i = 1;
    double size = kUnconverged;
    while (i <= n2 && size > kConverged) {
      const double sigma = inFinalScale + (double(n2 - i) / double(n2)) * std::min(0.0, scale - inFinalScale);
      if (BuildMotionData(estimate) == -1) return false;
      increment.ClearCoefficients();
      if (!EstimateIrls(increment, true, sigma)) return false;
      size = ModelChange(increment, GlobalMotionModel(), increment.mType);
      addIncrement();
      estimate.mInlierRatio = increment.mInlierRatio;
      ++i;
      bool promote = false;
      if (size <= kConverged) {
        accepted = true;
        ioModel = estimate;
        promote = true;
      } else if (i == n2) {
        promote = true;
      }
      if (promote) {
        if (Promote(estimate, increment, i, slotA, slotB)) {
          final = true;
          break;
        }
        size = kUnconverged;
      }
    }
  }
  if (!accepted) return false;
  ioModel.mAchievedType = estimate.mType;

  const double costA = slotA ? ResidualCost(mCandidateA) : kLargest;
  const double costB = slotB ? ResidualCost(mCandidateB) : kLargest;
  const double costL = final ? ResidualCost(estimate) : kLargest;
  if (costA <= costB && costA <= costL) {
    // Only a filled slot can win: an unfilled one costs the largest double, as would L then.
    if (slotA) ioModel = mCandidateA;
  } else if (costB <= costA && costB <= costL) {
    ioModel = mCandidateB;
  }
  return FinishModel(ioModel, inMinimumRatio);
}

bool SimplifiedTwoViewGlobalMotion::FinishModel(GlobalMotionModel& ioModel, double inMinimumRatio) {
  if (ioModel.mInlierRatio < inMinimumRatio) return false;
  ioModel.mX[1] += 1.0;
  ioModel.mY[2] += 1.0;
  if (std::fabs(ioModel.mX[0]) > kLargestTranslation || std::fabs(ioModel.mY[0]) > kLargestTranslation) return false;
  for (int k = 1; k < 6; ++k)
    if (std::fabs(ioModel.mX[k]) > kLargestCoefficient || std::fabs(ioModel.mY[k]) > kLargestCoefficient) return false;
  return true;
}

}  // namespace vek::gfx
