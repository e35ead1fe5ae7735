// The common base of the frame-pair motion detectors: it remembers which current and reference
// frames it was last handed and calls the detector's steps only for what changed, so a detector
// recomputes nothing for a frame it has already seen.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

#include <cstdint>

namespace vek::gfx {
class Image;
}

namespace lumora {

class MotionDetectorBase : public PlayTimeProcess {
public:
  explicit MotionDetectorBase(const PlayTimeParams& inParams);

  // Kept while the size is the one of its first frame and the detector accepts the new mode; then
  // both frames are handed again on the next frame. Otherwise replaced through the factory.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;

  // The context's grey copy of the current input, every frame; ignored here.
  virtual void SetHistory(const vek::gfx::Image& inHistory);
  virtual bool AcceptsMode(int inMode) = 0;
  virtual void Initialise(int inWidth, int inHeight) = 0;
  // The previous current frame has become the reference: move its state over.
  virtual void ReuseCurrentAsReference(PlayTimeContext& ioContext) = 0;
  virtual void SetReference(PlayTimeContext& ioContext) = 0;
  virtual void SetCurrent(PlayTimeContext& ioContext) = 0;
  // inUnchanged: neither frame changed since the last call.
  virtual void CalcMotion(PlayTimeContext& ioContext, bool inUnchanged) = 0;

  int GetWidth() const { return mWidth; }
  int GetHeight() const { return mHeight; }

protected:
  // -1 until the first frame, then the size of that frame's current input.
  int32_t mWidth = -1;
  int32_t mHeight = -1;
  // Frame ids last handed to the detector; 0 for none.
  uint32_t mCurrentId = 0;
  uint32_t mReferenceId = 0;
  PlayTimeParams mParams;
};

}  // namespace lumora
