#include "platform/sync/Processes.h"

#include "platform/sync/SyncCodes.h"
#include "platform/sync/SyncInternal.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::sync {

using detail::HandleAccess;

namespace {

std::atomic<bool> gForceFallback{false};

int PidfdOpen(pid_t inPid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, inPid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

uint32_t OpenProcess(Handle& outProcess, pid_t inProcessId) {
  if (inProcessId <= 0) return kErrorInvalidParameter;
  if (!gForceFallback.load()) {
    const int fd = PidfdOpen(inProcessId);
    if (fd >= 0) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      outProcess = HandleAccess::Make(fd, HandleType::Process, 0);
      HandleAccess::SetPid(outProcess, inProcessId);
      return kSuccess;
    }
    if (errno == ESRCH) return kErrorInvalidParameter;
    if (errno == EINVAL) return kErrorInvalidParameter;  // a thread id, not a process
  }
  const std::string folder = "/proc/" + std::to_string(inProcessId);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kErrorInvalidParameter : ErrorFromErrno(errno);
  outProcess = HandleAccess::Make(fd, HandleType::Process, detail::kFlagProcFallback);
  HandleAccess::SetPid(outProcess, inProcessId);
  return kSuccess;
}

uint32_t HasProcessEnded(const Handle& inProcess, bool& outEnded) {
  if (!inProcess.IsValid() || inProcess.Type() != HandleType::Process) return kErrorInvalidHandle;
  outEnded = detail::ProcessHasEnded(inProcess);
  return kSuccess;
}

void UseProcFallbackForTesting(bool inUse) { gForceFallback.store(inUse); }

namespace detail {

bool ProcessHasEnded(const Handle& inProcess) {
  if (!(HandleAccess::Flags(inProcess) & kFlagProcFallback)) {
    pollfd entry {inProcess.Fd(), POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & (POLLIN | POLLHUP));
  }
  // Once the process is reaped its folder refuses every lookup; until then a zombie ("Z") or a
  // dead task ("X") has ended as well.
  const int fd = openat(inProcess.Fd(), "stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char text[512];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return true;
  text[got] = 0;
  const char* close = std::strrchr(text, ')');
  if (!close || close[1] != ' ') return true;
  const char state = close[2];
  return state == 'Z' || state == 'X' || state == 'x';
}

}  // namespace detail

}  // namespace platform::sync
