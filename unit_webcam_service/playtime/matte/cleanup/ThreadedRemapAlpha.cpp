#include "unit_webcam_service/playtime/matte/cleanup/ThreadedRemapAlpha.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

namespace vek::gfx {

void ThreadedRemapAlpha::Run() {
  mRowCounter.store(0);
  RunJobOnPool(*this, &ThreadedRemapAlpha::Rows);
}

void ThreadedRemapAlpha::Rows(int) {
  const int32_t width = mSource.GetWidth();
  const int32_t height = mSource.GetHeight();
  uint8_t curve[256];
  for (int v = 0; v < 256; ++v) curve[v] = mCurve[v];
  for (int32_t y = mRowCounter.fetch_add(1); y < height; y = mRowCounter.fetch_add(1)) {
    const uint8_t* source = mSource.GetRow(y);
    uint8_t* destination = mDestination.GetRow(y);
    int32_t x = 0;
    // Four lookups a step; source and destination may be the same row.
    for (; x + 4 <= width; x += 4) {
      const uint8_t a = curve[source[x]], b = curve[source[x + 1]], c = curve[source[x + 2]], d = curve[source[x + 3]];
      destination[x] = a;
      destination[x + 1] = b;
      destination[x + 2] = c;
      destination[x + 3] = d;
    }
    for (; x < width; ++x) destination[x] = curve[source[x]];
  }
}

}  // namespace vek::gfx
