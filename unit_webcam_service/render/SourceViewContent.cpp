#include "unit_webcam_service/render/SourceViewContent.h"

#include "unit_webcam_service/render/RenderTask.h"
#include "unit_webcam_service/render/SecondaryViewProvider.h"
#include "unit_webcam_service/render/SourceLayout.h"
#include "unit_webcam_service/render/SourceViewProvider.h"

namespace vek::gfx {

void SourceViewContent::Update(lumora::Gfx3D* inDevice, int inX, int inY) {
  SourceViewProvider* provider = GetPrimaryProvider();
  if (!provider) {
    currentMain = nullptr;
    currentSecondary = nullptr;
    return;
  }
  lumora::RenderTask* task = provider->GetViewTask(inDevice, inX, inY);
  currentMain = hidden ? nullptr : task;
  SecondaryViewProvider* second = GetSecondaryProvider();
  currentSecondary = second ? second->GetViewTask(inDevice) : nullptr;
  if (!task) return;
  if (layout) layout->Layout(task);
  if (currentSecondary) {
    if (secondaryParamA >= 0.0) currentSecondary->SetDepthStrengthMap(0.0, secondaryParamA);
    if (secondaryParamB >= 0.0) currentSecondary->SetConvergenceMap(0.0, 1.0 - secondaryParamB);
    if (layout) layout->Apply(currentSecondary, false);
  }
}

}  // namespace vek::gfx
