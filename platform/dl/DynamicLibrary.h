// Loading a library by path and binding its exports by name (what LoadLibrary and GetProcAddress
// are on Windows), and the path of a loaded module.
#pragma once

#include <string>

namespace platform::dl {

class DynamicLibrary {
public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& inOther) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& inOther) noexcept;

  // Loads the library at an absolute path. The loader is never asked to search: a relative path
  // is refused, and so is a file that the trust check of the machine refuses (the file or a folder
  // above it changeable by someone other than root, the root's owner or the caller), since a
  // loaded library runs with the caller's rights. Returns false with LastError() and
  // LastErrorCode() set on failure.
  bool Open(const std::string& inAbsolutePath);
  void Close();
  // Forgets the library without unloading it: it stays in the process until the process ends.
  void Release();
  bool IsOpen() const { return mHandle != nullptr; }
  // The loader's handle, for traces; null when nothing is open.
  const void* Handle() const { return mHandle; }

  // The address of an export, or null when the library has none of that name.
  void* Symbol(const char* inName) const;

  template <typename F>
  F Function(const char* inName) const { return reinterpret_cast<F>(Symbol(inName)); }

  const std::string& LastError() const { return mLastError; }
  // kAccessDenied (5) when the file was refused, kModuleNotFound (126) for any other failure, 0
  // after a load.
  int LastErrorCode() const { return mLastErrorCode; }
  static constexpr int kAccessDenied = 5;
  static constexpr int kModuleNotFound = 126;
  const std::string& Path() const { return mPath; }

private:
  void* mHandle = nullptr;
  std::string mPath;
  mutable std::string mLastError;
  int mLastErrorCode = 0;
};

// The file of the module (executable or shared library) that holds the given address; empty when
// none does.
std::string ModulePathOf(const void* inAddress);

// The running program's own file, from /proc/self/exe.
std::string ExecutablePath();

}  // namespace platform::dl
