#include "unit_webcam_service/playtime/torso/landmarks/LandmarkTracker.h"

#include "unit_webcam_service/gfx/filters/FilterSourceFactory.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vek::gfx {

namespace {

struct Polyline {
  int32_t mFirst;
  int32_t mLast;
  int32_t mThen[3];  // further points after the last (-1 when none)
  bool mClosed;      // back to the first at the end
};

constexpr Polyline k194Lines[] = {{0, 40, {-1, -1, -1}, false},    {41, 57, {-1, -1, -1}, false},
                                  {58, 113, {-1, -1, -1}, false},  {114, 133, {-1, -1, -1}, false},
                                  {134, 153, {-1, -1, -1}, false}, {154, 173, {-1, -1, -1}, false},
                                  {174, 193, {-1, -1, -1}, false}};
constexpr Polyline k47Lines[] = {{0, 6, {-1, -1, -1}, false},   {7, 10, {-1, -1, -1}, false},
                                 {11, 15, {-1, -1, -1}, false}, {16, 19, {-1, -1, -1}, false},
                                 {20, 22, {-1, -1, -1}, false}, {23, 26, {-1, -1, -1}, false},
                                 {27, 32, {-1, -1, -1}, false}, {33, 38, {-1, -1, -1}, false},
                                 {39, 42, {-1, -1, -1}, false}, {43, 46, {-1, -1, -1}, false}};
// The jaw goes on over both brows and back to its start.
constexpr Polyline kOtherLines[] = {{0, 6, {25, 29, 0}, false},
                                    {7, 10, {-1, -1, -1}, false},
                                    {11, 14, {-1, -1, -1}, true},
                                    {15, 18, {-1, -1, -1}, true},
                                    {19, 22, {-1, -1, -1}, true}};

int32_t RoundHalfAway(double inValue) {
  if (!std::isfinite(inValue)) return 0;
  const double rounded = inValue < 0.0 ? inValue - 0.5 : inValue + 0.5;
  return int32_t(std::clamp(rounded, -1e9, 1e9));
}

}  // namespace

ILandmarkTracker* CreateLandmarkTracker(const uint8_t* inModel, size_t inSize) {
  if (!inModel) return nullptr;
  LandmarkTracker* tracker = new (std::nothrow) LandmarkTracker();
  if (tracker && !ReadLandmarkModel(*tracker, inModel, inSize)) {
    delete tracker;
    return nullptr;
  }
  return tracker;
}

void LandmarkTracker::Track(const Image& inImage, int inLeft, int inTop, int inRight, int inBottom,
                            std::vector<LandmarkPoint>& outPoints) {
  ProfileScope scope("Landmarks");
  mGrey = Image();
  mRect = {inLeft, inTop, inRight, inBottom};
  const size_t points = mMeanShape.size();
  mShape.resize(2 * points);
  for (size_t i = 0; i < points; ++i) {
    mShape[2 * i] = mMeanShape[i].mX;
    mShape[2 * i + 1] = mMeanShape[i].mY;
  }

  if (inImage.GetFormat() == PixelFormat_UInt8) {
    mGrey = inImage;
  } else if (!inImage.ConvertInto(mGrey, PixelFormat_UInt8, 1)) {
    mGrey = Image();
  }
  // Without a picture there is nothing to fit: the mean shape is the answer.
  if (mGrey.IsValid() && mGrey.GetWidth() > 0 && mGrey.GetHeight() > 0) {
    mBlurred.resize(size_t(std::max(mImageCount, 1)));
    mBlurred[0] = mGrey;
    for (size_t k = 1; k < mBlurred.size(); ++k) {
      ImageSourcePtr mean = CreateFilterSource(MakeImageSource(mBlurred[k - 1]), FilterWindow{-2, -2, 2, 2}, 2);
      mBlurred[k] = mean ? RenderToImage(std::move(mean), false) : Image();
      if (!mBlurred[k].IsValid() || mBlurred[k].GetWidth() != mGrey.GetWidth() ||
          mBlurred[k].GetHeight() != mGrey.GetHeight()) {
        mBlurred[k] = mBlurred[k - 1];
      }
    }
    mImages.resize(mBlurred.size());
    for (size_t k = 0; k < mBlurred.size(); ++k) {
      mImages[k] = {mBlurred[k].GetRow(0), int32_t(mBlurred[k].GetWidth()), int32_t(mBlurred[k].GetHeight()),
                    ptrdiff_t(mBlurred[k].GetStride())};
    }
    for (LandmarkLevel& level : mLevels) level.Apply(mImages, mRect, mShape);
    // The stack shares the grey pixels; only the grey image is kept between calls.
    mBlurred.clear();
  }

  outPoints.resize(points);
  for (size_t i = 0; i < points; ++i) outPoints[i] = {mShape[2 * i], mShape[2 * i + 1]};
}

void LandmarkTracker::GetShapeOffsetAndScale(const std::vector<LandmarkPoint>& inShape, float& outOffsetX,
                                             float& outOffsetY, double& outScale) {
  const size_t n = std::min(inShape.size(), mMeanShape.size());
  outOffsetX = 0.0f;
  outOffsetY = 0.0f;
  outScale = 0.0;
  if (n == 0) return;
  double sumX = 0.0, sumY = 0.0;
  for (size_t i = 0; i < n; ++i) {
    sumX += double(inShape[i].mX) - mMeanShape[i].mX;
    sumY += double(inShape[i].mY) - mMeanShape[i].mY;
  }
  outOffsetX = float(sumX / double(n));
  outOffsetY = float(sumY / double(n));
  double squares = 0.0, products = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double dx = double(inShape[i].mX) - outOffsetX;
    const double dy = double(inShape[i].mY) - outOffsetY;
    squares += dx * dx + dy * dy;
    products += dx * mMeanShape[i].mX + dy * mMeanShape[i].mY;
  }
  outScale = products != 0.0 ? squares / products : 0.0;
}

void LandmarkTracker::GetOutlineLines(const std::vector<LandmarkPoint>& inShape, std::vector<OutlineLine>& ioLines,
                                      bool) {
  const int32_t count = int32_t(inShape.size());
  const double width = double(mRect.mRight) - mRect.mLeft;
  const double height = double(mRect.mBottom) - mRect.mTop;
  // Only lines whose ends the shape holds: a short shape gives fewer lines, never a read past it.
  const auto add = [&](int32_t inFrom, int32_t inTo) {
    if (inFrom < 0 || inTo < 0 || inFrom >= count || inTo >= count) return;
    OutlineLine line;
    line.mValues[0] = float(mRect.mLeft + width * inShape[size_t(inFrom)].mX);
    line.mValues[1] = float(mRect.mTop + height * inShape[size_t(inFrom)].mY);
    line.mValues[2] = 0.5f;
    line.mValues[3] = float(mRect.mLeft + width * inShape[size_t(inTo)].mX);
    line.mValues[4] = float(mRect.mTop + height * inShape[size_t(inTo)].mY);
    line.mValues[5] = 0.5f;
    line.mValues[6] = 1.0f;
    ioLines.push_back(line);
  };
  const Polyline* lines = kOtherLines;
  size_t lineCount = std::size(kOtherLines);
  if (count == 194) {
    lines = k194Lines;
    lineCount = std::size(k194Lines);
  } else if (count == 47) {
    lines = k47Lines;
    lineCount = std::size(k47Lines);
  }
  for (size_t l = 0; l < lineCount; ++l) {
    const Polyline& line = lines[l];
    for (int32_t i = line.mFirst; i < line.mLast; ++i) add(i, i + 1);
    int32_t previous = line.mLast;
    for (int32_t next : line.mThen) {
      if (next < 0) break;
      add(previous, next);
      previous = next;
    }
    if (line.mClosed) add(line.mLast, line.mFirst);
  }
}

bool LandmarkTracker::GetFaceGeometry(const std::vector<LandmarkPoint>& inShape, FaceGeometry& outGeometry) {
  outGeometry = FaceGeometry();
  float offsetX = 0.0f, offsetY = 0.0f;
  double scale = 0.0;
  GetShapeOffsetAndScale(inShape, offsetX, offsetY, scale);
  const double width = double(mRect.mRight) - mRect.mLeft;
  const double height = double(mRect.mBottom) - mRect.mTop;
  // The offset is in rectangle units: the rectangle follows the shape by it in pixels.
  const int32_t moveX = RoundHalfAway(double(offsetX) * width);
  const int32_t moveY = RoundHalfAway(double(offsetY) * height);
  outGeometry.mLeft = mRect.mLeft + moveX;
  outGeometry.mRight = mRect.mRight + moveX;
  outGeometry.mTop = mRect.mTop + moveY;
  outGeometry.mBottom = mRect.mBottom + moveY;
  if (inShape.size() < 30) return false;
  const auto pixelX = [&](size_t inPoint) { return mRect.mLeft + width * inShape[inPoint].mX; };
  const auto pixelY = [&](size_t inPoint) { return mRect.mTop + height * inShape[inPoint].mY; };
  const double browY = inShape[25].mY > inShape[29].mY ? pixelY(29) : pixelY(25);
  const double chinY = pixelY(3);
  const double leftX = pixelX(0);
  const double rightX = pixelX(6);
  outGeometry.mCentreX = (leftX + rightX) * 0.5;
  outGeometry.mWidth = rightX - leftX;
  outGeometry.mHeight = chinY - browY;
  outGeometry.mUpperY = browY + 0.2 * outGeometry.mHeight;
  if (inShape.size() == 31) {
    outGeometry.mSidePointsValid = true;
    outGeometry.mLeftX = float(leftX);
    outGeometry.mLeftY = float(pixelY(0));
    outGeometry.mRightX = float(rightX);
    outGeometry.mRightY = float(pixelY(6));
  }
  return true;
}

}  // namespace vek::gfx
