#include "unit_webcam_service/playtime/matte/cleanup/ThreadedRemapAlpha.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include <algorithm>

namespace vek::gfx {

void ThreadedRemapAlpha::Run() {
  mRowCounter.store(0);
  RunJobOnPool(*this, &ThreadedRemapAlpha::Rows, nullptr, int64_t(mSource.GetWidth()) * mSource.GetHeight());
}

void ThreadedRemapAlpha::Rows(int) {
  const int32_t width = mSource.GetWidth();
  const int32_t height = mSource.GetHeight();
  uint8_t curve[256];
  for (int v = 0; v < 256; ++v) curve[v] = mCurve[v];
  const int32_t step = RowsPerClaim(width);
  ForEachClaimedRow(mRowCounter, height, step, [&](int32_t y) { RemapRow(curve, y, width); });
}

void ThreadedRemapAlpha::RemapRow(const uint8_t* inCurve, int32_t inY, int32_t inWidth) {
  const uint8_t* source = mSource.GetRow(inY);
  uint8_t* destination = mDestination.GetRow(inY);
  int32_t x = 0;
  // Four lookups a step; source and destination may be the same row.
  for (; x + 4 <= inWidth; x += 4) {
    const uint8_t a = inCurve[source[x]], b = inCurve[source[x + 1]], c = inCurve[source[x + 2]],
                  d = inCurve[source[x + 3]];
    destination[x] = a;
    destination[x + 1] = b;
    destination[x + 2] = c;
    destination[x + 3] = d;
  }
  for (; x < inWidth; ++x) destination[x] = inCurve[source[x]];
}

}  // namespace vek::gfx
