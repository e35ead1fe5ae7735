#include "FolderRemoval.h"

#include "RemovalLog.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/FindFiles.h"
#include "platform/shell/FileOperations.h"
#include "platform/registry/WideText.h"
#include "vek/ServiceHelpers.h"

#include <string>
#include <vector>

namespace vek {

namespace {

constexpr uint16_t kSilentNoConfirmation = 0x14;  // FOF_NOCONFIRMATION | FOF_SILENT

// Removes what a native path names: files are deleted, links are removed as links, folders by the
// rules of RemoveFolder.
bool RemoveNativeFolder(const std::string& inNative, bool inOnlyIfEmpty, bool inRecurse, bool inShellFirst) {
  if (!platform::fs::IsDirectory(inNative)) return false;
  // A link to a folder: the link goes, never what it points to (nothing to remove in the
  // only-if-empty mode, which deletes no files).
  if (platform::fs::IsSymbolicLink(inNative)) return !inOnlyIfEmpty && platform::fs::DeleteFile(inNative);

  std::vector<platform::fs::FindEntry> entries;
  platform::fs::FindFiles(inNative + "/*.*", entries);
  std::vector<std::string> files, folders;
  for (const auto& entry : entries) {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string path = inNative + "/" + entry.name;
    if (entry.isDirectory && !platform::fs::IsSymbolicLink(path))
      folders.push_back(path);
    else
      files.push_back(path);
  }

  bool removedAll = true;
  if (!inOnlyIfEmpty) {
    if (inShellFirst) {
      const std::u16string list = platform::registry::ToUtf16(inNative) + u'\0' + u'\0';
      platform::shell::SHFILEOPSTRUCTW operation;
      operation.wFunc = platform::shell::FO_DELETE;
      operation.pFrom = list.c_str();
      operation.fFlags = kSilentNoConfirmation;
      if (platform::shell::SHFileOperationW(&operation) == 0) return true;
    }
    inRecurse = true;
    for (const std::string& file : files) removedAll = platform::fs::DeleteFile(file) && removedAll;
  } else if (!files.empty()) {
    removedAll = false;
  }
  if (!inOnlyIfEmpty || inRecurse) {
    for (const std::string& folder : folders)
      removedAll = RemoveNativeFolder(folder, inOnlyIfEmpty, inRecurse, false) && removedAll;
  } else if (!folders.empty()) {
    removedAll = false;
  }
  return platform::fs::RemoveDirectory(inNative) && removedAll;
}

}  // namespace

bool FolderExistsIgnoringCase(const MBString& inPath) {
  const std::string native = platform::fs::NativePathIgnoringCase(inPath.ToUTF8());
  return !native.empty() && platform::fs::IsDirectory(native);
}

bool RemoveFolder(const MBString& inPath, bool inOnlyIfEmpty, bool inRecurse, bool inShellFirst) {
  const std::string native = platform::fs::NativePathIgnoringCase(inPath.ToUTF8());
  return !native.empty() && RemoveNativeFolder(native, inOnlyIfEmpty, inRecurse, inShellFirst);
}

bool RemoveFolderLogged(const MBString& inPath, bool inOnlyIfEmpty, bool inRecurse, int inRetries) {
  const bool existed = FolderExistsIgnoringCase(inPath);
  bool removed = RemoveFolder(inPath, inOnlyIfEmpty, inRecurse, true);
  const char* status = removed ? "Done" : !existed ? "Doesn't exist" : inOnlyIfEmpty ? "Not empty" : "Not done";
  RemovalLog::Get().Printf("%s: RmDir [%s] %s %s\n", status, inPath.ToUTF8().c_str(),
                           inOnlyIfEmpty ? "Only if empty." : "Always (even if non-empty).",
                           inOnlyIfEmpty ? (inRecurse ? "Recurse." : "Don't recurse.") : "");
  if (existed && !removed && !inOnlyIfEmpty) {
    for (int attempt = 0; attempt < inRetries; ++attempt) {
      if (!FolderExistsIgnoringCase(inPath)) break;
      RemovalLog::Get().Printf("Directory still exists, so try again... (%d)", attempt);
      Sleep(100);
      removed = RemoveFolderLogged(inPath, false, inRecurse, 0);
    }
  }
  return removed;
}

bool DeleteFileLogged(const MBString& inPath) {
  const std::string native = platform::fs::NativePathIgnoringCase(inPath.ToUTF8());
  const bool done = !native.empty() && platform::fs::DeleteFile(native);
  const char* status = "Done";
  if (!done) {
    const int fd = native.empty() ? -1 : platform::fs::OpenForReading(native);
    status = fd >= 0 ? "Not done" : "Doesn't exist";
    if (fd >= 0) platform::fs::CloseFile(fd);
  }
  RemovalLog::Get().Printf("%s: DeleteFile [%s]\n", status, inPath.ToUTF8().c_str());
  return done;
}

}  // namespace vek
