// The engine's parameter record: algorithm family, stage variants, the pixel budget, the frame rate
// and the free-form "Custom" map of named settings (shared between copies, copied on write).
#pragma once

#include "vek/Variant.h"

#include <cstdint>

namespace lumora {

class PlayTimeParams {
public:
  static constexpr int kAlgorithmRows = 7;
  static constexpr int kAlgorithmFlags = 10;

  PlayTimeParams();

  // Reads the record from a map; a missing "MaxPixels", "FPS" or flag element becomes 0, other
  // missing keys keep the current values, a missing "Custom" makes the map undefined.
  void FromVariant(const vek::Variant& inSource);
  // Writes the carried fields into a map, leaving its other entries alone.
  void ToVariant(vek::Variant& ioTarget) const;

  // "outputScaling" names a Smart Alpha mode, "hardAlphaCutoff" is off and "smoothSmartAlpha" > 0.
  bool IsSmoothSmartAlpha() const;
  // 3 or 5 for "Smart Alpha 3" / "Smart Alpha 5", else 0.
  int GetOutputScaling() const;
  // The smoothing of the alpha scaling: 0 without output scaling, else "smoothSmartAlpha" - 1, at
  // least 0.
  int GetSmartAlphaSmoothing() const;

  int32_t mRampKind = 0;
  int32_t mMaxPixels = 19200;
  int32_t mAlgorithm = 2;
  int32_t mAlgorithmFlag[kAlgorithmRows][kAlgorithmFlags] = {};
  int32_t mDepthFilter = 0;
  int32_t mMotionDetection = 0;
  int32_t mDepthMode = 0;
  int32_t mEnhanceMode = 0;
  int32_t mAccumulateMode = 1;
  bool mTextDetection = false;
  int32_t mBlackBar = 0;
  bool mNonNaturalDetection = false;
  int32_t mRemap = 0;
  int32_t mTemplatePixelType = 6;
  bool mTemporalFaceDetection = true;
  int32_t mSpare = 0;
  double mFPS = 0.0;
  vek::Variant mCustom;
  int32_t mAlgorithmParam[kAlgorithmRows] = {25, 25, 25, 25, 25, 25, 25};
};

// The seed of the presets' scrambled form; FromVariant unscrambles a scrambled source with it.
inline constexpr int kPlayTimePresetsSeed = 0x4c56a3e1;

// The built-in presets document: "fragments" naming "WebCam", "WebCamWithDepth" and "JustMe" by
// quality level. Built on the first call that finds it null; null when it cannot be read.
const vek::Variant& GetPlayTimePresets();

}  // namespace lumora
