#include "unit_webcam_service/playtime/core/MinMaxFilter.h"

namespace vek::gfx {
namespace {

template <int R>
void Run(const ImageView<vekA>& inSource, const ImageView<vekAA>& inDestination) {
  ThreadedMinMax<R> filter(inSource, inDestination);
}

using Runner = void (*)(const ImageView<vekA>&, const ImageView<vekAA>&);
constexpr Runner kRunners[16] = {Run<1>,  Run<2>,  Run<3>,  Run<4>,  Run<5>,  Run<6>,  Run<7>,  Run<8>,
                                 Run<9>,  Run<10>, Run<11>, Run<12>, Run<13>, Run<14>, Run<15>, Run<16>};

}  // namespace

bool MinMaxFilter(const ImageView<vekA>& inSource, int inRadius, const ImageView<vekAA>& inDestination) {
  if (inRadius < 1 || inRadius > 16) return false;
  const int32_t width = inSource.GetWidth();
  const int32_t height = inSource.GetHeight();
  if (inSource.GetPixels() == nullptr || inDestination.GetPixels() == nullptr || width <= 0 || height <= 0 ||
      inDestination.GetWidth() != width || inDestination.GetHeight() != height) {
    return false;
  }
  kRunners[inRadius - 1](inSource, inDestination);
  return true;
}

}  // namespace vek::gfx
