#include "tests/support/SpawnedProgram.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace vek::testing {

bool WaitUntil(const std::function<bool()>& inDone, int inMilliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(inMilliseconds);
  for (;;) {
    if (inDone()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

pid_t SpawnProgram(const std::string& inProgram, std::vector<std::string> inArguments, const char* inOutputPath,
                   const char* inErrorPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inOutputPath) posix_spawn_file_actions_addopen(&actions, 1, inOutputPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (inErrorPath) posix_spawn_file_actions_addopen(&actions, 2, inErrorPath, O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<char*> argv;
  inArguments.insert(inArguments.begin(), inProgram);
  for (std::string& argument : inArguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, inProgram.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

pid_t SpawnProgramAs(uid_t inUser, gid_t inGroup, const std::string& inProgram, std::vector<std::string> inArguments,
                     const char* inOutputPath) {
  std::vector<char*> argv;
  inArguments.insert(inArguments.begin(), inProgram);
  for (std::string& argument : inArguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (setgroups(0, nullptr) != 0 || setgid(inGroup) != 0 || setuid(inUser) != 0) _exit(126);
  if (inOutputPath) {
    const int fd = open(inOutputPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
  }
  execv(inProgram.c_str(), argv.data());
  _exit(127);
}

namespace {

// Waits for the end within the time; a program still running then is killed.
int Reap(pid_t inPid, int inTimeoutMs) {
  int status = 0;
  if (!WaitUntil([&] { return waitpid(inPid, &status, WNOHANG) == inPid; }, inTimeoutMs)) {
    kill(inPid, SIGKILL);
    waitpid(inPid, nullptr, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int WaitExit(pid_t inPid, int inTimeoutMs) { return inPid > 0 ? Reap(inPid, inTimeoutMs) : -1; }

int EndProcess(pid_t inPid, int inGraceMs) {
  if (inPid <= 0) return -1;
  kill(inPid, SIGTERM);
  return Reap(inPid, inGraceMs);
}

int RunProgram(const std::string& inProgram, const std::vector<std::string>& inArguments, int inTimeoutMs,
               const char* inOutputPath) {
  return WaitExit(SpawnProgram(inProgram, inArguments, inOutputPath), inTimeoutMs);
}

}  // namespace vek::testing
