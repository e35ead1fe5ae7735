// The back end without a display: dialogs are answered by the script named by VEK_UI_SCRIPT, else
// by their defaults, at once, in virtual time.
//
// Defaults: the default button (then the others in order while the dialog stays); when the same
// dialog (kind, caption and texts) comes again right after itself, the last button first (then
// the ones before it), so loops that ask again end; a dialog with a progress bar waits for its
// end; a save request takes the proposed file unless it exists. A dialog that nothing ends is
// closed, then sent Escape, then given a quit request.
//
// The clock is virtual: it moves only when a step waits, when buttons wait for a timer, or when a
// caller sleeps. Metrics are fixed: dialog base units 8 x 16, icons 32 x 32, a 1920 x 1080
// screen, a message font whose characters are all 7/12 of its height wide and whose lines are 4/3
// of it high (7 and 16 pixels for the default height of 12).
#pragma once

#include "platform/dialog/Backend.h"
#include "platform/dialog/HeadlessScript.h"

#include <atomic>
#include <map>
#include <mutex>

namespace platform::dialog {

class HeadlessBackend : public Backend {
public:
  HeadlessBackend();

  std::string GetName() const override { return "headless"; }
  bool IsHeadless() const override { return true; }
  uint64_t Now() override { return mNow.load(); }
  void Sleep(uint32_t inMilliseconds) override { mNow += inMilliseconds; }
  LONG GetBaseUnits() override;
  int GetMetric(int inIndex) override;
  LOGFONTW GetMessageFont() override;
  SIZE MeasureText(const LOGFONTW& inFont, const std::u16string& inText, int inMaxWidth, UINT inFormat) override;
  void Opened(HWND inWindow) override;
  void Destroyed(HWND inWindow) override;
  void Idle(uint64_t inDeadline) override;
  void Wake() override {}
  bool SetClipboard(const std::u16string& inText) override;
  std::u16string GetClipboard() override;
  bool AskSaveFile(HWND inOwner, const SaveRequest& inRequest, std::u16string& outPath) override;

private:
  struct Plan {
    const ScriptLine* mLine = nullptr;
    size_t mNextStep = 0;
    uint64_t mWaitUntil = 0;
    bool mWaiting = false;
    bool mRepeat = false;
    std::vector<int> mCandidates;  // default presses, in order
    size_t mNextCandidate = 0;
    int mFallback = 0;  // 0 close, 1 Escape, 2 quit, 3 nothing left
  };
  enum class Outcome { Acted, LetTimePass, WaitForEvents };

  const ScriptLine* TakeLine(const WindowSnapshot& inDialog);
  Outcome Step(HWND inDialog, Plan& ioPlan, uint64_t inDeadline, uint64_t& outUntil);
  Outcome Default(HWND inDialog, Plan& ioPlan, uint64_t inDeadline, uint64_t& outUntil);
  Outcome Press(HWND inDialog, int inId, bool inWaitIfDisabled, uint64_t inDeadline, const char* inWhy, bool& outDone);

  std::atomic<uint64_t> mNow{0};
  std::mutex mMutex;
  std::vector<ScriptLine> mLines;
  std::vector<bool> mUsed;
  std::map<HWND, Plan> mPlans;
  std::u16string mPreviousSignature;
  std::u16string mClipboard;
};

}  // namespace platform::dialog
