// The factories the engine makes its seventeen stages with. The engine takes the table when it is
// constructed, so a caller can run it with stages of its own; CreatePlayTime uses the system's.
#pragma once

#include <functional>

namespace vek::gfx {
struct ImageDescriptor;
}

namespace lumora {

class PlayTimeParams;
class PlayTimeProcess;

struct PlayTimeStageTable {
  // (parameters, processing width, processing height) -> a new stage owned by the caller, or null.
  using Factory = std::function<PlayTimeProcess*(const PlayTimeParams&, int, int)>;
  // The refinement factory also takes the engine's input format and whether it makes the
  // refinement stage (true) or the global filter (false).
  using RefinementFactory =
      std::function<PlayTimeProcess*(const PlayTimeParams&, int, int, const vek::gfx::ImageDescriptor&, bool)>;

  Factory mTemplate;
  Factory mEnhance;
  Factory mFader;
  Factory mTorso;
  Factory mTorsoFilter;
  Factory mMotion;
  Factory mText;
  Factory mBlackBar;
  Factory mNonNatural;
  Factory mSceneChange;
  RefinementFactory mRefinement;
  Factory mDepthFilter;
  Factory mAccumulation;
  Factory mDeramp;
  Factory mRemap;
  std::function<PlayTimeProcess*(const PlayTimeParams&)> mForegroundMotion;
};

// The system's stage factories.
PlayTimeStageTable GetPlayTimeStageTable();

}  // namespace lumora
