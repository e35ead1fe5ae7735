#include "tests/support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vek::testing {

ChildProcess::ChildProcess(const std::function<int()>& inBody) {
  mPid = fork();
  if (mPid < 0) throw std::runtime_error("fork failed");
  if (mPid == 0) {
    int code = 255;
    try {
      code = inBody();
    } catch (...) {
    }
    _exit(code);
  }
}

ChildProcess::~ChildProcess() {
  if (mPid > 0 && !mReaped) {
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
  }
}

int ChildProcess::Wait(int inMilliseconds) {
  if (mPid <= 0 || mReaped) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(inMilliseconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(mPid, &status, WNOHANG);
    if (done == mPid) break;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(mPid, SIGKILL);
      waitpid(mPid, &status, 0);
      mReaped = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  mReaped = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vek::testing
