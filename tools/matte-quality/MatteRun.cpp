#include "tools/matte-quality/MatteRun.h"

#include "unit_webcam_service/gfx/draw/ImageComposing.h"
#include "unit_webcam_service/playtime/engine/templates/TorsoCnn.h"
#include "unit_webcam_service/service/VistaroControlImpl.h"
#include "unit_webcam_service/service/VistaroProcessImpl.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vek::tools {

namespace {

// The keys the parameter record reads at the top of a preset; every other key is a "Custom" one.
constexpr const char* kTopKeys[] = {"Algorithm",  "AlgorithmFlag", "AlgorithmParam",      "DepthFilter", "MotionDetection",
                                    "DepthMode",  "EnhanceMode",         "AccumulateMode", "TextDetection",
                                    "NonNaturalDetection", "Remap",      "BlackBar",    "FPS",
                                    "MaxPixels"};

// A change's value: a list or map in the presets document's own text form ("[0, 1]"), a whole
// number, a number, T/F (true/false), or else the text itself.
Variant ValueOf(const std::string& inText) {
  if (!inText.empty() && (inText[0] == '[' || inText[0] == '{')) {
    Variant value;
    if (value.FromText(inText, nullptr)) return value;
  }
  if (inText == "T" || inText == "true") return Variant(true);
  if (inText == "F" || inText == "false") return Variant(false);
  if (!inText.empty()) {
    errno = 0;
    char* end = nullptr;
    const long whole = std::strtol(inText.c_str(), &end, 10);
    if (*end == '\0' && errno == 0 && whole >= INT32_MIN && whole <= INT32_MAX) return Variant(int(whole));
    end = nullptr;
    const double number = std::strtod(inText.c_str(), &end);
    if (*end == '\0' && errno == 0) return Variant(number);
  }
  return Variant(inText);
}

double ProcessorMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

}  // namespace

int HeldPictureOffset(int inFrame, int inCount, int inMove) {
  // Counted back from the last frame, so the last frame shows the picture where it is.
  const int phase = ((inCount - 1 - inFrame) % 16 + 16) % 16;
  const int step = phase <= 4 ? phase : phase <= 12 ? 8 - phase : phase - 16;
  return step * inMove;
}

gfx::Image ShiftedPicture(const gfx::Image& inPicture, int inDx) {
  if (inDx == 0 || !inPicture.IsValid()) return inPicture;
  const int width = int(inPicture.GetWidth());
  const int height = int(inPicture.GetHeight());
  const int bytes = inPicture.GetBytesPerPixel();
  gfx::Image moved(inPicture.GetWidth(), inPicture.GetHeight(), inPicture.GetFormat());
  if (!moved.IsValid() || bytes <= 0) return inPicture;
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = inPicture.GetRow(y);
    uint8_t* to = moved.GetWritableRow(y);
    for (int x = 0; x < width; ++x)
      std::memcpy(to + size_t(x) * size_t(bytes), from + size_t(std::clamp(x - inDx, 0, width - 1)) * size_t(bytes),
                  size_t(bytes));
  }
  return moved;
}

bool MatteRun::Prepare(const MatteRunOptions& inOptions, std::string& outError) {
  mOptions = inOptions;
  mQuality = inOptions.mQuality < 0 ? lumora::VistaroControlImpl::kDefaultQuality : inOptions.mQuality;
  if (!inOptions.mPreset.empty()) {
    mPresetName = inOptions.mPreset;
  } else if (const char* name = lumora::VistaroProcessImpl::PresetNameFor(inOptions.mAlgorithm)) {
    mPresetName = name;
  } else {
    outError = "the service has no preset for algorithm " + std::to_string(inOptions.mAlgorithm);
    return false;
  }
  const Variant& presets = lumora::GetPlayTimePresets();
  if (presets.IsNull()) {
    outError = "the presets document cannot be read";
    return false;
  }
  Variant entry = Variant::FromFragments(presets, mPresetName, mQuality);
  if (entry.GetType() != Variant::kStringMap) {
    outError = "no preset \"" + mPresetName + "\" at quality " + std::to_string(mQuality);
    return false;
  }
  if (inOptions.mPreset.empty()) {
    // As the service does: a preset whose person network cannot run gives way to its twin.
    lumora::PlayTimeParams chosen;
    chosen.FromVariant(entry);
    mNetworkFailure = lumora::TorsoCnn::NetworkFailure(chosen);
    const std::string twin = lumora::VistaroProcessImpl::ClassicTwinOf(mPresetName.c_str());
    const Variant fallback = mNetworkFailure.empty() ? Variant() : Variant::FromFragments(presets, twin, mQuality);
    if (fallback.GetType() == Variant::kStringMap) {
      entry = fallback;
      mPresetName = twin;
    }
  }
  for (const auto& [key, value] : inOptions.mChanges) {
    if (key.empty()) {
      outError = "a change without a name";
      return false;
    }
    const bool top = std::find_if(std::begin(kTopKeys), std::end(kTopKeys),
                                  [&key](const char* inTop) { return key == inTop; }) != std::end(kTopKeys);
    if (top) {
      entry[key] = ValueOf(value);
    } else {
      if (entry["Custom"].GetType() != Variant::kStringMap) entry["Custom"] = Variant(Variant::kStringMap);
      entry["Custom"][key] = ValueOf(value);
    }
  }
  mPreset = lumora::PlayTimeParams();
  mPreset.FromVariant(entry);
  if (mPreset.mCustom.GetType() != Variant::kStringMap) mPreset.mCustom = Variant(Variant::kStringMap);

  // The service's options: a camera without depth, the edge smoothing and blur of the settings; a
  // replacement by a picture (not a generated background) keeps the soft edge.
  const Variant& recolouring = mPreset.mCustom["recolouring"];
  mServiceOptions = lumora::EngineDriver::Options();
  mServiceOptions.mUseDepth = false;
  mServiceOptions.mHardAlphaCutoff = false;
  mServiceOptions.mEdgeSmoothing = inOptions.mEdgeSmoothing;
  mServiceOptions.mSmartBlur = !inOptions.mReplace && inOptions.mBlurRadius >= 1;
  mServiceOptions.mRecolouring = recolouring.IsNull() ? MBString("None") : MBString(recolouring.AsString("").c_str());
  return true;
}

bool MatteRun::Begin(const gfx::ImageDescriptor& inFormat) {
  if (!mDriver.Create(inFormat)) return false;
  mDriver.SetParams(mPreset, mServiceOptions);
  return true;
}

void MatteRun::Step(const gfx::Image& inFrame, int inFrameIndex, double& outWallMs, double& outProcessorMs) {
  // The service's clock never reads 0; frames come at the camera's rate.
  const double now = 1000.0 + double(inFrameIndex) * 1000.0 / std::max(mOptions.mFps, 1.0);
  const auto wallStart = std::chrono::steady_clock::now();
  const double processorStart = ProcessorMs();
  mDriver.Run(inFrame, now, mServiceOptions.mSmartBlur);
  outProcessorMs = ProcessorMs() - processorStart;
  outWallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
}

gfx::Image MatteRun::FinalMatte(const gfx::Image& inFrame) const {
  if (!mDriver.GetMatte().IsValid() || !inFrame.IsValid()) return gfx::Image();
  const uint32_t width = inFrame.GetWidth(), height = inFrame.GetHeight();
  gfx::Image fitted;
  if (mServiceOptions.mSmartBlur) {
    gfx::Image output(width, height, inFrame.GetFormat());
    if (!mDriver.ComposeBlur(inFrame, mOptions.mBlurRadius, output, fitted)) return gfx::Image();
  } else {
    fitted = mDriver.GetMatte();
    mDriver.FitMatte(fitted, inFrame.GetDescriptor(), inFrame.GetDescriptor(), true);
  }
  if (!fitted.GetDescriptor().Matches(width, height, gfx::PixelFormat_UInt8)) return gfx::Image();
  // White over black through the composite's own curve and fade gives the share of the frame in
  // each output pixel.
  gfx::Image white(width, height, gfx::PixelFormat_BGR);
  gfx::Image black(width, height, gfx::PixelFormat_BGR);
  gfx::Image drawn(width, height, gfx::PixelFormat_BGR);
  if (!white.IsValid() || !black.IsValid() || !drawn.IsValid()) return gfx::Image();
  white.FillRect(1.0f, 1.0f, 1.0f, 1.0f);
  black.FillRect(0.0f, 0.0f, 0.0f, 1.0f);
  if (!gfx::ComposeImages(white, black, fitted, mDriver.HardEdge(), drawn, mDriver.GetFade())) return gfx::Image();
  gfx::Image matte(width, height, gfx::PixelFormat_UInt8);
  if (!matte.IsValid()) return gfx::Image();
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* from = drawn.GetRow(int(y));
    uint8_t* to = matte.GetWritableRow(int(y));
    for (uint32_t x = 0; x < width; ++x) to[x] = from[x * 3];
  }
  return matte;
}

}  // namespace vek::tools
