// A handle to one waitable or mappable object of this layer. Every object is a file descriptor, so
// one poll waits on any mix of them and a handle can travel to another process (HandlePassing.h).
// A Handle owns its descriptor: it is moved, never copied; Duplicate gives a second handle to the
// same object, as duplicating a handle would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace platform::sync {

enum class HandleType : uint8_t {
  None = 0,
  Event = 1,    // unnamed: eventfd; named: FIFO under the machine root
  Timer = 2,    // timerfd
  Process = 3,  // pidfd, or a /proc folder where pidfd_open is not available
  Mutex = 4,    // named: lock file under the machine root; waited on alone
  Section = 5   // POSIX shared memory (named) or a memfd (unnamed); mapped, never waited on
};

// Who may use a named object in the global namespace of a system root besides its maker (session
// objects are always their maker's alone). The default lets the root's group open it for reading
// and waiting; NullDacl, which stands for a null access list (everyone may do everything), lets the
// group write and signal it too. Nobody outside the group ever gets access.
enum class ObjectSecurity : uint8_t { Default, NullDacl };

namespace detail {
struct HandleAccess;
struct MutexEntry;
}  // namespace detail

class Handle {
public:
  Handle() noexcept = default;
  Handle(Handle&& inOther) noexcept;
  Handle& operator=(Handle&& inOther) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle();

  bool IsValid() const noexcept { return mFd >= 0; }
  explicit operator bool() const noexcept { return IsValid(); }

  HandleType Type() const noexcept { return mType; }
  // The descriptor, for a caller that polls it itself; stays owned by the handle.
  int Fd() const noexcept { return mFd; }
  // Manual-reset events and notification timers stay signalled until reset.
  bool IsManualReset() const noexcept;
  // Whether the object has a name (a named event, mutex or section).
  bool IsNamed() const noexcept;
  // A section opened for reading only cannot be mapped for writing.
  bool IsReadOnly() const noexcept;
  // The process a process handle stands for (0 for other handles).
  pid_t ProcessId() const noexcept { return mPid; }

  // A second handle to the same object. Returns kSuccess or an error code.
  uint32_t Duplicate(Handle& outCopy) const;

  // Closes the handle. The last handle of a named object in this machine root removes its name,
  // as the object would vanish with its last handle; a crashed holder leaves the name behind and
  // the next creator resets it.
  void Close() noexcept;

private:
  friend struct detail::HandleAccess;

  int mFd = -1;
  HandleType mType = HandleType::None;
  uint16_t mFlags = 0;
  pid_t mPid = 0;
  std::string mNamePath;  // file path, or the shared-memory name for sections
  std::string mLockPath;  // the objects lock of the root the name lives in
  std::shared_ptr<detail::MutexEntry> mMutex;
};

}  // namespace platform::sync
