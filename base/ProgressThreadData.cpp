#include "vek/ProgressThreadData.h"

#include "vek/CUPDialog.h"

namespace vek {

using namespace platform::dialog;

void ProgressThreadData::SetProgress(const char16_t* inText, int inPercent) {
  // Each value goes only while the dialog is open and nobody asked to stop, so a late call after a
  // cancel touches nothing.
  HWND dialog = mDialog.load();
  if (dialog && !mStopRequested) {
    SendMessageW(dialog, CUPDialog::kMsgSetText, 0, reinterpret_cast<LPARAM>(inText ? inText : u""));
  }
  dialog = mDialog.load();
  if (dialog && !mStopRequested) {
    SendMessageW(dialog, CUPDialog::kMsgSetPosition, static_cast<WPARAM>(inPercent), 0);
  }
}

}  // namespace vek
