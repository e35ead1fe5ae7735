// The per-frame engine: turns each camera frame into an 8-bit matte of the person (and optionally a
// recoloured foreground). The service's processing thread is its only user; it makes one engine per
// camera format with CreatePlayTime.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeRect.h"
#include "vek/Variant.h"

#include <cstdint>
#include <memory>

namespace vek::gfx {
class ImageSource;
}

namespace lumora {

class PlayTimeContext;
class PlayTimeDebugView;

// What the engine hands back after every frame.
struct PlayTimeFrameState {
  bool mProcessed = false;
  double mNonNaturalScore = 1.0;
  double mSceneChange = 0.0;
  int32_t mBlackBars[2] = {0, 0};
  vek::Variant mProperties;
  vek::gfx::Image mDebugImage;
  int32_t mFaceTracked = 0;  // a face was found this frame and the face state confirms it
  int32_t mFaceValid = 0;    // the face rectangle is valid
  bool mPersonValid = false;
};

class PlayTime {
public:
  virtual ~PlayTime() = default;
  virtual bool SetParams(const PlayTimeParams& inParams, bool inRunNow) = 0;
  virtual bool SetInputFormat(const vek::gfx::ImageDescriptor& inFormat, bool inVideo) = 0;
  // Processes one frame in the input format.
  virtual const PlayTimeFrameState& SetInput(const void* inPixels) = 0;
  // The same for a frame held as an image: an empty one, or one whose descriptor differs from the
  // input format, is refused (the ready flag is cleared, the frame state kept).
  virtual const PlayTimeFrameState& SetInput(const vek::gfx::Image& inFrame) = 0;
  virtual bool Prepare(std::unique_ptr<vek::gfx::ImageSource> inSource) = 0;
  virtual bool ProcessImage(const vek::gfx::Image& inImage) = 0;
  virtual PlayTimeDebugView* GetProgress() = 0;
  virtual bool SetMode(int inMode) = 0;
  virtual bool Run() = 0;
  virtual const vek::gfx::Image* GetRecolouredImage() = 0;
  virtual PlayTimeContext* GetContext() = 0;
  // The matte, or null.
  virtual const vek::gfx::Image* GetResultGrey() = 0;
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  virtual void Reset() = 0;
  virtual bool AnyStageWants(int inFeature) = 0;
  virtual void SetSlotImage(const vek::gfx::Image& inImage, int inIndex) = 0;
  virtual vek::gfx::Image* GetSlotImage(int inIndex) = 0;
  virtual bool GetFaceRect(PlayTimeRect* outRect) = 0;
  virtual void SetOption(int inValue) = 0;
  virtual bool HasForeground() = 0;
  virtual bool IsFaceValid() = 0;
  // The context's person-valid flag.
  virtual bool GetFlag() = 0;
};

// A new engine owned by the caller, or null when none can be made.
PlayTime* CreatePlayTime();
// Installs the makers through which lower libraries reach what builds on them: the context's segment
// graph, the face state's detector and tracker, and the motion factory's background detector. Every
// engine does it when it is made.
void InstallPlayTimeFamilies();

}  // namespace lumora
