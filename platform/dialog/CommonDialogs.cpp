#include "platform/dialog/CommonDialogs.h"

#include "platform/fs/PathMapping.h"
#include "platform/registry/WideText.h"

#include <algorithm>

namespace platform::dialog {

namespace {

thread_local DWORD tExtendedError = 0;

BOOL Fail(DWORD inError) {
  tExtendedError = inError;
  return FALSE;
}

std::u16string NativeFolder(const char16_t* inFolder) {
  if (!inFolder || !*inFolder) return std::u16string();
  std::string native = fs::ToNativePath(registry::ToUtf8(inFolder));
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return registry::ToUtf16(native);
}

}  // namespace

DWORD CommDlgExtendedError() { return tExtendedError; }

BOOL GetSaveFileNameW(OPENFILENAMEW* ioRequest) {
  if (!ioRequest ||
      (ioRequest->lStructSize != kOpenFileNameSize && ioRequest->lStructSize != kOpenFileNameSize400 &&
       ioRequest->lStructSize != sizeof(OPENFILENAMEW)))
    return Fail(CDERR_STRUCTSIZE);
  if (!ioRequest->lpstrFile || ioRequest->nMaxFile == 0) return Fail(CDERR_INITIALIZATION);

  SaveRequest request;
  if (ioRequest->lpstrTitle) request.mTitle = ioRequest->lpstrTitle;
  request.mFolder = NativeFolder(ioRequest->lpstrInitialDir);
  std::u16string proposed(ioRequest->lpstrFile, std::find(ioRequest->lpstrFile, ioRequest->lpstrFile + ioRequest->nMaxFile, u'\0'));
  // A proposed path names its own folder.
  const size_t slash = proposed.find_last_of(u"\\/");
  if (slash != std::u16string::npos) {
    request.mFolder = NativeFolder(proposed.substr(0, slash + 1).c_str());
    proposed.erase(0, slash + 1);
  }
  request.mFileName = proposed;
  for (const char16_t* at = ioRequest->lpstrFilter; at && *at;) {
    std::u16string name(at);
    at += name.size() + 1;
    std::u16string pattern(at);
    at += pattern.size() + 1;
    request.mFilters.emplace_back(std::move(name), std::move(pattern));
  }
  // The chosen filter is offered first.
  const DWORD index = ioRequest->nFilterIndex;
  if (index > 1 && index <= request.mFilters.size())
    std::rotate(request.mFilters.begin(), request.mFilters.begin() + (index - 1), request.mFilters.begin() + index);
  if (ioRequest->lpstrDefExt) request.mDefaultExtension = ioRequest->lpstrDefExt;
  request.mPromptOverwrite = (ioRequest->Flags & OFN_OVERWRITEPROMPT) != 0;

  std::u16string chosen;
  if (!AskSaveFile(ioRequest->hwndOwner, request, chosen)) return Fail(0);
  if (!request.mDefaultExtension.empty()) {
    const size_t name = chosen.find_last_of(u'/') + 1;
    if (chosen.find(u'.', name) == std::u16string::npos) chosen += u"." + request.mDefaultExtension;
  }
  if (chosen.size() + 1 > ioRequest->nMaxFile) {
    const size_t needed = chosen.size() + 1;
    ioRequest->lpstrFile[0] = needed > 0xFFFF ? char16_t(0xFFFF) : char16_t(needed);
    return Fail(FNERR_BUFFERTOOSMALL);
  }
  std::copy(chosen.begin(), chosen.end(), ioRequest->lpstrFile);
  ioRequest->lpstrFile[chosen.size()] = u'\0';
  const size_t nameAt = chosen.find_last_of(u'/') + 1;
  const size_t dot = chosen.find_last_of(u'.');
  ioRequest->nFileOffset = WORD(std::min<size_t>(nameAt, 0xFFFF));
  ioRequest->nFileExtension = dot != std::u16string::npos && dot >= nameAt ? WORD(std::min<size_t>(dot + 1, 0xFFFF)) : 0;
  if (ioRequest->lpstrFileTitle && ioRequest->nMaxFileTitle > 0) {
    const std::u16string title = chosen.substr(nameAt);
    const size_t count = std::min<size_t>(title.size(), ioRequest->nMaxFileTitle - 1);
    std::copy_n(title.begin(), count, ioRequest->lpstrFileTitle);
    ioRequest->lpstrFileTitle[count] = u'\0';
  }
  tExtendedError = 0;
  return TRUE;
}

}  // namespace platform::dialog
