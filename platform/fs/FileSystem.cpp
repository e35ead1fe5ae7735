#include "platform/fs/FileSystem.h"

#include "platform/wintypes/HResult.h"
#include "platform/fs/PathMapping.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform::fs {
namespace {

thread_local DWORD tLastError = 0;

constexpr const char* kHiddenAttribute = "user.hidden";

bool Fail(int inErrno) {
  tLastError = Win32ErrorFromErrno(inErrno);
  return false;
}

// The name part of a native path, ignoring trailing separators.
std::string_view BaseName(std::string_view inPath) {
  while (inPath.size() > 1 && inPath.back() == '/') inPath.remove_suffix(1);
  const size_t slash = inPath.rfind('/');
  return slash == std::string_view::npos ? inPath : inPath.substr(slash + 1);
}

}  // namespace

DWORD Win32ErrorFromErrno(int inErrno) {
  switch (inErrno) {
    case 0: return com::ERROR_SUCCESS;
    case ENOENT: return com::ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return com::ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return com::ERROR_ACCESS_DENIED;
    case EBADF: return com::ERROR_INVALID_HANDLE;
    case ENOMEM: return com::ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return com::ERROR_ALREADY_EXISTS;
    case EINVAL: return com::ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EIO: return ERROR_READ_FAULT;
    case EBUSY: return com::ERROR_BUSY;
    case ENOTSUP: return com::ERROR_NOT_SUPPORTED;
    default: return com::ERROR_GEN_FAILURE;
  }
}

DWORD LastError() { return tLastError; }
void SetLastError(DWORD inError) { tLastError = inError; }

DWORD GetFileAttributes(std::string_view inPath) {
  const std::string path = ToNativePath(inPath);
  struct stat info{};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) {
    Fail(path.empty() ? ENOENT : errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (::access(path.c_str(), W_OK) != 0 && errno == EACCES) attributes |= FILE_ATTRIBUTE_READONLY;
  const std::string_view name = BaseName(path);
  char value[2] = {};
  const ssize_t length = ::getxattr(path.c_str(), kHiddenAttribute, value, sizeof value);
  if ((length == 1 && value[0] == '1') || (name.size() > 1 && name.front() == '.' && name != ".."))
    attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

bool SetFileAttributes(std::string_view inPath, DWORD inAttributes) {
  const std::string path = ToNativePath(inPath);
  struct stat info{};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return Fail(path.empty() ? ENOENT : errno);
  if (inAttributes & FILE_ATTRIBUTE_HIDDEN) {
    if (::setxattr(path.c_str(), kHiddenAttribute, "1", 1, 0) != 0) return Fail(errno);
  } else if (::removexattr(path.c_str(), kHiddenAttribute) != 0 && errno != ENODATA && errno != ENOTSUP) {
    return Fail(errno);
  }
  return true;
}

std::string GetCurrentDirectory(size_t inMaxUnits) {
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer)) {
    Fail(errno);
    return {};
  }
  std::string path = ToWindowsPath(buffer);
  if (Utf16Length(path) + 1 > inMaxUnits) {
    tLastError = com::ERROR_INSUFFICIENT_BUFFER;
    return {};
  }
  return path;
}

bool SetCurrentDirectory(std::string_view inPath) {
  const std::string path = ToNativePath(inPath);
  if (path.empty()) return Fail(ENOENT);
  return ::chdir(path.c_str()) == 0 || Fail(errno);
}

bool IsDirectory(std::string_view inPath) {
  const std::string path = ToNativePath(inPath);
  struct stat info{};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return Fail(path.empty() ? ENOENT : errno);
  return S_ISDIR(info.st_mode) || Fail(ENOTDIR);
}

namespace {

bool EqualIgnoringAsciiCase(std::string_view inA, std::string_view inB) {
  if (inA.size() != inB.size()) return false;
  for (size_t i = 0; i < inA.size(); ++i) {
    const auto a = static_cast<unsigned char>(inA[i]);
    const auto b = static_cast<unsigned char>(inB[i]);
    if (a != b && std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

// The entry of a folder whose name equals inName ignoring ASCII case, first in byte order; empty
// when none does.
std::string EntryIgnoringCase(const std::string& inFolder, std::string_view inName) {
  DIR* folder = ::opendir(inFolder.empty() ? "/" : inFolder.c_str());
  if (!folder) return {};
  std::string found;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (EqualIgnoringAsciiCase(name, inName) && (found.empty() || name < found)) found = name;
  }
  ::closedir(folder);
  return found;
}

}  // namespace

std::string NativePathIgnoringCase(std::string_view inPath) {
  const std::string native = ToNativePath(inPath);
  if (native.empty()) return native;
  std::string result = native[0] == '/' ? "" : ".";
  size_t at = 0;
  while (at < native.size()) {
    while (at < native.size() && native[at] == '/') ++at;
    if (at >= native.size()) break;
    size_t end = native.find('/', at);
    if (end == std::string::npos) end = native.size();
    const std::string_view part(native.data() + at, end - at);
    std::string candidate = result + "/" + std::string(part);
    struct stat info{};
    if (part != "." && part != ".." && ::lstat(candidate.c_str(), &info) != 0) {
      const std::string entry = EntryIgnoringCase(result, part);
      if (entry.empty()) {
        // Nothing matches here: the rest stays as written.
        result += "/" + native.substr(at);
        return native[0] == '/' ? result : result.substr(2);
      }
      candidate = result + "/" + entry;
    }
    result = std::move(candidate);
    at = end;
  }
  if (native.back() == '/' && result.back() != '/') result += '/';
  if (native[0] != '/') return result.size() > 2 ? result.substr(2) : native;
  return result.empty() ? "/" : result;
}

bool CreateDirectory(std::string_view inPath) {
  const std::string path = ToNativePath(inPath);
  if (path.empty()) return Fail(ENOENT);
  return ::mkdir(path.c_str(), 0777) == 0 || Fail(errno);
}

bool DeleteFile(std::string_view inPath) {
  const std::string path = ToNativePath(inPath);
  if (path.empty()) return Fail(ENOENT);
  struct stat info{};
  if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return Fail(EACCES);
  return ::unlink(path.c_str()) == 0 || Fail(errno);
}

bool RemoveDirectory(std::string_view inPath) {
  const std::string path = ToNativePath(inPath);
  if (path.empty()) return Fail(ENOENT);
  struct stat info{};
  if (::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return Fail(ENOTDIR);
  return ::rmdir(path.c_str()) == 0 || Fail(errno);
}

bool IsSymbolicLink(std::string_view inPath) {
  const std::string path = ToNativePath(inPath);
  struct stat info{};
  return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

namespace {

// Whether a process other than this one has the file open.
bool OpenElsewhere(dev_t inDevice, ino_t inInode) {
  const pid_t self = ::getpid();
  DIR* processes = ::opendir("/proc");
  if (!processes) return false;
  bool found = false;
  while (!found) {
    const dirent* process = ::readdir(processes);
    if (!process) break;
    char* end = nullptr;
    const long pid = std::strtol(process->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == self) continue;
    const std::string folder = std::string("/proc/") + process->d_name + "/fd";
    DIR* descriptors = ::opendir(folder.c_str());
    if (!descriptors) continue;
    while (const dirent* descriptor = ::readdir(descriptors)) {
      if (descriptor->d_name[0] == '.') continue;
      struct stat info{};
      if (::stat((folder + "/" + descriptor->d_name).c_str(), &info) == 0 && info.st_dev == inDevice &&
          info.st_ino == inInode) {
        found = true;
        break;
      }
    }
    ::closedir(descriptors);
  }
  ::closedir(processes);
  return found;
}

}  // namespace

int OpenExclusive(std::string_view inPath) {
  const std::string path = ToNativePath(inPath);
  if (path.empty()) {
    Fail(ENOENT);
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    Fail(errno);
    return -1;
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    Fail(EACCES);
    return -1;
  }
  if (OpenElsewhere(info.st_dev, info.st_ino)) {
    ::close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return -1;
  }
  return fd;
}

namespace {

// open(2) flags of a runtime-library mode text; false for a text fopen would refuse.
bool FlagsOfMode(const char* inMode, int& outFlags, std::string& outStreamMode) {
  int flags = 0;
  switch (inMode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return false;
  }
  outStreamMode.assign(1, inMode[0]);
  for (const char* c = inMode + 1; *c != 0; ++c) {
    if (*c == '+') {
      flags = (flags & ~O_ACCMODE) | O_RDWR;
      outStreamMode += '+';
    } else if (*c == 'x') {
      flags |= O_EXCL;
    }
  }
  outFlags = flags;
  return true;
}

// Opens without ever waiting (a FIFO or a device that blocks in open would hold the caller for
// good) and keeps only what can be read as a file: a folder or a FIFO or socket is refused.
int OpenNonBlocking(const std::string& inPath, int inFlags) {
  const int fd = ::open(inPath.c_str(), inFlags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    Fail(errno);
    return -1;
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    Fail(error);
    return -1;
  }
  if (S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    ::close(fd);
    Fail(S_ISDIR(info.st_mode) ? EISDIR : EACCES);
    return -1;
  }
  // Reads and writes wait as they do on any file.
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace

bool FileExists(std::string_view inPath) {
  const std::string path = ToNativePath(inPath);
  struct stat info{};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return Fail(path.empty() ? ENOENT : errno);
  if (S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
    return Fail(S_ISDIR(info.st_mode) ? EISDIR : EACCES);
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0 || Fail(errno);
}

FILE* OpenFile(std::string_view inPath, const char* inMode) {
  const std::string path = ToNativePath(inPath);
  int flags = 0;
  std::string streamMode;
  if (path.empty() || !inMode || !FlagsOfMode(inMode, flags, streamMode)) {
    Fail(path.empty() ? ENOENT : EINVAL);
    return nullptr;
  }
  const int fd = OpenNonBlocking(path, flags);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, streamMode.c_str());
  if (!file) {
    const int error = errno;
    ::close(fd);
    Fail(error);
    return nullptr;
  }
  return file;
}

int OpenForReading(std::string_view inPath) {
  const std::string path = ToNativePath(inPath);
  if (path.empty()) {
    Fail(ENOENT);
    return -1;
  }
  return OpenNonBlocking(path, O_RDONLY);
}

bool ReadFile(int inFd, void* outBuffer, DWORD inSize, DWORD& outRead) {
  outRead = 0;
  for (;;) {
    const ssize_t got = ::read(inFd, outBuffer, inSize);
    if (got >= 0) {
      outRead = static_cast<DWORD>(got);
      return true;
    }
    if (errno != EINTR) return Fail(errno);
  }
}

bool SetFilePosition(int inFd, int64_t inPosition) {
  return ::lseek(inFd, static_cast<off_t>(inPosition), SEEK_SET) >= 0 || Fail(errno);
}

bool GetFilePosition(int inFd, int64_t& outPosition) {
  const off_t position = ::lseek(inFd, 0, SEEK_CUR);
  if (position < 0) return Fail(errno);
  outPosition = position;
  return true;
}

bool GetFileSize(int inFd, int64_t& outSize) {
  struct stat info{};
  if (::fstat(inFd, &info) != 0) return Fail(errno);
  outSize = info.st_size;
  return true;
}

void CloseFile(int inFd) {
  if (inFd >= 0) ::close(inFd);
}

}  // namespace platform::fs
