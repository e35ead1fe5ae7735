#include "tests/support/ScopedMachineRoot.h"

#include "platform/machine/MachineRoot.h"

#include <cstdlib>
#include <dirent.h>
#include <ftw.h>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace vek::testing {

namespace {

int RemoveEntry(const char* inPath, const struct stat*, int, struct FTW*) {
  ::remove(inPath);
  return 0;
}

}  // namespace

ScopedMachineRoot::ScopedMachineRoot() {
  char pattern[] = "/tmp/vkXXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a machine root under /tmp");
  mPath = pattern;
  if (const char* previous = std::getenv(platform::machine::kRootVariable)) {
    mPrevious = previous;
    mHadPrevious = true;
  }
  setenv(platform::machine::kRootVariable, mPath.c_str(), 1);
  mShmPrefix = platform::machine::ShmPrefixFor(mPath);
}

ScopedMachineRoot::~ScopedMachineRoot() {
  Remove(mPath, mShmPrefix);
  if (mHadPrevious)
    setenv(platform::machine::kRootVariable, mPrevious.c_str(), 1);
  else
    unsetenv(platform::machine::kRootVariable);
}

void ScopedMachineRoot::Remove(const std::string& inPath, const std::string& inShmPrefix) {
  if (DIR* shm = opendir("/dev/shm")) {
    while (const dirent* entry = readdir(shm)) {
      const std::string name = entry->d_name;
      if (!inShmPrefix.empty() && name.compare(0, inShmPrefix.size(), inShmPrefix) == 0)
        shm_unlink(("/" + name).c_str());
    }
    closedir(shm);
  }
  if (!inPath.empty()) nftw(inPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace vek::testing
