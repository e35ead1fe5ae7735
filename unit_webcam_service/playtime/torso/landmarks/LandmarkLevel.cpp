#include "unit_webcam_service/playtime/torso/landmarks/LandmarkLevel.h"

#include "unit_webcam_service/playtime/learning/linalg/LinearAlgebra.h"

#include <cmath>

namespace vek::gfx {

namespace {

// trunc(v + 0.5) clamped to 0 .. inLast; positions that are not numbers go to 0.
int32_t SampleIndex(double inValue, int32_t inLast) {
  const double rounded = inValue + 0.5;
  if (!(rounded >= 1.0)) return 0;
  if (rounded >= double(inLast)) return inLast;
  return int32_t(rounded);
}

}  // namespace

void LandmarkLevel::SamplePixels(const std::vector<LandmarkImage>& inImages, const lumora::PlayTimeRect& inRect,
                                 const std::vector<float>& inShape, const float inM[4]) {
  const LandmarkImage& first = inImages[0];
  const double width = double(inRect.mRight) - double(inRect.mLeft);
  const double height = double(inRect.mBottom) - double(inRect.mTop);
  for (LandmarkPixelFeature& feature : mFeatures) {
    const float u = inM[0] * feature.mDx + inM[1] * feature.mDy;
    const float v = inM[2] * feature.mDx + inM[3] * feature.mDy;
    const size_t i = size_t(feature.mLandmark);
    const int32_t x = SampleIndex(width * double(u + inShape[2 * i]) + inRect.mLeft, first.mWidth - 1);
    const int32_t y = SampleIndex(height * double(v + inShape[2 * i + 1]) + inRect.mTop, first.mHeight - 1);
    const LandmarkImage& image = inImages[size_t(feature.mImage)];
    feature.mValue = image.mPixels[ptrdiff_t(y) * image.mStride + x];
  }
}

void LandmarkLevel::Apply(const std::vector<LandmarkImage>& inImages, const lumora::PlayTimeRect& inRect,
                          std::vector<float>& ioShape) {
  const size_t points = size_t(mLandmarkCount);
  mFrom.resize(points);
  mTo.resize(points);
  for (size_t i = 0; i < points; ++i) {
    mFrom[i] = {(*mMeanShape)[i].mX, (*mMeanShape)[i].mY};
    mTo[i] = {ioShape[2 * i], ioShape[2 * i + 1]};
  }
  AffineTransform2D fit;
  if (mAffine) {
    EstimateAffineTransform(fit, mFrom, mTo);
  } else {
    EstimateSimilarityTransform(fit, mFrom, mTo);
  }
  // Only the linear part places the offsets.
  const float m[4] = {float(fit.a), float(fit.b), float(fit.c), float(fit.d)};
  SamplePixels(inImages, inRect, ioShape, m);
  const LandmarkPixelFeature* features = mFeatures.data();
  if (mStep == 0.0f) {
    for (const auto& tree : mTrees) tree->AddFloat(features, ioShape.data());
    return;
  }
  mSums.assign(2 * points, 0);
  for (const auto& tree : mTrees) tree->AddQuantised(features, mSums.data());
  for (size_t j = 0; j < 2 * points; ++j) ioShape[j] += float(mSums[j]) * mStep;
}

}  // namespace vek::gfx
