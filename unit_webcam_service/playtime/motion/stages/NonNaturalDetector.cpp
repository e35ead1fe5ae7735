#include "unit_webcam_service/playtime/motion/stages/NonNaturalDetector.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "unit_webcam_service/playtime/motion/stages/NullNonNaturalDetector.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace lumora {

using vek::gfx::Image;

namespace {

// Neighbours this close over the three colour bytes count as identical.
bool NearIdentical(const uint8_t* inA, const uint8_t* inB) {
  return std::abs(int(inA[0]) - inB[0]) + std::abs(int(inA[1]) - inB[1]) + std::abs(int(inA[2]) - inB[2]) < 3;
}

template <class T>
void ScaleRows(Image& ioImage, int32_t inFactor, int32_t inMid) {
  const int width = int(ioImage.GetWidth()), height = int(ioImage.GetHeight());
  for (int y = 0; y < height; ++y) {
    T* row = reinterpret_cast<T*>(ioImage.GetWritableRow(y));
    for (int x = 0; x < width; ++x) row[x] = T(inMid + ((inFactor * (int32_t(row[x]) - inMid)) >> 8));
  }
}

}  // namespace

void ScaleAroundMidGrey(Image& ioImage, double inFactor) {
  if (!ioImage.IsValid()) return;
  const int32_t k = int32_t(inFactor * 256);
  if (ioImage.GetFormat() == vek::gfx::PixelFormat_UInt8)
    ScaleRows<uint8_t>(ioImage, k, 128);
  else if (ioImage.GetFormat() == vek::gfx::PixelFormat_UInt16)
    ScaleRows<uint16_t>(ioImage, k, 32768);
}

NonNaturalDetector::NonNaturalDetector(const PlayTimeParams& inParams) : mParams(inParams) {}

int NonNaturalDetector::GetInputType(int inPixelType) {
  return ColourInputType(inPixelType);
}

PlayTimeProcess* NonNaturalDetector::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (inParams.mNonNaturalDetection) return this;
  delete this;
  return CreateNonNaturalDetector(inParams, inWidth, inHeight);
}

double NonNaturalDetector::Rate(const Image& inFrame) {
  const int32_t format = inFrame.GetFormat();
  const int bytes = inFrame.GetBytesPerPixel();
  if (!inFrame.IsValid() || (bytes != 3 && bytes != 4) ||
      vek::gfx::GetPixelFormatChannelType(format) != vek::gfx::PixelChannelType_UInt8 || vek::gfx::IsYUVFormat(format))
    return 1.0;
  const int width = int(inFrame.GetWidth()), height = int(inFrame.GetHeight());
  const int top = height / 5, bottom = 4 * height / 5;
  const int left = width / 8, right = 7 * width / 8;
  if (top == 0 || bottom - top < 10 || left == 0 || right - left < 10) return 1.0;
  int64_t identical = 0;
  for (int y = top; y < bottom; ++y) {
    const uint8_t* above = inFrame.GetRow(y - 1);
    const uint8_t* row = inFrame.GetRow(y);
    for (int x = left; x < right; ++x) {
      const uint8_t* p = row + x * bytes;
      identical += NearIdentical(p, p - bytes) ? 1 : 0;
      identical += NearIdentical(p, above + x * bytes) ? 1 : 0;
    }
  }
  const double pairs = 2.0 * double(bottom - top) * double(right - left);
  return std::clamp(((pairs - double(identical)) / pairs - 0.3) * 5, 0.0, 1.0);
}

void NonNaturalDetector::Process(PlayTimeContext& ioContext) {
  const double natural = Rate(ioContext.mCurrentImage);
  ioContext.mNonNaturalScore = natural;
  Image& result = ioContext.mMatte;
  if (natural >= 1.0 || !result.IsValid()) return;
  if (natural <= 0.0) {
    result.FillRect(0.5f, 0.5f, 0.5f, 1.0f);
    return;
  }
  // The form follows the stage's result type; a result of another depth is left alone.
  const int32_t format = mParams.mTemplatePixelType;
  if ((format == vek::gfx::PixelFormat_UInt8 || format == vek::gfx::PixelFormat_UInt16) &&
      result.GetFormat() == format)
    ScaleAroundMidGrey(result, natural);
}

PlayTimeProcess* CreateNonNaturalDetector(const PlayTimeParams& inParams, int, int) {
  if (inParams.mNonNaturalDetection) return new (std::nothrow) NonNaturalDetector(inParams);
  return new (std::nothrow) NullNonNaturalDetector;
}

}  // namespace lumora
