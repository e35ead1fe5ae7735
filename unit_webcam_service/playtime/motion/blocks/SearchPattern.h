// The offsets a block search tries around a prediction: every (dx, dy) within the radii, nearest
// first. Offsets of equal length keep the order they were made in (dy outer, dx inner, both
// ascending), so a search breaks ties between them the same way on every run.
#pragma once

#include <cstdint>
#include <vector>

namespace vek::gfx {

struct SearchOffset {
  int32_t dx = 0;
  int32_t dy = 0;
  // sqrt(dx * dx + dy * dy)
  double distance = 0.0;
};

class SearchPattern {
public:
  // No offsets at all.
  SearchPattern() = default;
  // Radii below 0 count as 0.
  SearchPattern(int32_t inRadiusX, int32_t inRadiusY);

  int32_t GetRadiusX() const { return mRadiusX; }
  int32_t GetRadiusY() const { return mRadiusY; }
  const std::vector<SearchOffset>& GetOffsets() const { return mOffsets; }

private:
  int32_t mRadiusX = 0;
  int32_t mRadiusY = 0;
  std::vector<SearchOffset> mOffsets;
};

}  // namespace vek::gfx
