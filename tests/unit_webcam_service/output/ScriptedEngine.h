// An engine whose answers the test sets: the matte it hands back, its recoloured foreground and
// the face state of every frame. The driver makes it through its maker and owns it.
#pragma once

#include "unit_webcam_service/playtime/engine/PlayTime.h"

namespace lumora::testing {

class ScriptedEngine : public PlayTime {
public:
  struct Script {
    PlayTimeFrameState mState;
    vek::gfx::Image mMatte;       // none when empty
    vek::gfx::Image mRecoloured;  // none when empty
  };
  explicit ScriptedEngine(const Script& inScript) : mScript(inScript) {}

  bool SetParams(const PlayTimeParams&, bool) override { return true; }
  bool SetInputFormat(const vek::gfx::ImageDescriptor&, bool) override { return true; }
  const PlayTimeFrameState& SetInput(const void*) override { return mScript.mState; }
  const PlayTimeFrameState& SetInput(const vek::gfx::Image&) override { return mScript.mState; }
  bool Prepare(std::unique_ptr<vek::gfx::ImageSource>) override { return false; }
  bool ProcessImage(const vek::gfx::Image&) override { return false; }
  PlayTimeDebugView* GetProgress() override { return nullptr; }
  bool SetMode(int) override { return false; }
  bool Run() override { return false; }
  const vek::gfx::Image* GetRecolouredImage() override {
    return mScript.mRecoloured.IsValid() ? &mScript.mRecoloured : nullptr;
  }
  PlayTimeContext* GetContext() override { return nullptr; }
  const vek::gfx::Image* GetResultGrey() override { return mScript.mMatte.IsValid() ? &mScript.mMatte : nullptr; }
  int GetWidth() override { return 0; }
  int GetHeight() override { return 0; }
  void Reset() override {}
  bool AnyStageWants(int) override { return false; }
  void SetSlotImage(const vek::gfx::Image&, int) override {}
  vek::gfx::Image* GetSlotImage(int) override { return nullptr; }
  bool GetFaceRect(PlayTimeRect*) override { return false; }
  void SetOption(int) override {}
  bool HasForeground() override { return false; }
  bool IsFaceValid() override { return mScript.mState.mFaceValid > 0; }
  bool GetFlag() override { return mScript.mState.mPersonValid; }

private:
  const Script& mScript;
};

}  // namespace lumora::testing
