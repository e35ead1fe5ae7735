#include "FileActions.h"

#include "platform/fs/FileSystem.h"
#include "platform/fs/FindFiles.h"
#include "platform/registry/WideText.h"
#include "vek/ServiceHelpers.h"

#include <unistd.h>

namespace vek::installer {

bool RemoveEmptyFolderTree(const std::u16string& inFolder) {
  const std::string folder = platform::registry::ToUtf8(inFolder);
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
  std::vector<platform::fs::FindEntry> entries;
  platform::fs::FindFiles(prefix + "*", entries);
  for (const auto& entry : entries) {
    const std::string path = prefix + entry.name;
    // A link to a folder is not walked: its target lies outside the tree.
    if (!entry.isDirectory || platform::fs::IsSymbolicLink(path)) return false;
    if (!entry.name.empty() && entry.name[0] == '.') continue;
    if (!RemoveEmptyFolderTree(platform::registry::ToUtf16(path))) return false;
  }
  return platform::fs::RemoveDirectory(folder);
}

bool WaitForExclusiveAccess(const std::u16string& inPath, int inTimeoutMs) {
  const std::string path = platform::registry::ToUtf8(inPath);
  const int attempts = inTimeoutMs / 50;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (path.empty()) return true;
    FILE* file = platform::fs::OpenFile(path, "r");
    if (!file) return true;
    std::fclose(file);
    const int fd = platform::fs::OpenExclusive(path);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    Sleep(50);
  }
  return false;
}

}  // namespace vek::installer
