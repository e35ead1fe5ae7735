// The segmentation network behind the template stage: a colour frame whose sides are multiples of
// 32 in, a one-channel byte map of the same size out (255 x the logistic of each pixel's score).
#pragma once

#include "unit_webcam_service/playtime/learning/cnn/Tensor.h"

#include <memory>

namespace vek {

class SqueezeNetController;

class SqueezeNet {
public:
  virtual ~SqueezeNet() = default;
  // Input: bytes {1, H, W, 3}. Output: bytes {1, H, W, 1}, the network's own tensor, overwritten by
  // the next run of the same size. Empty for other inputs (sides not multiples of 32 included).
  virtual TensorPtr Run(TensorPtr inInput, bool inFixedPoint) = 0;
  // Writes the model stream of every convolution; false when the file cannot be opened or written.
  virtual bool Save(const char* inPath, bool inWithNames) = 0;
};

// A network over the controller's model, which it owns from the call on (also on failure). Null
// when the model is empty, damaged or does not fit the network's layers, or memory is short.
std::unique_ptr<SqueezeNet> CreateSqueezeNet(SqueezeNetController* inController);

}  // namespace vek
