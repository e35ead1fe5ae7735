// String resources of modules, read from the strings file beside each module.
#include "platform/dialog/Dialog.h"
#include "platform/dl/DynamicLibrary.h"
#include "platform/registry/WideText.h"
#include "platform/shell/IndirectString.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace platform::dialog {

namespace {

std::mutex& BindingMutex() {
  static std::mutex sMutex;
  return sMutex;
}

std::map<HINSTANCE, std::string>& Bindings() {
  static std::map<HINSTANCE, std::string> sBindings;
  return sBindings;
}

std::string FileOf(HINSTANCE inModule) {
  {
    std::lock_guard lock(BindingMutex());
    const auto found = Bindings().find(inModule);
    if (found != Bindings().end()) return found->second;
  }
  return inModule ? platform::dl::ModulePathOf(inModule) : platform::dl::ExecutablePath();
}

}  // namespace

void SetModuleFile(HINSTANCE inModule, const std::string& inPath) {
  std::lock_guard lock(BindingMutex());
  if (inPath.empty()) Bindings().erase(inModule);
  else Bindings()[inModule] = inPath;
}

int LoadStringW(HINSTANCE inModule, UINT inId, char16_t* outBuffer, int inMax) {
  if (!outBuffer || inMax <= 0) return 0;
  outBuffer[0] = 0;
  const std::string file = FileOf(inModule);
  if (file.empty() || file.front() != '/' || inId > 0xFFFF) return 0;
  std::u16string text;
  const std::u16string source = u"@" + platform::registry::ToUtf16(file) + u",-" +
                                platform::registry::ToUtf16(std::to_string(inId));
  if (platform::shell::LoadIndirectString(source, text) != com::S_OK) return 0;
  const size_t count = std::min<size_t>(text.size(), static_cast<size_t>(inMax - 1));
  std::copy_n(text.data(), count, outBuffer);
  outBuffer[count] = 0;
  return static_cast<int>(count);
}

}  // namespace platform::dialog
