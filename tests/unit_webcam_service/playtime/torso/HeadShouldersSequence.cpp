#include "tests/unit_webcam_service/playtime/torso/HeadShouldersSequence.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vek::gfx::testing {

namespace {

// The astronaut's face box in the photo, and the stretch of suit used as the body's texture.
constexpr double kPhotoFaceX = 224.0, kPhotoFaceY = 126.0, kPhotoFaceW = 104.0, kPhotoFaceH = 128.0;
constexpr int kSuitX = 30, kSuitY = 270, kSuitW = 240, kSuitH = 230;

// Folds a coordinate into [0, inSize) by mirroring, so a texture tiles without seams.
int Mirror(double inValue, int inSize) {
  int v = int(std::floor(inValue)) % (2 * inSize);
  if (v < 0) v += 2 * inSize;
  return v < inSize ? v : 2 * inSize - 1 - v;
}

const uint8_t* PixelAt(const Image& inImage, int inX, int inY) {
  inX = std::clamp(inX, 0, int(inImage.GetWidth()) - 1);
  inY = std::clamp(inY, 0, int(inImage.GetHeight()) - 1);
  return inImage.GetRow(inY) + 3 * inX;
}

}  // namespace

HeadShouldersSequence::HeadShouldersSequence(int inWidth, int inHeight)
    : mWidth(inWidth), mHeight(inHeight), mFace(LoadPhotoRGB(vek::testing::data::kAstronaut)),
      mBackground(LoadPhotoRGB(vek::testing::data::kCoffee)) {}

HeadShouldersFrame HeadShouldersSequence::Frame(int inIndex) const {
  HeadShouldersFrame out;
  const double w = mWidth, h = mHeight;
  const double fw = 0.22 * h, fh = 0.27 * h;
  const double fx = 0.47 * w + 3.0 * inIndex * w / 320.0, fy = 0.40 * h + inIndex * h / 180.0;
  out.mFaceX = fx;
  out.mFaceY = fy;
  out.mFaceWidth = fw;
  out.mFaceHeight = fh;
  const TorsoFace face = MakeTorsoFace(fx, fy, fw, fh);
  out.mFaceBox = {face.mX0, face.mY0, face.mX1, face.mY1};
  out.mFrame = Image(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_RGB);
  out.mCutOut = Image(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
  if (!IsValid()) return out;

  // Head ellipse above the face centre, a neck, and shoulders that ramp out from beside the chin
  // and then widen slowly down to the bottom row.
  const double headY = fy - 0.2 * fh, headA = 0.68 * fw, headB = 0.72 * fh;
  const double neck = 0.3 * fw, shoulderTop = fy + 0.3 * fh, shoulderCorner = fy + 0.95 * fh;
  const double shoulderWidth = 1.45 * fw, slope = 0.12;
  for (int y = 0; y < mHeight; ++y) {
    uint8_t* rgb = out.mFrame.GetWritableRow(y);
    uint8_t* mask = out.mCutOut.GetWritableRow(y);
    for (int x = 0; x < mWidth; ++x) {
      const double dx = x - fx, ey = (y - headY) / headB, ex = dx / headA;
      const bool head = ex * ex + ey * ey < 1.0 || (y >= fy && std::fabs(dx) < neck);
      double extent = -1.0;
      if (y > shoulderTop)
        extent = y < shoulderCorner
                     ? neck + (shoulderWidth - neck) * (y - shoulderTop) / (shoulderCorner - shoulderTop)
                     : shoulderWidth + slope * (y - shoulderCorner);
      const bool body = std::fabs(dx) < extent;
      const uint8_t* source;
      if (head && !(body && y > shoulderCorner)) {
        source = PixelAt(mFace, int(kPhotoFaceX + dx * kPhotoFaceW / fw), int(kPhotoFaceY + (y - fy) * kPhotoFaceH / fh));
      } else if (body) {
        source = PixelAt(mFace, kSuitX + Mirror(dx * 1.5 + kSuitW / 2, kSuitW),
                         kSuitY + Mirror((y - shoulderTop) * 1.5, kSuitH));
      } else {
        source = PixelAt(mBackground, int(x * double(mBackground.GetWidth()) / w),
                         int(y * double(mBackground.GetHeight()) / h));
      }
      std::copy_n(source, 3, rgb + 3 * x);
      mask[x] = head || body ? 255 : 0;
    }
  }
  return out;
}

TorsoFace TorsoFaceOf(const HeadShouldersFrame& inFrame) {
  return MakeTorsoFace(inFrame.mFaceX, inFrame.mFaceY, inFrame.mFaceWidth, inFrame.mFaceHeight);
}

double MaskIoU(const Image& inA, const Image& inB) {
  int64_t both = 0, either = 0;
  const int width = int(std::min(inA.GetWidth(), inB.GetWidth())), height = int(std::min(inA.GetHeight(), inB.GetHeight()));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool a = inA.GetRow(y)[x] > 127, b = inB.GetRow(y)[x] > 127;
      both += a && b;
      either += a || b;
    }
  return either == 0 ? 1.0 : double(both) / double(either);
}

}  // namespace vek::gfx::testing
