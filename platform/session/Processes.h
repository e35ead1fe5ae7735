// Starting processes, as CreateProcess and CreateProcessAsUser do: a Windows command line (split
// into argv), an optional environment, an optional current folder, and optionally another user.
// The change of user happens only when the caller is root; any other caller starts the program as
// itself. No descriptor of the starter reaches the program but its standard input, output and
// error, and a program started as another user gets /dev/null for those too. Started programs
// are reaped by the layer, so none is left behind as a zombie.
#pragma once

#include "platform/session/UserEnvironment.h"
#include "platform/sync/Handle.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::session {

// Result code beyond those of platform/sync: the program named does not exist or cannot run.
inline constexpr uint32_t kErrorBadExeFormat = 193;

struct StartRequest {
  // The program; empty: the first argument of the command line. Windows paths are mapped; a bare
  // name is looked up in the PATH of the environment the program gets (absolute folders only).
  std::string mApplication;
  std::string mCommandLine;
  // The program's environment; none: the starter's own.
  std::optional<std::vector<std::string>> mEnvironment;
  // Empty: the starter's current folder.
  std::string mCurrentDirectory;
  // Start as this user (honoured only when the caller is root).
  std::optional<UserIdentity> mUser;
};

// What GetExitCodeProcess reports while the program runs.
inline constexpr uint32_t kStillActive = 259;

struct ExitState;

struct StartedProcess {
  platform::sync::Handle mProcess;  // signalled when the program ends
  pid_t mProcessId = 0;
  std::shared_ptr<const ExitState> mExit;  // filled in when the layer has reaped the program
};

// Returns kSuccess, kErrorInvalidParameter (no program), kErrorFileNotFound (no such program),
// kErrorAccessDenied, kErrorBadExeFormat, or another code from errno.
uint32_t StartProcess(const StartRequest& inRequest, StartedProcess& outProcess);

// GetExitCodeProcess: kStillActive until the program has ended and been reaped, then its exit
// code. Linux keeps only 8 bits of it, read as a signed byte so that a program's exit(-1) reads
// as -1 (0xFFFFFFFF) as it would there; a program ended by a signal gives 128 plus its number.
// kErrorInvalidHandle for a process that this layer did not start.
uint32_t GetExitCodeProcess(const StartedProcess& inProcess, uint32_t& outCode);

}  // namespace platform::session
