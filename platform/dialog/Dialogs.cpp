// The dialog manager: dialogs from templates, modal runs, keyboard handling, the built-in
// controls and painting.
#include "platform/dialog/Dialog.h"
#include "platform/dialog/WindowCalls.h"
#include "platform/dialog/WindowManager.h"

#include <algorithm>

namespace platform::dialog {

using detail::JsonString;
using detail::Record;
using detail::RecordChange;
using detail::ThreadQueue;
using detail::Window;
using detail::WindowManager;

namespace {

constexpr LONG kDialogBorder = 3;
constexpr LONG kDialogCaption = 26;

bool IsPushButton(const Window& inWindow) {
  const DWORD type = inWindow.mStyle & BS_TYPEMASK;
  return inWindow.mClass == kButtonClass && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// The controls that take the focus in turn: visible, enabled tab stops.
std::vector<HWND> TabStops(HWND inDialog) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  std::vector<HWND> result;
  if (Window* dialog = manager.Find(inDialog)) {
    for (HWND child : dialog->mChildren) {
      Window* control = manager.Find(child);
      if (control && control->mVisible && control->mEnabled && (control->mStyle & WS_TABSTOP)) result.push_back(child);
    }
  }
  return result;
}

void MoveFocus(HWND inDialog, bool inBackwards) {
  const auto stops = TabStops(inDialog);
  if (stops.empty()) return;
  const HWND focus = GetFocus();
  auto it = std::find(stops.begin(), stops.end(), focus);
  size_t index = 0;
  if (it == stops.end()) {
    index = inBackwards ? stops.size() - 1 : 0;
  } else {
    const size_t at = static_cast<size_t>(it - stops.begin());
    index = inBackwards ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
  }
  SetFocus(stops[index]);
}

int DefaultId(HWND inDialog) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* dialog = manager.Find(inDialog);
  if (!dialog) return 0;
  if (dialog->mDefaultId) return dialog->mDefaultId;
  for (HWND child : dialog->mChildren) {
    Window* control = manager.Find(child);
    if (control && control->mClass == kButtonClass && (control->mStyle & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      return control->mId;
    }
  }
  return 0;
}

void Command(HWND inDialog, int inId) {
  SendMessageW(inDialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(inId), BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(inDialog, inId)));
}

bool IsEnded(HWND inDialog) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inDialog);
  return !window || window->mEnded;
}

LRESULT DialogProcedure(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL) {
  DLGPROC proc = nullptr;
  {
    auto& manager = WindowManager::Get();
    std::lock_guard lock(manager.GetMutex());
    if (Window* window = manager.Find(inWindow)) proc = window->mDialogProc;
  }
  const INT_PTR handled = proc ? proc(inWindow, inMessage, inW, inL) : 0;
  if (handled) return handled;
  return DefDlgProcW(inWindow, inMessage, inW, inL);
}

LRESULT ControlProcedure(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL) {
  auto& manager = WindowManager::Get();
  std::unique_lock lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  if (!window) return 0;
  switch (inMessage) {
    case BM_CLICK: {
      if (window->mClass != kButtonClass || !window->mEnabled || !window->mVisible) return 0;
      if ((window->mStyle & BS_TYPEMASK) == BS_AUTOCHECKBOX) window->mCheck = window->mCheck ? BST_UNCHECKED : BST_CHECKED;
      const bool checkBox = (window->mStyle & BS_TYPEMASK) == BS_AUTOCHECKBOX;
      const int check = window->mCheck;
      const HWND parent = window->mParent;
      const int id = window->mId;
      lock.unlock();
      if (checkBox) RecordChange(inWindow, "check", "\"checked\":" + std::to_string(check));
      SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(inWindow));
      return 0;
    }
    case BM_GETCHECK: return window->mCheck;
    case BM_SETCHECK: {
      const bool changed = window->mCheck != static_cast<int>(inW);
      window->mCheck = static_cast<int>(inW);
      lock.unlock();
      if (changed) {
        RecordChange(inWindow, "check", "\"checked\":" + std::to_string(inW));
        detail::Touch(inWindow);
      }
      return 0;
    }
    case BM_SETSTYLE:
      window->mStyle = (window->mStyle & ~0xFFFFu) | static_cast<DWORD>(inW & 0xFFFF);
      lock.unlock();
      detail::Touch(inWindow);
      return 0;
    case PBM_SETRANGE:
      window->mRangeMin = LOWORD(static_cast<uint64_t>(inL));
      window->mRangeMax = HIWORD(static_cast<uint64_t>(inL));
      return 0;
    case PBM_GETPOS: return window->mPosition;
    case PBM_SETPOS: {
      const int previous = window->mPosition;
      window->mPosition = std::clamp(static_cast<int>(inW), window->mRangeMin, window->mRangeMax);
      const int position = window->mPosition;
      lock.unlock();
      if (position != previous) {
        RecordChange(inWindow, "progress", "\"pos\":" + std::to_string(position));
        detail::Touch(inWindow);
      }
      return previous;
    }
    default: break;
  }
  lock.unlock();
  return DefWindowProcW(inWindow, inMessage, inW, inL);
}

// Creates one control of a dialog (with the model's lock held).
void AddControl(WindowManager& inManager, Window& ioDialog, const DialogItem& inItem, LONG inBaseUnits) {
  auto control = std::make_unique<Window>();
  control->mHandle = inManager.NewHandle();
  control->mChild = true;
  control->mParent = ioDialog.mHandle;
  control->mThread = ioDialog.mThread;
  control->mClass = inItem.mClass;
  control->mText = inItem.mText;
  control->mStyle = inItem.mStyle | WS_CHILD;
  control->mExStyle = inItem.mExStyle;
  control->mId = inItem.mId;
  const int bx = LOWORD(static_cast<uint64_t>(inBaseUnits));
  const int by = HIWORD(static_cast<uint64_t>(inBaseUnits));
  const int x = MulDiv(inItem.mX, bx, 4);
  const int y = MulDiv(inItem.mY, by, 8);
  control->mRect = {x, y, x + MulDiv(inItem.mCx, bx, 4), y + MulDiv(inItem.mCy, by, 8)};
  control->mEnabled = !(inItem.mStyle & WS_DISABLED);
  control->mVisible = (inItem.mStyle & WS_VISIBLE) != 0;
  ioDialog.mChildren.push_back(control->mHandle);
  inManager.Add(std::move(control));
}

}  // namespace

namespace detail {

LRESULT BuiltInProc(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL) {
  bool dialog = false;
  {
    auto& manager = WindowManager::Get();
    std::lock_guard lock(manager.GetMutex());
    Window* window = manager.Find(inWindow);
    if (!window) return 0;
    dialog = !window->mChild && window->mDialogProc;
  }
  return dialog ? DialogProcedure(inWindow, inMessage, inW, inL) : ControlProcedure(inWindow, inMessage, inW, inL);
}

LRESULT CallWindow(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL) {
  WNDPROC proc = nullptr;
  {
    auto& manager = WindowManager::Get();
    std::lock_guard lock(manager.GetMutex());
    Window* window = manager.Find(inWindow);
    if (!window) return 0;
    proc = window->mWindowProc;
  }
  return proc ? proc(inWindow, inMessage, inW, inL) : BuiltInProc(inWindow, inMessage, inW, inL);
}

void Announce(HWND inDialog) {
  auto& manager = WindowManager::Get();
  std::string members;
  {
    std::lock_guard lock(manager.GetMutex());
    Window* dialog = manager.Find(inDialog);
    if (!dialog || dialog->mAnnounced) return;
    dialog->mAnnounced = true;
    dialog->mDirty = true;
    members = "\"kind\":" + JsonString(dialog->mKind.empty() ? std::u16string(u"dialog") : dialog->mKind) +
              ",\"caption\":" + JsonString(dialog->mText) + ",\"rect\":" + RectToJson(dialog->mRect) +
              ",\"close\":" + (dialog->mCloseEnabled ? "true" : "false") + ",\"controls\":[";
    bool first = true;
    for (HWND child : dialog->mChildren) {
      Window* control = manager.Find(child);
      if (!control) continue;
      members += first ? "" : ",";
      first = false;
      members += "{\"id\":" + std::to_string(control->mId) + ",\"class\":" + JsonString(control->mClass) +
                 ",\"text\":" + JsonString(control->mText) + ",\"rect\":" + RectToJson(control->mRect) +
                 ",\"style\":" + std::to_string(control->mStyle) + ",\"visible\":" +
                 (control->mVisible ? "true" : "false") + ",\"enabled\":" + (control->mEnabled ? "true" : "false");
      if (control->mClass == kButtonClass && (control->mStyle & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        members += ",\"default\":true";
      }
      members += "}";
    }
    members += "]";
  }
  Record(inDialog, "open", members);
  manager.GetBackend().Opened(inDialog);
}

void PaintPending() {
  auto& manager = WindowManager::Get();
  std::vector<HWND> dirty;
  {
    std::lock_guard lock(manager.GetMutex());
    for (HWND handle : manager.TopLevelOf(std::this_thread::get_id())) {
      Window* window = manager.Find(handle);
      if (window && window->mDirty && window->mAnnounced && window->mVisible) dirty.push_back(handle);
    }
  }
  for (HWND handle : dirty) Paint(handle);
}

void Paint(HWND inTopLevel) {
  auto& manager = WindowManager::Get();
  std::vector<HWND> statics;
  std::vector<HWND> painted;
  {
    std::lock_guard lock(manager.GetMutex());
    Window* dialog = manager.Find(inTopLevel);
    if (!dialog) return;
    dialog->mDirty = false;
    dialog->mPaint = PaintRecord();
    for (HWND child : dialog->mChildren) {
      Window* control = manager.Find(child);
      if (!control) continue;
      control->mPaint = PaintRecord();
      if (control->mClass == kStaticClass) statics.push_back(child);
      if (control->mWindowProc) painted.push_back(child);
    }
  }
  CallWindow(inTopLevel, WM_ERASEBKGND, reinterpret_cast<WPARAM>(DeviceContextOf(inTopLevel)), 0);
  for (HWND control : statics) {
    const HDC dc = DeviceContextOf(control);
    const LRESULT brush = SendMessageW(inTopLevel, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(control));
    GdiObject* object = FindObject(reinterpret_cast<HGDIOBJ>(brush));
    if (object && object->mKind == GdiObject::Kind::Brush) {
      std::lock_guard lock(manager.GetMutex());
      if (Window* window = manager.Find(control)) {
        window->mPaint.mHasBackground = true;
        window->mPaint.mBackground = object->mColour;
      }
    }
  }
  for (HWND control : painted) CallWindow(control, WM_PAINT, 0, 0);
  manager.GetBackend().Changed(inTopLevel);
}

}  // namespace detail

std::u16string ClassOfAtom(WORD inAtom) {
  switch (inAtom) {
    case kButtonAtom: return kButtonClass;
    case kEditAtom: return kEditClass;
    case kStaticAtom: return kStaticClass;
    default: return {};
  }
}

int MulDiv(int inNumber, int inNumerator, int inDenominator) {
  if (inDenominator == 0) return -1;
  const int64_t product = int64_t(inNumber) * inNumerator;
  // Rounded half away from zero, as the system's MulDiv does.
  const int64_t half = std::abs(int64_t(inDenominator)) / 2;
  const bool negative = (product < 0) != (inDenominator < 0);
  const int64_t magnitude = (std::abs(product) + half) / std::abs(int64_t(inDenominator));
  const int64_t result = negative ? -magnitude : magnitude;
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<int>(result);
}

HWND CreateDialogIndirectParamW(HINSTANCE inInstance, const DialogTemplate& inTemplate, HWND inOwner,
                                DLGPROC inProc, LPARAM inParam) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) {
    return host->mCreateDialogIndirectParamW(inInstance, inTemplate, inOwner, inProc, inParam);
  }
  auto& manager = WindowManager::Get();
  Backend& backend = manager.GetBackend();
  const LONG baseUnits = backend.GetBaseUnits();
  const int bx = LOWORD(static_cast<uint64_t>(baseUnits));
  const int by = HIWORD(static_cast<uint64_t>(baseUnits));
  const int width = MulDiv(inTemplate.mCx, bx, 4) + 2 * kDialogBorder;
  const int height = MulDiv(inTemplate.mCy, by, 8) + kDialogCaption + kDialogBorder;
  RECT ownerRect = {0, 0, backend.GetMetric(SM_CXSCREEN), backend.GetMetric(SM_CYSCREEN)};
  HWND owner = nullptr;
  HWND dialogHandle = nullptr;
  {
    std::lock_guard lock(manager.GetMutex());
    if (Window* ownerWindow = manager.TopOf(manager.Find(inOwner))) owner = ownerWindow->mHandle;
    auto dialog = std::make_unique<Window>();
    dialog->mHandle = manager.NewHandle();
    dialog->mOwner = owner;
    dialog->mThread = std::this_thread::get_id();
    dialog->mClass = kDialogClass;
    dialog->mText = inTemplate.mCaption;
    dialog->mKind = inTemplate.mKind;
    dialog->mStyle = inTemplate.mStyle & ~WS_VISIBLE;
    dialog->mExStyle = inTemplate.mExStyle;
    dialog->mDialogProc = inProc;
    dialog->mEnabled = !(inTemplate.mStyle & WS_DISABLED);
    dialog->mBaseUnits = baseUnits;
    dialog->mTopmost = (inTemplate.mExStyle & WS_EX_TOPMOST) != 0;
    int left = 0;
    int top = 0;
    if (inTemplate.mStyle & DS_CENTER) {
      left = std::max<int>(0, ownerRect.left + (ownerRect.right - ownerRect.left - width) / 2);
      top = std::max<int>(0, ownerRect.top + (ownerRect.bottom - ownerRect.top - height) / 2);
    } else {
      POINT origin = {0, 0};
      if (Window* ownerWindow = manager.Find(owner))
        origin = {ownerWindow->mRect.left + kDialogBorder, ownerWindow->mRect.top + kDialogCaption};
      left = origin.x + MulDiv(inTemplate.mX, bx, 4);
      top = origin.y + MulDiv(inTemplate.mY, by, 8);
    }
    dialog->mRect = {left, top, left + width, top + height};
    Window& added = manager.Add(std::move(dialog));
    for (const auto& item : inTemplate.mItems) AddControl(manager, added, item, baseUnits);
    dialogHandle = added.mHandle;
    manager.QueueOf(added.mThread).mActive = dialogHandle;
  }
  if ((inTemplate.mStyle & DS_SETFONT) && !inTemplate.mFontFace.empty()) {
    LOGFONTW font;
    font.lfHeight = -MulDiv(inTemplate.mFontPoints, 96, 72);
    font.lfWeight = 400;
    const size_t count = std::min<size_t>(inTemplate.mFontFace.size(), 31);
    std::copy_n(inTemplate.mFontFace.data(), count, font.lfFaceName);
    HFONT handle = CreateFontIndirectW(&font);
    {
      std::lock_guard lock(manager.GetMutex());
      if (Window* dialog = manager.Find(dialogHandle)) dialog->mFont = handle;
    }
    EnumChildWindows(dialogHandle, [](HWND inChild, LPARAM inFont) -> BOOL {
      SendMessageW(inChild, WM_SETFONT, static_cast<WPARAM>(inFont), 0);
      return TRUE;
    }, reinterpret_cast<LPARAM>(handle));
  }
  const auto stops = TabStops(dialogHandle);
  const HWND first = stops.empty() ? nullptr : stops.front();
  if (detail::CallWindow(dialogHandle, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), inParam) && first) {
    SetFocus(first);
  }
  if (IsWindow(dialogHandle) && (inTemplate.mStyle & WS_VISIBLE)) ShowWindow(dialogHandle, SW_SHOW);
  return IsWindow(dialogHandle) ? dialogHandle : nullptr;
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE inInstance, const DialogTemplate& inTemplate, HWND inOwner,
                                DLGPROC inProc, LPARAM inParam) {
  HWND dialog = CreateDialogIndirectParamW(inInstance, inTemplate, inOwner, inProc, inParam);
  if (!dialog) return -1;
  HWND owner = GetParent(dialog);
  const bool disableOwner = owner && IsWindowEnabled(owner);
  if (disableOwner) EnableWindow(owner, FALSE);
  if (!IsEnded(dialog) && !IsWindowVisible(dialog)) ShowWindow(dialog, SW_SHOW);
  while (!IsEnded(dialog)) {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      WaitMessage();
      continue;
    }
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (!IsDialogMessageW(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  INT_PTR result = -1;
  {
    auto& manager = WindowManager::Get();
    std::lock_guard lock(manager.GetMutex());
    if (Window* window = manager.Find(dialog); window && window->mEnded) result = window->mResult;
  }
  if (disableOwner) EnableWindow(owner, TRUE);
  DestroyWindow(dialog);
  return result;
}

BOOL EndDialog(HWND inDialog, INT_PTR inResult) {
  auto& manager = WindowManager::Get();
  bool announced = false;
  {
    std::lock_guard lock(manager.GetMutex());
    Window* window = manager.Find(inDialog);
    if (!window || window->mChild) return FALSE;
    if (window->mEnded) return TRUE;
    window->mEnded = true;
    window->mResult = inResult;
    announced = window->mAnnounced;
    // Wake its loop, which may be waiting.
    manager.PostLocked(*window, WM_NULL, 0, 0, 0);
  }
  if (announced) Record(inDialog, "end", "\"result\":" + std::to_string(inResult));
  return TRUE;
}

BOOL IsDialogMessageW(HWND inDialog, MSG* ioMessage) {
  if (!ioMessage || !ioMessage->hwnd) return FALSE;
  {
    auto& manager = WindowManager::Get();
    std::lock_guard lock(manager.GetMutex());
    Window* top = manager.TopOf(manager.Find(ioMessage->hwnd));
    if (!top || top->mHandle != inDialog) return FALSE;
  }
  if (ioMessage->message != WM_KEYDOWN) {
    DispatchMessageW(ioMessage);
    return TRUE;
  }
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const HWND focus = GetFocus();
  switch (static_cast<int>(ioMessage->wParam)) {
    case VK_ESCAPE: {
      // A Cancel button that cannot be clicked cannot be pressed by Escape either.
      HWND cancel = GetDlgItem(inDialog, IDCANCEL);
      if (!cancel || (IsWindowEnabled(cancel) && IsWindowVisible(cancel))) Command(inDialog, IDCANCEL);
      break;
    }
    case VK_RETURN: {
      int id = 0;
      {
        auto& manager = WindowManager::Get();
        std::lock_guard lock(manager.GetMutex());
        Window* control = manager.Find(focus);
        if (control && control->mChild && IsPushButton(*control)) id = control->mId;
      }
      if (!id) id = DefaultId(inDialog);
      if (!id) id = IDOK;
      HWND button = GetDlgItem(inDialog, id);
      if (!button || IsWindowEnabled(button)) Command(inDialog, id);
      break;
    }
    case VK_TAB: MoveFocus(inDialog, shift); break;
    case VK_LEFT:
    case VK_UP: MoveFocus(inDialog, true); break;
    case VK_RIGHT:
    case VK_DOWN: MoveFocus(inDialog, false); break;
    case VK_SPACE: {
      auto& manager = WindowManager::Get();
      bool button = false;
      {
        std::lock_guard lock(manager.GetMutex());
        Window* control = manager.Find(focus);
        button = control && control->mChild && control->mClass == kButtonClass;
      }
      if (button) SendMessageW(focus, BM_CLICK, 0, 0);
      break;
    }
    default: DispatchMessageW(ioMessage); break;
  }
  return TRUE;
}

LRESULT DefDlgProcW(HWND inDialog, UINT inMessage, WPARAM inW, LPARAM inL) {
  switch (inMessage) {
    case WM_CLOSE: Command(inDialog, IDCANCEL); return 0;
    case WM_NEXTDLGCTL:
      if (LOWORD(static_cast<uint64_t>(inL))) SetFocus(reinterpret_cast<HWND>(inW));
      else MoveFocus(inDialog, inW != 0);
      return 0;
    case DM_GETDEFID: {
      const int id = DefaultId(inDialog);
      return id ? static_cast<LRESULT>(MAKEWPARAM(static_cast<WORD>(id), DC_HASDEFID)) : 0;
    }
    case DM_SETDEFID: {
      auto& manager = WindowManager::Get();
      std::lock_guard lock(manager.GetMutex());
      if (Window* window = manager.Find(inDialog)) window->mDefaultId = static_cast<int>(inW);
      return TRUE;
    }
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(inDialog, &client);
      FillRect(reinterpret_cast<HDC>(inW), &client, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORDLG:
    case WM_INITDIALOG:
      return 0;
    default: return DefWindowProcW(inDialog, inMessage, inW, inL);
  }
}

LRESULT DefWindowProcW(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL) {
  auto& manager = WindowManager::Get();
  switch (inMessage) {
    case WM_SETTEXT: {
      const char16_t* text = reinterpret_cast<const char16_t*>(inL);
      bool child = false;
      {
        std::lock_guard lock(manager.GetMutex());
        Window* window = manager.Find(inWindow);
        if (!window) return FALSE;
        window->mText = text ? text : u"";
        child = window->mChild;
      }
      RecordChange(inWindow, child ? "text" : "caption", "\"text\":" + JsonString(std::u16string(text ? text : u"")));
      detail::Touch(inWindow);
      return TRUE;
    }
    case WM_GETTEXT: {
      char16_t* buffer = reinterpret_cast<char16_t*>(inL);
      return GetWindowTextW(inWindow, buffer, static_cast<int>(inW));
    }
    case WM_GETTEXTLENGTH: return GetWindowTextLengthW(inWindow);
    case WM_SETFONT: {
      {
        std::lock_guard lock(manager.GetMutex());
        Window* window = manager.Find(inWindow);
        if (!window) return 0;
        window->mFont = reinterpret_cast<HFONT>(inW);
      }
      if (inL) detail::Touch(inWindow);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard lock(manager.GetMutex());
      Window* window = manager.Find(inWindow);
      return window ? reinterpret_cast<LRESULT>(window->mFont) : 0;
    }
    case WM_SYSCOMMAND: {
      if ((inW & 0xFFF0) != SC_CLOSE) return 0;
      bool enabled = false;
      {
        std::lock_guard lock(manager.GetMutex());
        Window* window = manager.Find(inWindow);
        enabled = window && window->mCloseEnabled;
      }
      if (enabled) SendMessageW(inWindow, WM_CLOSE, 0, 0);
      return 0;
    }
    case WM_CLOSE: DestroyWindow(inWindow); return 0;
    case WM_PAINT: {
      RECT ignored;
      BeginPaint(inWindow, &ignored);
      EndPaint(inWindow);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    default: return 0;
  }
}

BOOL MapDialogRect(HWND inDialog, RECT* ioRect) {
  if (!ioRect) return FALSE;
  LONG units = 0;
  {
    auto& manager = WindowManager::Get();
    std::lock_guard lock(manager.GetMutex());
    Window* dialog = manager.Find(inDialog);
    if (!dialog) return FALSE;
    units = dialog->mBaseUnits;
  }
  const int bx = LOWORD(static_cast<uint64_t>(units));
  const int by = HIWORD(static_cast<uint64_t>(units));
  ioRect->left = MulDiv(ioRect->left, bx, 4);
  ioRect->right = MulDiv(ioRect->right, bx, 4);
  ioRect->top = MulDiv(ioRect->top, by, 8);
  ioRect->bottom = MulDiv(ioRect->bottom, by, 8);
  return TRUE;
}

}  // namespace platform::dialog
