#include "unit_webcam_service/playtime/learning/cnn/BilinearOp.h"

#include <algorithm>
#include <cstdio>

namespace vek {

namespace {

// (in - 1) / (out - 1) in double precision, stored as float; 0 for an output side of 1, whose one
// position is the first input position.
float Scale(int32_t inInput, int32_t inOutput) {
  if (inOutput <= 1) return 0.0f;
  return float(double(inInput - 1) / double(inOutput - 1));
}

}  // namespace

void BilinearOp::SetOutputSize(int32_t inWidth, int32_t inHeight) {
  mOutputWidth = inWidth;
  mOutputHeight = inHeight;
  mScale = -1.0f;
}

bool BilinearOp::Prepare(const Tensor& inInput, int32_t outShape[4]) {
  if (mOutputWidth <= 0 || mOutputHeight <= 0) {
    std::fputs("BilinearOp - size not set.\n", stdout);
    std::fflush(stdout);
    return false;
  }
  if (inInput.GetBatch() < 1 || inInput.GetHeight() < 1 || inInput.GetWidth() < 1) return false;
  const int32_t width = inInput.GetWidth();
  const float sx = Scale(width, mOutputWidth);
  if (sx != mScale || int32_t(mColumns.size()) != mOutputWidth) {
    mScale = sx;
    mFractions.resize(size_t(mOutputWidth));
    mFixedFractions.resize(size_t(mOutputWidth));
    mColumns.resize(size_t(mOutputWidth));
    for (int32_t i = 0; i < mOutputWidth; ++i) {
      const float position = float(i) * sx;
      const int32_t x0 = std::min(int32_t(position), width - 1);
      const float f = position - float(x0);
      mColumns[size_t(i)] = x0;
      mFractions[size_t(i)] = f;
      mFixedFractions[size_t(i)] = int32_t(double(f) * 256.0);
    }
    ++mTableBuilds;
  }
  outShape[0] = inInput.GetBatch();
  outShape[1] = mOutputHeight;
  outShape[2] = mOutputWidth;
  outShape[3] = inInput.GetChannels();
  return true;
}

TensorPtr BilinearOp::RunFixed(TensorPtr inInput, TensorPtr* ioCache) {
  int32_t shape[4];
  if (!inInput || !Prepare(*inInput, shape)) return TensorPtr();
  TensorPtr out = MakeFixedOutput(shape, ioCache);
  if (out) RunRowsFixed(std::move(inInput), out);
  return out;
}

TensorPtr BilinearOp::Run(TensorPtr inInput, TensorPtr* ioCache) {
  int32_t shape[4];
  if (!inInput || !Prepare(*inInput, shape)) return TensorPtr();
  TensorPtr out = MakeFloatOutput(shape, ioCache);
  if (out) RunRows(std::move(inInput), out);
  return out;
}

void BilinearOp::SourceRow(const Tensor& inInput, int32_t inRow, int32_t* outY0, int32_t* outY1,
                           float* outFraction) const {
  const int32_t height = inInput.GetHeight();
  const float y = float(inRow) * Scale(height, mOutputHeight);
  *outY0 = std::min(int32_t(y), height - 1);
  *outY1 = std::min(*outY0 + 1, height - 1);
  *outFraction = y - float(*outY0);
}

void BilinearOp::ProcessRowsFixed(const Tensor& inInput, Tensor& ioOutput, int) {
  const int32_t channels = inInput.GetChannels(), width = inInput.GetWidth();
  if (int32_t(mColumns.size()) < ioOutput.GetWidth()) return;
  for (int32_t r = TakeRow(); r < ioOutput.GetHeight(); r = TakeRow()) {
    int32_t y0, y1;
    float fy;
    SourceRow(inInput, r, &y0, &y1, &fy);
    const int32_t fy256 = int32_t(double(fy) * 256.0);
    const int16_t* row0 = inInput.Row<int16_t>(y0);
    const int16_t* row1 = inInput.Row<int16_t>(y1);
    int16_t* out = ioOutput.Row<int16_t>(r);
    for (int32_t i = 0; i < ioOutput.GetWidth(); ++i) {
      const int32_t x0 = mColumns[size_t(i)], x1 = std::min(x0 + 1, width - 1), fx = mFixedFractions[size_t(i)];
      for (int32_t c = 0; c < channels; ++c) {
        const int32_t a = row0[x0 * channels + c], b = row0[x1 * channels + c];
        const int32_t cc = row1[x0 * channels + c], d = row1[x1 * channels + c];
        const int32_t top = a * 256 + (b - a) * fx;
        const int32_t bottom = cc * 256 + (d - cc) * fx;
        // The product can pass 31 bits for extreme values; it is formed in 64 bits.
        const int64_t blended = ((int64_t(bottom - top) * fy256) >> 8) + top;
        *out++ = int16_t(blended >> 8);
      }
    }
  }
}

void BilinearOp::ProcessRows(const Tensor& inInput, Tensor& ioOutput, int) {
  const int32_t channels = inInput.GetChannels(), width = inInput.GetWidth();
  if (int32_t(mColumns.size()) < ioOutput.GetWidth()) return;
  for (int32_t r = TakeRow(); r < ioOutput.GetHeight(); r = TakeRow()) {
    int32_t y0, y1;
    float fy;
    SourceRow(inInput, r, &y0, &y1, &fy);
    const float* row0 = inInput.Row<float>(y0);
    const float* row1 = inInput.Row<float>(y1);
    float* out = ioOutput.Row<float>(r);
    for (int32_t i = 0; i < ioOutput.GetWidth(); ++i) {
      const int32_t x0 = mColumns[size_t(i)], x1 = std::min(x0 + 1, width - 1);
      const float f = mFractions[size_t(i)];
      for (int32_t c = 0; c < channels; ++c) {
        const float a = row0[x0 * channels + c], b = row0[x1 * channels + c];
        const float cc = row1[x0 * channels + c], d = row1[x1 * channels + c];
        const float top = (b - a) * f + a;
        const float bottom = (d - cc) * f + cc;
        *out++ = (bottom - top) * fy + top;
      }
    }
  }
}

}  // namespace vek
