#include "RemovalLog.h"

#include "platform/fs/PathMapping.h"

#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vek {

RemovalLog& RemovalLog::Get() {
  static RemovalLog log;
  return log;
}

RemovalLog::~RemovalLog() { Close(); }

bool RemovalLog::Open(const std::string& inPath) {
  const std::string native = platform::fs::ToNativePath(inPath);
  if (native.empty()) return false;
  const int fd = ::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  std::FILE* file = ::fdopen(fd, "a");
  if (!file) {
    ::close(fd);
    return false;
  }
  std::lock_guard<std::mutex> lock(mMutex);
  if (mFile) std::fclose(mFile);
  mFile = file;
  return true;
}

void RemovalLog::Close() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mFile) std::fclose(mFile);
  mFile = nullptr;
}

bool RemovalLog::IsOn() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mFile != nullptr;
}

void RemovalLog::Write(const std::string& inText) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (!mFile) return;
  std::fwrite(inText.data(), 1, inText.size(), mFile);
  std::fflush(mFile);
}

void RemovalLog::Printf(const char* inFormat, ...) {
  if (!IsOn()) return;
  va_list arguments;
  va_start(arguments, inFormat);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, inFormat, arguments);
  va_end(arguments);
  if (length > 0) {
    std::vector<char> text(size_t(length) + 1);
    std::vsnprintf(text.data(), text.size(), inFormat, again);
    Write(std::string(text.data(), size_t(length)));
  }
  va_end(again);
}

}  // namespace vek
