// The robust increment of the two-view estimator: Tukey-weighted normal equations of the motion
// data, summed from one slot per band, damped by a ridge of 1 and solved by inversion, reweighted
// from the residuals the increment predicts.
#include "unit_webcam_service/playtime/learning/linalg/LinearAlgebra.h"
#include "unit_webcam_service/playtime/motion/global/SimplifiedTwoViewGlobalMotion.h"
#include "vek/ProfileScope.h"

#include <cmath>

namespace vek::gfx {

namespace {

constexpr int kMaxParameters = 12;
constexpr float kInlierWeight = 0.01f;
constexpr double kFitUnconverged = 100000.0;
constexpr double kFitConverged = 0.1;
constexpr double kScaleFactor = 1.1;
// Work a grid sample, in light pixels, from the passes' one-thread times at 160x120, 320x180 and
// 720p: the residual weights 12 (some 3-5 ns), the predicted weights 24 (some 7-10 ns); an
// accumulation 32 and 2 a term of its normal equations (14 ns with 3 parameters, 19-27 ns with 6).
constexpr int64_t kResidualWeightWork = 12;
constexpr int64_t kPredictedWeightWork = 24;
int64_t AccumulationWork(int inParameters) { return 32 + int64_t(inParameters) * (inParameters + 1); }

// Tukey's biweight of a residual at scale c.
inline float Tukey(double inValue, double inScale) {
  const double q = inValue / inScale;
  const double u = q * q;
  return u > 1.0 ? 0.0f : float((1.0 - u) * (1.0 - u));
}

// Too little texture to say anything about the motion.
inline bool IsFlat(float inGx, float inGy) { return std::fabs(inGx) < 1.0f && std::fabs(inGy) < 1.0f; }

}  // namespace

double SimplifiedTwoViewGlobalMotion::ModelChange(const GlobalMotionModel& inA, const GlobalMotionModel& inB,
                                                  int32_t inType) const {
  double change = std::fabs(inA.mX[0] - inB.mX[0]) * mWeightsX[0] + std::fabs(inA.mY[0] - inB.mY[0]) * mWeightsY[0];
  if (inType > 2)
    change += std::fabs(inA.mX[1] - inB.mX[1]) * mWeightsX[1] + std::fabs(inA.mY[1] - inB.mY[1]) * mWeightsY[1] +
              std::fabs(inA.mX[2] - inB.mX[2]) * mWeightsX[2] + std::fabs(inA.mY[2] - inB.mY[2]) * mWeightsY[2];
  if (inType > 6)
    change += std::fabs(inA.mX[3] - inB.mX[3]) * mWeightsX[3] + std::fabs(inA.mY[3] - inB.mY[3]) * mWeightsY[3] +
              std::fabs(inA.mX[4] - inB.mX[4]) * mWeightsX[4] + std::fabs(inA.mY[4] - inB.mY[4]) * mWeightsY[4] +
              std::fabs(inA.mX[5] - inB.mX[5]) * mWeightsX[5] + std::fabs(inA.mY[5] - inB.mY[5]) * mWeightsY[5];
  return change;
}

void SimplifiedTwoViewGlobalMotion::InitialiseWeights(bool inUseWeights, double inSigma) {
  mWeights.Allocate(mMotionData.GetWidth(), mMotionData.GetHeight(), PixelFormat_Float32);
  if (!mWeights.IsValid()) return;
  if (!inUseWeights) {
    for (uint32_t y = 0; y < mWeights.GetHeight(); ++y) {
      float* row = reinterpret_cast<float*>(mWeights.GetWritableRow(int(y)));
      for (uint32_t x = 0; x < mWeights.GetWidth(); ++x) row[x] = 1.0f;
    }
    return;
  }
  // The grid is read from the data image at the configured size.
  if (!mMotionData.GetDescriptor().Matches(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_RGB32f)) return;
  SetGridBounds();
  mTukeyScale = kScaleFactor * inSigma;
  mPassWeights = mWeights.GetWritablePixels();
  mPassWeightsStride = mWeights.GetStride();
  RunPass(&SimplifiedTwoViewGlobalMotion::ResidualWeightRows, kResidualWeightWork * GridSamples());
  mPassWeights = nullptr;
}

void SimplifiedTwoViewGlobalMotion::ResidualWeightRows(int inBand) {
  int first, end;
  GridBandRows(inBand, first, end);
  for (int y = first; y < end; y += mStep) {
    const float* data = reinterpret_cast<const float*>(mMotionData.GetRow(y));
    float* weights = reinterpret_cast<float*>(mPassWeights + int64_t(y) * mPassWeightsStride);
    for (int x = mGridXs; x < mGridXe; x += mStep) weights[x] = Tukey(data[3 * x + 2], mTukeyScale);
  }
}

void SimplifiedTwoViewGlobalMotion::UpdateWeights(const GlobalMotionModel& inIncrement, double inSigma) {
  const uint32_t w = uint32_t(mWidth), h = uint32_t(mHeight);
  if (!mMotionData.GetDescriptor().Matches(w, h, PixelFormat_RGB32f) ||
      !mWeights.GetDescriptor().Matches(w, h, PixelFormat_Float32))
    return;
  mIncrementModel = inIncrement;
  mTukeyScale = kScaleFactor * inSigma;
  SetGridBounds();
  mPassWeights = mWeights.GetWritablePixels();
  mPassWeightsStride = mWeights.GetStride();
  RunPass(&SimplifiedTwoViewGlobalMotion::PredictedWeightRows, kPredictedWeightWork * GridSamples());
  mPassWeights = nullptr;
}

void SimplifiedTwoViewGlobalMotion::PredictedWeightRows(int inBand) {
  int first, end;
  GridBandRows(inBand, first, end);
  const GlobalMotionModel& u = mIncrementModel;
  for (int y = first; y < end; y += mStep) {
    const float* data = reinterpret_cast<const float*>(mMotionData.GetRow(y));
    float* weights = reinterpret_cast<float*>(mPassWeights + int64_t(y) * mPassWeightsStride);
    const double dy = y - u.mCentreY;
    for (int x = mGridXs; x < mGridXe; x += mStep) {
      const float gx = data[3 * x], gy = data[3 * x + 1], r = data[3 * x + 2];
      if (IsFlat(gx, gy) || r == 0.0f) {
        weights[x] = 0.0f;
        continue;
      }
      const double dx = x - u.mCentreX;
      double moveX = u.mX[0], moveY = u.mY[0];
      if (u.mType > 2) {
        moveX += u.mX[1] * dx + u.mX[2] * dy;
        moveY += u.mY[1] * dx + u.mY[2] * dy;
      }
      if (u.mType > 6) {
        moveX += u.mX[3] * dx * dx + u.mX[4] * dx * dy + u.mX[5] * dy * dy;
        moveY += u.mY[3] * dx * dx + u.mY[4] * dx * dy + u.mY[5] * dy * dy;
      }
      const double predicted = double(r) + double(gx) * moveX + double(gy) * moveY + u.mOffset;
      weights[x] = Tukey(predicted, mTukeyScale);
    }
  }
}

template <class Row>
void SimplifiedTwoViewGlobalMotion::Accumulate(int inBand, bool inOffsetColumn, Row&& inRowOf) {
  const int n = mParameterCount;
  double normal[kMaxParameters][kMaxParameters] = {};
  double right[kMaxParameters] = {};
  double row[kMaxParameters] = {};
  int32_t inliers = 0, candidates = 0;
  if (inOffsetColumn) row[2] = 1.0;
  int first, end;
  GridBandRows(inBand, first, end);
  for (int y = first; y < end; y += mStep) {
    const float* data = reinterpret_cast<const float*>(mMotionData.GetRow(y));
    const float* weights = reinterpret_cast<const float*>(mWeights.GetRow(y));
    const double dy = y - mSolveCentreY;
    for (int x = mGridXs; x < mGridXe; x += mStep) {
      const float gx = data[3 * x], gy = data[3 * x + 1], r = data[3 * x + 2];
      if (IsFlat(gx, gy) || r == 0.0f) continue;
      ++candidates;
      const float w = weights[x];
      if (w <= kInlierWeight) continue;
      ++inliers;
      inRowOf(row, double(gx), double(gy), x - mSolveCentreX, dy);
      for (int i = 0; i < n; ++i) {
        const double t = double(w) * row[i];
        right[i] -= t * double(r);
        for (int j = 0; j <= i; ++j) normal[i][j] += t * row[j];
      }
    }
  }
  // The band's slot takes the sums (the leading n x n block; the rest stays 0).
  Matrix& slotNormal = mSlotNormal[size_t(inBand)];
  Matrix& slotRight = mSlotRight[size_t(inBand)];
  Matrix& slotRow = mSlotRow[size_t(inBand)];
  slotNormal.Fill(0.0);
  slotRight.Fill(0.0);
  slotRow.Fill(0.0);
  for (int i = 0; i < n; ++i) {
    double* target = slotNormal[i];
    for (int j = 0; j <= i; ++j) target[j] = normal[i][j];
    slotRight[i][0] = right[i];
    slotRow[i][0] = row[i];
  }
  mSlotInliers[size_t(inBand)] = inliers;
  mSlotCandidates[size_t(inBand)] = candidates;
}

void SimplifiedTwoViewGlobalMotion::AccumulateTranslation(int inBand) {
  Accumulate(inBand, true, [](double* outRow, double inGx, double inGy, double, double) {
    outRow[0] = inGx;
    outRow[1] = inGy;
  });
}

void SimplifiedTwoViewGlobalMotion::AccumulateScale(int inBand) {
  Accumulate(inBand, false, [](double* outRow, double inGx, double inGy, double inDx, double inDy) {
    outRow[0] = inGx;
    outRow[1] = inGy;
    outRow[2] = inDx * inGx;
    outRow[3] = inDy * inGy;
  });
}

namespace {

inline void AffineRow(double* outRow, double inGx, double inGy, double inDx, double inDy) {
  outRow[0] = inGx;
  outRow[1] = inGy;
  outRow[2] = inDx * inGx;
  outRow[3] = inDy * inGx;
  outRow[4] = inDx * inGy;
  outRow[5] = inDy * inGy;
}

}  // namespace

void SimplifiedTwoViewGlobalMotion::AccumulateAffine(int inBand) { Accumulate(inBand, false, AffineRow); }

void SimplifiedTwoViewGlobalMotion::AccumulateQuadratic(int inBand) {
  Accumulate(inBand, false, [](double* outRow, double inGx, double inGy, double inDx, double inDy) {
    AffineRow(outRow, inGx, inGy, inDx, inDy);
    outRow[6] = inDx * (inDx * inGx);
    outRow[7] = inDy * (inDx * inGx);
    outRow[8] = inDy * (inDy * inGx);
    outRow[9] = inDx * (inDx * inGy);
    outRow[10] = inDy * (inDx * inGy);
    outRow[11] = inDy * (inDy * inGy);
  });
}

bool SimplifiedTwoViewGlobalMotion::Solve(GlobalMotionModel& ioModel, int inCount,
                                          void (SimplifiedTwoViewGlobalMotion::*inAccumulate)(int)) {
  const uint32_t w = uint32_t(mWidth), h = uint32_t(mHeight);
  // The grid reads both images at the configured size.
  if (!mConfigured || !mMotionData.GetDescriptor().Matches(w, h, PixelFormat_RGB32f) ||
      !mWeights.GetDescriptor().Matches(w, h, PixelFormat_Float32)) {
    ioModel.mInlierRatio = 0.0;
    return false;
  }
  Matrix normal(inCount, inCount);
  normal.SetIdentity();
  Matrix right(inCount, 1);
  SetGridBounds();
  mParameterCount = inCount;
  mSolveCentreX = ioModel.mCentreX;
  mSolveCentreY = ioModel.mCentreY;
  RunPass(inAccumulate, AccumulationWork(inCount) * GridSamples());
  int64_t inliers = 0, candidates = 0;
  for (int32_t a = 0; a < mBandCount; ++a) {
    const Matrix& slotNormal = mSlotNormal[size_t(a)];
    const Matrix& slotRight = mSlotRight[size_t(a)];
    for (int i = 0; i < inCount; ++i) {
      double* target = normal[i];
      for (int j = 0; j < inCount; ++j) target[j] += slotNormal[i][j];
      right[i][0] += slotRight[i][0];
    }
    inliers += mSlotInliers[size_t(a)];
    candidates += mSlotCandidates[size_t(a)];
  }
  for (int i = 0; i < inCount; ++i)
    for (int j = i + 1; j < inCount; ++j) normal[i][j] = normal[j][i];
  ioModel.mInlierRatio = candidates > 0 ? double(inliers) / double(candidates) : 0.0;
  if (inliers <= 2 * inCount) return false;
  Matrix inverse;
  if (!Invert(normal, inverse)) return false;
  const Matrix solution = inverse * right;
  double* targets[kMaxParameters];
  if (inCount == 3) {
    targets[0] = &ioModel.mX[0];
    targets[1] = &ioModel.mY[0];
    targets[2] = &ioModel.mOffset;
  } else if (inCount == 4) {
    targets[0] = &ioModel.mX[0];
    targets[1] = &ioModel.mY[0];
    targets[2] = &ioModel.mX[1];
    targets[3] = &ioModel.mY[2];
  } else {
    double* order[kMaxParameters] = {&ioModel.mX[0], &ioModel.mY[0], &ioModel.mX[1], &ioModel.mX[2],
                                     &ioModel.mY[1], &ioModel.mY[2], &ioModel.mX[3], &ioModel.mX[4],
                                     &ioModel.mX[5], &ioModel.mY[3], &ioModel.mY[4], &ioModel.mY[5]};
    for (int i = 0; i < inCount; ++i) targets[i] = order[i];
  }
  for (int i = 0; i < inCount; ++i) *targets[i] = solution[i][0];
  return true;
}

bool SimplifiedTwoViewGlobalMotion::SolveTranslation(GlobalMotionModel& ioModel) {
  return Solve(ioModel, 3, &SimplifiedTwoViewGlobalMotion::AccumulateTranslation);
}

bool SimplifiedTwoViewGlobalMotion::SolveScale(GlobalMotionModel& ioModel) {
  return Solve(ioModel, 4, &SimplifiedTwoViewGlobalMotion::AccumulateScale);
}

bool SimplifiedTwoViewGlobalMotion::SolveAffine(GlobalMotionModel& ioModel) {
  return Solve(ioModel, 6, &SimplifiedTwoViewGlobalMotion::AccumulateAffine);
}

bool SimplifiedTwoViewGlobalMotion::SolveQuadratic(GlobalMotionModel& ioModel) {
  return Solve(ioModel, 12, &SimplifiedTwoViewGlobalMotion::AccumulateQuadratic);
}

bool SimplifiedTwoViewGlobalMotion::EstimateIrls(GlobalMotionModel& ioModel, bool inUseWeights, double inSigma) {
  ProfileScope scope("EstimateIrls");
  // The work record: the model's type, centre and ratio, coefficients cleared before each solve.
  GlobalMotionModel trial = ioModel;
  InitialiseWeights(inUseWeights, inSigma);
  double previousChange = kFitUnconverged;
  for (int k = 0; k < mIrlsIterations && previousChange > kFitConverged; ++k) {
    trial.ClearCoefficients();
    bool solved;
    if (trial.mType <= 2)
      solved = SolveTranslation(trial);
    else if (trial.mType <= 4)
      solved = SolveScale(trial);
    else if (trial.mType <= 6)
      solved = SolveAffine(trial);
    else
      solved = SolveQuadratic(trial);
    if (!solved) return false;
    UpdateWeights(trial, inSigma);
    const double change = ModelChange(ioModel, trial, ioModel.mType);
    // A growing change means the reweighting diverges: keep the increment before it.
    if (change > previousChange) return true;
    previousChange = change;
    // The type fields are the model's own already: the whole record can be taken.
    ioModel = trial;
  }
  return true;
}

}  // namespace vek::gfx
