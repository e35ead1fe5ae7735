#include "platform/session/Processes.h"

#include "platform/fs/PathMapping.h"
#include "platform/session/CommandLine.h"
#include "platform/sync/Processes.h"
#include "platform/sync/SyncCodes.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::session {

namespace sync = platform::sync;

namespace {

bool IsProgramFile(const std::string& inPath) {
  struct stat st {};
  return stat(inPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

bool EndsWithExe(const std::string& inName) {
  if (inName.size() < 4) return false;
  std::string tail = inName.substr(inName.size() - 4);
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}

// The PATH the program will get: from its own environment when it has one.
std::string SearchPath(const StartRequest& inRequest) {
  if (inRequest.mEnvironment) {
    for (const std::string& entry : *inRequest.mEnvironment)
      if (entry.rfind("PATH=", 0) == 0) return entry.substr(5);
    return {};
  }
  const char* path = std::getenv("PATH");
  return path ? path : "";
}

// Where a program name leads. Names with a folder are taken as they are (relative to the folder the
// program starts in); bare names are looked up in the absolute folders of the PATH only, never in
// the current folder. A name ending in ".exe" also finds the program without it.
std::string ResolveProgram(const std::string& inName, const StartRequest& inRequest) {
  std::vector<std::string> candidates{inName};
  if (EndsWithExe(inName)) candidates.push_back(inName.substr(0, inName.size() - 4));
  for (const std::string& name : candidates) {
    if (name.find('/') != std::string::npos) {
      std::string path = name;
      if (path[0] != '/' && !inRequest.mCurrentDirectory.empty()) path = inRequest.mCurrentDirectory + "/" + path;
      if (IsProgramFile(path)) return path;
      continue;
    }
    const std::string folders = SearchPath(inRequest);
    for (size_t start = 0; start <= folders.size();) {
      size_t end = folders.find(':', start);
      if (end == std::string::npos) end = folders.size();
      const std::string folder = folders.substr(start, end - start);
      if (!folder.empty() && folder[0] == '/' && IsProgramFile(folder + "/" + name)) return folder + "/" + name;
      start = end + 1;
    }
  }
  return {};
}

uint32_t CodeFromSpawnError(int inError) {
  switch (inError) {
    case ENOENT:
    case ENOTDIR: return sync::kErrorFileNotFound;
    case EACCES:
    case EPERM: return sync::kErrorAccessDenied;
    case ENOEXEC: return kErrorBadExeFormat;
    default: return sync::ErrorFromErrno(inError);
  }
}

// Credentials are per thread in the kernel (the C library only makes them look process-wide), so
// the starting thread alone takes the user's real ids while it starts the program: the spawn makes
// the real ids effective in the child (POSIX_SPAWN_RESETIDS) and the exec drops every privilege.
// The other threads of the service keep running as they were.
class ThreadIdentitySwitch {
public:
  explicit ThreadIdentitySwitch(const UserIdentity& inUser) {
    if (getresuid(&mUid[0], &mUid[1], &mUid[2]) != 0 || getresgid(&mGid[0], &mGid[1], &mGid[2]) != 0) return;
    const int count = getgroups(0, nullptr);
    if (count < 0) return;
    mGroups.resize(size_t(count));
    if (getgroups(count, mGroups.data()) != count) return;
    mSaved = true;
    mOk = syscall(SYS_setgroups, inUser.mGroups.size(), inUser.mGroups.data()) == 0 &&
          syscall(SYS_setresgid, inUser.mGroup, -1, -1) == 0 && syscall(SYS_setresuid, inUser.mUser, -1, -1) == 0;
  }
  ~ThreadIdentitySwitch() {
    if (!mSaved) return;
    syscall(SYS_setresuid, mUid[0], mUid[1], mUid[2]);
    syscall(SYS_setresgid, mGid[0], mGid[1], mGid[2]);
    syscall(SYS_setgroups, mGroups.size(), mGroups.data());
  }
  bool IsOk() const { return mOk; }

private:
  uid_t mUid[3] = {};
  gid_t mGid[3] = {};
  std::vector<gid_t> mGroups;
  bool mSaved = false;
  bool mOk = false;
};

}  // namespace

struct ExitState {
  std::atomic<bool> mEnded{false};
  std::atomic<uint32_t> mCode{kStillActive};
};

namespace {

// Started programs are waited for in the background so that none stays a zombie; only this
// process id is reaped, never another child of the process.
void ReapLater(pid_t inPid, std::shared_ptr<ExitState> inExit) {
  std::thread([inPid, inExit] {
    int status = 0;
    pid_t reaped = -1;
    while ((reaped = waitpid(inPid, &status, 0)) < 0 && errno == EINTR) {
    }
    uint32_t code = 1067;  // ERROR_PROCESS_ABORTED: its end could not be learnt
    if (reaped == inPid && WIFEXITED(status)) {
      code = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(WEXITSTATUS(status))));
    } else if (reaped == inPid && WIFSIGNALED(status)) {
      code = 128u + static_cast<uint32_t>(WTERMSIG(status));
    }
    inExit->mCode.store(code);
    inExit->mEnded.store(true);
  }).detach();
}

}  // namespace

uint32_t StartProcess(const StartRequest& inRequest, StartedProcess& outProcess) {
  std::vector<std::string> arguments = SplitCommandLine(inRequest.mCommandLine);
  std::string program = inRequest.mApplication.empty() ? (arguments.empty() ? std::string() : arguments[0])
                                                         : inRequest.mApplication;
  if (program.empty()) return sync::kErrorInvalidParameter;
  if (arguments.empty()) arguments.push_back(program);
  const std::string path = ResolveProgram(platform::fs::ToNativePath(program), inRequest);
  if (path.empty()) return sync::kErrorFileNotFound;

  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (inRequest.mEnvironment) {
    environment = *inRequest.mEnvironment;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }

  const bool switchUser = inRequest.mUser && geteuid() == 0 &&
                          (inRequest.mUser->mUser != 0 || inRequest.mUser->mGroup != getegid());
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Nothing of the starter beyond the standard descriptors, whether or not it was marked
  // close-on-exec; a program of another user does not get those either.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (switchUser) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!inRequest.mCurrentDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, inRequest.mCurrentDirectory.c_str());
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A program of its own, as on the other platform: it outlives the starter's session and group.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID;
  if (switchUser) flags |= POSIX_SPAWN_RESETIDS;
  posix_spawnattr_setflags(&attributes, flags);

  pid_t pid = 0;
  int error = 0;
  if (switchUser) {
    ThreadIdentitySwitch identity(*inRequest.mUser);
    error = identity.IsOk() ? posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(),
                                          inRequest.mEnvironment ? envp.data() : environ)
                            : EPERM;
  } else {
    error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(),
                        inRequest.mEnvironment ? envp.data() : environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return CodeFromSpawnError(error);

  // The handle is taken before the reaper may collect the process, so it names this process.
  StartedProcess started;
  started.mProcessId = pid;
  sync::OpenProcess(started.mProcess, pid);
  auto exit = std::make_shared<ExitState>();
  started.mExit = exit;
  ReapLater(pid, exit);
  outProcess = std::move(started);
  return sync::kSuccess;
}

uint32_t GetExitCodeProcess(const StartedProcess& inProcess, uint32_t& outCode) {
  if (!inProcess.mExit) return sync::kErrorInvalidHandle;
  outCode = inProcess.mExit->mEnded.load() ? inProcess.mExit->mCode.load() : kStillActive;
  return sync::kSuccess;
}

}  // namespace platform::session
