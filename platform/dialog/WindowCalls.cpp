#include "platform/dialog/WindowCalls.h"

#include <atomic>

namespace platform::dialog {

namespace {
std::atomic<const WindowCalls*> sForeign{nullptr};
}

const WindowCalls& OwnWindowCalls() {
  static const WindowCalls calls = [] {
    WindowCalls own;
    own.mIsWindow = &IsWindow;
    own.mGetParent = &GetParent;
    own.mGetDlgItem = &GetDlgItem;
    own.mGetDlgCtrlID = &GetDlgCtrlID;
    own.mMoveWindow = &MoveWindow;
    own.mSetWindowPos = &SetWindowPos;
    own.mGetWindowRect = &GetWindowRect;
    own.mGetClientRect = &GetClientRect;
    own.mShowWindow = &ShowWindow;
    own.mEnableWindow = &EnableWindow;
    own.mInvalidateRect = &InvalidateRect;
    own.mSetWindowTextW = &SetWindowTextW;
    own.mPostMessageW = &PostMessageW;
    own.mSendMessageW = &SendMessageW;
    own.mGetWindowLongPtrW = &GetWindowLongPtrW;
    own.mSetWindowLongPtrW = &SetWindowLongPtrW;
    own.mCreateDialogIndirectParamW = &CreateDialogIndirectParamW;
    own.mDestroyWindow = &DestroyWindow;
    return own;
  }();
  return calls;
}

void UseWindowCalls(const WindowCalls* inCalls) {
  // A table of another build may be shorter: only a complete one is taken.
  if (inCalls == &OwnWindowCalls() || (inCalls != nullptr && inCalls->mSize < sizeof(WindowCalls))) inCalls = nullptr;
  sForeign = inCalls;
}

namespace detail {
const WindowCalls* ForeignWindowCalls() { return sForeign.load(std::memory_order_relaxed); }
}  // namespace detail

}  // namespace platform::dialog
