#include "vek/DiagnosticDumps.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "vek/Diagnostics.h"

namespace vek {
namespace {

class ScopedFd {
public:
  explicit ScopedFd(int inFd) : mFd(inFd) {}
  ~ScopedFd() {
    if (mFd >= 0) ::close(mFd);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int Get() const { return mFd; }

private:
  int mFd;
};

const char* FolderSetting() {
  const char* folder = std::getenv(kDiagnosticsFolderVariable);
  return folder && *folder ? folder : nullptr;
}

// Makes the folders above the diagnostics folder that are missing (owner-only as well).
void MakeParents(const std::string& inFolder) {
  for (size_t slash = inFolder.find('/', 1); slash != std::string::npos; slash = inFolder.find('/', slash + 1))
    ::mkdir(inFolder.substr(0, slash).c_str(), 0700);
}

// The diagnostics folder, opened without following a link at its last step; -1 when it cannot be
// made or is not this user's own private folder.
int OpenFolder(const std::string& inFolder) {
  MakeParents(inFolder);
  if (::mkdir(inFolder.c_str(), 0700) != 0 && errno != EEXIST) {
    DebugPrint("Diagnostics: cannot make %s: %s\n", inFolder.c_str(), std::strerror(errno));
    return -1;
  }
  const int fd = ::open(inFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    DebugPrint("Diagnostics: cannot open %s as a folder (links are not followed): %s\n", inFolder.c_str(),
               std::strerror(errno));
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    DebugPrint("Diagnostics: %s is not a folder of this user closed to others (mode 0700); nothing written\n",
               inFolder.c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

bool IsPlainName(std::string_view inName) {
  return !inName.empty() && inName != "." && inName != ".." && inName.find('/') == std::string_view::npos &&
         inName.find('\0') == std::string_view::npos;
}

}  // namespace

bool DiagnosticDumpsEnabled() { return FolderSetting() != nullptr; }

bool WriteDiagnosticDump(std::string_view inName, const void* inData, size_t inSize) {
  const char* setting = FolderSetting();
  if (!setting) return false;
  if (!IsPlainName(inName)) {
    DebugPrint("Diagnostics: refused the file name \"%.*s\"\n", static_cast<int>(inName.size()), inName.data());
    return false;
  }
  ScopedFd folder(OpenFolder(setting));
  if (folder.Get() < 0) return false;

  // A new file every time: whatever had the name (a link, or a file with other links to it) is
  // removed first, so nothing outside the folder is ever written through it.
  const std::string name(inName);
  if (::unlinkat(folder.Get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    DebugPrint("Diagnostics: cannot replace %s/%s: %s\n", setting, name.c_str(), std::strerror(errno));
    return false;
  }
  ScopedFd file(::openat(folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.Get() < 0) {
    DebugPrint("Diagnostics: cannot create %s/%s: %s\n", setting, name.c_str(), std::strerror(errno));
    return false;
  }
  const char* bytes = static_cast<const char*>(inData);
  size_t left = inSize;
  while (left > 0) {
    const ssize_t written = ::write(file.Get(), bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      DebugPrint("Diagnostics: cannot write %s/%s: %s\n", setting, name.c_str(), std::strerror(errno));
      ::unlinkat(folder.Get(), name.c_str(), 0);
      return false;
    }
    bytes += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace vek
