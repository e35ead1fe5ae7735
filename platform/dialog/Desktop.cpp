// Sounds, the clipboard, help requests and file requests.
#include "platform/dialog/Dialog.h"
#include "platform/dialog/WindowManager.h"

namespace platform::dialog {

using detail::JsonString;
using detail::Record;
using detail::WindowManager;

BOOL MessageBeep(UINT inType) {
  Record(nullptr, "beep", "\"type\":" + std::to_string(inType));
  WindowManager::Get().GetBackend().Beep(inType);
  return TRUE;
}

BOOL SetClipboardText(const std::u16string& inText) {
  Record(nullptr, "clipboard", "\"text\":" + JsonString(inText));
  return WindowManager::Get().GetBackend().SetClipboard(inText) ? TRUE : FALSE;
}

std::u16string GetClipboardText() { return WindowManager::Get().GetBackend().GetClipboard(); }

BOOL WinHelpW(HWND inWindow, const char16_t* inHelpFile, UINT inCommand, ULONG_PTR inData) {
  Record(nullptr, "help", "\"file\":" + JsonString(std::u16string(inHelpFile ? inHelpFile : u"")) +
                              ",\"command\":" + std::to_string(inCommand) + ",\"data\":" + std::to_string(inData));
  return TRUE;
}

bool AskSaveFile(HWND inOwner, const SaveRequest& inRequest, std::u16string& outPath) {
  Record(nullptr, "save-request", "\"title\":" + JsonString(inRequest.mTitle) + ",\"folder\":" +
                                      JsonString(inRequest.mFolder) + ",\"file\":" + JsonString(inRequest.mFileName));
  const bool chosen = WindowManager::Get().GetBackend().AskSaveFile(inOwner, inRequest, outPath);
  Record(nullptr, "save-answer", chosen ? "\"path\":" + JsonString(outPath) : std::string("\"cancelled\":true"));
  if (!chosen) outPath.clear();
  return chosen;
}

std::string GetBackendName() { return WindowManager::Get().GetBackend().GetName(); }

void ResetBackend() { WindowManager::Get().ResetBackend(); }

}  // namespace platform::dialog
