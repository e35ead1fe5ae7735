// The enhancement stage after the template: a second estimate of the person (depth from colour, an
// occlusion estimate or a torso drawn from the face) blended into the matte, and the face handler's
// depth figure, as the enhancement mode asks.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"
#include "unit_webcam_service/playtime/torso/templates/TorsoFromFace.h"
#include "unit_webcam_service/playtime/depth/cleanup/FaceHandler.h"

#include <memory>

namespace lumora {

class TemplateEnhance : public PlayTimeProcess {
public:
  explicit TemplateEnhance(const PlayTimeParams& inParams);
  ~TemplateEnhance() override;

  int GetInputType(int) override { return 2; }  // "RGB"
  // Replaced by CreateEnhanceProcess's stage for modes 9, 10, 12 and 13; kept otherwise.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;

  // The settings of the mode (from the stored parameters), then the face handler and the
  // torso-from-face model made, told or dropped to match them.
  void ApplySettings();

  // Blends E into R sample by sample (both "UInt8" of one size).
  static void Blend(const vek::gfx::Image& inEstimate, vek::gfx::Image& ioMatte, int inBlend);

  int GetMode() const { return mMode; }
  int GetBlend() const { return mBlend; }
  int GetOcclusionMethod() const { return mOcclusionMethod; }
  bool UsesOcclusion() const { return mOcclusion; }
  bool UsesColourDepth() const { return mColourDepth; }
  bool UsesFaceHandlerDepth() const { return mFaceHandlerDepth; }
  bool GetFaceHandlerFlag() const { return mFaceHandlerFlag; }
  bool UsesTorsoFromFace() const { return mTorsoFromFace; }
  vek::gfx::TorsoFromFace* GetTorsoFromFaceModel() const { return mTorsoModel.get(); }
  vek::gfx::FaceHandler* GetFaceHandler() const { return mFaceHandler.get(); }

private:
  std::unique_ptr<vek::gfx::FaceHandler> mFaceHandler;
  PlayTimeParams mParameters;
  bool mFaceHandlerDepth = false;
  bool mOcclusion = false;
  bool mColourDepth = false;
  bool mFaceHandlerFlag = false;
  int mOcclusionMethod = 0;
  int mMode = 0;
  bool mTorsoFromFace = false;
  vek::gfx::Image mEnhanceImage;
  std::unique_ptr<vek::gfx::TorsoFromFace> mTorsoModel;
  int mBlend = 3;
};

}  // namespace lumora
