// The enhancement modes: the "templateEnhanceMode" option of the "Custom" map names one; an empty
// option means the parameters' EnhanceMode itself. The engine's enhancement stage
// (CreateEnhanceProcess) is chosen by the numeric EnhanceMode alone: the depth family's stages for
// 9, 10 and 12, the face-rectangle tracker for 13, a template enhancement otherwise (also when the
// member for 9, 10, 12 or 13 cannot be had).
#pragma once

namespace lumora {

class PlayTimeParams;

enum EnhanceMode : int {
  EnhanceMode_Off = 0,
  EnhanceMode_ColourDepth = 1,
  EnhanceMode_Occlusion = 2,
  EnhanceMode_WebCam = 8,
  EnhanceMode_WebCamWithDepth = 9,
  EnhanceMode_GazeCorrection = 10,
  EnhanceMode_WebCamWithPoorDepth = 12,
  EnhanceMode_FaceRectTracker = 13,
  EnhanceMode_WebCamTorso = 15,
};

// How the second estimate is blended into the matte.
enum EnhanceBlend : int {
  EnhanceBlend_Add = 0,
  EnhanceBlend_Max = 1,
  EnhanceBlend_Overwrite = 2,
  EnhanceBlend_Average = 3,
  EnhanceBlend_Mask = 4,
};

// The code of the option's name (compared in full, case-sensitively); empty or missing gives
// EnhanceMode, a name not in the table 0.
int EnhanceModeFromParams(const PlayTimeParams& inParams);

}  // namespace lumora
