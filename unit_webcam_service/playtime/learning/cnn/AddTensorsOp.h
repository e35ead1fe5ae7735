// Element-wise addition of two tensors of one shape (the network's skip connections), with ReLU when
// the parameter is 1. The network passes the second input's tensor as the cache, so the sum is
// written in place.
#pragma once

#include "unit_webcam_service/playtime/learning/cnn/TensorOp.h"

#include <memory>

namespace vek {

template <int ReLU>
class AddTensorsOp : public TensorOp {
public:
  explicit AddTensorsOp(const std::string& inName) : TensorOp(inName) {}

  // Empty when a side is missing or the shapes differ.
  TensorPtr RunPairFixed(TensorPtr inA, TensorPtr inB, TensorPtr* ioCache) override;
  TensorPtr RunPair(TensorPtr inA, TensorPtr inB, TensorPtr* ioCache) override;
};

extern template class AddTensorsOp<0>;
extern template class AddTensorsOp<1>;

// AddTensorsOp<1> with inReLU, else AddTensorsOp<0>.
std::unique_ptr<TensorOp> CreateAddTensorsOp(const std::string& inName, bool inReLU);

}  // namespace vek
