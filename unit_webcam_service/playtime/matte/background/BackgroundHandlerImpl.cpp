#include "unit_webcam_service/playtime/matte/background/BackgroundHandlerImpl.h"

#include "unit_webcam_service/playtime/matte/background/ThreadedRemoveBackground.h"
#include "unit_webcam_service/playtime/matte/background/ThreadedUpdateBackground.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace vek::gfx {

namespace {

// The sum of absolute differences between a frame pixel and a background colour.
float Difference(const uint8_t* inPixel, const float* inBackground) {
  return std::fabs(float(inPixel[0]) - inBackground[0]) + std::fabs(float(inPixel[1]) - inBackground[1]) +
         std::fabs(float(inPixel[2]) - inBackground[2]);
}

bool HasPixels(const Image& inImage, int inBytesPerPixel) {
  return inImage.IsValid() && inImage.GetBytesPerPixel() == inBytesPerPixel && inImage.GetPixels() != nullptr;
}

bool SameSize(const Image& inA, const Image& inB) {
  return inA.GetWidth() == inB.GetWidth() && inA.GetHeight() == inB.GetHeight();
}

}  // namespace

std::unique_ptr<BackgroundHandler> CreateBackgroundHandler() {
  return std::unique_ptr<BackgroundHandler>(new (std::nothrow) BackgroundHandlerImpl());
}

bool BackgroundHandlerImpl::Reset(uint32_t inWidth, uint32_t inHeight) {
  if (mBackground.IsValid() && mBackground.GetPixels() != nullptr && mBackground.GetWidth() == inWidth &&
      mBackground.GetHeight() == inHeight && mBackground.GetFormat() == PixelFormat_RGBA32f)
    return true;
  mBackground = Image(inWidth, inHeight, PixelFormat_RGBA32f);
  if (mBackground.GetPixels() == nullptr) {
    mBackground.Reset();
    return false;
  }
  for (uint32_t y = 0; y < inHeight; ++y) {
    float* row = reinterpret_cast<float*>(mBackground.GetWritableRow(int(y)));
    for (uint32_t x = 0; x < inWidth; ++x, row += 4) {
      row[0] = 255.0f;
      row[1] = 0.0f;
      row[2] = 255.0f;
      row[3] = 0.0f;
    }
  }
  return true;
}

void BackgroundHandlerImpl::UpdateBackground(const Image& inFrame, const Image& inReference, const Image& inLabels,
                                             uint8_t inValue) {
  if (!HasPixels(inFrame, 3) || !HasPixels(inReference, 3) || !HasPixels(inLabels, 1) ||
      !SameSize(inFrame, inReference) || !SameSize(inFrame, inLabels))
    return;
  if (!Reset(inFrame.GetWidth(), inFrame.GetHeight())) return;
  ProfileScope scope("Update background threaded");
  ThreadedUpdateBackground job(inFrame, inReference, inLabels, mBackground, inValue);
  job.Run();
}

void BackgroundHandlerImpl::RemoveBackground(const Image& inFrame, const Image& inLabels, uint8_t inValue,
                                             Image& ioAlpha) {
  if (!HasPixels(inFrame, 3) || !HasPixels(inLabels, 1) || !HasPixels(ioAlpha, 1) || !SameSize(inFrame, inLabels) ||
      !SameSize(inFrame, ioAlpha))
    return;
  if (!Reset(inFrame.GetWidth(), inFrame.GetHeight())) return;
  ProfileScope scope("Update background threaded");
  ThreadedRemoveBackground job(inFrame, inLabels, mBackground, ioAlpha, inValue);
  job.Run();
}

void BackgroundHandlerImpl::GetBackgroundGrey(Image& ioGrey) {
  if (!HasPixels(ioGrey, 1)) return;
  if (!Reset(ioGrey.GetWidth(), ioGrey.GetHeight())) return;
  for (uint32_t y = 0; y < ioGrey.GetHeight(); ++y) {
    const float* background = reinterpret_cast<const float*>(mBackground.GetRow(int(y)));
    uint8_t* grey = ioGrey.GetWritableRow(int(y));
    for (uint32_t x = 0; x < ioGrey.GetWidth(); ++x, background += 4) {
      // Colour corrections can move a colour outside 0..255; the grey stays a byte.
      const float mean = std::clamp((background[0] + background[1] + background[2]) / 3.0f, 0.0f, 255.0f);
      grey[x] = uint8_t(mean);
    }
  }
}

bool BackgroundHandlerImpl::GetDifference(const Image& inFrame, Image& ioOut) {
  if (!mBackground.IsValid() || !HasPixels(ioOut, 1) || !Fits(ioOut)) return false;
  // The frame must cover the background too; one that does not gives no difference.
  if (!HasPixels(inFrame, 3) || !Fits(inFrame)) return false;
  for (uint32_t y = 0; y < ioOut.GetHeight(); ++y) {
    const uint8_t* frame = inFrame.GetRow(int(y));
    const float* background = reinterpret_cast<const float*>(mBackground.GetRow(int(y)));
    uint8_t* out = ioOut.GetWritableRow(int(y));
    for (uint32_t x = 0; x < ioOut.GetWidth(); ++x, frame += 3, background += 4) {
      const float w = background[3];
      const float d = std::min(Difference(frame, background) / 64.0f, 1.0f);
      out[x] = uint8_t(std::clamp(int((1.0f - w + w * d) * 255.0f), 0, 255));
    }
  }
  return true;
}

void BackgroundHandlerImpl::CorrectColour(const Image& inFrame) {
  if (!mBackground.IsValid() || !HasPixels(inFrame, 3) || !Fits(inFrame)) return;
  const uint32_t width = inFrame.GetWidth(), height = inFrame.GetHeight();
  if (width == 0 || height == 0) return;
  std::vector<uint16_t> differences(size_t(width) * height);
  std::vector<int64_t> histogram(1024, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* frame = inFrame.GetRow(int(y));
    const float* background = reinterpret_cast<const float*>(mBackground.GetRow(int(y)));
    for (uint32_t x = 0; x < width; ++x, frame += 3, background += 4) {
      const int d = int(std::min(Difference(frame, background), 1023.0f));
      differences[size_t(y) * width + x] = uint16_t(d);
      ++histogram[size_t(d)];
    }
  }
  // The median difference: the smallest value that half the pixels stay within.
  const double half = double(width) * 0.5 * double(height);
  int median = 1023;
  int64_t within = 0;
  for (int d = 0; d < 1024; ++d) {
    within += histogram[size_t(d)];
    if (double(within) >= half) {
      median = d;
      break;
    }
  }
  double sums[3] = {0.0, 0.0, 0.0};
  int64_t count = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* frame = inFrame.GetRow(int(y));
    const float* background = reinterpret_cast<const float*>(mBackground.GetRow(int(y)));
    for (uint32_t x = 0; x < width; ++x, frame += 3, background += 4) {
      if (differences[size_t(y) * width + x] > median) continue;
      for (int c = 0; c < 3; ++c) sums[c] += double(frame[c]) - double(background[c]);
      ++count;
    }
  }
  if (count == 0) return;
  float means[3];
  for (int c = 0; c < 3; ++c) means[c] = float(sums[c] / double(count));
  for (uint32_t y = 0; y < height; ++y) {
    float* background = reinterpret_cast<float*>(mBackground.GetWritableRow(int(y)));
    for (uint32_t x = 0; x < width; ++x, background += 4)
      for (int c = 0; c < 3; ++c) background[c] += means[c];
  }
}

}  // namespace vek::gfx
