// One odd-length 1-D kernel run along the rows or the columns of a "Float32" image, in bands on the
// worker pool, with a border of the kernel's half-width left at 0. The derivative-of-Gaussian
// kernel gives the image gradient in x or in y.
#pragma once

#include <cstdint>
#include <memory>

namespace vek::gfx {

class Image;

class Convolver {
public:
  virtual ~Convolver() = default;
  // outImage becomes a new "Float32" image of the source's size: out(x) = sum over j = -h..h of
  // source(x + j) x K[j] along rows (horizontal) or down columns, 0 within h of either end of that
  // direction. A source of any other format (or no memory) leaves outImage empty. Returns outImage.
  // outImage may be the source.
  virtual Image& Apply(Image& outImage, const Image& inSource, bool inHorizontal) = 0;
  // inCount inner outputs of Apply, each computed exactly as Apply does, from the inputs around
  // inCentre: along a row for inStep 1, down the columns for inStep the floats between two rows.
  // The h inputs before and after each output must exist. For stages that fuse the gradients into
  // their own bands. False, nothing written, when a wide kernel's scratch could not be had.
  virtual bool ApplyToRun(const float* inCentre, int64_t inStep, int inCount, float* outValues) const = 0;
  virtual int GetHalfWidth() const = 0;
};

// Taps d exp(-d^2 / (2 sigma^2)) for d = 0 .. ceil(2.5 sigma) - 1, mirrored with the sign flipped and
// scaled so that the absolute values sum to 1: sigma 0.5 gives (-0.5, 0, 0.5). Null for a sigma
// that is not a positive number (no taps).
std::unique_ptr<Convolver> CreateGaussianDerivativeConvolver(double inSigma);

}  // namespace vek::gfx
