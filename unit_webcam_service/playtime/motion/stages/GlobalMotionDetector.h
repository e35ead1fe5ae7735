// The motion stage of modes 12 and 13: the block matcher's foreground mask of a small grey copy
// of the input, against the previous frame moved by the global motion, blended into the frame's
// result. Mode 13 also learns which colours move and blends the motion their colours predict.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCubeMemory.h"
#include "unit_webcam_service/playtime/motion/blocks/SimplifiedMultiCoreRealTimeMacroBlockMatch.h"

#include <cstdint>
#include <memory>

namespace lumora {

class GlobalMotionDetector : public PlayTimeProcess {
public:
  static constexpr int kInputWidth = 240;
  static constexpr int kInputHeight = 180;

  explicit GlobalMotionDetector(const PlayTimeParams& inParams);
  ~GlobalMotionDetector() override;

  // Kept for modes 12 and 13 whatever the size or "motionProcess"; the colour memory then
  // forgets faster.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;
  bool NeedsHistory(int inIndex) override;

  const vek::gfx::ColourCubeMemory& GetCubeMemory() const { return mCubeMemory; }
  const vek::gfx::SimplifiedMultiCoreRealTimeMacroBlockMatch* GetMatcher() const { return mMatcher.get(); }
  const vek::gfx::Image& GetInput() const { return mInput; }

private:
  void EnsureMatcher();
  void SetInput(const vek::gfx::Image& inHistory);

  PlayTimeParams mParams;
  vek::gfx::Image mMotion;
  vek::gfx::ColourCubeMemory mCubeMemory;
  int32_t mInputType;
  std::unique_ptr<vek::gfx::SimplifiedMultiCoreRealTimeMacroBlockMatch> mMatcher;
  vek::gfx::Image mInput;
};

}  // namespace lumora
