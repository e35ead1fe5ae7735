#include "LocalizedShortcut.h"

#include "CallFrame.h"
#include "platform/com/ClassTable.h"
#include "platform/fs/SpecialFolders.h"
#include "platform/registry/WideText.h"
#include "platform/shell/FileOperations.h"
#include "platform/shell/ShellLink.h"

namespace vek::installer {

namespace shell = platform::shell;
namespace com = platform::com;

namespace {

// A common special folder followed by "\".
std::u16string CommonFolder(int inCsidl) {
  std::string path;
  if (!platform::fs::SpecialFolderPath(inCsidl, path)) return {};
  return platform::registry::ToUtf16(path) + u"\\";
}

// The file operation's list form: the path, its terminator and the list's.
std::u16string ListOf(const std::u16string& inPath) { return inPath + u'\0'; }

bool CreateShellLink(const ShortcutRequest& inRequest, const std::u16string& inTarget, const std::u16string& inArguments,
                     const std::u16string& inIcon, const std::u16string& inDescription, bool inPinAllowed,
                     const std::u16string& inBuildFile) {
  shell::ShellLink link;
  link.SetPath(inTarget);
  link.SetArguments(inArguments);
  link.SetWorkingDirectory(inRequest.mWorkingFolder);
  link.SetShowCmd(1);
  if (!inIcon.empty()) link.SetIconLocation(inIcon, TextToInt(inRequest.mIconIndex));
  if (!inDescription.empty()) link.SetDescription(inDescription);
  link.SetHotkey(uint16_t(TextToInt(inRequest.mHotKey)));
  if (com::FAILED(link.Save(inBuildFile))) return false;
  const std::u16string library = inRequest.mLibrary.size() <= 8192 ? inRequest.mLibrary + u".dll" : inRequest.mLibrary;
  if (library.empty()) return true;
  if (shell::SHSetLocalizedName(inBuildFile.c_str(), library.c_str(), TextToInt(inRequest.mNameId)) != com::S_OK)
    return false;
  if (!inPinAllowed) SetNoPinOnInstall(inBuildFile);
  return true;
}

}  // namespace

void SetNoPinOnInstall(const std::u16string& inFile) { shell::SetNoPin(inFile); }

bool CreateLocalizedShortcut(const ShortcutRequest& inRequest) {
  if (inRequest.mName.empty() || inRequest.mCommand.empty() || inRequest.mTargetFolder.empty()) return false;
  std::u16string target = inRequest.mCommand;
  std::u16string arguments;
  if (const size_t space = target.find(u' '); space != std::u16string::npos) {
    arguments = target.substr(space + 1);
    target.resize(space);
  }
  const std::u16string targetPath = inRequest.mTargetFolder + u"\\" + target;
  std::u16string icon;
  if (!inRequest.mIconFolder.empty() && !inRequest.mIconFile.empty())
    icon = inRequest.mIconFolder + u"\\" + inRequest.mIconFile;
  const std::u16string buildFile = inRequest.mBuildFolder + u"\\" + inRequest.mName + u".lnk";
  std::u16string description;
  if (!inRequest.mDescriptionId.empty())
    description = u"@" + inRequest.mLibrary + u".dll" + u",-" + inRequest.mDescriptionId;
  const bool pinAllowed = !inRequest.mPinFlag.empty() && inRequest.mPinFlag[0] == u'1';

  const bool startedCom = com::SUCCEEDED(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED));
  const bool created = CreateShellLink(inRequest, targetPath, arguments, icon, description, pinAllowed, buildFile);
  bool copied = false;
  if (created) {
    const std::u16string destination =
        inRequest.mLocation == u"Desktop"
            ? CommonFolder(platform::fs::CSIDL_COMMON_DESKTOPDIRECTORY) + inRequest.mName + u".lnk"
            : CommonFolder(platform::fs::CSIDL_COMMON_PROGRAMS) + inRequest.mLocation + u"\\" + inRequest.mName +
                  u".lnk";
    constexpr uint16_t kQuiet = shell::FOF_SILENT | shell::FOF_NOCONFIRMATION | shell::FOF_NOERRORUI;
    const std::u16string from = ListOf(buildFile);
    const std::u16string to = ListOf(destination);
    shell::SHFILEOPSTRUCTW copy{};
    copy.wFunc = shell::FO_COPY;
    copy.pFrom = from.c_str();
    copy.pTo = to.c_str();
    copy.fFlags = kQuiet;
    copied = shell::SHFileOperationW(&copy) == 0;
    shell::SHFILEOPSTRUCTW remove{};
    remove.wFunc = shell::FO_DELETE;
    remove.pFrom = from.c_str();
    remove.fFlags = kQuiet;
    shell::SHFileOperationW(&remove);
  }
  if (startedCom) com::CoUninitialize();
  return created && copied;
}

}  // namespace vek::installer
