#include "unit_webcam_service/playtime/core/PlayTimeParams.h"

#include "unit_webcam_service/playtime/core/CustomSettings.h"

#include <algorithm>

namespace lumora {

PlayTimeParams::PlayTimeParams() {
  for (int row = 0; row < kAlgorithmRows; ++row) mAlgorithmFlag[row][1] = row == 2 ? 0 : 1;
}

void PlayTimeParams::FromVariant(const vek::Variant& inSource) {
  vek::Variant source = inSource;
  // Unscramble leaves a value that is not scrambled as it is.
  source.Unscramble(kPlayTimePresetsSeed);
  // A missing key reads as an undefined value (so a missing "Custom" leaves the map undefined).
  static const vek::Variant undefined;
  auto at = [&source](const char* inKey) -> const vek::Variant& {
    const vek::Variant* found = source.GetType() == vek::Variant::kStringMap ? source.Find(inKey) : nullptr;
    return found ? *found : undefined;
  };
  mAlgorithm = at("Algorithm").AsInt(mAlgorithm);
  const vek::Variant& flags = at("AlgorithmFlag");
  for (int row = 0; row < kAlgorithmRows; ++row) {
    const vek::Variant& line = row < flags.GetCount() ? flags[row] : vek::Variant::GetInvalid();
    for (int column = 0; column < kAlgorithmFlags; ++column)
      mAlgorithmFlag[row][column] = column < line.GetCount() ? line[column].AsInt(0) : 0;
  }
  const vek::Variant& params = at("AlgorithmParam");
  for (int row = 0; row < kAlgorithmRows; ++row)
    if (row < params.GetCount()) mAlgorithmParam[row] = params[row].AsInt(mAlgorithmParam[row]);
  mDepthFilter = at("DepthFilter").AsInt(mDepthFilter);
  mMotionDetection = at("MotionDetection").AsInt(mMotionDetection);
  mDepthMode = at("DepthMode").AsInt(mDepthMode);
  mEnhanceMode = at("EnhanceMode").AsInt(mEnhanceMode);
  mAccumulateMode = at("AccumulateMode").AsInt(mAccumulateMode);
  mTextDetection = at("TextDetection").AsInt(mTextDetection ? 1 : 0) != 0;
  mNonNaturalDetection = at("NonNaturalDetection").AsInt(mNonNaturalDetection ? 1 : 0) != 0;
  mRemap = at("Remap").AsInt(mRemap);
  mBlackBar = at("BlackBar").AsInt(mBlackBar);
  mCustom = at("Custom");
  mFPS = at("FPS").AsDouble(0.0);
  mMaxPixels = at("MaxPixels").AsInt(0);
}

void PlayTimeParams::ToVariant(vek::Variant& ioTarget) const {
  ioTarget["Algorithm"] = mAlgorithm;
  vek::Variant flags(vek::Variant::kArray);
  for (int row = 0; row < kAlgorithmRows; ++row) {
    vek::Variant line(vek::Variant::kArray);
    for (int column = 0; column < kAlgorithmFlags; ++column) line[column] = mAlgorithmFlag[row][column];
    flags[row] = line;
  }
  ioTarget["AlgorithmFlag"] = flags;
  vek::Variant params(vek::Variant::kArray);
  for (int row = 0; row < kAlgorithmRows; ++row) params[row] = mAlgorithmParam[row];
  ioTarget["AlgorithmParam"] = params;
  ioTarget["DepthFilter"] = mDepthFilter;
  ioTarget["MotionDetection"] = mMotionDetection;
  ioTarget["DepthMode"] = mDepthMode;
  ioTarget["EnhanceMode"] = mEnhanceMode;
  ioTarget["AccumulateMode"] = mAccumulateMode;
  ioTarget["TextDetection"] = mTextDetection;
  ioTarget["NonNaturalDetection"] = mNonNaturalDetection;
  ioTarget["Remap"] = mRemap;
  ioTarget["BlackBar"] = mBlackBar;
  ioTarget["Custom"] = mCustom;
  ioTarget["FPS"] = mFPS;
  ioTarget["MaxPixels"] = mMaxPixels;
}

int PlayTimeParams::GetOutputScaling() const {
  const vek::Variant* scaling = FindCustomSetting(*this, "outputScaling");
  if (!scaling) return 0;
  const std::string& name = scaling->AsString("");
  if (name == "Smart Alpha 3") return 3;
  if (name == "Smart Alpha 5") return 5;
  return 0;
}

int PlayTimeParams::GetSmartAlphaSmoothing() const {
  if (GetOutputScaling() == 0) return 0;
  const vek::Variant* smooth = FindCustomSetting(*this, "smoothSmartAlpha");
  return smooth ? std::max(smooth->AsInt(0) - 1, 0) : 0;
}

bool PlayTimeParams::IsSmoothSmartAlpha() const {
  if (GetOutputScaling() == 0) return false;
  const vek::Variant* hard = FindCustomSetting(*this, "hardAlphaCutoff");
  const vek::Variant* smooth = FindCustomSetting(*this, "smoothSmartAlpha");
  return !(hard && hard->AsBool(false)) && smooth && smooth->AsInt(0) > 0;
}

}  // namespace lumora
