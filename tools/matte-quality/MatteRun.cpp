#include "tools/matte-quality/MatteRun.h"

#include "unit_webcam_service/gfx/draw/ImageComposing.h"
#include "unit_webcam_service/playtime/engine/templates/TemplateModes.h"
#include "unit_webcam_service/playtime/engine/templates/TorsoCnn.h"
#include "unit_webcam_service/service/VistaroControlImpl.h"
#include "unit_webcam_service/service/VistaroProcessImpl.h"
#include "vek/LibraryLoader.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <unistd.h>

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

namespace {

// A preset's entry with the changes of the options applied.
bool ApplyChanges(const std::vector<std::pair<std::string, std::string>>& inChanges, Variant& ioEntry,
                  std::string& outError) {
  for (const auto& [key, value] : inChanges) {
    if (key.empty()) {
      outError = "a change without a name";
      return false;
    }
    const bool top = std::find_if(std::begin(kTopKeys), std::end(kTopKeys),
                                  [&key](const char* inTop) { return key == inTop; }) != std::end(kTopKeys);
    if (top) {
      ioEntry[key] = ValueOf(value);
    } else {
      if (ioEntry["Custom"].GetType() != Variant::kStringMap) ioEntry["Custom"] = Variant(Variant::kStringMap);
      ioEntry["Custom"][key] = ValueOf(value);
    }
  }
  return true;
}

lumora::PlayTimeParams ParamsOf(const Variant& inEntry) {
  lumora::PlayTimeParams params;
  params.FromVariant(inEntry);
  if (params.mCustom.GetType() != Variant::kStringMap) params.mCustom = Variant(Variant::kStringMap);
  return params;
}

// An absolute path to a regular file that can be read, or empty with the reason.
std::string ReadableFile(const std::string& inPath, const char* inWhat, std::string& outError) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(inPath, error);
  if (error || !std::filesystem::is_regular_file(path, error)) {
    outError = std::string("the ") + inWhat + " " + inPath + " is not a file";
    return {};
  }
  if (::access(path.c_str(), R_OK) != 0) {
    outError = std::string("the ") + inWhat + " " + inPath + " cannot be read";
    return {};
  }
  return path.lexically_normal().string();
}

}  // namespace

bool MatteRun::UseNetworkFiles(const MatteRunOptions& inOptions, std::string& outError) {
  mNetworkFiles.clear();
  if (!inOptions.mTensorLibrary.empty()) {
    const std::string library = ReadableFile(inOptions.mTensorLibrary, "tensor library", outError);
    if (library.empty()) return false;
    // The engine loads a library by its name from the search folders, never by a path.
    const std::filesystem::path path(library);
    const std::string name = RecordedLibraryName(library).GetUTF8();
    if (name.empty() || path.filename().string() != LibraryLoader::LibraryFileName(MBString(name)).GetUTF8()) {
      outError = "the tensor library " + inOptions.mTensorLibrary + " is not named lib<name>.so";
      return false;
    }
    auto& folders = LibraryLoader::SearchFolders();
    const MBString folder(path.parent_path().string().c_str());
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.insert(folders.begin(), folder);
    mNetworkFiles.emplace_back("tensorDll", name);
  }
  if (!inOptions.mModel.empty()) {
    const std::string model = ReadableFile(inOptions.mModel, "model", outError);
    if (model.empty()) return false;
    mNetworkFiles.emplace_back("tensorData", model);
  }
  return true;
}

bool MatteRun::Prepare(const MatteRunOptions& inOptions, std::string& outError) {
  mOptions = inOptions;
  mNetworkFailure.clear();
  mQuality = inOptions.mQuality < 0 ? lumora::VistaroControlImpl::kDefaultQuality : inOptions.mQuality;
  const bool named = !inOptions.mPreset.empty();
  if (named) {
    mPresetName = inOptions.mPreset;
  } else if (const char* name = lumora::VistaroProcessImpl::PresetNameFor(inOptions.mAlgorithm)) {
    mPresetName = name;
  } else {
    outError = "the service has no preset for algorithm " + std::to_string(inOptions.mAlgorithm);
    return false;
  }
  if (!UseNetworkFiles(inOptions, outError)) return false;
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
  // The library and model given first, so that a change may still name others.
  std::vector<std::pair<std::string, std::string>> changes = mNetworkFiles;
  changes.insert(changes.end(), inOptions.mChanges.begin(), inOptions.mChanges.end());
  Variant changed = entry;
  if (!ApplyChanges(changes, changed, outError)) return false;
  mPreset = ParamsOf(changed);
  const std::string failure = lumora::TorsoCnn::NetworkFailure(mPreset);
  if (!failure.empty() && named) {
    // Run anyway, it would give an empty matte and a measurement that scores nothing.
    outError = "the preset \"" + mPresetName + "\" needs the person network, which cannot run: " + failure +
               " (give --tensor-library and --model, or run where the installation recorded them)";
    return false;
  }
  if (!failure.empty()) {
    // As the service does: a preset whose person network cannot run gives way to its twin.
    mNetworkFailure = failure;
    const std::string twin = lumora::VistaroProcessImpl::ClassicTwinOf(mPresetName.c_str());
    Variant fallback = Variant::FromFragments(presets, twin, mQuality);
    if (fallback.GetType() != Variant::kStringMap || !ApplyChanges(changes, fallback, outError)) {
      if (outError.empty()) outError = "the person network cannot run (" + failure + ") and there is no \"" + twin + "\"";
      return false;
    }
    mPresetName = twin;
    mPreset = ParamsOf(fallback);
  }
  if (inOptions.mNetworkMask) mPreset.mCustom["outputScaling"] = "None";
  mPresetNetworkFailure = lumora::TorsoCnn::NetworkFailure(mPreset);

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

bool MatteRun::UsesNetwork() const { return lumora::TemplateModeFromParams(mPreset) == lumora::TemplateMode_TorsoCnn; }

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
  if (mOptions.mNetworkMask) {
    gfx::Image stretched = mDriver.GetMatte();
    stretched.MakeWritable();
    stretched.Resize(int(width), int(height), 1);
    return stretched.GetDescriptor().Matches(width, height, gfx::PixelFormat_UInt8) ? stretched : gfx::Image();
  }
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
