// The facial landmark tracker the learned torso templates follow the face with: landmark points
// placed inside a face rectangle, in rectangle units (0 at its left or top edge, 1 at the other).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::gfx {

struct LandmarkPoint {
  float mX = 0.0f;
  float mY = 0.0f;
};

// A drawing line between two neighbouring landmarks: start x, y, z, end x, y, z, then 1, 0, 0.
struct OutlineLine {
  float mValues[9] = {};
};

struct FaceGeometry {
  double mCentreX = 0.0;
  double mUpperY = 0.0;
  double mWidth = 0.0;
  double mHeight = 0.0;
  bool mSidePointsValid = false;
  float mLeftX = 0.0f;
  float mLeftY = 0.0f;
  float mRightX = 0.0f;
  float mRightY = 0.0f;
  int32_t mLeft = 0;
  int32_t mTop = 0;
  int32_t mRight = 0;
  int32_t mBottom = 0;
};

class ILandmarkTracker {
public:
  virtual ~ILandmarkTracker() = default;
  virtual int GetLandmarkCount() = 0;
  virtual void Track(const Image& inImage, int inLeft, int inTop, int inRight, int inBottom,
                     std::vector<LandmarkPoint>& outPoints) = 0;
  // The shape's centre offset from the mean shape and its scale against it.
  virtual void GetShapeOffsetAndScale(const std::vector<LandmarkPoint>& inShape, float& outOffsetX,
                                      float& outOffsetY, double& outScale) = 0;
  virtual void GetOutlineLines(const std::vector<LandmarkPoint>& inShape, std::vector<OutlineLine>& ioLines,
                               bool inFlag) = 0;
  virtual bool GetFaceGeometry(const std::vector<LandmarkPoint>& inShape, FaceGeometry& outGeometry) = 0;
};

// A tracker with its model read from memory, owned by the caller; null when the model does not load.
ILandmarkTracker* CreateLandmarkTracker(const uint8_t* inModel, size_t inSize);

}  // namespace vek::gfx
