// A colour histogram of a macro block. Bins outside [firstBin, lastBin] count as empty when two
// histograms are compared.
#pragma once

#include <cstdint>
#include <vector>

namespace vek::gfx {

struct ColourHistogram {
  std::vector<float> bins;
  float total = 0.0f;
  int32_t firstBin = 0;
  int32_t lastBin = 0;
};

}  // namespace vek::gfx
