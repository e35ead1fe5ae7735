#include "platform/debug/DebugOutput.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::debug {

namespace {

void WriteAll(int inFd, std::string_view inText) {
  const char* data = inText.data();
  size_t left = inText.size();
  while (left > 0) {
    const ssize_t written = write(inFd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

void AppendUtf8(std::string& ioOut, char32_t inCode) {
  if (inCode < 0x80) {
    ioOut += static_cast<char>(inCode);
  } else if (inCode < 0x800) {
    ioOut += static_cast<char>(0xC0 | (inCode >> 6));
    ioOut += static_cast<char>(0x80 | (inCode & 0x3F));
  } else if (inCode < 0x10000) {
    ioOut += static_cast<char>(0xE0 | (inCode >> 12));
    ioOut += static_cast<char>(0x80 | ((inCode >> 6) & 0x3F));
    ioOut += static_cast<char>(0x80 | (inCode & 0x3F));
  } else {
    ioOut += static_cast<char>(0xF0 | (inCode >> 18));
    ioOut += static_cast<char>(0x80 | ((inCode >> 12) & 0x3F));
    ioOut += static_cast<char>(0x80 | ((inCode >> 6) & 0x3F));
    ioOut += static_cast<char>(0x80 | (inCode & 0x3F));
  }
}

}  // namespace

Destination CurrentDestination() {
  const char* value = std::getenv(kOutputVariable);
  if (value == nullptr || *value == '\0') return Destination::kNone;
  return std::string_view(value) == kStandardErrorName ? Destination::kStandardError : Destination::kFile;
}

void OutputDebugString(std::string_view inText) {
  switch (CurrentDestination()) {
    case Destination::kNone:
      return;
    case Destination::kStandardError:
      WriteAll(STDERR_FILENO, inText);
      return;
    case Destination::kFile: {
      // The log is the process's own: a thread that reads files with a user's rights (a root service
      // acting for that user) still opens it with the process's.
      const uid_t fsUser = uid_t(syscall(SYS_setfsuid, -1));
      const gid_t fsGroup = gid_t(syscall(SYS_setfsgid, -1));
      const bool acting = fsUser != geteuid() || fsGroup != getegid();
      if (acting) {
        syscall(SYS_setfsuid, geteuid());
        syscall(SYS_setfsgid, getegid());
      }
      // O_APPEND makes each write land whole at the end, even from several processes.
      const int fd = open(std::getenv(kOutputVariable), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (acting) {
        syscall(SYS_setfsgid, fsGroup);
        syscall(SYS_setfsuid, fsUser);
      }
      if (fd >= 0) {
        WriteAll(fd, inText);
        close(fd);
        return;
      }
      // A file that cannot be opened must not lose what was asked for.
      WriteAll(STDERR_FILENO, inText);
      return;
    }
  }
}

void OutputDebugString(std::u16string_view inText) {
  std::string utf8;
  utf8.reserve(inText.size());
  for (size_t i = 0; i < inText.size(); ++i) {
    const char16_t unit = inText[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < inText.size() && inText[i + 1] >= 0xDC00 &&
        inText[i + 1] <= 0xDFFF) {
      AppendUtf8(utf8, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(inText[i + 1]) - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(utf8, 0xFFFD);
    } else {
      AppendUtf8(utf8, unit);
    }
  }
  OutputDebugString(std::string_view(utf8));
}

}  // namespace platform::debug
