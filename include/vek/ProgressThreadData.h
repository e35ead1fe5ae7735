// The block a progress dialog hands its task: the task reports progress through it and looks at
// the stop request between its steps.
#pragma once

#include "platform/dialog/Dialog.h"

#include <atomic>
#include <functional>

namespace vek {

struct ProgressThreadData;
// The long task: true for success.
using ProgressTask = std::function<bool(ProgressThreadData*)>;

struct ProgressThreadData {
  // The dialog's window while it is open, else null. Both threads read it, so it is atomic.
  std::atomic<platform::dialog::HWND> mDialog{nullptr};
  int mUserValue = 0;  // the caller's; the dialog does not use it
  std::atomic<bool> mRunning{false};
  std::atomic<bool> mStopRequested{false};
  ProgressTask mTask;

  // Shows a status text and a percentage (0 to 100). Does nothing once a stop was requested or
  // when no dialog is open; waits until the dialog has taken each value.
  void SetProgress(const char16_t* inText, int inPercent);
};

}  // namespace vek
