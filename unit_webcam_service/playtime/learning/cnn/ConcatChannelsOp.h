// Joins two tensors of one batch, height and width along the channels: A's channels, then B's.
#pragma once

#include "unit_webcam_service/playtime/learning/cnn/TensorOp.h"

namespace vek {

class ConcatChannelsOp : public TensorOp {
public:
  explicit ConcatChannelsOp(const std::string& inName) : TensorOp(inName) {}

  // Empty when a side is missing or N, H or W differ.
  TensorPtr RunPairFixed(TensorPtr inA, TensorPtr inB, TensorPtr* ioCache) override;
  TensorPtr RunPair(TensorPtr inA, TensorPtr inB, TensorPtr* ioCache) override;

private:
  TensorPtr Join(TensorPtr inA, TensorPtr inB, TensorPtr* ioCache, size_t inElementSize);
};

}  // namespace vek
