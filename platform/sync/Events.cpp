#include "platform/sync/Events.h"

#include "platform/machine/MachineRoot.h"
#include "platform/sync/ObjectNames.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/SyncInternal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sync {

using detail::HandleAccess;

namespace {

// Opens a FIFO of the namespace; refuses anything else that may sit under its name.
int OpenFifo(const std::string& inPath, uint32_t& outError) {
  return detail::OpenObjectFile(inPath, O_RDWR | O_NONBLOCK, S_IFIFO, outError);
}

Handle MakeNamedEvent(int inFd, bool inManual, const std::string& inPath, const std::string& inLock) {
  uint16_t flags = detail::kFlagNamed | detail::kFlagOwnsName;
  if (inManual) flags |= detail::kFlagManualReset;
  Handle handle = HandleAccess::Make(inFd, HandleType::Event, flags);
  HandleAccess::SetName(handle, inPath, inLock);
  return handle;
}

void Drain(int inFd, bool inNamed) {
  if (!inNamed) {
    uint64_t value = 0;
    detail::ReadRetrying(inFd, &value, sizeof value);
    return;
  }
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(inFd, buffer, sizeof buffer);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    break;
  }
}

}  // namespace

uint32_t CreateEvent(Handle& outEvent, EventReset inReset, bool inInitiallySet,
                     std::string_view inName, bool* outExisted, ObjectSecurity inSecurity) {
  if (outExisted) *outExisted = false;
  const bool manual = inReset == EventReset::Manual;
  if (inName.empty()) {
    const int fd = eventfd(inInitiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return ErrorFromErrno(errno);
    outEvent = HandleAccess::Make(fd, HandleType::Event, manual ? detail::kFlagManualReset : 0);
    return kSuccess;
  }

  detail::NamedObjectPaths paths;
  if (uint32_t err = detail::PrepareNamedObjectPaths(inName, paths)) return err;
  detail::ObjectsLock lock(paths.lock);
  if (!lock.Held()) return ErrorFromErrno(lock.Error());
  if (detail::PathExists(paths.mutex)) return kErrorInvalidHandle;  // the name belongs to another kind of object

  for (const std::string* path : {&paths.autoEvent, &paths.manualEvent}) {
    if (!detail::PathExists(*path)) continue;
    uint32_t err = kSuccess;
    const int fd = OpenFifo(*path, err);
    if (fd < 0) return err;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Nobody holds it: a leftover of a crashed holder. Make it afresh.
      ::close(fd);
      unlink(path->c_str());
      continue;
    }
    detail::HoldName(fd);
    outEvent = MakeNamedEvent(fd, path == &paths.manualEvent, *path, paths.lock);
    if (outExisted) *outExisted = true;
    return kSuccess;
  }

  const std::string& path = manual ? paths.manualEvent : paths.autoEvent;
  if (mkfifo(path.c_str(), 0600) != 0) return ErrorFromErrno(errno);
  uint32_t err = kSuccess;
  const int fd = OpenFifo(path, err);
  if (fd < 0) {
    unlink(path.c_str());
    return err;
  }
  if (int perm = platform::machine::ApplyObjectPermissions(fd, detail::SharingOf(paths.global, inSecurity))) {
    ::close(fd);
    unlink(path.c_str());
    return ErrorFromErrno(perm);
  }
  detail::HoldName(fd);
  if (inInitiallySet) {
    const char one = 1;
    (void)!::write(fd, &one, 1);
  }
  outEvent = MakeNamedEvent(fd, manual, path, paths.lock);
  return kSuccess;
}

uint32_t OpenEvent(Handle& outEvent, std::string_view inName) {
  detail::NamedObjectPaths paths;
  if (uint32_t err = detail::PrepareNamedObjectPaths(inName, paths)) return err;
  detail::ObjectsLock lock(paths.lock);
  if (!lock.Held()) return ErrorFromErrno(lock.Error());
  for (const std::string* path : {&paths.autoEvent, &paths.manualEvent}) {
    if (!detail::PathExists(*path)) continue;
    uint32_t err = kSuccess;
    const int fd = OpenFifo(*path, err);
    if (fd < 0) return err;
    detail::HoldName(fd);
    outEvent = MakeNamedEvent(fd, path == &paths.manualEvent, *path, paths.lock);
    return kSuccess;
  }
  return detail::PathExists(paths.mutex) ? kErrorInvalidHandle : kErrorFileNotFound;
}

uint32_t SetEvent(const Handle& inEvent) {
  if (!inEvent.IsValid() || inEvent.Type() != HandleType::Event) return kErrorInvalidHandle;
  ssize_t written;
  if (inEvent.IsNamed()) {
    const char one = 1;
    do written = ::write(inEvent.Fd(), &one, 1);
    while (written < 0 && errno == EINTR);
  } else {
    const uint64_t one = 1;
    do written = ::write(inEvent.Fd(), &one, sizeof one);
    while (written < 0 && errno == EINTR);
  }
  // A full FIFO or a saturated counter is an event that is set already.
  if (written < 0 && errno != EAGAIN) return ErrorFromErrno(errno);
  return kSuccess;
}

uint32_t ResetEvent(const Handle& inEvent) {
  if (!inEvent.IsValid() || inEvent.Type() != HandleType::Event) return kErrorInvalidHandle;
  Drain(inEvent.Fd(), inEvent.IsNamed());
  return kSuccess;
}

namespace detail {

// Consumes one signal of an auto-reset event; false when another waiter took it first.
bool ConsumeEvent(const Handle& inEvent) {
  if (inEvent.IsNamed()) {
    char buffer[256];
    if (ReadRetrying(inEvent.Fd(), buffer, sizeof buffer) <= 0) return false;
    Drain(inEvent.Fd(), true);
    return true;
  }
  uint64_t value = 0;
  return ReadRetrying(inEvent.Fd(), &value, sizeof value) == sizeof value;
}

}  // namespace detail

}  // namespace platform::sync
