// One level of the landmark cascade: the pixel features it samples around the current shape and
// the trees whose leaves move the shape.
#pragma once

#include "unit_webcam_service/playtime/torso/landmarks/ILandmarkTracker.h"
#include "unit_webcam_service/playtime/core/PlayTimeRect.h"
#include "unit_webcam_service/playtime/torso/landmarks/LandmarkPixelFeature.h"
#include "unit_webcam_service/playtime/torso/landmarks/TreeRegressorNode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vek::gfx {

// One image of the tracker's blur stack, by its pixels.
struct LandmarkImage {
  const uint8_t* mPixels = nullptr;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  ptrdiff_t mStride = 0;
};

class LandmarkLevel {
public:
  explicit LandmarkLevel(const std::vector<LandmarkPoint>* inMeanShape = nullptr) : mMeanShape(inMeanShape) {}

  // Moves the shape (2N coordinates, units of the face rectangle) by the sum of the trees' leaves.
  void Apply(const std::vector<LandmarkImage>& inImages, const lumora::PlayTimeRect& inRect,
             std::vector<float>& ioShape);
  // Samples every feature's grey value around the shape; inM is the linear part of the fit from the
  // mean shape to the shape, row by row.
  void SamplePixels(const std::vector<LandmarkImage>& inImages, const lumora::PlayTimeRect& inRect,
                    const std::vector<float>& inShape, const float inM[4]);

  const std::vector<LandmarkPoint>* mMeanShape;
  std::vector<std::unique_ptr<TreeRegressorNode>> mTrees;
  std::vector<LandmarkPixelFeature> mFeatures;
  float mStep = 0.0f;
  std::vector<int32_t> mSums;
  int32_t mLandmarkCount = 0;
  bool mAffine = false;

private:
  std::vector<std::pair<float, float>> mFrom;
  std::vector<std::pair<float, float>> mTo;
};

}  // namespace vek::gfx
