#include "platform/sync/SyncInternal.h"

#include "platform/machine/MachineRoot.h"
#include "platform/sync/ObjectNames.h"
#include "platform/sync/SyncCodes.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::sync::detail {

MutexEntry::~MutexEntry() {
  if (lockFd >= 0) ::close(lockFd);
}

ObjectsLock::ObjectsLock(const std::string& inLockPath) {
  mFd = ::open(inLockPath.c_str(), O_RDWR | O_CLOEXEC);
  if (mFd < 0) {
    mError = errno;
    const std::string folder = inLockPath.substr(0, inLockPath.find_last_of('/'));
    mReader = (mError == EACCES || mError == ENOENT) && access(folder.c_str(), W_OK) != 0;
    return;
  }
  while (flock(mFd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      mError = errno;
      ::close(mFd);
      mFd = -1;
      return;
    }
  }
}

ObjectsLock::~ObjectsLock() {
  if (mFd >= 0) ::close(mFd);  // closing drops the lock
}

platform::machine::Sharing SharingOf(bool inGlobal, ObjectSecurity inSecurity) {
  using platform::machine::Sharing;
  if (!inGlobal) return Sharing::OwnerOnly;
  return inSecurity == ObjectSecurity::NullDacl ? Sharing::GroupWrites : Sharing::GroupReads;
}

uint32_t PrepareNamespace(const ObjectName& inName, std::string& outFolder, std::string& outLockPath) {
  namespace machine = platform::machine;
  std::string relative = NamespaceFolder(inName);
  // In a system root a session's namespace is a folder of its user's own, so no other member can
  // plant or watch objects in it, nor stop its user by taking its name first.
  const bool own = inName.scope == NameScope::Session && machine::Kind() == machine::RootKind::System;
  std::string ownRelative;
  if (int err = own ? machine::FindOwnFolder(relative, geteuid(), true, ownRelative) : machine::MakeFolder(relative)) {
    // A member finds no global namespace before the owner has made one: nothing is there to open.
    if (err == EACCES && inName.scope == NameScope::Global && !machine::CallerOwnsRoot() && machine::EnsureRoot() == 0)
      return kErrorFileNotFound;
    return ErrorFromErrno(err);
  }
  if (own) relative = ownRelative;
  outFolder = machine::SubPath(relative);
  outLockPath = outFolder + "/.lock";
  if (outFolder.empty()) return kErrorInvalidName;
  // The lock is its namespace owner's alone: a reader who could hold it could stall the owner.
  const int fd = ::open(outLockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return kSuccess;
  }
  if (errno == EEXIST || errno == EACCES) return kSuccess;
  return ErrorFromErrno(errno);
}

uint32_t PrepareNamedObjectPaths(std::string_view inName, NamedObjectPaths& outPaths) {
  ObjectName name;
  if (uint32_t err = ResolveObjectName(inName, name)) return err;
  if (uint32_t err = PrepareNamespace(name, outPaths.folder, outPaths.lock)) return err;
  outPaths.global = name.scope == NameScope::Global;
  outPaths.autoEvent = outPaths.folder + "/ea." + name.leaf;
  outPaths.manualEvent = outPaths.folder + "/em." + name.leaf;
  outPaths.mutex = outPaths.folder + "/mx." + name.leaf;
  return kSuccess;
}

bool PathExists(const std::string& inPath) {
  struct stat st {};
  return lstat(inPath.c_str(), &st) == 0;
}

int OpenObjectFile(const std::string& inPath, int inFlags, mode_t inFileType, uint32_t& outError) {
  const int fd = ::open(inPath.c_str(), inFlags | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    outError = ErrorFromErrno(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || (st.st_mode & S_IFMT) != inFileType) {
    ::close(fd);
    outError = kErrorInvalidHandle;
    return -1;
  }
  return fd;
}

ssize_t ReadRetrying(int inFd, void* outBuffer, size_t inBytes) {
  ssize_t got;
  do got = ::read(inFd, outBuffer, inBytes);
  while (got < 0 && errno == EINTR);
  return got;
}

void HoldName(int inFd) {
  while (flock(inFd, LOCK_SH) != 0 && errno == EINTR) {
  }
}

bool IsSoleHolder(int inFd) {
  // Converting our shared lock to an exclusive one succeeds only when no other description holds it.
  if (flock(inFd, LOCK_EX | LOCK_NB) == 0) return true;
  return false;
}

int Reopen(int inFd, int inFlags) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", inFd);
  return ::open(path, inFlags | O_CLOEXEC);
}

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

int64_t MonotonicNanos() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace platform::sync::detail
