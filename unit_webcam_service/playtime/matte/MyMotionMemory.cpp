#include "unit_webcam_service/playtime/matte/MyMotionMemory.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/BlurHelpers.h"
#include "vek/Diagnostics.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace vek::gfx {

namespace {

constexpr int kBlurRadius = 8;
// A neighbour of similar colour with less memory pulls by this share of the gap.
constexpr float kNeighbourPull = 0.1f;
constexpr float kColourDistanceWeight = 3.0f;
// A colour change this large at the pixel drops the memory to the current motion.
constexpr int32_t kColourReset = 64;
constexpr float kCalmFade = 0.0025f;
constexpr float kBusyFade = 0.25f;
constexpr uint8_t kBusyBlur = 128;

int32_t ColourDistance(const uint8_t* inA, const uint8_t* inB) {
  return std::abs(int32_t(inA[0]) - int32_t(inB[0])) + std::abs(int32_t(inA[1]) - int32_t(inB[1])) +
         std::abs(int32_t(inA[2]) - int32_t(inB[2]));
}

}  // namespace

std::unique_ptr<MotionMemory> CreateMotionMemory(int inWidth, int inHeight) {
  std::unique_ptr<MyMotionMemory> memory(new (std::nothrow) MyMotionMemory(inWidth, inHeight));
  if (!memory || !memory->IsAllocated()) return nullptr;
  return memory;
}

MyMotionMemory::MyMotionMemory(int inWidth, int inHeight) : mWidth(inWidth), mHeight(inHeight) {
  if (inWidth <= 0 || inHeight <= 0) return;
  const size_t count = size_t(inWidth) * size_t(inHeight);
  if (count / size_t(inWidth) != size_t(inHeight) || count > std::numeric_limits<size_t>::max() / sizeof(Cell)) return;
  mCells.reset(new (std::nothrow) Cell[count]);
  if (mCells) std::fill(mCells.get(), mCells.get() + count, Cell{{0, 0, 0}, 0, 0.0f, 0.0f});
}

bool MyMotionMemory::Accepts(const Image& inImage, int inBytesPerPixel) const {
  if (!inImage.IsValid()) return false;
#ifndef NDEBUG
  // A picture of another pixel size is the caller's mistake; release builds refuse it below.
  VEK_ASSERT(inImage.GetBytesPerPixel() == inBytesPerPixel);
#endif
  return inImage.GetBytesPerPixel() == inBytesPerPixel && inImage.GetPixels() != nullptr &&
         int64_t(inImage.GetWidth()) == mWidth && int64_t(inImage.GetHeight()) == mHeight;
}

uint8_t MyMotionMemory::UpdateCell(Cell& ioCell, const uint8_t* inColour, uint8_t inMotion, uint8_t inBlurred,
                                   const Cell* const inNeighbours[4]) {
  for (int n = 0; n < 4; ++n) {
    const Cell& neighbour = *inNeighbours[n];
    const float candidate = std::trunc(kColourDistanceWeight * float(ColourDistance(neighbour.mColour, inColour)) +
                                       neighbour.mPreviousMemory + 1.0f);
    if (candidate < ioCell.mMemory) ioCell.mMemory += kNeighbourPull * (candidate - ioCell.mMemory);
  }
  const float motion = float(inMotion);
  uint8_t result = inMotion;
  if (ColourDistance(ioCell.mColour, inColour) >= kColourReset || ioCell.mMemory < motion) {
    ioCell.mMemory = motion;
  } else {
    ioCell.mMemory += (inBlurred > kBusyBlur ? kBusyFade : kCalmFade) * (motion - ioCell.mMemory);
    result = uint8_t(std::clamp(std::trunc(ioCell.mMemory), 0.0f, 255.0f));
  }
  ioCell.mColour[0] = inColour[0];
  ioCell.mColour[1] = inColour[1];
  ioCell.mColour[2] = inColour[2];
  return result;
}

void MyMotionMemory::Process(const Image& inFrame, Image& ioMotion) {
  ProfileScope scope("Motion Memory");
  if (!mCells || !Accepts(inFrame, 3) || !Accepts(ioMotion, 1)) return;
  const Image blurred = BlurImage(ioMotion, kBlurRadius, "Blur motion");
  if (blurred.GetPixels() == nullptr || blurred.GetBytesPerPixel() != 1) return;
  const size_t count = size_t(mWidth) * size_t(mHeight);
  for (size_t i = 0; i < count; ++i) mCells[i].mPreviousMemory = mCells[i].mMemory;

  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* colour = inFrame.GetRow(y);
    const uint8_t* blur = blurred.GetRow(y);
    uint8_t* motion = ioMotion.GetWritableRow(y);
    Cell* row = mCells.get() + size_t(y) * size_t(mWidth);
    Cell* up = y > 0 ? row - mWidth : row;
    Cell* down = y + 1 < mHeight ? row + mWidth : row;
    for (int32_t x = 0; x < mWidth; ++x) {
      // At the border the cell itself stands in for a missing neighbour.
      const Cell* const neighbours[4] = {up + x, x > 0 ? row + x - 1 : row + x, x + 1 < mWidth ? row + x + 1 : row + x,
                                         down + x};
      motion[x] = UpdateCell(row[x], colour + 3 * x, motion[x], blur[x], neighbours);
    }
  }
}

}  // namespace vek::gfx
