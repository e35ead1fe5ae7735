#include "platform/nsis/InstallerRuntime.h"

#include "platform/fs/PathMapping.h"

namespace platform::nsis {

InstallerRuntime::InstallerRuntime(int inStringSize) : mStringSize(0) { SetStringSize(inStringSize); }

InstallerRuntime::~InstallerRuntime() { FreeStack(&mTop); }

void InstallerRuntime::SetStringSize(int inStringSize) {
  FreeStack(&mTop);
  mStringSize = inStringSize < 1 ? 1 : inStringSize;
  mVariables.assign(size_t(kVariableCount) * size_t(mStringSize), u'\0');
}

bool InstallerRuntime::LoadPlugin(const std::string& inPath, std::string& outError) {
  const std::string native = fs::ToNativePath(inPath);
  if (mPlugins.count(native)) return true;
  auto library = std::make_unique<dl::DynamicLibrary>();
  if (!library->Open(native)) {
    outError = library->LastError();
    return false;
  }
  mPlugins[native] = std::move(library);
  return true;
}

PluginFunction InstallerRuntime::Find(const std::string& inPlugin, const std::string& inExport, CallResult& outFailure) {
  const auto found = mPlugins.find(fs::ToNativePath(inPlugin));
  if (found == mPlugins.end()) {
    outFailure = CallResult::kNoPlugin;
    return nullptr;
  }
  auto function = found->second->Function<PluginFunction>(inExport.c_str());
  if (!function) outFailure = CallResult::kNoExport;
  return function;
}

InstallerRuntime::CallResult InstallerRuntime::CallRaw(const std::string& inPlugin, const std::string& inExport,
                                                       StackEntry** ioTop) {
  CallResult failure = CallResult::kDone;
  PluginFunction function = Find(inPlugin, inExport, failure);
  if (!function) return failure;
  function(nullptr, mStringSize, mVariables.data(), ioTop, nullptr);
  return CallResult::kDone;
}

InstallerRuntime::CallResult InstallerRuntime::Call(const std::string& inPlugin, const std::string& inExport,
                                                    const std::vector<std::u16string>& inArguments,
                                                    std::u16string& outResult) {
  outResult.clear();
  CallResult failure = CallResult::kDone;
  PluginFunction function = Find(inPlugin, inExport, failure);
  if (!function) return failure;
  const size_t before = Depth();
  for (auto argument = inArguments.rbegin(); argument != inArguments.rend(); ++argument) {
    if (!PushText(&mTop, mStringSize, *argument)) return CallResult::kNoMemory;
  }
  function(nullptr, mStringSize, mVariables.data(), &mTop, nullptr);
  if (Depth() != before + 1 || !PopText(&mTop, mStringSize, outResult)) {
    FreeStack(&mTop);
    return CallResult::kStackBroken;
  }
  return CallResult::kDone;
}

std::u16string_view InstallerRuntime::Variable(int inIndex) const {
  if (inIndex < 0 || inIndex >= kVariableCount) return {};
  return nsis::Variable(mVariables.data(), mStringSize, inIndex);
}

void InstallerRuntime::SetVariable(int inIndex, std::u16string_view inText) {
  if (inIndex < 0 || inIndex >= kVariableCount) return;
  nsis::SetVariable(mVariables.data(), mStringSize, inIndex, inText);
}

}  // namespace platform::nsis
