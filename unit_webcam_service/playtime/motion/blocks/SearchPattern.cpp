#include "unit_webcam_service/playtime/motion/blocks/SearchPattern.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

SearchPattern::SearchPattern(int32_t inRadiusX, int32_t inRadiusY)
    : mRadiusX(std::max(inRadiusX, 0)), mRadiusY(std::max(inRadiusY, 0)) {
  mOffsets.reserve(size_t(2 * mRadiusX + 1) * size_t(2 * mRadiusY + 1));
  for (int32_t oy = -mRadiusY; oy <= mRadiusY; ++oy)
    for (int32_t ox = -mRadiusX; ox <= mRadiusX; ++ox)
      mOffsets.push_back({ox, oy, std::sqrt(double(ox) * ox + double(oy) * oy)});
  std::stable_sort(mOffsets.begin(), mOffsets.end(),
                   [](const SearchOffset& inA, const SearchOffset& inB) { return inA.distance < inB.distance; });
}

}  // namespace vek::gfx
