#include "unit_webcam_service/gfx/resample/ResampleVector.h"

namespace vek::gfx::resample {

int TwoTapVector8888(uint8_t*, const uint8_t*, const ResampleTable<int>::Entry*, int) { return 0; }
int AreaVector8888(uint8_t*, const uint8_t*, const ResampleTable<int>::Entry*, int) { return 0; }
int BlendElementsVector8(uint8_t*, int, const uint8_t*, const uint8_t*, int32_t, int32_t) { return 0; }
int BlendElementsMiddleVector8(uint8_t*, int, const uint8_t*, const uint8_t*, const uint8_t* const*, int32_t,
                               int32_t, int) {
  return 0;
}

}  // namespace vek::gfx::resample
