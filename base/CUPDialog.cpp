#include "vek/CUPDialog.h"

#include "platform/debug/DebugOutput.h"
#include "vek/TranslateToWide.h"

#include <chrono>

namespace vek {

using namespace platform::dialog;

namespace {

// The dialog's layout, in dialog units: status line, progress bar, Cancel.
DialogTemplate ProgressTemplate() {
  DialogTemplate dialog;
  dialog.mStyle = DS_SETFONT | DS_MODALFRAME | DS_FIXEDSYS | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU |
                  WS_CLIPCHILDREN;
  dialog.mCx = 247;
  dialog.mCy = 82;
  dialog.mCaption = u"Dialog";
  dialog.mFontFace = u"MS Shell Dlg";
  dialog.mFontPoints = 8;
  dialog.mKind = u"progress";
  dialog.mItems = {
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 184, 59, 55, 16, IDCANCEL, kButtonClass, u"&Cancel"},
      {WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 7, 23, 232, 14, CUPDialog::kProgressId, kProgressClass, u""},
      {WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTERIMAGE, 0, 7, 7, 232, 10, CUPDialog::kStatusId, kStaticClass,
       u"Static"},
  };
  return dialog;
}

void GreyClose(HWND inDialog) {
  EnableMenuItem(GetSystemMenu(inDialog, FALSE), static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
}

}  // namespace

CUPDialog::CUPDialog(HWND inParent, ProgressTask inTask, int inUserValue, const char16_t* inTitle, bool inCancelAllowed)
    : mParent(inParent), mCancelAllowed(inCancelAllowed), mTask(std::move(inTask)), mUserValue(inUserValue) {
  mTitle = inTitle ? inTitle : u"";
  if (mTitle.size() > kMaxTitle) mTitle.resize(kMaxTitle);
  mWorker = std::make_shared<Worker>();
  mWorker->mData.mUserValue = inUserValue;
  mWorker->mData.mTask = mTask;
}

CUPDialog::~CUPDialog() { Cleanup(); }

void CUPDialog::Cleanup() {
  std::shared_ptr<Worker> worker = mWorker;
  worker->mData.mStopRequested = true;
  if (mThread.joinable()) {
    bool finished = false;
    {
      std::unique_lock lock(worker->mMutex);
      // The task gets 500 ms to see the stop request; a thread is never cut off (it may hold locks
      // or be half way through changing files).
      if (worker->mData.mRunning) {
        worker->mEnded.wait_for(lock, std::chrono::milliseconds(500), [&] { return worker->mFinished; });
      }
      finished = worker->mFinished;
    }
    if (finished) {
      mThread.join();
    } else {
      mThread.detach();
      platform::debug::OutputDebugString(std::string_view(
          "CUPDialog: the progress task did not stop within 500 ms; its thread is left to finish on its own\n"));
      // The detached worker keeps the old block; this object starts afresh.
      mWorker = std::make_shared<Worker>();
      mWorker->mData.mUserValue = mUserValue;
      mWorker->mData.mTask = mTask;
    }
  }
  if (mFont) DeleteObject(mFont);
  if (mBrush) DeleteObject(mBrush);
  mFont = nullptr;
  mBrush = nullptr;
  mWorker->mData.mRunning = false;
  mWorker->mData.mStopRequested = false;
  mWorker->mData.mDialog = nullptr;
  {
    std::lock_guard lock(mWorker->mMutex);
    mWorker->mFinished = false;
  }
}

int CUPDialog::Start() {
  Cleanup();
  const INT_PTR result = DialogBoxIndirectParamW(nullptr, ProgressTemplate(), mParent, &CUPDialog::DialogProc,
                                                 reinterpret_cast<LPARAM>(this));
  mWorker->mData.mDialog = nullptr;
  return static_cast<int>(result);
}

void CUPDialog::Run(std::shared_ptr<Worker> inWorker) {
  ProgressThreadData& data = inWorker->mData;
  data.mRunning = true;
  int result = kFailed;
  if (!data.mStopRequested && data.mTask) result = data.mTask(&data) ? kSucceeded : kFailed;
  data.mRunning = false;
  if (!data.mStopRequested) {
    if (HWND dialog = data.mDialog.load()) PostMessageW(dialog, kMsgEnd, static_cast<WPARAM>(result), 0);
  }
  std::lock_guard lock(inWorker->mMutex);
  inWorker->mFinished = true;
  inWorker->mEnded.notify_all();
}

bool CUPDialog::OnInit(HWND inDialog) {
  SetWindowLongPtrW(inDialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  NONCLIENTMETRICSW metrics;
  metrics.cbSize = sizeof(NONCLIENTMETRICSW);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(NONCLIENTMETRICSW), &metrics, 0)) {
    if (HFONT font = CreateFontIndirectW(&metrics.lfMessageFont)) {
      SendDlgItemMessageW(inDialog, kStatusId, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
      SendDlgItemMessageW(inDialog, IDCANCEL, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
      mFont = font;
    }
  }
  mBrush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  if (!mCancelAllowed) SendMessageW(inDialog, kMsgRemoveCancel, 0, 0);
  SetDlgItemTextW(inDialog, kStatusId, u"");
  SendDlgItemMessageW(inDialog, kProgressId, PBM_SETPOS, 0, 0);
  SetWindowTextW(inDialog, mTitle.c_str());
  const std::u16string cancel = TranslateToWide("Cancel");
  SetDlgItemTextW(inDialog, IDCANCEL, cancel.c_str());
  mWorker->mData.mDialog = inDialog;
  try {
    {
      std::lock_guard lock(mWorker->mMutex);
      mWorker->mFinished = false;
    }
    mThread = std::thread(&CUPDialog::Run, mWorker);
  } catch (const std::system_error&) {
    mWorker->mData.mDialog = nullptr;
    EndDialog(inDialog, IDCANCEL);
  }
  return true;
}

void CUPDialog::OnCancel(HWND inDialog) {
  ProgressThreadData& data = mWorker->mData;
  data.mStopRequested = true;
  SendMessageW(inDialog, kMsgDisableCancel, 0, 0);
  if (data.mRunning) {
    Sleep(500);
    if (data.mRunning) Sleep(500);
  }
  EndDialog(inDialog, kCancelled);
}

int CUPDialog::BandLine(HWND inDialog) const {
  RECT bar;
  RECT cancel;
  if (!GetWindowRect(GetDlgItem(inDialog, kProgressId), &bar) || !GetWindowRect(GetDlgItem(inDialog, IDCANCEL), &cancel)) {
    return 0;
  }
  POINT band = {0, bar.bottom + static_cast<LONG>((cancel.top - bar.bottom) * 0.66)};
  ScreenToClient(inDialog, &band);
  return band.y;
}

void CUPDialog::RemoveCancelArea(HWND inDialog) {
  GreyClose(inDialog);
  const int band = BandLine(inDialog);
  ShowWindow(GetDlgItem(inDialog, IDCANCEL), SW_HIDE);
  RECT window;
  RECT client;
  GetWindowRect(inDialog, &window);
  GetClientRect(inDialog, &client);
  const int bottom = window.bottom - client.bottom + band;
  SetWindowPos(inDialog, nullptr, 0, 0, window.right - window.left, bottom - window.top, SWP_NOMOVE | SWP_NOOWNERZORDER);
}

INT_PTR CUPDialog::DialogProc(HWND inDialog, unsigned inMessage, WPARAM inW, LPARAM inL) {
  auto* self = reinterpret_cast<CUPDialog*>(GetWindowLongPtrW(inDialog, GWLP_USERDATA));
  if (inMessage == WM_INITDIALOG) {
    self = reinterpret_cast<CUPDialog*>(inL);
    return self->OnInit(inDialog) ? TRUE : FALSE;
  }
  if (!self) return FALSE;
  switch (inMessage) {
    case kMsgDisableCancel:
      GreyClose(inDialog);
      EnableWindow(GetDlgItem(inDialog, IDCANCEL), FALSE);
      return TRUE;
    case kMsgEnd: EndDialog(inDialog, static_cast<INT_PTR>(inW)); return TRUE;
    case kMsgSetPosition: SendDlgItemMessageW(inDialog, kProgressId, PBM_SETPOS, inW, 0); return TRUE;
    case kMsgSetText: SetDlgItemTextW(inDialog, kStatusId, reinterpret_cast<const char16_t*>(inL)); return TRUE;
    case kMsgCancel: self->OnCancel(inDialog); return TRUE;
    case kMsgRemoveCancel: self->RemoveCancelArea(inDialog); return TRUE;
    case WM_COMMAND:
      if (LOWORD(inW) == IDCANCEL) SendMessageW(inDialog, kMsgCancel, 0, 0);
      return TRUE;
    case WM_SYSCOMMAND:
      if ((inW & 0xFFF0) == SC_CLOSE) {
        SendMessageW(inDialog, kMsgCancel, 0, 0);
        return TRUE;
      }
      return FALSE;
    case WM_ERASEBKGND: {
      const HDC dc = reinterpret_cast<HDC>(inW);
      RECT client;
      GetClientRect(inDialog, &client);
      if (IsWindowVisible(GetDlgItem(inDialog, IDCANCEL))) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        RECT upper = client;
        upper.bottom = self->BandLine(inDialog);
        FillRect(dc, &upper, GetSysColorBrush(COLOR_WINDOW));
      } else {
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
      }
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(inL) == GetDlgItem(inDialog, kStatusId)) return reinterpret_cast<INT_PTR>(self->mBrush);
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace vek
