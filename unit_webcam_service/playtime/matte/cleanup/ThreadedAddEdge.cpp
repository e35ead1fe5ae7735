#include "unit_webcam_service/playtime/matte/cleanup/ThreadedAddEdge.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/Atomic.h"

#include <algorithm>
#include <vector>

namespace vek::gfx {

namespace {
// Foreground of the two-class reading of the matte.
constexpr uint8_t kForegroundAbove = 114;
}  // namespace

template <class A>
ThreadedAddEdge<A>::ThreadedAddEdge(const uint8_t* inAlpha, uint8_t* outMarks, int32_t inWidth, int32_t inHeight,
                                    RingPoint* outPoints, int32_t* outCount)
    : mAlpha(inAlpha), mMarks(outMarks), mWidth(inWidth), mHeight(inHeight), mPoints(outPoints), mOutCount(outCount) {}

template <class A>
void ThreadedAddEdge<A>::Run() {
  mRowCounter.store(0);
  mPointCount.store(0);
  // A light row, counted one a pixel.
  RunJobOnPool(*this, &ThreadedAddEdge::ScanRows, nullptr, int64_t(mWidth) * mHeight);
  *mOutCount = mPointCount.load();
}

template <class A>
void ThreadedAddEdge<A>::ScanRows(int) {
  std::vector<RingPoint> local;
  const int32_t step = RowsPerClaim(mWidth);
  local.reserve(size_t(mWidth));
  for (int32_t first = mRowCounter.fetch_add(step); first < mHeight; first = mRowCounter.fetch_add(step)) {
    local.clear();
    for (int32_t y = first; y < std::min(first + step, mHeight); ++y) {
      const uint8_t* row = mAlpha + size_t(y) * size_t(mWidth);
      const uint8_t* up = y > 0 ? row - mWidth : nullptr;
      const uint8_t* down = y + 1 < mHeight ? row + mWidth : nullptr;
      uint8_t* marks = mMarks + size_t(y) * size_t(mWidth);
      for (int32_t x = 0; x < mWidth; ++x) {
        if (row[x] > kForegroundAbove) {
          marks[x] = 255;
        } else if ((x > 0 && row[x - 1] > kForegroundAbove) || (up && up[x] > kForegroundAbove) ||
                   (x + 1 < mWidth && row[x + 1] > kForegroundAbove) || (down && down[x] > kForegroundAbove)) {
          marks[x] = 1;
          local.push_back(RingPoint{x, y});
        } else {
          marks[x] = 0;
        }
      }
    }
    if (local.empty()) continue;
    const int32_t at = AtomicAdd(mPointCount, int32_t(local.size()));
    std::copy(local.begin(), local.end(), mPoints + at);
  }
}

template class ThreadedAddEdge<vekA>;

}  // namespace vek::gfx
