#include "unit_webcam_service/playtime/depth/occlusion/TriangleInequality.h"

#include <algorithm>
#include <cstdlib>

namespace vek::gfx {

namespace {

int TriangleSad(const uint8_t* inA, const uint8_t* inB) {
  return std::abs(inA[0] - inB[0]) + std::abs(inA[1] - inB[1]) + std::abs(inA[2] - inB[2]);
}

}  // namespace

void TriangleInequality::ProcessRow(const uint8_t* inRow, uint8_t* outRow, int inWidth) {
  const int w = inWidth;
  const int step = std::max(1, w / 40);
  const int reach = w / 6;
  for (int x = 0; x < std::min(kMargin, w); ++x) {
    outRow[x] = 0;
    outRow[w - 1 - x] = 0;
  }
  uint8_t run[3] = {255, 255, 0};
  for (int i = kMargin; i <= w - kMargin - 1; ++i) {
    const uint8_t* p = inRow + 3 * i;
    if (TriangleSad(p, run) <= kRunTolerance) {
      outRow[i] = outRow[i - 1];
      continue;
    }
    std::copy_n(p, 3, run);
    const int t = std::min(w - i - 1, std::min(i, reach));
    int a = 0;
    if (t >= kMargin + 1) {
      for (int v = kMargin; v < t; v += step) {
        const uint8_t* l = inRow + 3 * (i - v);
        const uint8_t* r = inRow + 3 * (i + v);
        a = std::max(a, std::min(TriangleSad(p, l), TriangleSad(p, r)) - TriangleSad(l, r));
      }
    }
    outRow[i] = uint8_t(std::min(2 * a, 255) / 4);
  }
}

}  // namespace vek::gfx
