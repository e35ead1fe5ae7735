#include "unit_webcam_service/playtime/matte/cleanup/ConsistentMatteBoosterImpl.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <new>

namespace vek::gfx {

namespace {
constexpr int32_t kStep = 2;
// Any counter at or below -255 takes every target to 0, so the streak stops there rather than
// running out of range after a very long run of frames.
constexpr int32_t kFloor = -255;
// A pixel reads and writes its 32-bit streak besides the two bytes: about 1 ns on one thread,
// four light pixels' work.
constexpr int64_t kPixelWork = 4;
}  // namespace

void ConsistentMatteBoosterImpl::Apply(const ImageView<vekA>& inDecision, const ImageView<vekA>& ioTarget) {
  if (inDecision.GetPixels() == nullptr || ioTarget.GetPixels() == nullptr) return;
  mDecision = inDecision;
  mTarget = ioTarget;
  mWidth = inDecision.GetWidth();
  mHeight = inDecision.GetHeight();
  if (mWidth <= 0 || mHeight <= 0) return;
  if (!mCounters.IsValid() ||
      !mCounters.GetDescriptor().Matches(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_Int32)) {
    mCounters = Image(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_Int32);
    if (!mCounters.IsValid()) return;
    mCounters.Clear();
  }
  if (ioTarget.GetWidth() != mWidth || ioTarget.GetHeight() != mHeight) return;
  mCounterPixels = mCounters.GetWritablePixels();
  mRowCounter.store(0);
  RunJobOnPool(*this, &ConsistentMatteBoosterImpl::BoostRows, nullptr, kPixelWork * mWidth * mHeight);
}

void ConsistentMatteBoosterImpl::BoostRows(int) {
  uint8_t* counterPixels = mCounterPixels;
  const int32_t counterStride = mCounters.GetStride();
  const int32_t step = RowsPerClaim(kPixelWork * mWidth);
  ForEachClaimedRow(mRowCounter, mHeight, step, [&](int32_t y) {
    const uint8_t* decision = mDecision.GetRow(y);
    uint8_t* target = mTarget.GetRow(y);
    int32_t* counters = reinterpret_cast<int32_t*>(counterPixels + int64_t(y) * counterStride);
    for (int32_t x = 0; x < mWidth; ++x) {
      const int32_t n = decision[x] < 128 ? std::max(counters[x] - kStep, kFloor) : 0;
      counters[x] = n;
      target[x] = uint8_t(std::clamp(int32_t(target[x]) + n, 0, 255));
    }
  });
}

std::unique_ptr<ConsistentMatteBooster> CreateConsistentMatteBooster() {
  return std::unique_ptr<ConsistentMatteBooster>(new (std::nothrow) ConsistentMatteBoosterImpl());
}

}  // namespace vek::gfx
