#include "ScopedXServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vek::testing {

namespace {

bool WaitForExit(pid_t inPid, int inMilliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(inMilliseconds);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(inPid, &status, WNOHANG);
    if (done == inPid || (done < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    ::usleep(5000);
  }
}

}  // namespace

ScopedXServer::ScopedXServer(int inWidth, int inHeight) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    mError = "no pipe for the X server";
    return;
  }
  const std::string screen = std::to_string(inWidth) + "x" + std::to_string(inHeight) + "x24";
  const std::string fd = std::to_string(fds[1]);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    mError = "cannot fork the X server";
    return;
  }
  if (pid == 0) {
    // The write end keeps its number, without close-on-exec, for -displayfd.
    ::fcntl(fds[1], F_SETFD, 0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    // A test that dies takes its server with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  mPid = pid;
  // The server writes its display number and a newline once it accepts connections.
  std::string number;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{fds[0], POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
    char c = 0;
    if (::read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) {
    mError = "Xvfb did not start (not installed or no free display)";
    Stop();
    return;
  }
  mName = ":" + number;
  ::setenv("DISPLAY", mName.c_str(), 1);
}

void ScopedXServer::Stop() {
  if (mPid <= 0) return;
  ::kill(mPid, SIGTERM);
  if (!WaitForExit(mPid, 5000)) {
    ::kill(mPid, SIGKILL);
    WaitForExit(mPid, 5000);
  }
  mPid = -1;
}

ScopedXServer::~ScopedXServer() { Stop(); }

ScopedDisplayVariable::ScopedDisplayVariable() {
  if (const char* old = std::getenv("DISPLAY")) {
    mHad = true;
    mOld = old;
  }
}

ScopedDisplayVariable::ScopedDisplayVariable(const char* inValue) : ScopedDisplayVariable() {
  if (inValue) {
    ::setenv("DISPLAY", inValue, 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

ScopedDisplayVariable::~ScopedDisplayVariable() {
  if (mHad) {
    ::setenv("DISPLAY", mOld.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

}  // namespace vek::testing
