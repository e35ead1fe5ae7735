// Any bytes as a settings document (their text form, else their binary form) read into the engine's
// parameter record, as presets and the "Custom" parameter maps are; what is read writes out and
// reads back to the same record.
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "vek/Variant.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool SameRecord(const lumora::PlayTimeParams& inA, const lumora::PlayTimeParams& inB) {
  return inA.mMaxPixels == inB.mMaxPixels && inA.mAlgorithm == inB.mAlgorithm &&
         std::memcmp(inA.mAlgorithmFlag, inB.mAlgorithmFlag, sizeof(inA.mAlgorithmFlag)) == 0 &&
         inA.mDepthMode == inB.mDepthMode && inA.mTemplatePixelType == inB.mTemplatePixelType &&
         std::memcmp(inA.mAlgorithmParam, inB.mAlgorithmParam, sizeof(inA.mAlgorithmParam)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > (1 << 20)) return 0;
  vek::Variant document;
  const std::string text(reinterpret_cast<const char*>(inData), inSize);
  if (!document.FromText(text.c_str(), nullptr)) {
    const std::vector<uint8_t> bytes(inData, inData + inSize);
    if (document.Deserialize(bytes.data(), static_cast<int>(bytes.size())) < 0) return 0;
  }
  lumora::PlayTimeParams params;
  params.FromVariant(document);
  (void)params.IsSmoothSmartAlpha();
  (void)params.GetOutputScaling();
  (void)params.GetSmartAlphaSmoothing();
  vek::Variant written(vek::Variant::kStringMap);
  params.ToVariant(written);
  lumora::PlayTimeParams again;
  again.FromVariant(written);
  if (!SameRecord(params, again)) __builtin_trap();
  return 0;
}
