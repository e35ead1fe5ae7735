// A small modal dialog with a status line, a progress bar and, when allowed, a Cancel button,
// while a long task runs on a worker thread.
//
// Results of Start: 1 when the task returned true; 2 when it returned false or its thread could
// not start; 0x10002 when the user cancelled (the task sees the stop request; the dialog waits
// for it up to twice 500 ms of the dialogs' clock). A task that ignores the request is given 500 ms
// more when the object is cleaned up (destroyed or started again); a thread still running then
// is left to finish on its own and the fact logged; it keeps its own thread data block, so it
// never touches the object afterwards.
#pragma once

#include "vek/ProgressThreadData.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vek {

class CUPDialog {
public:
  // Results of Start.
  static constexpr int kSucceeded = 1;
  static constexpr int kFailed = 2;
  static constexpr int kCancelled = 0x10002;
  // The dialog's private messages.
  static constexpr unsigned kMsgDisableCancel = platform::dialog::WM_USER + 1234;
  static constexpr unsigned kMsgEnd = platform::dialog::WM_USER + 1235;
  static constexpr unsigned kMsgSetPosition = platform::dialog::WM_USER + 1236;
  static constexpr unsigned kMsgSetText = platform::dialog::WM_USER + 1237;
  static constexpr unsigned kMsgCancel = platform::dialog::WM_USER + 1238;
  static constexpr unsigned kMsgRemoveCancel = platform::dialog::WM_USER + 1239;
  // Controls of the dialog.
  static constexpr int kProgressId = 2042;
  static constexpr int kStatusId = 2043;
  static constexpr size_t kMaxTitle = 255;

  CUPDialog(platform::dialog::HWND inParent, ProgressTask inTask, int inUserValue, const char16_t* inTitle,
            bool inCancelAllowed);
  virtual ~CUPDialog();
  CUPDialog(const CUPDialog&) = delete;
  CUPDialog& operator=(const CUPDialog&) = delete;

  int Start();
  void Cleanup();

  const std::u16string& GetTitle() const { return mTitle; }

private:
  // What the worker shares with the dialog; a worker left running keeps its block.
  struct Worker {
    ProgressThreadData mData;
    std::mutex mMutex;
    std::condition_variable mEnded;
    bool mFinished = false;
  };

  static platform::dialog::INT_PTR DialogProc(platform::dialog::HWND inDialog, unsigned inMessage,
                                              platform::dialog::WPARAM inW, platform::dialog::LPARAM inL);
  static void Run(std::shared_ptr<Worker> inWorker);
  bool OnInit(platform::dialog::HWND inDialog);
  void OnCancel(platform::dialog::HWND inDialog);
  void RemoveCancelArea(platform::dialog::HWND inDialog);
  int BandLine(platform::dialog::HWND inDialog) const;

  platform::dialog::HWND mParent;
  bool mCancelAllowed;
  std::thread mThread;
  std::u16string mTitle;
  ProgressTask mTask;
  int mUserValue;
  std::shared_ptr<Worker> mWorker;
  platform::dialog::HFONT mFont = nullptr;
  platform::dialog::HBRUSH mBrush = nullptr;
};

}  // namespace vek
