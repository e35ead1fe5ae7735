// The model source and observer of a network: it hands the network its convolutions one by one,
// hears when the model is complete and when a run begins, and may look at intermediate results.
#pragma once

#include "unit_webcam_service/playtime/learning/cnn/Tensor.h"

#include <string>

namespace vek {

class Conv2DOp;

// A profiling sink for the layers of a run; nothing in the service supplies one.
class SqueezeNetTimer {
public:
  virtual ~SqueezeNetTimer() = default;
  virtual void StartLayer(int inLayer) = 0;
  virtual void StopLayer(int inLayer) = 0;
  virtual void Report() = 0;
};

// The text of a name code, or null.
using SqueezeNetNameProvider = const char* (*)(int inCode);

class SqueezeNetController {
public:
  // The element kind of an observed tensor.
  enum class Observed { kFixed, kBytes, kFloat };

  SqueezeNetController(SqueezeNetNameProvider inNames, SqueezeNetTimer* inTimer) : mNames(inNames), mTimer(inTimer) {}
  SqueezeNetController(const SqueezeNetController&) = delete;
  SqueezeNetController& operator=(const SqueezeNetController&) = delete;
  virtual ~SqueezeNetController() { delete mTimer; }

  // The next convolution of the model, owned by the caller; null when none can be read.
  virtual Conv2DOp* ReadConvolution() = 0;
  virtual bool BeginRun(const TensorPtr& inOutput, const TensorPtr& inInput, bool inFixedPoint) = 0;
  // Called once when the network has read all its layers.
  virtual void EndOfModel() {}
  // An intermediate result at a numbered point of the run; the base only drops the reference.
  virtual void ObserveTensor(TensorPtr inTensor, int inPoint, Observed inKind) {
    (void)inTensor, (void)inPoint, (void)inKind;
  }

  // The provider's text for a code, empty without a provider.
  std::string GetName(int inCode) const;
  SqueezeNetTimer* GetTimer() const { return mTimer; }

private:
  SqueezeNetNameProvider mNames;
  SqueezeNetTimer* mTimer;
};

}  // namespace vek
