// The matte quality tool's run: the engine driven as the camera service drives it (the preset by
// name and quality level, the service's own options for the blur or the replacement composite, one
// camera frame after another at the camera's rate), and each frame's matte as the composite draws
// it: fitted to the frame, through the composite's edge curve and the fade.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/output/EngineDriver.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vek::tools {

struct MatteRunOptions {
  // The preset; empty: the one the service takes for mAlgorithm (its classical twin when its
  // person network cannot run here).
  std::string mPreset;
  // The webcam settings' "Algorithm" (the service's default when not given).
  int32_t mAlgorithm = 0;
  // The quality level; negative: the service's default.
  int32_t mQuality = -1;
  // Replacement by a picture instead of the blur.
  bool mReplace = false;
  // The blur radius of the webcam settings ("SmartBlurRadius").
  int32_t mBlurRadius = 7;
  // The webcam settings' "EdgeSmoothing".
  int32_t mEdgeSmoothing = 2;
  // The camera's frame rate, for the clock of the fade.
  double mFps = 30.0;
  // Settings changed in the preset before it is used, for trying settings: a key the parameter
  // record reads at the top ("MaxPixels", "MotionDetection", ...) or else a "Custom" key.
  std::vector<std::pair<std::string, std::string>> mChanges;
  // The person network's tensor library (a file named lib<name>.so) and model file; empty: where
  // the machine root's registry records them, as the service finds them.
  std::string mTensorLibrary;
  std::string mModel;
  // The engine's own matte at its processing size (the preset's up-scaling off) stretched bilinearly
  // to the frame, in place of the composite's: what the network alone gives, to compare with.
  bool mNetworkMask = false;
};

// Where a picture held for several frames stands in frame inFrame of inCount: a walk of inMove
// pixels a frame to the right and back to the left, 4 steps each way, ending where it started.
int HeldPictureOffset(int inFrame, int inCount, int inMove);
// The picture moved right by inDx pixels, its edge column repeated into the gap.
gfx::Image ShiftedPicture(const gfx::Image& inPicture, int inDx);

class MatteRun {
public:
  // Reads the preset and applies the changes; false with a message when the name gives no preset
  // at that level, a change cannot be read, the library or model given cannot be used, or a named
  // preset's person network cannot run (its matte would be empty, not measured).
  bool Prepare(const MatteRunOptions& inOptions, std::string& outError);
  const std::string& GetPresetName() const { return mPresetName; }
  // Why the service's preset's person network cannot run here (empty when it can, or when the
  // preset was named).
  const std::string& GetNetworkFailure() const { return mNetworkFailure; }
  // Why the person network of the preset that runs cannot run (empty when it can or the preset has
  // none): a named preset runs without it, as the engine does, but its times then leave it out.
  const std::string& GetPresetNetworkFailure() const { return mPresetNetworkFailure; }
  // Whether the preset that runs takes its matte from the person network.
  bool UsesNetwork() const;
  int32_t GetQuality() const { return mQuality; }
  const lumora::PlayTimeParams& GetPreset() const { return mPreset; }

  // A new engine for frames of this layout, given the preset as the service gives it.
  bool Begin(const gfx::ImageDescriptor& inFormat);
  // One frame through the engine; inFrameIndex counts from 0 for the clock. Returns the engine's
  // wall and processor milliseconds.
  void Step(const gfx::Image& inFrame, int inFrameIndex, double& outWallMs, double& outProcessorMs);
  // The last frame's matte as the composite takes it: "UInt8" of the frame's size, 255 where the
  // frame shows sharp (blur) or in front of the background (replacement). Empty without a matte.
  // With mNetworkMask, the engine's matte stretched to the frame.
  gfx::Image FinalMatte(const gfx::Image& inFrame) const;
  const lumora::EngineDriver& GetDriver() const { return mDriver; }

private:
  // Checks the library and model of the options and notes them as the preset's settings.
  bool UseNetworkFiles(const MatteRunOptions& inOptions, std::string& outError);

  MatteRunOptions mOptions;
  std::vector<std::pair<std::string, std::string>> mNetworkFiles;
  std::string mPresetName;
  std::string mNetworkFailure;
  std::string mPresetNetworkFailure;
  int32_t mQuality = 0;
  lumora::PlayTimeParams mPreset;
  lumora::EngineDriver::Options mServiceOptions;
  lumora::EngineDriver mDriver;
};

}  // namespace vek::tools
