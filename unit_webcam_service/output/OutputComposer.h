// The output frame made from the camera frame and the engine's matte: the frame over its own
// blurred copy, or the person over the replacement background (or the plain frame), the colour
// rebalance and the named effects on top. The service hands it its settings as an options record
// and calls Compose once a frame; it knows nothing of the service.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/output/EngineDriver.h"
#include "unit_webcam_service/output/filters/ColourRebalanceFilter.h"
#include "unit_webcam_service/output/filters/FilterEffects.h"

#include "vek/MBString.h"

#include <cstdint>
#include <memory>

namespace lumora {

class OutputComposer {
public:
  // What the settings say about the output.
  struct Options {
    bool mSmartBlur = false;  // the frame over its own blurred copy, nothing replaced
    int32_t mBlurRadius = 0;
    bool mEffects = false;    // the effects are switched on and some are named
    vek::MBString mFilter;    // the names of the effects, "Rebalance" among them when it applies
  };

  // One camera frame as the service has it.
  struct Frame {
    const vek::gfx::Image* mFrame = nullptr;       // the camera frame in the output's format
    const vek::gfx::Image* mBackground = nullptr;  // the replacement at the output's size, when shown
    vek::gfx::ImageDescriptor mEngineInput;        // the format the engine was made for
    bool mComposite = false;                       // a background is shown behind the person
    bool mEngineWanted = false;                    // the matte comes from the engine
    double mFade = 0.0;                            // the driver's fade, or 0 to show the effect fully
  };

  static constexpr float kRebalanceStrength = 0.6f;
  static constexpr float kRebalanceMix = 0.2f;

  // The effects and the rebalance filter for the output's pixel format; none for a format they
  // do not take.
  void SetOutputFormat(int32_t inPixelFormat);
  bool HasEffects() const { return mEffects != nullptr; }

  // The output of one frame, as the options say, into ioOutput (which may be given an image of its
  // own); false when nothing could be drawn.
  bool Compose(const EngineDriver& inDriver, const Options& inOptions, const Frame& inFrame,
               vek::gfx::Image& ioOutput);

private:
  bool Composite(const EngineDriver& inDriver, const vek::gfx::Image& inForeground, const Frame& inFrame,
                 vek::gfx::Image& ioOutput);
  void ApplyEffects(vek::gfx::Image& ioOutput, const vek::gfx::Image& inMatte);
  bool HasFilter(const char* inName) const;

  Options mOptions;
  // The matte the blurred composite feathers, kept so the next frame's copy goes into its pixels.
  vek::gfx::Image mBlurMatte;
  std::unique_ptr<vek::gfx::ColourRebalanceFilter> mRebalance;
  std::unique_ptr<vek::gfx::FilterEffects> mEffects;
};

}  // namespace lumora
