// What a back end of the dialogs offers the window model, and what the model offers a back end
// that lives in a module of its own (the GTK one): it reaches the model only through HostApi, so
// the module holds no copy of the model's state.
#pragma once

#include "platform/dialog/Dialog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::dialog {

// What painting left for the back end to show.
struct PaintRecord {
  std::vector<std::pair<RECT, COLORREF>> mFills;  // client coordinates, in order
  bool mHasTextColour = false;
  COLORREF mTextColour = 0;
  bool mHasBackground = false;  // the brush a WM_CTLCOLOR answer gave
  COLORREF mBackground = 0;
  std::vector<std::pair<POINT, std::string>> mIcons;  // position and icon source
};

// One window as the back end renders it. Rectangles: top-level windows give their client area in
// screen coordinates, controls their rectangle in the parent's client coordinates.
struct WindowSnapshot {
  HWND mHandle = nullptr;
  std::u16string mClass;
  std::u16string mText;
  std::u16string mKind;
  DWORD mStyle = 0;
  DWORD mExStyle = 0;
  int mId = 0;
  RECT mRect = {0, 0, 0, 0};
  bool mEnabled = true;
  bool mVisible = true;
  bool mDefault = false;
  int mCheck = 0;
  int mPosition = 0;
  int mRangeMin = 0;
  int mRangeMax = 100;
  bool mHasFont = false;
  LOGFONTW mFont;
  bool mCloseEnabled = true;
  bool mTopmost = false;
  PaintRecord mPaint;
  std::vector<WindowSnapshot> mChildren;
};

// Modifier bits of a key message.
inline constexpr uint8_t kModControl = 1;
inline constexpr uint8_t kModShift = 2;

struct HostApi {
  // The window and its controls; false for a window that is gone.
  bool (*mSnapshot)(HWND inWindow, WindowSnapshot& outSnapshot);
  // Posts a message with the modifier keys that were down.
  BOOL (*mPost)(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL, uint8_t inModifiers);
  // Records a line in the transcript (a JSON object's members without the braces).
  void (*mRecord)(HWND inWindow, const std::string& inEvent, const std::string& inMembers);
};

class Backend {
public:
  virtual ~Backend() = default;
  virtual std::string GetName() const = 0;
  virtual bool IsHeadless() const = 0;

  // The clock of timers and sleeps, in milliseconds.
  virtual uint64_t Now() = 0;
  virtual void Sleep(uint32_t inMilliseconds) = 0;

  // Metrics.
  virtual LONG GetBaseUnits() = 0;
  virtual int GetMetric(int inIndex) = 0;
  virtual LOGFONTW GetMessageFont() = 0;
  // The size of the text in the font; with DT_WORDBREAK lines break at blanks within inMaxWidth.
  virtual SIZE MeasureText(const LOGFONTW& inFont, const std::u16string& inText, int inMaxWidth, UINT inFormat) = 0;

  // A top-level window was shown, changed (itself or a control), painted or destroyed.
  virtual void Opened(HWND inWindow) {}
  virtual void Changed(HWND inWindow) {}
  virtual void Destroyed(HWND inWindow) {}

  // Called on a thread that has nothing to do until inDeadline (Now() units; UINT64_MAX for none):
  // returns once something may have arrived, the back end acted for the user, or the deadline came.
  virtual void Idle(uint64_t inDeadline) = 0;
  // Another thread queued work for inThread's windows.
  virtual void Wake() = 0;

  virtual void Beep(UINT inType) {}
  virtual bool SetClipboard(const std::u16string& inText) = 0;
  virtual std::u16string GetClipboard() = 0;
  virtual bool AskSaveFile(HWND inOwner, const SaveRequest& inRequest, std::u16string& outPath) = 0;
};

// The module's entry: a back end over the host, or null when it cannot run (no display).
using CreateBackendFunction = Backend* (*)(const HostApi* inHost);
inline constexpr const char* kGtkModuleEntry = "VekDialogCreateGtkBackend";

}  // namespace platform::dialog
