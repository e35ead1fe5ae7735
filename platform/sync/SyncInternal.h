// Internals shared by the sources of the sync layer; not part of its interface.
#pragma once

#include "platform/machine/MachineRoot.h"
#include "platform/sync/Handle.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::sync {
struct ObjectName;
}

namespace platform::sync::detail {

enum HandleFlags : uint16_t {
  kFlagManualReset = 1,
  kFlagNamed = 2,          // a named event (FIFO) rather than an eventfd; a named mutex or section
  kFlagProcFallback = 4,   // a process handle on a /proc folder rather than a pidfd
  kFlagReadOnly = 8,       // a section opened for reading
  kFlagOwnsName = 16,      // opened by name: the last such handle removes the name on close
  kFlagSharedMemory = 32   // mNamePath is a shared-memory name, not a file path
};

// A named mutex as one process sees it: ownership inside the process is a recursive timed mutex,
// ownership across processes an open-file-description lock on byte 0 of the lock file.
struct MutexEntry {
  ~MutexEntry();
  std::recursive_timed_mutex local;
  std::atomic<pid_t> ownerThread{0};
  int depth = 0;      // touched only by the owning thread
  int lockFd = -1;    // one descriptor of the lock file, used for the cross-process lock
  dev_t device = 0;
  ino_t inode = 0;
  pid_t process = 0;  // a forked child must not share its parent's lock description
};

struct HandleAccess {
  static Handle Make(int inFd, HandleType inType, uint16_t inFlags) {
    Handle handle;
    handle.mFd = inFd;
    handle.mType = inType;
    handle.mFlags = inFlags;
    return handle;
  }
  static uint16_t Flags(const Handle& inHandle) { return inHandle.mFlags; }
  static void SetPid(Handle& ioHandle, pid_t inPid) { ioHandle.mPid = inPid; }
  static void SetName(Handle& ioHandle, std::string inNamePath, std::string inLockPath) {
    ioHandle.mNamePath = std::move(inNamePath);
    ioHandle.mLockPath = std::move(inLockPath);
  }
  static const std::string& NamePath(const Handle& inHandle) { return inHandle.mNamePath; }
  static void SetMutex(Handle& ioHandle, std::shared_ptr<MutexEntry> inEntry) {
    ioHandle.mMutex = std::move(inEntry);
  }
  static MutexEntry* Mutex(const Handle& inHandle) { return inHandle.mMutex.get(); }
};

// Holds the lock of one namespace's named objects (a lock file among them) for a scope, so that
// creating, opening and removing a name never interleave. A caller who cannot change the namespace
// (a member of a system root's group in its global namespace) cannot take the lock either, so it
// can never hold up the owner; it goes on without: it only opens what is there.
class ObjectsLock {
public:
  explicit ObjectsLock(const std::string& inLockPath);
  ~ObjectsLock();
  ObjectsLock(const ObjectsLock&) = delete;
  ObjectsLock& operator=(const ObjectsLock&) = delete;
  bool Held() const { return mFd >= 0 || mReader; }
  int Error() const { return mError; }

private:
  int mFd = -1;
  int mError = 0;
  bool mReader = false;
};

// The permissions of a new named object: a session's objects are their maker's alone; global ones
// follow their security.
platform::machine::Sharing SharingOf(bool inGlobal, ObjectSecurity inSecurity);

// Makes the folder of a name's namespace and the root's objects lock (with the root's permissions).
// Gives the folder's path and the lock's path; returns kSuccess or an error code.
uint32_t PrepareNamespace(const ObjectName& inName, std::string& outFolder, std::string& outLockPath);

// The files a name may have in its namespace folder: one per kind of object, so a name taken by
// one kind is seen by the others.
struct NamedObjectPaths {
  bool global = false;
  std::string folder;
  std::string lock;
  std::string autoEvent;
  std::string manualEvent;
  std::string mutex;
};
uint32_t PrepareNamedObjectPaths(std::string_view inName, NamedObjectPaths& outPaths);

// Whether anything sits at a path (links are not followed).
bool PathExists(const std::string& inPath);

// Opens a file of a namespace folder, refusing anything but the expected file type (S_IFIFO or
// S_IFREG) and links. Returns the descriptor, or -1 with outError set.
int OpenObjectFile(const std::string& inPath, int inFlags, mode_t inFileType, uint32_t& outError);

// read() that retries when interrupted.
ssize_t ReadRetrying(int inFd, void* outBuffer, size_t inBytes);

// Marks a descriptor as one more holder of its named object (a shared flock).
void HoldName(int inFd);

// True when nobody but the given descriptor's holder holds the object's name.
bool IsSoleHolder(int inFd);

// Reopens the file behind a descriptor as a new open file description (for duplicates of named
// objects, whose locks belong to one description). Returns the descriptor or -1 with errno set.
int Reopen(int inFd, int inFlags);

// Consumes one signal of an auto-reset event or a timer; false when another waiter took it first.
bool ConsumeEvent(const Handle& inEvent);
bool ConsumeTimer(const Handle& inTimer);

// Whether the process of a process handle has ended (either form of handle).
bool ProcessHasEnded(const Handle& inProcess);

// Takes a named mutex within a time-out in milliseconds; gives a wait result and, on failure, an
// error code.
uint32_t AcquireMutex(const Handle& inMutex, uint32_t inMilliseconds, uint32_t& outError);

// The process-wide record of the mutex behind a lock-file descriptor (made on first use).
std::shared_ptr<MutexEntry> MutexEntryFor(int inFd, uint32_t& outError);

// The calling thread's id.
pid_t CurrentThreadId();

// Milliseconds on the monotonic clock.
int64_t MonotonicNanos();

}  // namespace platform::sync::detail
