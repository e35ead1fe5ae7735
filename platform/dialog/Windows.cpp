// Window queries and changes.
#include "platform/dialog/Dialog.h"
#include "platform/dialog/WindowCalls.h"
#include "platform/dialog/WindowManager.h"

#include <algorithm>
#include <set>

namespace platform::dialog {

using detail::JsonString;
using detail::RecordChange;
using detail::Record;
using detail::ThreadQueue;
using detail::Window;
using detail::WindowManager;

namespace {

// The frame of a top-level window: a border on three sides and a caption band at the top.
constexpr LONG kBorder = 3;
constexpr LONG kCaption = 26;

RECT ClientOf(const Window& inWindow) {
  if (inWindow.mChild) {
    return {0, 0, inWindow.mRect.right - inWindow.mRect.left, inWindow.mRect.bottom - inWindow.mRect.top};
  }
  return {0, 0, std::max<LONG>(0, inWindow.mRect.right - inWindow.mRect.left - 2 * kBorder),
          std::max<LONG>(0, inWindow.mRect.bottom - inWindow.mRect.top - kCaption - kBorder)};
}

// The screen position of a window's client origin.
POINT ClientOrigin(WindowManager& inManager, const Window& inWindow) {
  if (!inWindow.mChild) return {inWindow.mRect.left + kBorder, inWindow.mRect.top + kCaption};
  POINT origin = {0, 0};
  if (Window* parent = inManager.Find(inWindow.mParent)) origin = ClientOrigin(inManager, *parent);
  return {origin.x + inWindow.mRect.left, origin.y + inWindow.mRect.top};
}

void Descendants(WindowManager& inManager, Window& inWindow, std::vector<HWND>& outHandles) {
  for (HWND child : inWindow.mChildren) {
    if (Window* control = inManager.Find(child)) {
      outHandles.push_back(child);
      Descendants(inManager, *control, outHandles);
    }
  }
}

std::string RectJson(const RECT& inRect) {
  return "[" + std::to_string(inRect.left) + "," + std::to_string(inRect.top) + "," +
         std::to_string(inRect.right - inRect.left) + "," + std::to_string(inRect.bottom - inRect.top) + "]";
}

}  // namespace

namespace detail {

// Transcript line about a control or a dialog, once the dialog is shown.
void RecordChange(HWND inWindow, const std::string& inEvent, const std::string& inMembers) {
  auto& manager = WindowManager::Get();
  HWND top = nullptr;
  int id = 0;
  {
    std::lock_guard lock(manager.GetMutex());
    Window* window = manager.Find(inWindow);
    Window* dialog = manager.TopOf(window);
    if (!window || !dialog || !dialog->mAnnounced) return;
    top = dialog->mHandle;
    id = window->mChild ? window->mId : -1;
  }
  std::string members = id >= 0 ? "\"id\":" + std::to_string(id) : "";
  if (!inMembers.empty()) members += (members.empty() ? "" : ",") + inMembers;
  Record(top, inEvent, members);
}

std::string RectToJson(const RECT& inRect) { return RectJson(inRect); }

void Touch(HWND inWindow) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  if (Window* dialog = manager.TopOf(manager.Find(inWindow))) {
    dialog->mDirty = true;
    manager.QueueOf(dialog->mThread).mWake.notify_all();
  }
}

}  // namespace detail

BOOL IsWindow(HWND inWindow) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mIsWindow(inWindow);
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  return manager.Find(inWindow) ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND inWindow) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mDestroyWindow(inWindow);
  auto& manager = WindowManager::Get();
  Backend& backend = manager.GetBackend();
  bool topLevel = false;
  bool announced = false;
  {
    std::lock_guard lock(manager.GetMutex());
    Window* window = manager.Find(inWindow);
    if (!window) return FALSE;
    topLevel = !window->mChild;
    announced = window->mAnnounced;
  }
  detail::CallWindow(inWindow, WM_DESTROY, 0, 0);
  if (topLevel && announced) Record(inWindow, "closed", "");
  std::vector<HWND> gone;
  {
    std::lock_guard lock(manager.GetMutex());
    Window* window = manager.Find(inWindow);
    if (!window) return TRUE;
    gone.push_back(inWindow);
    Descendants(manager, *window, gone);
    if (window->mChild) {
      if (Window* parent = manager.Find(window->mParent)) {
        auto& siblings = parent->mChildren;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), inWindow), siblings.end());
      }
    }
    const std::set<HWND> goneSet(gone.begin(), gone.end());
    ThreadQueue& queue = manager.QueueOf(window->mThread);
    std::erase_if(queue.mTimers, [&](const detail::Timer& t) { return goneSet.count(t.mWindow) > 0; });
    std::erase_if(queue.mPosted, [&](const detail::QueuedMessage& m) { return goneSet.count(m.mMessage.hwnd) > 0; });
    // What other threads sent to these windows ends now, with 0.
    std::erase_if(queue.mSent, [&](const std::shared_ptr<detail::SentMessage>& s) {
      if (!goneSet.count(s->mWindow)) return false;
      s->mDone = true;
      return true;
    });
    if (goneSet.count(queue.mFocus)) queue.mFocus = nullptr;
    if (goneSet.count(queue.mActive)) queue.mActive = nullptr;
    for (HWND handle : gone) manager.Remove(handle);
    manager.NotifySent();
  }
  for (HWND handle : gone) detail::ReleaseDeviceContext(handle);
  if (topLevel) backend.Destroyed(inWindow);
  return TRUE;
}

HWND GetDlgItem(HWND inDialog, int inId) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mGetDlgItem(inDialog, inId);
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* dialog = manager.Find(inDialog);
  if (!dialog) return nullptr;
  for (HWND child : dialog->mChildren) {
    if (Window* control = manager.Find(child); control && control->mId == inId) return child;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND inWindow) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mGetDlgCtrlID(inWindow);
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  return window && window->mChild ? window->mId : 0;
}

HWND GetParent(HWND inWindow) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mGetParent(inWindow);
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  if (!window) return nullptr;
  return window->mChild ? window->mParent : window->mOwner;
}

BOOL SetWindowTextW(HWND inWindow, const char16_t* inText) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mSetWindowTextW(inWindow, inText);
  if (!IsWindow(inWindow)) return FALSE;
  SendMessageW(inWindow, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(inText ? inText : u""));
  return TRUE;
}

BOOL SetDlgItemTextW(HWND inDialog, int inId, const char16_t* inText) {
  HWND control = GetDlgItem(inDialog, inId);
  return control ? SetWindowTextW(control, inText) : FALSE;
}

std::u16string GetWindowText(HWND inWindow) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  return window ? window->mText : std::u16string();
}

int GetWindowTextW(HWND inWindow, char16_t* outText, int inMaxCount) {
  if (!outText || inMaxCount <= 0) return 0;
  const std::u16string text = GetWindowText(inWindow);
  const size_t count = std::min<size_t>(text.size(), static_cast<size_t>(inMaxCount - 1));
  std::copy_n(text.data(), count, outText);
  outText[count] = 0;
  return static_cast<int>(count);
}

int GetWindowTextLengthW(HWND inWindow) { return static_cast<int>(GetWindowText(inWindow).size()); }

int GetClassNameW(HWND inWindow, char16_t* outText, int inMaxCount) {
  if (!outText || inMaxCount <= 0) return 0;
  std::u16string name;
  {
    auto& manager = WindowManager::Get();
    std::lock_guard lock(manager.GetMutex());
    Window* window = manager.Find(inWindow);
    if (!window) return 0;
    name = window->mClass;
  }
  const size_t count = std::min<size_t>(name.size(), static_cast<size_t>(inMaxCount - 1));
  std::copy_n(name.data(), count, outText);
  outText[count] = 0;
  return static_cast<int>(count);
}

BOOL ShowWindow(HWND inWindow, int inCommand) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mShowWindow(inWindow, inCommand);
  auto& manager = WindowManager::Get();
  bool wasVisible = false;
  bool announce = false;
  {
    std::lock_guard lock(manager.GetMutex());
    Window* window = manager.Find(inWindow);
    if (!window) return FALSE;
    wasVisible = window->mVisible;
    window->mVisible = inCommand != SW_HIDE;
    if (window->mVisible) window->mStyle |= WS_VISIBLE;
    else window->mStyle &= ~WS_VISIBLE;
    announce = !window->mChild && window->mVisible && !window->mAnnounced;
  }
  if (announce) {
    detail::Announce(inWindow);
  } else if (wasVisible != (inCommand != SW_HIDE)) {
    RecordChange(inWindow, "show", std::string("\"visible\":") + (inCommand != SW_HIDE ? "true" : "false"));
    detail::Touch(inWindow);
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND inWindow) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  for (Window* window = manager.Find(inWindow); window;
       window = window->mChild ? manager.Find(window->mParent) : nullptr) {
    if (!window->mVisible) return FALSE;
    if (!window->mChild) return TRUE;
  }
  return FALSE;
}

BOOL EnableWindow(HWND inWindow, BOOL inEnable) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mEnableWindow(inWindow, inEnable);
  auto& manager = WindowManager::Get();
  bool wasDisabled = false;
  {
    std::lock_guard lock(manager.GetMutex());
    Window* window = manager.Find(inWindow);
    if (!window) return FALSE;
    wasDisabled = !window->mEnabled;
    window->mEnabled = inEnable != FALSE;
    if (window->mEnabled) window->mStyle &= ~WS_DISABLED;
    else window->mStyle |= WS_DISABLED;
  }
  if (wasDisabled == (inEnable != FALSE)) {
    RecordChange(inWindow, "enable", std::string("\"enabled\":") + (inEnable ? "true" : "false"));
    detail::Touch(inWindow);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND inWindow) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  return window && window->mEnabled ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND inWindow, RECT* outRect) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mGetWindowRect(inWindow, outRect);
  if (!outRect) return FALSE;
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  if (!window) return FALSE;
  if (!window->mChild) {
    *outRect = window->mRect;
    return TRUE;
  }
  const POINT origin = ClientOrigin(manager, *window);
  *outRect = {origin.x, origin.y, origin.x + window->mRect.right - window->mRect.left,
              origin.y + window->mRect.bottom - window->mRect.top};
  return TRUE;
}

BOOL GetClientRect(HWND inWindow, RECT* outRect) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mGetClientRect(inWindow, outRect);
  if (!outRect) return FALSE;
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  if (!window) return FALSE;
  *outRect = ClientOf(*window);
  return TRUE;
}

BOOL ScreenToClient(HWND inWindow, POINT* ioPoint) {
  if (!ioPoint) return FALSE;
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  if (!window) return FALSE;
  const POINT origin = ClientOrigin(manager, *window);
  ioPoint->x -= origin.x;
  ioPoint->y -= origin.y;
  return TRUE;
}

BOOL ClientToScreen(HWND inWindow, POINT* ioPoint) {
  if (!ioPoint) return FALSE;
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  if (!window) return FALSE;
  const POINT origin = ClientOrigin(manager, *window);
  ioPoint->x += origin.x;
  ioPoint->y += origin.y;
  return TRUE;
}

BOOL SetWindowPos(HWND inWindow, HWND inAfter, int inX, int inY, int inCx, int inCy, UINT inFlags) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mSetWindowPos(inWindow, inAfter, inX, inY, inCx, inCy, inFlags);
  auto& manager = WindowManager::Get();
  RECT rect;
  bool moved = false;
  {
    std::lock_guard lock(manager.GetMutex());
    Window* window = manager.Find(inWindow);
    if (!window) return FALSE;
    if (inAfter == HWND_TOPMOST && !(inFlags & SWP_NOZORDER)) window->mTopmost = true;
    rect = window->mRect;
    if (!(inFlags & SWP_NOMOVE)) {
      rect = {inX, inY, inX + rect.right - rect.left, inY + rect.bottom - rect.top};
    }
    if (!(inFlags & SWP_NOSIZE)) {
      rect.right = rect.left + std::max(0, inCx);
      rect.bottom = rect.top + std::max(0, inCy);
    }
    moved = rect.left != window->mRect.left || rect.top != window->mRect.top ||
            rect.right != window->mRect.right || rect.bottom != window->mRect.bottom;
    window->mRect = rect;
  }
  if (moved) {
    RecordChange(inWindow, "move", "\"rect\":" + RectJson(rect));
    detail::Touch(inWindow);
  }
  return TRUE;
}

BOOL MoveWindow(HWND inWindow, int inX, int inY, int inCx, int inCy, BOOL inRepaint) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mMoveWindow(inWindow, inX, inY, inCx, inCy, inRepaint);
  return SetWindowPos(inWindow, nullptr, inX, inY, inCx, inCy, SWP_NOZORDER | SWP_NOACTIVATE);
}

LONG_PTR GetWindowLongPtrW(HWND inWindow, int inIndex) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mGetWindowLongPtrW(inWindow, inIndex);
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  if (!window) return 0;
  switch (inIndex) {
    case GWLP_USERDATA: return window->mUserData;
    case GWLP_ID: return window->mId;
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->mWindowProc ? window->mWindowProc : &detail::BuiltInProc);
    case DWLP_MSGRESULT: return window->mMessageResult;
    default: return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND inWindow, int inIndex, LONG_PTR inValue) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mSetWindowLongPtrW(inWindow, inIndex, inValue);
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  if (!window) return 0;
  LONG_PTR previous = 0;
  switch (inIndex) {
    case GWLP_USERDATA:
      previous = window->mUserData;
      window->mUserData = inValue;
      break;
    case GWLP_ID:
      previous = window->mId;
      window->mId = static_cast<int>(inValue);
      break;
    case GWLP_WNDPROC:
      previous = reinterpret_cast<LONG_PTR>(window->mWindowProc ? window->mWindowProc : &detail::BuiltInProc);
      window->mWindowProc = reinterpret_cast<WNDPROC>(inValue);
      if (window->mWindowProc == &detail::BuiltInProc) window->mWindowProc = nullptr;
      break;
    case DWLP_MSGRESULT:
      previous = window->mMessageResult;
      window->mMessageResult = inValue;
      break;
    default: break;
  }
  return previous;
}

DWORD GetWindowStyle(HWND inWindow) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  return window ? window->mStyle : 0;
}

BOOL EnumChildWindows(HWND inParent, WNDENUMPROC inProc, LPARAM inParam) {
  if (!inProc) return FALSE;
  std::vector<HWND> handles;
  {
    auto& manager = WindowManager::Get();
    std::lock_guard lock(manager.GetMutex());
    Window* parent = manager.Find(inParent);
    if (!parent) return FALSE;
    Descendants(manager, *parent, handles);
  }
  for (HWND handle : handles) {
    if (IsWindow(handle) && !inProc(handle, inParam)) break;
  }
  return TRUE;
}

HWND SetFocus(HWND inWindow) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  ThreadQueue& queue = manager.QueueOf(std::this_thread::get_id());
  HWND previous = queue.mFocus;
  if (inWindow && !manager.Find(inWindow)) return nullptr;
  queue.mFocus = inWindow;
  return previous;
}

HWND GetFocus() {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  ThreadQueue& queue = manager.QueueOf(std::this_thread::get_id());
  return manager.Find(queue.mFocus) ? queue.mFocus : nullptr;
}

BOOL SetForegroundWindow(HWND inWindow) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.TopOf(manager.Find(inWindow));
  if (!window) return FALSE;
  manager.QueueOf(window->mThread).mActive = window->mHandle;
  return TRUE;
}

HWND GetActiveWindow() {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  ThreadQueue& queue = manager.QueueOf(std::this_thread::get_id());
  return manager.Find(queue.mActive) ? queue.mActive : nullptr;
}

HWND GetLastActivePopup(HWND inWindow) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* owner = manager.Find(inWindow);
  if (!owner) return nullptr;
  HWND result = inWindow;
  for (HWND handle : manager.TopLevelOf(owner->mThread)) {
    Window* window = manager.Find(handle);
    if (window && window->mOwner == inWindow && window->mVisible) result = handle;
  }
  return result;
}

BOOL InvalidateRect(HWND inWindow, const RECT* inRect, BOOL inErase) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mInvalidateRect(inWindow, inRect, inErase);
  if (!IsWindow(inWindow)) return FALSE;
  detail::Touch(inWindow);
  return TRUE;
}

BOOL RedrawWindow(HWND inWindow, const RECT* inRect, void* inRegion, UINT inFlags) {
  if (!IsWindow(inWindow)) return FALSE;
  detail::Touch(inWindow);
  if (inFlags & RDW_UPDATENOW) detail::PaintPending();
  return TRUE;
}

HMENU GetSystemMenu(HWND inWindow, BOOL inRevert) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  if (!window || window->mChild || !(window->mStyle & WS_SYSMENU)) return nullptr;
  return reinterpret_cast<HMENU>(inWindow);
}

DWORD EnableMenuItem(HMENU inMenu, UINT inItem, UINT inEnable) {
  HWND dialog = reinterpret_cast<HWND>(inMenu);
  if (inItem != SC_CLOSE || (inEnable & 0x0400)) return static_cast<DWORD>(-1);  // by position: not kept
  bool was = true;
  const bool now = !(inEnable & (MF_GRAYED | MF_DISABLED));
  {
    auto& manager = WindowManager::Get();
    std::lock_guard lock(manager.GetMutex());
    Window* window = manager.Find(dialog);
    if (!window) return static_cast<DWORD>(-1);
    was = window->mCloseEnabled;
    window->mCloseEnabled = now;
  }
  if (was != now) {
    RecordChange(dialog, "close-item", std::string("\"enabled\":") + (now ? "true" : "false"));
    detail::Touch(dialog);
  }
  return was ? MF_ENABLED : MF_GRAYED;
}

}  // namespace platform::dialog
