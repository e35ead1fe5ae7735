// The window model behind the dialog calls: windows, per-thread queues, timers and the back end.
// One instance per process; its lock is never held while a window procedure or the back end runs.
#pragma once

#include "platform/dialog/Backend.h"
#include "platform/dialog/Dialog.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::dialog::detail {

struct Window {
  HWND mHandle = nullptr;
  bool mChild = false;
  HWND mParent = nullptr;  // controls
  HWND mOwner = nullptr;   // top-level windows
  std::thread::id mThread;
  std::u16string mClass;
  std::u16string mText;
  std::u16string mKind;
  DWORD mStyle = 0;
  DWORD mExStyle = 0;
  int mId = 0;
  RECT mRect = {0, 0, 0, 0};  // controls: parent client; top-level: the outer rectangle on screen
  bool mEnabled = true;
  bool mVisible = false;
  bool mTopmost = false;
  DLGPROC mDialogProc = nullptr;
  WNDPROC mWindowProc = nullptr;
  LONG_PTR mUserData = 0;
  LONG_PTR mMessageResult = 0;
  int mCheck = 0;
  int mPosition = 0;
  int mRangeMin = 0;
  int mRangeMax = 100;
  HFONT mFont = nullptr;
  bool mCloseEnabled = true;
  bool mEnded = false;
  INT_PTR mResult = -1;
  bool mAnnounced = false;  // the transcript and the back end know it
  bool mDirty = false;      // needs painting
  int mDefaultId = 0;       // DM_SETDEFID
  LONG mBaseUnits = 0;      // of the dialog's font, for MapDialogRect
  std::vector<HWND> mChildren;
  PaintRecord mPaint;
};

struct QueuedMessage {
  MSG mMessage;
  uint8_t mModifiers = 0;
};

struct SentMessage {
  HWND mWindow = nullptr;
  UINT mMessage = 0;
  WPARAM mW = 0;
  LPARAM mL = 0;
  LRESULT mResult = 0;
  bool mDone = false;
};

struct Timer {
  HWND mWindow = nullptr;
  UINT_PTR mId = 0;
  uint32_t mInterval = 0;
  uint64_t mDue = 0;
};

struct ThreadQueue {
  std::deque<QueuedMessage> mPosted;
  std::deque<std::shared_ptr<SentMessage>> mSent;
  std::vector<Timer> mTimers;
  bool mQuit = false;
  int mQuitCode = 0;
  uint8_t mModifiers = 0;  // of the key message being handled
  HWND mFocus = nullptr;
  HWND mActive = nullptr;
  std::condition_variable mWake;
};

class WindowManager {
public:
  static WindowManager& Get();

  std::mutex& GetMutex() { return mMutex; }
  // The back end, chosen at first use.
  Backend& GetBackend();
  // Forgets the back end choice (tests), so the next dialog chooses again.
  void ResetBackend();
  void SetBackend(std::unique_ptr<Backend> inBackend);

  // With the lock held.
  Window* Find(HWND inWindow);
  ThreadQueue& QueueOf(std::thread::id inThread);
  HWND NewHandle();
  Window& Add(std::unique_ptr<Window> inWindow);
  void Remove(HWND inWindow);
  std::vector<HWND> TopLevelOf(std::thread::id inThread);
  // The dialog a control belongs to (itself for a top-level window).
  Window* TopOf(Window* inWindow);
  // Post without taking the lock (held by the caller).
  void PostLocked(Window& inWindow, UINT inMessage, WPARAM inW, LPARAM inL, uint8_t inModifiers);
  void NotifySent() { mSentDone.notify_all(); }
  std::condition_variable& SentDone() { return mSentDone; }

  // A snapshot for the back end; false when the window is gone.
  bool Snapshot(HWND inWindow, WindowSnapshot& outSnapshot);
  const HostApi& GetHostApi() const { return mHostApi; }

private:
  WindowManager();
  void SnapshotLocked(Window& inWindow, WindowSnapshot& outSnapshot);

  std::mutex mMutex;
  std::condition_variable mSentDone;
  std::map<HWND, std::unique_ptr<Window>> mWindows;
  std::map<std::thread::id, std::unique_ptr<ThreadQueue>> mQueues;
  uint64_t mNextHandle = 0x10010;
  std::mutex mBackendMutex;
  std::unique_ptr<Backend> mBackend;
  HostApi mHostApi;
};

// Brushes, fonts, icons and the device contexts painting records into.
struct GdiObject {
  enum class Kind { Brush, Font, Icon, DeviceContext };
  Kind mKind = Kind::Brush;
  COLORREF mColour = 0;
  LOGFONTW mFont;
  std::string mIconSource;
  HWND mWindow = nullptr;  // what a device context paints
  bool mStock = false;     // never deleted
};
// The live object of a handle, or null (takes its own lock).
GdiObject* FindObject(HGDIOBJ inObject);
// The device context that records painting of a window; freed with the window.
HDC DeviceContextOf(HWND inWindow);
void ReleaseDeviceContext(HWND inWindow);
// The record a device context paints into (the window's, under the model's lock).
PaintRecord* RecordOf(HDC inDC);

// The procedure that handles a window's messages (its replacement, the dialog manager or the
// built-in control).
LRESULT CallWindow(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL);
// Paints the dirty windows of the calling thread.
void PaintPending();
// Sends WM_ERASEBKGND and the colour and paint messages, then tells the back end.
void Paint(HWND inTopLevel);
// Marks a window's dialog for painting and tells the back end of a change.
void Touch(HWND inWindow);
// Transcript lines about a window (the members of a JSON object, without braces).
void Record(HWND inWindow, const std::string& inEvent, const std::string& inMembers);
// A transcript line about a control (with its id) or a dialog, once its dialog is shown.
void RecordChange(HWND inWindow, const std::string& inEvent, const std::string& inMembers);
std::string RectToJson(const RECT& inRect);
// The procedure of controls and dialogs that nobody replaced.
LRESULT BuiltInProc(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL);
// Shows a dialog for the first time: the transcript's "open" line and the back end.
void Announce(HWND inDialog);
// JSON helpers.
std::string JsonString(const std::u16string& inText);
std::string JsonString(const std::string& inUtf8);
std::string ToUtf8(const std::u16string& inText);
std::u16string FromUtf8(const std::string& inText);

}  // namespace platform::dialog::detail
