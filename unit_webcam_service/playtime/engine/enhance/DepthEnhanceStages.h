// The enhancement stages of the depth family that stand in for the template enhancement: with a
// depth camera (EnhanceMode 9), gaze correction (10) and without a depth camera (12). Each keeps
// itself on Reconfigure while EnhanceMode is its code; otherwise it deletes itself and returns
// CreateEnhanceProcess's stage.
#pragma once

namespace lumora {
class PlayTimeParams;
class PlayTimeProcess;
}  // namespace lumora

namespace vek::gfx {

// New stages owned by the caller; null when none can be had.
lumora::PlayTimeProcess* CreateWebCamWithDepth(const lumora::PlayTimeParams& inParams);
lumora::PlayTimeProcess* CreateGazeCorrection(const lumora::PlayTimeParams& inParams);
lumora::PlayTimeProcess* CreateWebCamWithPoorDepth(const lumora::PlayTimeParams& inParams);

}  // namespace vek::gfx
