#include "platform/sync/Handle.h"

#include "platform/sync/SyncCodes.h"
#include "platform/sync/SyncInternal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sync {

using detail::HandleAccess;

Handle::Handle(Handle&& inOther) noexcept { *this = std::move(inOther); }

Handle& Handle::operator=(Handle&& inOther) noexcept {
  if (this != &inOther) {
    Close();
    mFd = inOther.mFd;
    mType = inOther.mType;
    mFlags = inOther.mFlags;
    mPid = inOther.mPid;
    mNamePath = std::move(inOther.mNamePath);
    mLockPath = std::move(inOther.mLockPath);
    mMutex = std::move(inOther.mMutex);
    inOther.mFd = -1;
    inOther.mType = HandleType::None;
    inOther.mFlags = 0;
    inOther.mPid = 0;
  }
  return *this;
}

Handle::~Handle() { Close(); }

bool Handle::IsManualReset() const noexcept { return mFlags & detail::kFlagManualReset; }
bool Handle::IsNamed() const noexcept { return mFlags & detail::kFlagNamed; }
bool Handle::IsReadOnly() const noexcept { return mFlags & detail::kFlagReadOnly; }

uint32_t Handle::Duplicate(Handle& outCopy) const {
  if (mFd < 0) return kErrorInvalidHandle;
  int fd = -1;
  if (mType == HandleType::Mutex) {
    // A duplicate is one more holder of the name, so it needs its own open file description.
    fd = detail::Reopen(mFd, O_RDWR);
    if (fd >= 0) detail::HoldName(fd);
  } else {
    fd = fcntl(mFd, F_DUPFD_CLOEXEC, 0);
  }
  if (fd < 0) return ErrorFromErrno(errno);
  // A duplicate never removes the name: the handle that opened it by name does.
  Handle copy = HandleAccess::Make(fd, mType, mFlags & ~detail::kFlagOwnsName);
  copy.mPid = mPid;
  copy.mNamePath = mNamePath;
  copy.mLockPath = mLockPath;
  copy.mMutex = mMutex;
  outCopy = std::move(copy);
  return kSuccess;
}

void Handle::Close() noexcept {
  if (mFd < 0) return;
  if ((mFlags & detail::kFlagOwnsName) && !mNamePath.empty() && !mLockPath.empty()) {
    detail::ObjectsLock lock(mLockPath);
    if (lock.Held() && detail::IsSoleHolder(mFd)) {
      struct stat mine {}, named {};
      if (fstat(mFd, &mine) == 0) {
        if (mFlags & detail::kFlagSharedMemory) {
          const int probe = shm_open(mNamePath.c_str(), O_RDONLY | O_CLOEXEC, 0);
          if (probe >= 0) {
            if (fstat(probe, &named) == 0 && named.st_ino == mine.st_ino && named.st_dev == mine.st_dev)
              shm_unlink(mNamePath.c_str());
            ::close(probe);
          }
        } else if (stat(mNamePath.c_str(), &named) == 0 && named.st_ino == mine.st_ino &&
                   named.st_dev == mine.st_dev) {
          unlink(mNamePath.c_str());
        }
      }
    }
    ::close(mFd);
  } else {
    ::close(mFd);
  }
  mFd = -1;
  mType = HandleType::None;
  mFlags = 0;
  mPid = 0;
  mNamePath.clear();
  mLockPath.clear();
  mMutex.reset();
}

}  // namespace platform::sync
