// The torso model stage: fits a torso model to each frame from the face the engine found, with the
// probability the template stages left in the matte as its template, and replaces the matte with
// the model output the "torsoBase" setting picks.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"
#include "unit_webcam_service/playtime/torso/models/Torso.h"

#include <memory>

namespace vek::gfx {

class TorsoProcess : public lumora::PlayTimeProcess {
public:
  TorsoProcess(const lumora::PlayTimeParams& inParams, int inWidth, int inHeight);
  ~TorsoProcess() override;

  // Always packed RGB.
  int GetInputType(int inPixelType) override;
  lumora::PlayTimeProcess* Reconfigure(const lumora::PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(lumora::PlayTimeContext& ioContext) override;

  int mLineMode = 0;  // 0 none, 1 the current model, 2 every evaluated model
  int mWidth;
  int mHeight;
  lumora::PlayTimeParams mParams;
  int mHistoCode = -1;  // -1: a model over one of the three shape families
  int mModelKind = -1;
  int mBaseView = 0;
  int mDebugView = 0;
  std::unique_ptr<Torso> mModel;

private:
  void ReadSettings();
  void MakeOutput(lumora::PlayTimeContext& ioContext, Image& outImage);
};

}  // namespace vek::gfx
