#include "unit_webcam_service/playtime/engine/templates/Filters3x3.h"

#include "vek/ProfileScope.h"

#include <algorithm>
#include <vector>

namespace vek::gfx {
namespace {

// Row counts first (K), then each output from three rows of counts, so the output may overwrite
// the input. uint8_t tests and counts keep the inner loops narrow enough to vectorise.
template <class Test, class Rule>
void CountFilter(const ImageView<vekA>& inInput, const ImageView<vekA>& inOutput, Test inTest, Rule inRule) {
  ProfileScope scope("filter3x3");
  const int w = inInput.GetWidth(), h = inInput.GetHeight();
  if (inInput.GetPixels() == nullptr || inOutput.GetPixels() == nullptr || w <= 0 || h <= 0 ||
      inOutput.GetWidth() != w || inOutput.GetHeight() != h) {
    return;
  }
  std::vector<uint8_t> counts(size_t(w) * size_t(h));
  std::vector<uint8_t> tests(static_cast<size_t>(w), 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = inInput.GetRow(y);
    uint8_t* k = &counts[size_t(y) * size_t(w)];
    for (int x = 0; x < w; ++x) tests[size_t(x)] = inTest(in[x]);
    // The row is extended by repeating its edge pixels.
    if (w == 1) {
      k[0] = uint8_t(3 * tests[0]);
      continue;
    }
    k[0] = uint8_t(2 * tests[0] + tests[1]);
    for (int x = 1; x < w - 1; ++x) k[x] = uint8_t(tests[size_t(x) - 1] + tests[size_t(x)] + tests[size_t(x) + 1]);
    k[w - 1] = uint8_t(2 * tests[size_t(w) - 1] + tests[size_t(w) - 2]);
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* above = &counts[size_t(std::max(y - 1, 0)) * size_t(w)];
    const uint8_t* here = &counts[size_t(y) * size_t(w)];
    const uint8_t* below = &counts[size_t(std::min(y + 1, h - 1)) * size_t(w)];
    uint8_t* out = inOutput.GetRow(y);
    for (int x = 0; x < w; ++x) out[x] = inRule(uint8_t(above[x] + here[x] + below[x])) ? 255 : 0;
  }
}

}  // namespace

void DesparkleFilter3x3(const ImageView<vekA>& inInput, const ImageView<vekA>& inOutput) {
  CountFilter(
      inInput, inOutput, [](uint8_t v) { return uint8_t(v >= 1 && v <= 249); }, [](uint8_t s) { return s >= 5; });
}

void ErodeFilter3x3(const ImageView<vekA>& inInput, const ImageView<vekA>& inOutput) {
  CountFilter(
      inInput, inOutput, [](uint8_t v) { return uint8_t(v != 0); }, [](uint8_t s) { return s >= 9; });
}

void EmptyNeighbourhoodFilter3x3(const ImageView<vekA>& inInput, const ImageView<vekA>& inOutput) {
  CountFilter(
      inInput, inOutput, [](uint8_t v) { return uint8_t(v != 0); }, [](uint8_t s) { return s == 0; });
}

}  // namespace vek::gfx
