// Programs a multi-process test starts: bounded waits, and ends that never leave a process behind
// (a program that outlives its wait is killed).
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vek::testing {

// Polls inDone every 10 ms until it answers true (true) or inMilliseconds passed (false).
bool WaitUntil(const std::function<bool()>& inDone, int inMilliseconds);

// Starts a program with the test's environment; with inOutputPath its standard output goes to that
// file, with inErrorPath its standard error (appended). -1 when it cannot be started.
pid_t SpawnProgram(const std::string& inProgram, std::vector<std::string> inArguments,
                   const char* inOutputPath = nullptr, const char* inErrorPath = nullptr);

// Starts a program as another user (root only): no supplementary groups, the given user and group.
// Its standard output goes to inOutputPath when given (made by that user). -1 when it cannot start.
pid_t SpawnProgramAs(uid_t inUser, gid_t inGroup, const std::string& inProgram, std::vector<std::string> inArguments,
                     const char* inOutputPath = nullptr);

// The exit code of a started program; -1 when it ended by a signal or did not end in time (it is
// killed then).
int WaitExit(pid_t inPid, int inTimeoutMs);

// Ends a program: SIGTERM, then SIGKILL after inGraceMs. Its exit code, -1 when killed.
int EndProcess(pid_t inPid, int inGraceMs);

// Runs a program to its end; its exit code (-1 as WaitExit).
int RunProgram(const std::string& inProgram, const std::vector<std::string>& inArguments, int inTimeoutMs,
               const char* inOutputPath = nullptr);

}  // namespace vek::testing
