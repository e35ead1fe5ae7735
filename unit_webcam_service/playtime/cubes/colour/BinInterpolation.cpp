#include "unit_webcam_service/playtime/cubes/colour/BinInterpolation.h"

namespace vek::gfx {

int32_t BuildBinInterpolation(std::vector<BinInterpolationEntry>& outTable, int32_t inLength, int32_t inBins,
                              int32_t inStride) {
  outTable.assign(size_t(inLength > 0 ? inLength : 0), BinInterpolationEntry());
  for (int32_t i = 0; i < inLength; ++i) {
    BinInterpolationEntry& entry = outTable[size_t(i)];
    const double p = double(i * inBins) / double(inLength) - 0.5;
    if (p <= 0.0) {
      entry = {1, 0, 0, 1.0f, 0.0f, 0};
    } else if (p >= double(inBins - 1)) {
      entry = {1, inStride * (inBins - 1), 0, 1.0f, 0.0f, inBins - 1};
    } else {
      const int32_t m = int32_t(p);
      const float f = float(p - double(m));
      if (double(f) < 0.05) {
        entry = {1, inStride * m, 0, 1.0f, 0.0f, m};
      } else if (double(f) > 0.95) {
        entry = {1, inStride * (m + 1), 0, 1.0f, 0.0f, m + 1};
      } else {
        entry = {2, inStride * m, inStride * (m + 1), float(1.0 - double(f)), f, double(f) > 0.5 ? m + 1 : m};
      }
    }
  }
  return inBins * inStride;
}

}  // namespace vek::gfx
