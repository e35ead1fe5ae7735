#include "platform/sync/Mutexes.h"

#include "platform/machine/MachineRoot.h"
#include "platform/sync/ObjectNames.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/SyncInternal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::sync {

using detail::HandleAccess;
using detail::MutexEntry;

namespace {

std::mutex gEntriesLock;
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<MutexEntry>> gEntries;

int OpenLockFile(const std::string& inPath, int inExtraFlags, uint32_t& outError) {
  return detail::OpenObjectFile(inPath, O_RDWR | inExtraFlags, S_IFREG, outError);
}

uint32_t FinishHandle(Handle& outMutex, int inFd, const detail::NamedObjectPaths& inPaths) {
  uint32_t err = kSuccess;
  std::shared_ptr<MutexEntry> entry = detail::MutexEntryFor(inFd, err);
  if (!entry) {
    ::close(inFd);
    return err;
  }
  detail::HoldName(inFd);
  Handle handle = HandleAccess::Make(inFd, HandleType::Mutex, detail::kFlagNamed | detail::kFlagOwnsName);
  HandleAccess::SetName(handle, inPaths.mutex, inPaths.lock);
  HandleAccess::SetMutex(handle, std::move(entry));
  outMutex = std::move(handle);
  return kSuccess;
}

// The lock that orders owners across processes: byte 0 of the lock file, per open description.
bool SetCrossProcessLock(int inFd, short inType) {
  struct flock lock {};
  lock.l_type = inType;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return fcntl(inFd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

namespace detail {

std::shared_ptr<MutexEntry> MutexEntryFor(int inFd, uint32_t& outError) {
  struct stat st {};
  if (fstat(inFd, &st) != 0) {
    outError = ErrorFromErrno(errno);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(gEntriesLock);
  const auto key = std::make_pair(st.st_dev, st.st_ino);
  if (auto it = gEntries.find(key); it != gEntries.end()) {
    if (auto entry = it->second.lock(); entry && entry->process == getpid()) return entry;
  }
  auto entry = std::make_shared<MutexEntry>();
  entry->lockFd = fcntl(inFd, F_DUPFD_CLOEXEC, 0);
  if (entry->lockFd < 0) {
    outError = ErrorFromErrno(errno);
    return nullptr;
  }
  entry->device = st.st_dev;
  entry->inode = st.st_ino;
  entry->process = getpid();
  gEntries[key] = entry;
  // Forget records whose handles are all gone.
  for (auto it = gEntries.begin(); it != gEntries.end();) {
    if (it->second.expired())
      it = gEntries.erase(it);
    else
      ++it;
  }
  return entry;
}

uint32_t AcquireMutex(const Handle& inMutex, uint32_t inMilliseconds, uint32_t& outError) {
  MutexEntry* entry = HandleAccess::Mutex(inMutex);
  if (!inMutex.IsValid() || inMutex.Type() != HandleType::Mutex || !entry) {
    outError = kErrorInvalidHandle;
    return kWaitFailed;
  }
  const pid_t self = CurrentThreadId();
  if (entry->ownerThread.load() == self) {
    ++entry->depth;
    return kWaitObject0;
  }
  const bool infinite = inMilliseconds == kInfinite;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite ? 0 : inMilliseconds);
  if (infinite) {
    entry->local.lock();
  } else if (!entry->local.try_lock_until(deadline)) {
    return kWaitTimeout;
  }
  // Another process may hold it: there is no timed lock across processes, so poll with a short,
  // growing pause.
  auto pause = std::chrono::microseconds(200);
  while (!SetCrossProcessLock(entry->lockFd, F_WRLCK)) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
      outError = ErrorFromErrno(errno);
      entry->local.unlock();
      return kWaitFailed;
    }
    if (!infinite && std::chrono::steady_clock::now() >= deadline) {
      entry->local.unlock();
      return kWaitTimeout;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
  // A holder marks the file while it owns the mutex; a mark found now was left by one that died.
  char mark = 0;
  const bool abandoned = pread(entry->lockFd, &mark, 1, 0) == 1 && mark != 0;
  const char held = 1;
  (void)!pwrite(entry->lockFd, &held, 1, 0);
  entry->ownerThread.store(self);
  entry->depth = 1;
  return abandoned ? kWaitAbandoned0 : kWaitObject0;
}

}  // namespace detail

uint32_t CreateMutex(Handle& outMutex, bool inInitialOwner, std::string_view inName, bool* outExisted) {
  if (outExisted) *outExisted = false;
  if (inName.empty()) return kErrorInvalidName;
  detail::NamedObjectPaths paths;
  if (uint32_t err = detail::PrepareNamedObjectPaths(inName, paths)) return err;
  {
    detail::ObjectsLock lock(paths.lock);
    if (!lock.Held()) return ErrorFromErrno(lock.Error());
    if (detail::PathExists(paths.autoEvent) || detail::PathExists(paths.manualEvent)) return kErrorInvalidHandle;
    uint32_t err = kSuccess;
    if (detail::PathExists(paths.mutex)) {
      const int fd = OpenLockFile(paths.mutex, 0, err);
      if (fd < 0) return err;
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds the name: a leftover of a crashed holder. Reset it to a fresh mutex.
        if (ftruncate(fd, 0) != 0) {
          err = ErrorFromErrno(errno);
          ::close(fd);
          return err;
        }
        flock(fd, LOCK_UN);
        err = FinishHandle(outMutex, fd, paths);
        if (err) return err;
      } else {
        err = FinishHandle(outMutex, fd, paths);
        if (err) return err;
        if (outExisted) *outExisted = true;
        return kSuccess;
      }
    } else {
      const int fd = OpenLockFile(paths.mutex, O_CREAT | O_EXCL, err);
      if (fd < 0) return err;
      if (int perm = platform::machine::ApplyObjectPermissions(fd, detail::SharingOf(paths.global, ObjectSecurity::Default))) {
        ::close(fd);
        unlink(paths.mutex.c_str());
        return ErrorFromErrno(perm);
      }
      err = FinishHandle(outMutex, fd, paths);
      if (err) {
        unlink(paths.mutex.c_str());
        return err;
      }
    }
  }
  if (inInitialOwner) {
    uint32_t err = kSuccess;
    if (detail::AcquireMutex(outMutex, kInfinite, err) == kWaitFailed) {
      outMutex.Close();
      return err;
    }
  }
  return kSuccess;
}

uint32_t OpenMutex(Handle& outMutex, std::string_view inName) {
  if (inName.empty()) return kErrorInvalidName;
  detail::NamedObjectPaths paths;
  if (uint32_t err = detail::PrepareNamedObjectPaths(inName, paths)) return err;
  detail::ObjectsLock lock(paths.lock);
  if (!lock.Held()) return ErrorFromErrno(lock.Error());
  if (!detail::PathExists(paths.mutex))
    return detail::PathExists(paths.autoEvent) || detail::PathExists(paths.manualEvent) ? kErrorInvalidHandle : kErrorFileNotFound;
  uint32_t err = kSuccess;
  const int fd = OpenLockFile(paths.mutex, 0, err);
  if (fd < 0) return err;
  return FinishHandle(outMutex, fd, paths);
}

uint32_t ReleaseMutex(const Handle& inMutex) {
  MutexEntry* entry = HandleAccess::Mutex(inMutex);
  if (!inMutex.IsValid() || inMutex.Type() != HandleType::Mutex || !entry) return kErrorInvalidHandle;
  if (entry->ownerThread.load() != detail::CurrentThreadId()) return kErrorNotOwner;
  if (--entry->depth > 0) return kSuccess;
  // Clear the holder's mark before letting go, so the next owner does not see an abandonment.
  (void)!ftruncate(entry->lockFd, 0);
  entry->ownerThread.store(0);
  SetCrossProcessLock(entry->lockFd, F_UNLCK);
  entry->local.unlock();
  return kSuccess;
}

}  // namespace platform::sync
