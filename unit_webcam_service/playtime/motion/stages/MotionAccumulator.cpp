#include "unit_webcam_service/playtime/motion/stages/MotionAccumulator.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdint>

namespace lumora {

using vek::gfx::Image;

void MotionAccumulator::Update(const Image& inMotion, double inSceneChange) {
  if (!inMotion.IsValid() || inMotion.GetFormat() != vek::gfx::PixelFormat_UInt8) return;
  const int width = int(inMotion.GetWidth()), height = int(inMotion.GetHeight());
  const double area = double(width) * height;
  if (!mCells.IsValid() || int(mCells.GetWidth()) != width || int(mCells.GetHeight()) != height) {
    mCells = Image(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_Float32);
    if (!mCells.IsValid()) return;
    for (int y = 0; y < height; ++y) {
      float* cell = reinterpret_cast<float*>(mCells.GetWritableRow(y));
      std::fill(cell, cell + width, float(mLevel));
    }
    mTotal = area * mLevel;
  } else if (inSceneChange > 0) {
    double total = 0;
    for (int y = 0; y < height; ++y) {
      float* cell = reinterpret_cast<float*>(mCells.GetWritableRow(y));
      for (int x = 0; x < width; ++x) {
        cell[x] = float(cell[x] * (1 - inSceneChange) + inSceneChange * mLevel);
        total += cell[x];
      }
    }
    mTotal = total;
  }

  int64_t fitting = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* motion = inMotion.GetRow(y);
    const float* cell = reinterpret_cast<const float*>(mCells.GetRow(y));
    for (int x = 0; x < width; ++x) {
      if (mClamp)
        fitting += int64_t(std::min(float(motion[x]) + cell[x], 255.0f) - cell[x]);
      else
        fitting += motion[x];
    }
  }
  const double budget = area * mLevel - double(fitting);
  const double keep = budget <= 0 ? 0.0 : budget > mTotal ? 1.0 : budget / mTotal;

  double total = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* motion = inMotion.GetRow(y);
    float* cell = reinterpret_cast<float*>(mCells.GetWritableRow(y));
    for (int x = 0; x < width; ++x) {
      float c = float(cell[x] * keep + motion[x]);
      if (mClamp && c > 255.0f) c = 255.0f;
      cell[x] = c;
      total += c;
    }
  }
  mTotal = total;
}

bool MotionAccumulator::GetImage(Image& outImage) const {
  const int width = int(mCells.GetWidth()), height = int(mCells.GetHeight());
  outImage = Image(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  if (!mCells.IsValid() || !outImage.IsValid()) return true;
  for (int y = 0; y < height; ++y) {
    const float* cell = reinterpret_cast<const float*>(mCells.GetRow(y));
    uint8_t* out = outImage.GetWritableRow(y);
    for (int x = 0; x < width; ++x) {
      const float c = cell[x];
      out[x] = c >= 255.0f ? 255 : c > 0 ? uint8_t(int(c)) : 0;
    }
  }
  return true;
}

}  // namespace lumora
