// The two registries of named features. Both live for the whole process and only grow.
#include "unit_webcam_service/playtime/depth/estimation/ImageFeatures.h"

#include <cmath>
#include <map>

namespace vek::gfx {

namespace {

std::map<std::string, ImageFeatureInfo>& Features() {
  static std::map<std::string, ImageFeatureInfo> features;
  return features;
}

std::map<std::string, CellFeatureInfo>& CellFeatures() {
  static std::map<std::string, CellFeatureInfo> features;
  return features;
}

bool sRegistered = false;

}  // namespace

void RegisterImageFeatures() {
  if (sRegistered) return;
  sRegistered = true;
  std::map<std::string, ImageFeatureInfo>& features = Features();
  features["rgb2015"] = {ExtractRGB20x15, 900, true};
  features["rgb20x15"] = {ExtractRGB20x15, 900, true};
  features["rgb2416"] = {ExtractRGB24x16, 1152, true};
  features["rgb24x16"] = {ExtractRGB24x16, 1152, true};
  features["augm-rgb24x16"] = {ExtractRGB24x16, 1152, true};
  features["augm3-rgb24x16"] = {ExtractRGB24x16, 1152, true};
  features["z2416"] = {ExtractGrey24x16, 384, false};
  features["z24x16"] = {ExtractGrey24x16, 384, false};
  features["augm-z24x16"] = {ExtractGrey24x16, 384, false};
  features["augm3-z24x16"] = {ExtractGrey24x16, 384, false};
  features["gist-12-7-4-4"] = {ExtractGreyGist, kGistValues, false};
  features["gist-12-7-4-4rgb"] = {ExtractColourGist, kGistValues, true};
  features["gist-12-7-4-4rgbbb"] = {ExtractColourGistNoBars, kGistValues, true};
  features["gist-12-7-4-4rgbbb-plusrgb"] = {ExtractColourGistNoBarsPlusRGB, kGistValues + kGistThumbnailValues,
                                            true};
  CellFeatures()["RGBV1V2-8050"] = {ExtractRGBV1V2Cells, 5, 80, 50};
}

ImageFeatureFunc LookupImageFeature(const std::string& inName, int32_t* outCount, bool* outFullFrame) {
  // As the registry always has, an unknown name is left behind as a default entry.
  const ImageFeatureInfo& info = Features()[inName];
  if (outCount) *outCount = info.mCount;
  if (outFullFrame) *outFullFrame = info.mFullFrame;
  return info.mFunction;
}

CellFeatureInfo LookupCellFeature(const std::string& inName) {
  const auto found = CellFeatures().find(inName);
  return found == CellFeatures().end() ? CellFeatureInfo() : found->second;
}

bool IsPackedCameraFormat(int32_t inFormat) {
  return inFormat != PixelFormat_Unknown && GetPixelFormatChannelType(inFormat) == PixelChannelType_Packed &&
         !PixelFormatIsEncoded(inFormat) && inFormat < PixelFormat_Count;
}

int PackedFrameStep(int inWidth, int inTargetWidth) {
  int step = int(std::ceil(3.0 * inWidth / inTargetWidth));
  step &= ~1;
  return step < 1 ? 1 : step;
}

}  // namespace vek::gfx
