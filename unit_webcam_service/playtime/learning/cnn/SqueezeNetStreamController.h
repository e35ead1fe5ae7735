// The controller that reads a network's convolutions from a byte stream it owns; the stream is
// deleted as soon as the model has been read.
#pragma once

#include "unit_webcam_service/playtime/learning/cnn/SqueezeNetController.h"

#include <memory>

namespace vek {

class IStream;

class SqueezeNetStreamController : public SqueezeNetController {
public:
  explicit SqueezeNetStreamController(std::unique_ptr<IStream> inStream);
  ~SqueezeNetStreamController() override;

  Conv2DOp* ReadConvolution() override;
  bool BeginRun(const TensorPtr& inOutput, const TensorPtr& inInput, bool inFixedPoint) override;
  void EndOfModel() override;

private:
  std::unique_ptr<IStream> mStream;
};

}  // namespace vek
