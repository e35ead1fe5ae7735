#include "unit_webcam_service/gfx/rowops/YUVToRGBTables.h"

#include <mutex>

namespace vek::gfx {

YUVToRGBTables gYUVToRGBTables;

namespace {
std::once_flag gBuildOnce;

void Build(YUVToRGBTables& t) {
  // Coefficients times 2^20, truncated; the products fit 32 bits and the shift rounds toward minus
  // infinity. The luma offset carries the +0.5 that makes the final shift by 4 round.
  for (int32_t i = 0; i < 256; ++i) {
    t.mLuma[i] = (1220542 * i - 19004384) >> 16;
    t.mRedFromV[i] = (1673527 * i - 214211456) >> 16;
    t.mGreenFromU[i] = (52479104 - 409993 * i) >> 16;
    t.mGreenFromV[i] = (109118976 - 852492 * i) >> 16;
    t.mBlueFromU[i] = (2116026 * i - 270851328) >> 16;
  }
  for (int32_t i = 0; i < 16384; ++i)
    t.mClampTable[i] = i < 5120 ? 0 : i > 9200 ? 255 : uint8_t((i >> 4) - 320);
  t.mClamp = t.mClampTable + 5120;
  t.mBuilt = true;
}
}  // namespace

static_assert((-1 >> 1) == -1, "the fixed-point tables rely on arithmetic right shifts");

void InitYUVToRGBTables() {
  std::call_once(gBuildOnce, [] { Build(gYUVToRGBTables); });
}

}  // namespace vek::gfx
