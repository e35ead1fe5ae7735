#include "unit_webcam_service/playtime/matte/cues/MyHistoOcclusion.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vek::gfx {

namespace {

// A summed change of three bytes up to this is noise.
constexpr int32_t kChangeThreshold = 32;
constexpr int32_t kCountWrap = 1000000000;

}  // namespace

std::unique_ptr<HistoOcclusion> CreateHistoOcclusion(int inWidth, int inHeight) {
  std::unique_ptr<MyHistoOcclusion> detector(new (std::nothrow) MyHistoOcclusion(inWidth, inHeight));
  if (!detector || !detector->IsAllocated()) return nullptr;
  return detector;
}

MyHistoOcclusion::MyHistoOcclusion(int inWidth, int inHeight) : mWidth(inWidth), mHeight(inHeight) {
  if (inWidth <= 0 || inHeight <= 0) return;
  mMarks.Allocate(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  if (mMarks.GetPixels() == nullptr) return;
  mMarks.Clear();
  try {
    mHistogram.assign(kBinCount, Bin2{0, 0});
  } catch (const std::bad_alloc&) {
    mHistogram.clear();
  }
}

void MyHistoOcclusion::Detect(const Image& inFrame, Image& outLevels) {
  ProfileScope scope("HistoOcclusion");
  if (!IsAllocated() || !inFrame.IsValid() || inFrame.GetPixels() == nullptr || inFrame.GetBytesPerPixel() != 3 ||
      int64_t(inFrame.GetWidth()) != mWidth || int64_t(inFrame.GetHeight()) != mHeight) {
    return;
  }
  outLevels.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
  if (outLevels.GetPixels() == nullptr) return;
  const uint8_t base = uint8_t(std::clamp(mBaseLevel, 0, 255));
  for (int32_t y = 0; y < mHeight; ++y) std::memset(outLevels.GetWritableRow(y), base, size_t(mWidth));

  const Image& reference = mRing[mFrameCount > kRingSize - 1 ? mFrameCount % kRingSize : 0];
  // A slot whose copy could not be made compares with nothing.
  if (mFrameCount > 0 && reference.GetPixels() != nullptr) {
    std::fill(mHistogram.begin(), mHistogram.end(), Bin2{0, 0});
    Bin2* bins = mHistogram.data();
    for (int32_t y = 0; y < mHeight; ++y) {
      const uint8_t* c = inFrame.GetRow(y);
      const uint8_t* r = reference.GetRow(y);
      uint8_t* marks = mMarks.GetWritableRow(y);
      for (int32_t x = 0; x < mWidth; ++x, c += 3, r += 3) {
        const int32_t change = std::abs(c[0] - r[0]) + std::abs(c[1] - r[1]) + std::abs(c[2] - r[2]);
        if (change <= kChangeThreshold) continue;
        Bin2& gained = bins[Bin(c)];
        gained.mNet += 1;
        gained.mTotal += 1;
        Bin2& lost = bins[Bin(r)];
        lost.mNet -= 1;
        lost.mTotal += 1;
        marks[x] = 1;
      }
    }
    for (int32_t y = 0; y < mHeight; ++y) {
      const uint8_t* c = inFrame.GetRow(y);
      const uint8_t* r = reference.GetRow(y);
      uint8_t* marks = mMarks.GetWritableRow(y);
      uint8_t* out = outLevels.GetWritableRow(y);
      for (int32_t x = 0; x < mWidth; ++x) {
        if (marks[x] == 0) continue;
        // A marked pixel put itself in both bins, so neither total is 0.
        const Bin2& now = bins[Bin(c + 3 * x)];
        const Bin2& before = bins[Bin(r + 3 * x)];
        const int32_t level =
            mBaseLevel + 2 * ((std::abs(now.mNet) * 256) / now.mTotal - (std::abs(before.mNet) * 256) / before.mTotal);
        out[x] = uint8_t(std::clamp(level, 0, 255));
        marks[x] = 0;
      }
    }
  }
  mRing[mFrameCount % kRingSize].AssignDetached(inFrame);
  mFrameCount += 1;
  // Wrapped by a multiple of the ring size, so the slots keep their order and the count stays past the start.
  if (mFrameCount >= kCountWrap) mFrameCount -= kCountWrap - kRingSize;
}

}  // namespace vek::gfx
