#include "unit_webcam_service/playtime/learning/cnn/ConcatChannelsOp.h"

#include <cstring>

namespace vek {

TensorPtr ConcatChannelsOp::Join(TensorPtr inA, TensorPtr inB, TensorPtr* ioCache, size_t inElementSize) {
  if (!inA || !inB) return TensorPtr();
  const Tensor& a = *inA;
  const Tensor& b = *inB;
  if (a.mShape[0] != b.mShape[0] || a.mShape[1] != b.mShape[1] || a.mShape[2] != b.mShape[2]) return TensorPtr();
  const int64_t channels = int64_t(a.GetChannels()) + b.GetChannels();
  if (channels > INT32_MAX) return TensorPtr();
  const int32_t shape[4] = {a.mShape[0], a.mShape[1], a.mShape[2], int32_t(channels)};
  TensorPtr out = inElementSize == 2 ? MakeFixedOutput(shape, ioCache) : MakeFloatOutput(shape, ioCache);
  if (!out) return out;
  const size_t bytesA = size_t(a.GetChannels()) * inElementSize, bytesB = size_t(b.GetChannels()) * inElementSize;
  const uint8_t* pa = a.Data<uint8_t>();
  const uint8_t* pb = b.Data<uint8_t>();
  uint8_t* po = out->Data<uint8_t>();
  const int64_t pixels = int64_t(a.mShape[0]) * a.mShape[1] * a.mShape[2];
  for (int64_t i = 0; i < pixels; ++i) {
    std::memcpy(po, pa, bytesA);
    std::memcpy(po + bytesA, pb, bytesB);
    pa += bytesA, pb += bytesB, po += bytesA + bytesB;
  }
  return out;
}

TensorPtr ConcatChannelsOp::RunPairFixed(TensorPtr inA, TensorPtr inB, TensorPtr* ioCache) {
  return Join(std::move(inA), std::move(inB), ioCache, 2);
}

TensorPtr ConcatChannelsOp::RunPair(TensorPtr inA, TensorPtr inB, TensorPtr* ioCache) {
  return Join(std::move(inA), std::move(inB), ioCache, 4);
}

}  // namespace vek
