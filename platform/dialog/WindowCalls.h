// Window calls of a library loaded into another program (a property page's server): the windows it
// is handed live in the program's window model, not in the copy of this layer linked into the
// library. Once the program has handed over its own calls (a property frame does so through the
// page's site), the library's window calls below go to the program's model.
#pragma once

#include "platform/com/IUnknown.h"
#include "platform/dialog/Dialog.h"

namespace platform::dialog {

struct WindowCalls {
  uint32_t mSize = sizeof(WindowCalls);
  BOOL (*mIsWindow)(HWND);
  HWND (*mGetParent)(HWND);
  HWND (*mGetDlgItem)(HWND, int);
  int (*mGetDlgCtrlID)(HWND);
  BOOL (*mMoveWindow)(HWND, int, int, int, int, BOOL);
  BOOL (*mSetWindowPos)(HWND, HWND, int, int, int, int, UINT);
  BOOL (*mGetWindowRect)(HWND, RECT*);
  BOOL (*mGetClientRect)(HWND, RECT*);
  BOOL (*mShowWindow)(HWND, int);
  BOOL (*mEnableWindow)(HWND, BOOL);
  BOOL (*mInvalidateRect)(HWND, const RECT*, BOOL);
  BOOL (*mSetWindowTextW)(HWND, const char16_t*);
  BOOL (*mPostMessageW)(HWND, UINT, WPARAM, LPARAM);
  LRESULT (*mSendMessageW)(HWND, UINT, WPARAM, LPARAM);
  LONG_PTR (*mGetWindowLongPtrW)(HWND, int);
  LONG_PTR (*mSetWindowLongPtrW)(HWND, int, LONG_PTR);
  HWND (*mCreateDialogIndirectParamW)(HINSTANCE, const DialogTemplate&, HWND, DLGPROC, LPARAM);
  BOOL (*mDestroyWindow)(HWND);
};

// This copy's own calls (what a program hands to the libraries it loads).
const WindowCalls& OwnWindowCalls();
// Makes this copy's window calls go to inCalls; null, or this copy's own table, goes back to the
// own model.
void UseWindowCalls(const WindowCalls* inCalls);

// What a frame's page site answers besides IPropertyPageSite, so that a page in a loaded library
// reaches the frame's windows.
class IWindowCallsSite : public com::IUnknown {
public:
  static constexpr com::IID kIid = com::MakeGuid("7C3F2A11-5D0E-4B8A-9E47-1A6C0D2B9F30");
  virtual const WindowCalls* GetWindowCalls() = 0;
};

namespace detail {
// The calls in use when they are another copy's, else null.
const WindowCalls* ForeignWindowCalls();
}  // namespace detail

}  // namespace platform::dialog
