// A fresh machine root for one test: a short folder under /tmp (socket paths are limited to 108
// bytes), set as VEK_MACHINE_ROOT while the object lives, removed afterwards together with every
// shared-memory object that carries its prefix.
#pragma once

#include <string>

namespace vek::testing {

class ScopedMachineRoot {
public:
  ScopedMachineRoot();
  ~ScopedMachineRoot();
  ScopedMachineRoot(const ScopedMachineRoot&) = delete;
  ScopedMachineRoot& operator=(const ScopedMachineRoot&) = delete;

  const std::string& Path() const { return mPath; }
  const std::string& ShmPrefix() const { return mShmPrefix; }

  // Removes the folder and the shared-memory objects of a root; exposed for tests of the cleanup.
  static void Remove(const std::string& inPath, const std::string& inShmPrefix);

private:
  std::string mPath;
  std::string mShmPrefix;
  std::string mPrevious;
  bool mHadPrevious = false;
};

}  // namespace vek::testing
