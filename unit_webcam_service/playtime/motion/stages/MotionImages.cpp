#include "unit_webcam_service/playtime/motion/stages/MotionImages.h"

#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lumora {

namespace {

using vek::gfx::Image;

bool IsGrey8(const Image& inImage) {
  return inImage.IsValid() && inImage.GetFormat() == vek::gfx::PixelFormat_UInt8;
}

bool SameGreySize(const Image& inResult, const Image& inMotion) {
  return IsGrey8(inResult) && IsGrey8(inMotion) && inResult.GetWidth() == inMotion.GetWidth() &&
         inResult.GetHeight() == inMotion.GetHeight();
}

int64_t MeanOf(const Image& inMotion) {
  const int width = int(inMotion.GetWidth()), height = int(inMotion.GetHeight());
  int64_t sum = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = inMotion.GetRow(y);
    for (int x = 0; x < width; ++x) sum += row[x];
  }
  return sum / (int64_t(width) * height);
}

}  // namespace

bool BlendMotion(Image& ioResult, const Image& inMotion, int inShift) {
  if (!SameGreySize(ioResult, inMotion) || inShift < 0 || inShift > 16) return false;
  const int width = int(ioResult.GetWidth()), height = int(ioResult.GetHeight());
  const int32_t keep = (1 << inShift) - 1;
  const int32_t offset = 127 - int32_t(MeanOf(inMotion));
  for (int y = 0; y < height; ++y) {
    uint8_t* out = ioResult.GetWritableRow(y);
    const uint8_t* motion = inMotion.GetRow(y);
    for (int x = 0; x < width; ++x) {
      // Arithmetic shift: negative sums round towards minus infinity.
      const int32_t v = (keep * out[x] + motion[x] + offset) >> inShift;
      out[x] = uint8_t(std::clamp(v, 0, 255));
    }
  }
  return true;
}

bool AddMotionExcess(Image& ioResult, const Image& inMotion) {
  if (!SameGreySize(ioResult, inMotion)) return false;
  const int width = int(ioResult.GetWidth()), height = int(ioResult.GetHeight());
  const int32_t mean = int32_t(MeanOf(inMotion));
  for (int y = 0; y < height; ++y) {
    uint8_t* out = ioResult.GetWritableRow(y);
    const uint8_t* motion = inMotion.GetRow(y);
    for (int x = 0; x < width; ++x) {
      const int32_t d = motion[x] - mean;
      if (d > 0) out[x] = uint8_t(std::min(255, out[x] + 2 * d));
    }
  }
  return true;
}

bool FillDown(Image& ioImage) {
  if (!IsGrey8(ioImage)) return false;
  const int width = int(ioImage.GetWidth()), height = int(ioImage.GetHeight());
  for (int y = 1; y < height; ++y) {
    const uint8_t* above = ioImage.GetWritableRow(y - 1);
    uint8_t* row = ioImage.GetWritableRow(y);
    for (int x = 0; x < width; ++x) row[x] = std::max(row[x], above[x]);
  }
  return true;
}

bool FillDownDecay(Image& ioImage, int inDecay) {
  if (!IsGrey8(ioImage)) return false;
  const int width = int(ioImage.GetWidth()), height = int(ioImage.GetHeight());
  for (int y = 1; y < height; ++y) {
    const uint8_t* above = ioImage.GetWritableRow(y - 1);
    uint8_t* row = ioImage.GetWritableRow(y);
    for (int x = 0; x < width; ++x) {
      const int64_t c = int64_t(above[x]) - inDecay;
      if (row[x] < c) row[x] = uint8_t(c);
    }
  }
  return true;
}

bool SmearUp(Image& ioImage) {
  if (!IsGrey8(ioImage)) return false;
  const int width = int(ioImage.GetWidth()), height = int(ioImage.GetHeight());
  const int b = height / 10 + 1;
  for (int y = 0; y < height - b; ++y) {
    uint8_t* row = ioImage.GetWritableRow(y);
    const uint8_t* below = ioImage.GetWritableRow(y + b);
    for (int x = 0; x < width; ++x) row[x] = std::max(row[x], below[x]);
  }
  return true;
}

void FillInput(const Image& inHistory, Image& ioInput) {
  if (inHistory.GetWidth() == ioInput.GetWidth() && inHistory.GetHeight() == ioInput.GetHeight() &&
      inHistory.GetFormat() == ioInput.GetFormat()) {
    ioInput.MakeWritable();
    const size_t rowBytes = size_t(ioInput.GetWidth()) * size_t(ioInput.GetBytesPerPixel());
    for (int y = 0; y < int(ioInput.GetHeight()); ++y) std::memcpy(ioInput.GetWritableRow(y), inHistory.GetRow(y), rowBytes);
    return;
  }
  vek::gfx::BlitImage(inHistory, ioInput, 2);
}

}  // namespace lumora
