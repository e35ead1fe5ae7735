// The motion stage of modes 10 and 11: the block matcher's per-block motion of a 256 x 192 grey
// copy of each frame, stretched to the frame size, gathered over frames in mode 11, and blended
// into the frame's result.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/motion/stages/MotionAccumulator.h"
#include "unit_webcam_service/playtime/motion/stages/MotionDetectorBase.h"
#include "unit_webcam_service/playtime/motion/blocks/SimplifiedMultiCoreRealTimeMacroBlockMatch.h"

#include <cstdint>
#include <memory>

namespace lumora {

class BlockMatchingMotionDetector : public MotionDetectorBase {
public:
  static constexpr int kInputWidth = 256;
  static constexpr int kInputHeight = 192;

  explicit BlockMatchingMotionDetector(const PlayTimeParams& inParams);
  ~BlockMatchingMotionDetector() override;

  bool NeedsHistory(int inIndex) override;
  bool AcceptsMode(int inMode) override;
  void Initialise(int inWidth, int inHeight) override;
  // The context's grey copy of the current input, every frame: the matcher's next frame.
  void SetHistory(const vek::gfx::Image& inHistory) override;
  void ReuseCurrentAsReference(PlayTimeContext& ioContext) override;
  void SetReference(PlayTimeContext& ioContext) override;
  void SetCurrent(PlayTimeContext& ioContext) override;
  void CalcMotion(PlayTimeContext& ioContext, bool inUnchanged) override;

  vek::gfx::SimplifiedMultiCoreRealTimeMacroBlockMatch* GetMatcher() { return mMatcher.get(); }
  const vek::gfx::Image& GetInput() const { return mInput; }
  const vek::gfx::Image& GetOutput() const { return mOutput; }

private:
  MotionAccumulator mAccumulator;
  std::unique_ptr<vek::gfx::SimplifiedMultiCoreRealTimeMacroBlockMatch> mMatcher;
  vek::gfx::Image mInput;
  vek::gfx::Image mOutput;
  int32_t mInputType;
};

}  // namespace lumora
