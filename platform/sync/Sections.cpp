#include "platform/sync/Sections.h"

#include "platform/machine/MachineRoot.h"
#include "platform/sync/ObjectNames.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/SyncInternal.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sync {

using detail::HandleAccess;

namespace {

uint32_t ResolveSection(std::string_view inName, std::string& outShmName, std::string& outLock,
                        bool* outGlobal = nullptr) {
  ObjectName name;
  if (uint32_t err = ResolveObjectName(inName, name)) return err;
  std::string folder;
  if (uint32_t err = detail::PrepareNamespace(name, folder, outLock)) return err;
  outShmName = SharedMemoryName(name);
  if (outGlobal) *outGlobal = name.scope == NameScope::Global;
  return kSuccess;
}

// Shared memory lives in /dev/shm, where anyone may make a file of any name: an object under one
// of our names counts only when someone the caller trusts made it.
bool IsTrusted(const struct stat& inObject) { return platform::machine::IsTrustedOwner(inObject.st_uid); }

Handle MakeNamed(int inFd, bool inReadOnly, const std::string& inShmName, const std::string& inLock) {
  uint16_t flags = detail::kFlagNamed | detail::kFlagOwnsName | detail::kFlagSharedMemory;
  if (inReadOnly) flags |= detail::kFlagReadOnly;
  detail::HoldName(inFd);
  Handle handle = HandleAccess::Make(inFd, HandleType::Section, flags);
  HandleAccess::SetName(handle, inShmName, inLock);
  return handle;
}

// Sizes a new object and reserves its memory.
uint32_t SizeObject(int inFd, uint64_t inSize) {
  if (ftruncate(inFd, static_cast<off_t>(inSize)) != 0) return ErrorFromErrno(errno);
  const int err = posix_fallocate(inFd, 0, static_cast<off_t>(inSize));
  if (err == 0 || err == EOPNOTSUPP || err == EINVAL) return kSuccess;
  return ErrorFromErrno(err);
}

}  // namespace

uint32_t CreateSection(Handle& outSection, std::string_view inName, uint64_t inSize, bool* outExisted,
                       ObjectSecurity inSecurity) {
  if (outExisted) *outExisted = false;
  if (inSize == 0) return kErrorInvalidParameter;
  if (inSize > kMaxSectionSize) return kErrorNotEnoughMemory;
  if (inName.empty()) {
    const int fd = memfd_create("vek-section", MFD_CLOEXEC);
    if (fd < 0) return ErrorFromErrno(errno);
    if (uint32_t err = SizeObject(fd, inSize)) {
      ::close(fd);
      return err;
    }
    outSection = HandleAccess::Make(fd, HandleType::Section, 0);
    return kSuccess;
  }

  std::string shmName, lockPath;
  bool global = false;
  if (uint32_t err = ResolveSection(inName, shmName, lockPath, &global)) return err;
  // Making a global object is the root owner's right, as it is a privilege of services on Windows.
  if (global && platform::machine::Kind() == platform::machine::RootKind::System &&
      !platform::machine::CallerOwnsRoot())
    return kErrorAccessDenied;
  detail::ObjectsLock lock(lockPath);
  if (!lock.Held()) return ErrorFromErrno(lock.Error());

  const int existing = shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
  if (existing >= 0) {
    struct stat st {};
    const bool held = flock(existing, LOCK_EX | LOCK_NB) != 0;
    if (fstat(existing, &st) == 0 && S_ISREG(st.st_mode) && IsTrusted(st) && held &&
        static_cast<uint64_t>(st.st_size) == inSize) {
      outSection = MakeNamed(existing, false, shmName, lockPath);
      if (outExisted) *outExisted = true;
      return kSuccess;
    }
    // Another size, a leftover or somebody else's: the name moves to a fresh object.
    ::close(existing);
  } else if (errno != ENOENT && errno != EACCES) {
    return ErrorFromErrno(errno);
  }
  if (shm_unlink(shmName.c_str()) != 0 && errno != ENOENT) return ErrorFromErrno(errno);

  const int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return ErrorFromErrno(errno);
  uint32_t err = kSuccess;
  if (int perm = platform::machine::ApplyObjectPermissions(fd, detail::SharingOf(global, inSecurity)))
    err = ErrorFromErrno(perm);
  else
    err = SizeObject(fd, inSize);
  if (err) {
    ::close(fd);
    shm_unlink(shmName.c_str());
    return err;
  }
  outSection = MakeNamed(fd, false, shmName, lockPath);
  return kSuccess;
}

uint32_t OpenSection(Handle& outSection, std::string_view inName, SectionAccess inAccess) {
  std::string shmName, lockPath;
  if (uint32_t err = ResolveSection(inName, shmName, lockPath)) return err;
  detail::ObjectsLock lock(lockPath);
  if (!lock.Held()) return ErrorFromErrno(lock.Error());
  const bool readOnly = inAccess == SectionAccess::Read;
  const int fd = shm_open(shmName.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return ErrorFromErrno(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kErrorInvalidHandle;
  }
  if (!IsTrusted(st)) {
    ::close(fd);
    return kErrorAccessDenied;
  }
  outSection = MakeNamed(fd, readOnly, shmName, lockPath);
  return kSuccess;
}

uint32_t GetSectionSize(const Handle& inSection, uint64_t& outSize) {
  if (!inSection.IsValid() || inSection.Type() != HandleType::Section) return kErrorInvalidHandle;
  struct stat st {};
  if (fstat(inSection.Fd(), &st) != 0) return ErrorFromErrno(errno);
  outSize = static_cast<uint64_t>(st.st_size);
  return kSuccess;
}

bool SectionStillNamed(const Handle& inSection) {
  if (!inSection.IsValid() || inSection.Type() != HandleType::Section) return false;
  struct stat st {};
  // Shared memory loses its only link when its name is removed or handed to a fresh object.
  return fstat(inSection.Fd(), &st) == 0 && st.st_nlink > 0;
}

uint32_t DeleteSectionName(std::string_view inName) {
  std::string shmName, lockPath;
  if (uint32_t err = ResolveSection(inName, shmName, lockPath)) return err;
  detail::ObjectsLock lock(lockPath);
  if (!lock.Held()) return ErrorFromErrno(lock.Error());
  if (shm_unlink(shmName.c_str()) != 0) return ErrorFromErrno(errno);
  return kSuccess;
}

std::vector<std::string> DeleteLeftoverSections(std::string_view inNamePrefix) {
  std::vector<std::string> removed;
  ObjectName name;
  if (ResolveObjectName(inNamePrefix, name) != kSuccess) return removed;
  std::string folder, lockPath;
  if (detail::PrepareNamespace(name, folder, lockPath) != kSuccess) return removed;
  // The listing's names have no leading "/"; what follows the namespace part is the leaf.
  const std::string shmPrefix = SharedMemoryName(name).substr(1);
  const size_t leafAt = shmPrefix.size() - name.leaf.size();
  const std::string_view namePart = inNamePrefix.substr(0, inNamePrefix.size() - name.leaf.size());
  std::vector<std::string> candidates;
  if (DIR* listing = opendir("/dev/shm")) {
    while (const dirent* entry = readdir(listing)) {
      const std::string found = entry->d_name;
      if (found.compare(0, shmPrefix.size(), shmPrefix) == 0) candidates.push_back(found);
    }
    closedir(listing);
  }
  for (const std::string& found : candidates) {
    // Under the objects lock, as creation and the last close are: a section being made or opened
    // is held by the time the lock is free.
    detail::ObjectsLock lock(lockPath);
    if (!lock.Held()) break;
    const std::string shmName = "/" + found;
    const int fd = shm_open(shmName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) continue;
    struct stat st {};
    // Every handle holds a shared lock on its object, so an exclusive one is granted only on a
    // section nobody holds.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        shm_unlink(shmName.c_str()) == 0) {
      removed.push_back(std::string(namePart) + found.substr(leafAt));
    }
    ::close(fd);
  }
  return removed;
}

}  // namespace platform::sync
