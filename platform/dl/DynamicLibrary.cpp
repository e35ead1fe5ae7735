#include "platform/dl/DynamicLibrary.h"

#include "platform/machine/MachineRoot.h"

#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::dl {

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& inOther) noexcept
    : mHandle(std::exchange(inOther.mHandle, nullptr)),
      mPath(std::move(inOther.mPath)),
      mLastError(std::move(inOther.mLastError)),
      mLastErrorCode(inOther.mLastErrorCode) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& inOther) noexcept {
  if (this != &inOther) {
    Close();
    mHandle = std::exchange(inOther.mHandle, nullptr);
    mPath = std::move(inOther.mPath);
    mLastError = std::move(inOther.mLastError);
    mLastErrorCode = inOther.mLastErrorCode;
  }
  return *this;
}

bool DynamicLibrary::Open(const std::string& inAbsolutePath) {
  Close();
  if (inAbsolutePath.empty() || inAbsolutePath.front() != '/') {
    mLastError = "not an absolute path: " + inAbsolutePath;
    mLastErrorCode = kModuleNotFound;
    return false;
  }
  // Paths come from the registry, scripts and settings that others may have written: whatever
  // they name is loaded only when nobody else could have put it there.
  struct stat file {};
  if (stat(inAbsolutePath.c_str(), &file) != 0) {
    mLastError = inAbsolutePath + " is missing";
    mLastErrorCode = kModuleNotFound;
    return false;
  }
  std::string why;
  if (!machine::IsTrustedFile(inAbsolutePath, why)) {
    mLastError = "refused: " + why;
    mLastErrorCode = kAccessDenied;
    std::fprintf(stderr, "not loading %s: %s (error %d)\n", inAbsolutePath.c_str(), why.c_str(), kAccessDenied);
    return false;
  }
  dlerror();
  mHandle = dlopen(inAbsolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!mHandle) {
    const char* err = dlerror();
    mLastError = err ? err : "dlopen failed";
    mLastErrorCode = kModuleNotFound;
    return false;
  }
  mPath = inAbsolutePath;
  mLastError.clear();
  mLastErrorCode = 0;
  return true;
}

void DynamicLibrary::Close() {
  if (mHandle) dlclose(mHandle);
  mHandle = nullptr;
  mPath.clear();
}

void DynamicLibrary::Release() {
  mHandle = nullptr;
  mPath.clear();
}

void* DynamicLibrary::Symbol(const char* inName) const {
  if (!mHandle || !inName) {
    mLastError = "library not open";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(mHandle, inName);
  if (!address) {
    const char* err = dlerror();
    mLastError = err ? err : std::string("no export ") + inName;
  }
  return address;
}

std::string ModulePathOf(const void* inAddress) {
  Dl_info info{};
  if (!inAddress || dladdr(inAddress, &info) == 0 || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  // The main program reports the name it was started by; give its real file instead.
  if (path.empty() || path.front() != '/') {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) path = resolved;
  }
  return path;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace platform::dl
