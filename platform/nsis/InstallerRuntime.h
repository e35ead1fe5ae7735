// The installer's side of the plug-in interface: its variable block and string stack, its loaded
// plug-ins, and calls of their exports by name. One call at a time, as the installer makes them.
#pragma once

#include "platform/dl/DynamicLibrary.h"
#include "platform/nsis/PluginStack.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::nsis {

class InstallerRuntime {
public:
  explicit InstallerRuntime(int inStringSize = kDefaultStringSize);
  ~InstallerRuntime();
  InstallerRuntime(const InstallerRuntime&) = delete;
  InstallerRuntime& operator=(const InstallerRuntime&) = delete;

  enum class CallResult { kDone, kNoPlugin, kNoExport, kStackBroken, kNoMemory };

  int StringSize() const { return mStringSize; }
  // A new string size empties the stack and the variables.
  void SetStringSize(int inStringSize);

  // Loads a plug-in (a Windows-form or POSIX absolute path) unless it is loaded already; it stays
  // loaded for the runtime's life, as the installer keeps its plug-ins.
  bool LoadPlugin(const std::string& inPath, std::string& outError);

  // Pushes the arguments so that the first ends on top, calls the export of the plug-in, and pops
  // the one text it must leave (outResult). kStackBroken when the export did not leave exactly one
  // more entry than the stack held before the arguments; the stack is then emptied.
  CallResult Call(const std::string& inPlugin, const std::string& inExport, const std::vector<std::u16string>& inArguments,
                  std::u16string& outResult);

  // The raw form, for callers that arrange the stack themselves: a null ioTop passes a null
  // stack-top pointer.
  CallResult CallRaw(const std::string& inPlugin, const std::string& inExport, StackEntry** ioTop);

  std::u16string_view Variable(int inIndex) const;
  void SetVariable(int inIndex, std::u16string_view inText);
  char16_t* Variables() { return mVariables.data(); }

  StackEntry** Top() { return &mTop; }
  size_t Depth() const { return StackDepth(mTop); }

private:
  PluginFunction Find(const std::string& inPlugin, const std::string& inExport, CallResult& outFailure);

  int mStringSize;
  std::vector<char16_t> mVariables;
  StackEntry* mTop = nullptr;
  std::map<std::string, std::unique_ptr<dl::DynamicLibrary>> mPlugins;
};

}  // namespace platform::nsis
