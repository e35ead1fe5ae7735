#include "unit_webcam_service/output/filters/ColourLooks.h"

#include <cstring>

namespace vek::gfx {

void FillColourLookTable(const ColourLook& inLook, uint8_t outTable[3 * 256 * 3]) {
  std::memset(outTable, 0, 3 * 256 * 3);
  for (int i = 0; i < inLook.mCurveCount; ++i) {
    const ColourLookCurve& curve = inLook.mCurves[i];
    uint8_t* sub = outTable + curve.mFrom * 768 + curve.mTo;
    for (int v = 0; v < 256; ++v) sub[v * 3] = curve.mValues[v];
  }
}

}  // namespace vek::gfx
