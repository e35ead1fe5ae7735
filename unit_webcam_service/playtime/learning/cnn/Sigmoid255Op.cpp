#include "unit_webcam_service/playtime/learning/cnn/Sigmoid255Op.h"

#include <cmath>

namespace vek {

TensorPtr Sigmoid255Op::RunFixedToBytes(TensorPtr inInput, TensorPtr* ioCache) {
  if (!inInput || inInput->GetChannels() != 1) return TensorPtr();
  if (mTable.empty()) {
    mTable.resize(65537);
    for (int i = 0; i <= 65536; ++i)
      mTable[size_t(i)] = uint8_t(std::trunc(255.0 / (std::exp(-(i - 32768) / 256.0) + 1.0) + 0.5));
  }
  TensorPtr out = MakeByteOutput(inInput->mShape, ioCache);
  if (out) RunRowsFixedToBytes(std::move(inInput), out);
  return out;
}

TensorPtr Sigmoid255Op::RunToBytes(TensorPtr inInput, TensorPtr* ioCache) {
  if (!inInput || inInput->GetChannels() != 1) return TensorPtr();
  TensorPtr out = MakeByteOutput(inInput->mShape, ioCache);
  if (out) RunRowsToBytes(std::move(inInput), out);
  return out;
}

void Sigmoid255Op::ProcessRowsFixedToBytes(const Tensor& inInput, Tensor& ioOutput, int) {
  if (mTable.size() != 65537) return;
  const int32_t width = inInput.GetWidth();
  for (int32_t y = TakeRow(); y < inInput.GetHeight(); y = TakeRow()) {
    const int16_t* in = inInput.Row<int16_t>(y);
    uint8_t* out = ioOutput.Row<uint8_t>(y);
    for (int32_t x = 0; x < width; ++x) out[x] = mTable[size_t(int32_t(in[x]) + 32768)];
  }
}

void Sigmoid255Op::ProcessRowsToBytes(const Tensor& inInput, Tensor& ioOutput, int) {
  const int32_t width = inInput.GetWidth();
  for (int32_t y = TakeRow(); y < inInput.GetHeight(); y = TakeRow()) {
    const float* in = inInput.Row<float>(y);
    uint8_t* out = ioOutput.Row<uint8_t>(y);
    for (int32_t x = 0; x < width; ++x) {
      const float e = std::exp(-in[x]);
      double t = 255.0 / (double(e) + 1.0) + 0.5;
      // NaN scores count as 0.
      if (!(t > 0.0)) t = 0.0;
      if (t > 255.0) t = 255.0;
      out[x] = uint8_t(t);
    }
  }
}

}  // namespace vek
