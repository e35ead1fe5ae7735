#include "unit_webcam_service/playtime/learning/cnn/MaxPoolOp.h"

#include "unit_webcam_service/playtime/learning/cnn/TensorConversions.h"
#include "unit_webcam_service/playtime/learning/cnn/TensorKernels.h"

#include <algorithm>
#include <cstring>

namespace vek {

bool MaxPoolOp::OutputGeometry(const Tensor& inInput, int32_t outShape[4], int32_t* outPadTop,
                               int32_t* outPadLeft) const {
  if (mWindow < 1 || mStride < 1 || inInput.GetBatch() < 1) return false;
  outShape[0] = inInput.GetBatch();
  outShape[1] = ConvOutputSize(inInput.GetHeight(), mWindow, mStride, mSamePadding != 0, outPadTop);
  outShape[2] = ConvOutputSize(inInput.GetWidth(), mWindow, mStride, mSamePadding != 0, outPadLeft);
  outShape[3] = inInput.GetChannels();
  return outShape[1] >= 1 && outShape[2] >= 1;
}

TensorPtr MaxPoolOp::RunFixed(TensorPtr inInput, TensorPtr* ioCache) {
  int32_t shape[4], padTop = 0, padLeft = 0;
  if (!inInput || !OutputGeometry(*inInput, shape, &padTop, &padLeft)) return TensorPtr();
  TensorPtr out = MakeFixedOutput(shape, ioCache);
  if (out) RunRowsFixed(std::move(inInput), out);
  return out;
}

TensorPtr MaxPoolOp::Run(TensorPtr inInput, TensorPtr* ioCache) {
  int32_t shape[4], padTop = 0, padLeft = 0;
  if (!inInput || !OutputGeometry(*inInput, shape, &padTop, &padLeft)) return TensorPtr();
  TensorPtr out = MakeFloatOutput(shape, ioCache);
  if (out) RunRows(std::move(inInput), out);
  return out;
}

// Each output pixel starts as the first input pixel of its clipped window and folds in the others
// row by row (a full 3x3 window is just the nine-pixel case of the same fold).
template <class T, class Fold>
void MaxPoolOp::PoolRows(const Tensor& inInput, Tensor& ioOutput, Fold inFold) {
  int32_t shape[4], padTop = 0, padLeft = 0;
  if (!OutputGeometry(inInput, shape, &padTop, &padLeft)) return;
  const int32_t channels = shape[3];
  const int32_t height = inInput.GetHeight(), width = inInput.GetWidth();
  for (int32_t y = TakeRow(); y < shape[1]; y = TakeRow()) {
    const int32_t top = std::max(y * mStride - padTop, 0);
    const int32_t bottom = std::min(y * mStride - padTop + mWindow, height);
    T* out = ioOutput.Row<T>(y);
    for (int32_t x = 0; x < shape[2]; ++x, out += channels) {
      const int32_t left = std::max(x * mStride - padLeft, 0);
      const int32_t right = std::min(x * mStride - padLeft + mWindow, width);
      if (top >= bottom || left >= right) {
        // A window wholly in the padding (possible only with a window smaller than the stride).
        std::memset(out, 0, size_t(channels) * sizeof(T));
        continue;
      }
      bool first = true;
      for (int32_t iy = top; iy < bottom; ++iy) {
        const T* row = inInput.Row<T>(iy);
        for (int32_t ix = left; ix < right; ++ix) {
          const T* pixel = row + ptrdiff_t(ix) * channels;
          if (first) {
            std::memcpy(out, pixel, size_t(channels) * sizeof(T));
            first = false;
          } else {
            inFold(out, pixel, channels);
          }
        }
      }
    }
  }
}

void MaxPoolOp::ProcessRowsFixed(const Tensor& inInput, Tensor& ioOutput, int) {
  const bool plain = UsePlainTensorKernels();
  PoolRows<int16_t>(inInput, ioOutput,
                    [plain](int16_t* ioMax, const int16_t* inPixel, int32_t inCount) { MaxFixed(ioMax, inPixel, inCount, plain); });
}

void MaxPoolOp::ProcessRows(const Tensor& inInput, Tensor& ioOutput, int) {
  PoolRows<float>(inInput, ioOutput, [](float* ioMax, const float* inPixel, int32_t inCount) {
    for (int32_t c = 0; c < inCount; ++c) ioMax[c] = std::max(ioMax[c], inPixel[c]);
  });
}

}  // namespace vek
