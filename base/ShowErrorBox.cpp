#include "vek/ShowErrorBox.h"

#include "platform/osversion/OsVersion.h"

#include <vector>

namespace vek {

using namespace platform::dialog;

namespace {

// A text, or the string of that number in the module (empty when there is none).
std::u16string TextOf(const char16_t* inTextOrId, HMODULE inModule) {
  if (!IS_INTRESOURCE(inTextOrId)) return inTextOrId;
  std::vector<char16_t> buffer(CXDialogTemplate::kMaxText + 1);
  const int length = LoadStringW(inModule, static_cast<UINT>(reinterpret_cast<uintptr_t>(inTextOrId)), buffer.data(),
                                 static_cast<int>(buffer.size()));
  return std::u16string(buffer.data(), static_cast<size_t>(length > 0 ? length : 0));
}

}  // namespace

int ShowErrorBox(HWND inOwner, const char16_t* inText, const char16_t* inCaption, uint32_t inType,
                 const MessageBoxParams* inParams) {
  HWND owner = inOwner;
  if (!owner) {
    if (HWND active = GetActiveWindow()) owner = GetLastActivePopup(active);
  }
  const MessageBoxParams defaults;
  const MessageBoxParams& given = inParams ? *inParams : defaults;
  if ((inType & 0x10) && (inType & MB_SYSTEMMODAL)) {
    // The system box takes texts only: numbers are looked up first.
    const std::u16string text = TextOf(inText, given.mStringModule);
    const std::u16string caption = inCaption ? TextOf(inCaption, given.mStringModule) : std::u16string(u"Error");
    return MessageBoxW(owner, text.c_str(), caption.c_str(), inType);
  }
  MessageBoxParams block = given;
  if (block.mTimeoutSeconds >= 1000) block.mTimeoutSeconds = 10;
  if (block.mDisabledSeconds >= 1000) block.mDisabledSeconds = 10;
  platform::osversion::OSVERSIONINFOEXW version;
  version.dwOSVersionInfoSize = platform::osversion::kBasicVersionInfoSize;
  if (platform::osversion::GetVersionEx(&version) && version.dwMajorVersion > 5) {
    block.mOptions |= MessageBoxParams::kVistaLook;
  }
  CXDialogTemplate box(owner, inText, inCaption ? inCaption : u"Error", inType, &block);
  if (!(inType & CXDialogTemplate::kNoSound)) MessageBeep(inType & 0xF0);
  return box.Display();
}

}  // namespace vek
