#include "unit_webcam_service/playtime/motion/points/ResponseCreator.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include <algorithm>

namespace vek::gfx {

namespace {

// The four integral entries of a box of rows r0..r1 and columns c0..c1 around a sample, as
// offsets from the sample's own entry: sum = p[d] - p[c] - p[b] + p[a].
struct Box {
  Box() = default;
  Box(int inR0, int inR1, int inC0, int inC1, int inStride)
      : mA(inR0 * inStride + inC0),
        mB((inR1 + 1) * inStride + inC0),
        mC(inR0 * inStride + inC1 + 1),
        mD((inR1 + 1) * inStride + inC1 + 1) {}
  int32_t Sum(const int32_t* inAt) const { return (inAt[mD] - inAt[mC]) - (inAt[mB] - inAt[mA]); }
  int mA = 0;
  int mB = 0;
  int mC = 0;
  int mD = 0;
};

// The eight boxes of one filter size.
struct FilterBoxes {
  FilterBoxes(int inSize, int inStride) : mSize4(double(inSize) * inSize * inSize * inSize) {
    const int g = inSize / 2, m = inSize / 3, l = ((2 * inSize) / 3 - 1) / 2;
    mYYBand = Box(-g, inSize - g - 1, -l, l, inStride);
    mYYMiddle = Box(m - g, 2 * m - g - 1, -l, l, inStride);
    mXXBand = Box(-l, l, -g, inSize - g - 1, inStride);
    mXXMiddle = Box(-l, l, m - g, 2 * m - g - 1, inStride);
    mTopLeft = Box(-m, -1, -m, -1, inStride);
    mBottomRight = Box(1, m, 1, m, inStride);
    mTopRight = Box(-m, -1, 1, m, inStride);
    mBottomLeft = Box(1, m, -m, -1, inStride);
  }
  float At(const int32_t* inAt) const {
    const double dyy = double(mYYBand.Sum(inAt)) - 3.0 * double(mYYMiddle.Sum(inAt));
    const double dxx = double(mXXBand.Sum(inAt)) - 3.0 * double(mXXMiddle.Sum(inAt));
    const double dxy = double(mTopLeft.Sum(inAt)) + double(mBottomRight.Sum(inAt)) - double(mTopRight.Sum(inAt)) -
                       double(mBottomLeft.Sum(inAt));
    return float((dxx * dyy - 0.81 * dxy * dxy) / mSize4);
  }
  double mSize4;
  Box mYYBand, mYYMiddle, mXXBand, mXXMiddle, mTopLeft, mBottomRight, mTopRight, mBottomLeft;
};

// A sample sums eight boxes of the integral image in doubles: some 2.8 ns on one thread at
// 320x180, eight light pixels' work.
constexpr int64_t kSampleWork = 8;

}  // namespace

ResponseCreator::ResponseCreator(const Image& inIntegral, SURFResponseLayer& ioLayer)
    : mIntegral(inIntegral), mLayer(ioLayer) {}

float ResponseCreator::Response(const int32_t* inIntegral, int inIntegralStride, int inX, int inY, int inSize) {
  const FilterBoxes boxes(inSize, inIntegralStride);
  return boxes.At(inIntegral + ptrdiff_t(inY) * inIntegralStride + inX);
}

void ResponseCreator::Fill() {
  // Pixels are made private here, once, not by the workers.
  mOut = mLayer.mResponses.GetWritablePixels();
  if (!mOut || !mIntegral.GetRow(0)) return;
  const Image& layer = mLayer.mResponses;
  mNextRow.store(0, std::memory_order_relaxed);
  RunJobOnPool(*this, &ResponseCreator::Run, nullptr, kSampleWork * int64_t(layer.GetWidth()) * layer.GetHeight());
}

void ResponseCreator::Run(int) {
  const Image& layer = mLayer.mResponses;
  const int rows = int(layer.GetHeight()), columns = int(layer.GetWidth());
  const int frameWidth = int(mIntegral.GetWidth()) - 1, frameHeight = int(mIntegral.GetHeight()) - 1;
  const int size = mLayer.mSize, step = mLayer.mStep, offset = mLayer.mOffset, g = size / 2;
  // Only samples whose whole filter lies in the frame; the rest of the layer is 0.
  const int low = std::max(0, (g - offset - 1 + step) / step);
  const int columnEnd = std::max(low, std::min(columns, (frameWidth - 1 - offset - g) / step));
  const int rowEnd = std::max(low, std::min(rows, (frameHeight - 1 - offset - g) / step));
  const int stride = mIntegral.GetStride() / int(sizeof(int32_t));
  const int32_t* integral = reinterpret_cast<const int32_t*>(mIntegral.GetRow(0));
  const FilterBoxes boxes(size, stride);
  ForEachClaimedRow(mNextRow, rows, RowsPerClaim(kSampleWork * columns), [&](int i) {
    float* out = reinterpret_cast<float*>(mOut + ptrdiff_t(i) * layer.GetStride());
    if (i < low || i >= rowEnd) {
      std::fill(out, out + columns, 0.0f);
      return;
    }
    std::fill(out, out + low, 0.0f);
    const int32_t* at = integral + ptrdiff_t(offset + step * i) * stride + offset;
    for (int j = low; j < columnEnd; ++j) out[j] = boxes.At(at + step * j);
    std::fill(out + columnEnd, out + columns, 0.0f);
  });
}

}  // namespace vek::gfx
