// A forked child for multi-process tests: runs a function and exits with its result, without
// running the parent's atexit handlers or test framework. Waits on it are bounded; a child that
// outlives its wait is killed.
#pragma once

#include <functional>
#include <sys/types.h>

namespace vek::testing {

class ChildProcess {
public:
  // Starts the child; it exits with the function's return value (0 to 255).
  explicit ChildProcess(const std::function<int()>& inBody);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return mPid; }

  // The child's exit code, or -1 when it did not end within the time (it is killed then) or ended
  // by a signal.
  int Wait(int inMilliseconds);

private:
  pid_t mPid = -1;
  bool mReaped = false;
};

}  // namespace vek::testing
