// Code 14 ("TorsoTenq"): the program's own SqueezeNet segments the person in the frame. The network
// is read from the embedded model; without one the stage clears the matte on every frame.
#pragma once

#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"
#include "unit_webcam_service/playtime/learning/cnn/SqueezeNet.h"

#include <memory>

namespace lumora {

class TorsoTenq : public BaseTemplateProcess {
public:
  TorsoTenq(const PlayTimeParams& inParams, int inWidth, int inHeight);
  // With a network of the caller's (null: none).
  TorsoTenq(const PlayTimeParams& inParams, int inWidth, int inHeight, std::unique_ptr<vek::SqueezeNet> inNetwork);
  ~TorsoTenq() override;

  int GetInputType(int) override { return 2; }  // "RGB"
  void Process(PlayTimeContext& ioContext) override;
  bool AcceptsMode(int inCode) override { return inCode == 14; }

  bool HasNetwork() const { return mNetwork != nullptr; }
  const vek::TensorPtr& GetInputTensor() const { return mInput; }

private:
  std::unique_ptr<vek::SqueezeNet> mNetwork;
  vek::TensorPtr mInput;
};

}  // namespace lumora
