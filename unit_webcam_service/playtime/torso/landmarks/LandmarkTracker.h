// The facial landmark tracker: a cascade of levels of regression trees over pixel differences that
// moves the mean shape onto the face inside a face rectangle.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/torso/landmarks/ILandmarkTracker.h"
#include "unit_webcam_service/playtime/torso/landmarks/LandmarkLevel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::gfx {

class LandmarkTracker : public ILandmarkTracker {
public:
  int GetLandmarkCount() override { return int(mMeanShape.size()); }
  void Track(const Image& inImage, int inLeft, int inTop, int inRight, int inBottom,
             std::vector<LandmarkPoint>& outPoints) override;
  void GetShapeOffsetAndScale(const std::vector<LandmarkPoint>& inShape, float& outOffsetX, float& outOffsetY,
                              double& outScale) override;
  void GetOutlineLines(const std::vector<LandmarkPoint>& inShape, std::vector<OutlineLine>& ioLines,
                       bool inFlag) override;
  // False, with the measures 0, for a shape of fewer than 30 points (it has no brows to measure).
  bool GetFaceGeometry(const std::vector<LandmarkPoint>& inShape, FaceGeometry& outGeometry) override;

  int32_t GetImageCount() const { return mImageCount; }
  int32_t GetModelFlags() const { return mModelFlags; }
  const std::vector<LandmarkPoint>& GetMeanShape() const { return mMeanShape; }
  const std::vector<LandmarkLevel>& GetLevels() const { return mLevels; }

private:
  friend bool ReadLandmarkModel(LandmarkTracker& ioTracker, const uint8_t* inBytes, size_t inLength);

  std::vector<LandmarkPoint> mMeanShape;
  std::vector<LandmarkLevel> mLevels;
  int32_t mLandmarkCount = 0;
  int32_t mModelFlags = 0;
  int32_t mImageCount = 0;
  Image mGrey;
  lumora::PlayTimeRect mRect;
  // Per call: the blur stack and the working shape.
  std::vector<Image> mBlurred;
  std::vector<LandmarkImage> mImages;
  std::vector<float> mShape;
};

// Reads a model block (plain or gzip-compressed) into an empty tracker. False for a bad magic
// (with "Bad magic.\n" on standard output), data that ends early, counts the data cannot hold,
// and indices outside their lists.
bool ReadLandmarkModel(LandmarkTracker& ioTracker, const uint8_t* inBytes, size_t inLength);

}  // namespace vek::gfx
