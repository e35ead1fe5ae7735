// The per-frame engine as the processing object drives it: made for the camera's format, given the
// preset with the service's own options, run on every camera frame, its face state turned into the
// fade of the composite, and its matte fitted to the output the way the blur and the replacement
// composites take it. The matte quality tool drives the engine through the same object, so what it
// measures is what the service shows.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/engine/PlayTime.h"

#include "vek/MBString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumora {

class EngineDriver {
public:
  // What the service's settings say about the engine's "Custom" options.
  struct Options {
    bool mUseDepth = false;         // a depth camera whose depth the user lets the engine use
    bool mHardAlphaCutoff = false;  // a generated background that is not transparent
    int32_t mEdgeSmoothing = 2;
    bool mSmartBlur = false;
    vek::MBString mRecolouring{"None"};  // the preset's own recolouring
  };

  // Fade timing (milliseconds).
  static constexpr double kFadeDelayMs = 1000.0;
  static constexpr double kFadeRampMs = 500.0;
  static constexpr double kSlowFadeWaitMs = 15000.0;
  static constexpr double kFaceLagMs = 5000.0;

  // inCreateEngine makes the engine (CreatePlayTime when empty).
  explicit EngineDriver(std::function<PlayTime*()> inCreateEngine = {});

  // A new engine in place of the old one, told the camera's format (video); false when none could
  // be made, which leaves no engine.
  bool Create(const vek::gfx::ImageDescriptor& inInput);
  void Destroy();
  PlayTime* GetEngine() const { return mEngine.get(); }

  // The preset's record with the service's options set in its "Custom" map, handed to the engine,
  // which runs again at once on the frame it holds. Nothing happens without an engine.
  void SetParams(const PlayTimeParams& inPreset, const Options& inOptions);
  // The record the engine was last given.
  const PlayTimeParams& GetParams() const { return mParams; }

  // One camera frame through the engine at time inNow (milliseconds): the matte is kept and the
  // face state moves the fade. Nothing happens without an engine.
  void Run(const vek::gfx::Image& inFrame, double inNow, bool inSmartBlur);
  const vek::gfx::Image& GetMatte() const { return mMatte; }
  // -1..1: negative fades the effect out once a face was seen, positive shows only the camera.
  double GetFade() const { return mFade; }
  bool FaceSeen() const { return mFaceSeen; }
  // Whether the composites draw the matte with the hard edge (no smoothed smart alpha).
  bool HardEdge() const { return !mParams.IsSmoothSmartAlpha(); }

  // Why the parameters' person network cannot run (empty when it can, or when they choose none).
  static std::string NetworkFailure(const PlayTimeParams& inParams);
  // Whether the parameters choose the template that runs the person network.
  static bool ChoosesPersonNetwork(const PlayTimeParams& inParams);
  // The answers the person network gave in this process so far: a run's cost means little
  // without how often it ran.
  static uint64_t PersonNetworkAnswers();

  // The replacement composite's matte: fitted to the output as the foreground is (cropped when
  // there is no background to show), with the aspect of the camera's format.
  void FitMatte(vek::gfx::Image& ioMatte, const vek::gfx::ImageDescriptor& inTarget,
                const vek::gfx::ImageDescriptor& inInput, bool inComposite) const;
  // The blur composite: the frame over its blurred self through the matte into ioOutput; outMatte
  // receives the matte as the compose fitted (and feathered) it.
  bool ComposeBlur(const vek::gfx::Image& inFrame, int32_t inRadius, vek::gfx::Image& ioOutput,
                   vek::gfx::Image& outMatte) const;

private:
  void UpdateFade(double inNow, bool inSmartBlur);

  std::function<PlayTime*()> mCreateEngine;
  std::unique_ptr<PlayTime> mEngine;
  PlayTimeParams mParams;
  vek::gfx::Image mMatte;
  double mNoConfirmedFaceSince = 0.0;  // T0
  double mNoFaceSince = 0.0;           // T1
  double mQuickFadeSince = 0.0;        // T2
  double mFade = 0.0;
  bool mFaceSeen = false;
};

}  // namespace lumora
