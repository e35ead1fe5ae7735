#include "platform/scm/ServiceSupervisor.h"

#include "platform/debug/LogTime.h"
#include "platform/devices/DeviceWatcher.h"
#include "platform/machine/MachineRoot.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "platform/scm/ScmWire.h"
#include "platform/scm/ServiceControl.h"
#include "platform/scm/ServiceDatabase.h"
#include "platform/setupapi/DeviceNodes.h"
#include "platform/session/CommandLine.h"
#include "platform/sync/Processes.h"
#include "platform/sync/SyncCodes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <optional>
#include <utility>
#include <poll.h>
#include <set>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::scm {

namespace {

using Clock = std::chrono::steady_clock;
using registry::Fold;
using registry::ToUtf8;

void Log(const std::string& inText) {
  std::fprintf(stderr, "%svek-scm: %s\n", platform::debug::LogLineTime().c_str(), inText.c_str());
}

// Rights of each kind of handle: what the generic rights stand for, and what a caller that is
// neither the superuser nor the machine root's owner may have.
constexpr DWORD kManagerRead = SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | READ_CONTROL;
constexpr DWORD kManagerWrite = SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG | READ_CONTROL;
constexpr DWORD kManagerExecute = SC_MANAGER_CONNECT | SC_MANAGER_LOCK | READ_CONTROL;
constexpr DWORD kManagerLimited = SC_MANAGER_CONNECT | kManagerRead;
constexpr DWORD kServiceRead = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
                               SERVICE_ENUMERATE_DEPENDENTS | READ_CONTROL;
constexpr DWORD kServiceWrite = SERVICE_CHANGE_CONFIG | READ_CONTROL;
constexpr DWORD kServiceExecute = SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE |
                                  SERVICE_USER_DEFINED_CONTROL | READ_CONTROL;
constexpr DWORD kServiceLimited = kServiceRead;
constexpr DWORD kMaximumAllowed = 0x02000000;

// Maps generic rights; returns false for rights the caller may not have.
bool GrantRights(DWORD inRequested, bool inManager, bool inFullRights, DWORD& outGranted) {
  const DWORD all = inManager ? SC_MANAGER_ALL_ACCESS : SERVICE_ALL_ACCESS;
  const DWORD allowed = inFullRights ? all : (inManager ? kManagerLimited : kServiceLimited);
  DWORD rights = inRequested & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | kMaximumAllowed);
  if (inRequested & GENERIC_READ) rights |= inManager ? kManagerRead : kServiceRead;
  if (inRequested & GENERIC_WRITE) rights |= inManager ? kManagerWrite : kServiceWrite;
  if (inRequested & GENERIC_EXECUTE) rights |= inManager ? kManagerExecute : kServiceExecute;
  if (inRequested & GENERIC_ALL) rights |= all;
  if (inRequested & kMaximumAllowed) rights |= allowed;
  if (inManager) rights |= SC_MANAGER_CONNECT;
  if (rights & ~allowed) return false;
  outGranted = rights;
  return true;
}

bool IsValidName(std::u16string_view inName) {
  if (inName.empty() || inName.size() > kMaxServiceNameLength) return false;
  return inName.find_first_of(u"/\\") == std::u16string_view::npos;
}

bool IsValidType(DWORD inType) {
  const DWORD base = inType & ~SERVICE_INTERACTIVE_PROCESS;
  return base == SERVICE_WIN32_OWN_PROCESS || base == SERVICE_WIN32_SHARE_PROCESS;
}

// What a record may be: a Win32 service, or a driver (a program of its own that serves a device
// node: it has no dispatcher, runs once started and is stopped with SIGTERM).
bool IsValidRecordType(DWORD inType) { return IsValidType(inType) || inType == SERVICE_KERNEL_DRIVER; }

bool IsDriver(const ServiceRecord& inRecord) { return inRecord.mConfig.mServiceType == SERVICE_KERNEL_DRIVER; }

bool IsValidStartType(DWORD inStart) {
  return inStart == SERVICE_AUTO_START || inStart == SERVICE_DEMAND_START || inStart == SERVICE_DISABLED;
}


struct HandleEntry {
  bool mManager = false;
  std::u16string mKey;  // the service's folded name
  DWORD mAccess = 0;
};

struct Client {
  int mFd = -1;
  uint64_t mSerial = 0;
  pid_t mPid = 0;
  bool mFullRights = false;
  bool mBusy = false;                 // a request waits for its answer: read nothing more meanwhile
  bool mBroken = false;               // an answer could not be sent: dropped by the main loop
  std::u16string mDispatcherOf;       // the service whose dispatcher this connection is
  std::map<uint32_t, HandleEntry> mHandles;
  uint32_t mNextHandle = 1;
};

struct PendingControl {
  DWORD mControl = 0;
  DWORD mEventType = 0;
  std::vector<uint8_t> mData;
  uint64_t mClient = 0;  // 0: sent by the supervisor itself
};

struct Registration {
  bool mAllClasses = false;
  com::GUID mClass{};
};

struct Service {
  ServiceRecord mRecord;
  SERVICE_STATUS mStatus{};
  pid_t mPid = 0;
  sync::Handle mProcess;
  uint64_t mDispatcher = 0;
  std::vector<std::u16string> mArguments;
  bool mLaunchWanted = false;          // a start waits for the process to be made or to connect
  bool mProcessMade = false;           // the current process was made for the wanted start
  bool mFailureHandled = false;        // this run's failure was already counted
  bool mKilledByUs = false;
  bool mReportedStopped = false;       // the current process has reported its stop
  std::vector<uint64_t> mStartWaiters;
  Clock::time_point mStartDeadline;
  std::deque<PendingControl> mControls;
  std::optional<PendingControl> mInFlight;
  uint32_t mControlSeq = 0;
  Clock::time_point mControlDeadline;
  bool mRestartPending = false;
  Clock::time_point mRestartAt;
  DWORD mFailures = 0;
  Clock::time_point mLastFailure;
  std::map<uint32_t, Registration> mRegistrations;
  int mHandles = 0;
};

}  // namespace

struct ServiceSupervisor::State {
  Options mOptions;
  int mListen = -1;
  int mSignals = -1;
  int mLock = -1;
  devices::DeviceWatcher mWatcher;
  bool mWatching = false;
  std::map<uint64_t, Client> mClients;
  uint64_t mNextSerial = 1;
  std::map<std::u16string, Service> mServices;
  bool mShuttingDown = false;
  Clock::time_point mShutdownDeadline;
  bool mKilledAll = false;
  uid_t mOwner = 0;

  // ---- replies ----
  void Reply(uint64_t inClient, const wire::Writer& inReply) {
    auto found = mClients.find(inClient);
    if (found == mClients.end()) return;
    found->second.mBusy = false;
    // Sockets do not block: a caller that reads no answers loses its connection, not the others.
    if (wire::SendPacket(found->second.mFd, inReply.Data()) != NO_ERROR) found->second.mBroken = true;
  }
  void ReplyCode(uint64_t inClient, DWORD inCode) { Reply(inClient, wire::Writer().U32(inCode)); }

  Service* FindService(std::u16string_view inName) {
    auto found = mServices.find(Fold(inName));
    return found == mServices.end() ? nullptr : &found->second;
  }

  // ---- lifecycle of service processes ----
  DWORD Spawn(Service& ioService) {
    const ServiceConfig& config = ioService.mRecord.mConfig;
    const std::string line = ToUtf8(registry::ExpandEnvironmentStrings(config.mBinaryPathName));
    std::vector<std::string> arguments = session::SplitCommandLine(line);
    if (arguments.empty() || arguments[0].empty()) return ERROR_FILE_NOT_FOUND;
    if (access(arguments[0].c_str(), X_OK) != 0) {
      // Said here, as the codes alone read like a refusal of rights: a program caught while it is
      // being copied (an installer replacing it) is not executable yet, or not there at all.
      const bool denied = errno == EACCES;
      Log("the program of " + ToUtf8(ioService.mRecord.mName) + ", " + arguments[0] +
          (denied ? ", is not executable (or a folder on its way may not be entered)" : ", is missing"));
      return denied ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    // The supervisor runs what it starts with its own rights: a program that anyone else could
    // have changed, or put in its place, would run as the machine.
    std::string why;
    if (!machine::IsTrustedFile(arguments[0], why)) {
      Log("refusing to start " + ToUtf8(ioService.mRecord.mName) + ": " + why);
      return ERROR_ACCESS_DENIED;
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string name = ToUtf8(ioService.mRecord.mName);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return com::ERROR_NOT_ENOUGH_MEMORY;
    if (pid == 0) {
      // A service never outlives its supervisor: it gets a stop when the supervisor goes.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGPIPE, SIG_DFL);
      const int null = open("/dev/null", O_RDONLY);
      if (null >= 0) {
        dup2(null, 0);
        if (null != 0) close(null);
      }
      if (chdir("/") != 0) _exit(127);
      setenv("VEK_SCM_SERVICE", name.c_str(), 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    ioService.mPid = pid;
    ioService.mKilledByUs = false;
    ioService.mReportedStopped = false;
    ioService.mFailureHandled = false;
    if (sync::OpenProcess(ioService.mProcess, pid) != sync::kSuccess) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ioService.mPid = 0;
      return com::ERROR_GEN_FAILURE;
    }
    ioService.mProcessMade = true;
    return NO_ERROR;
  }

  void SetStopped(Service& ioService, DWORD inExitCode) {
    ioService.mStatus = {ioService.mRecord.mConfig.mServiceType, SERVICE_STOPPED, 0, inExitCode, 0, 0, 0};
  }

  // Starts a service: its status turns to start-pending at once, its process is made now, or when
  // the last one has ended.
  DWORD Launch(Service& ioService, std::vector<std::u16string> inArguments) {
    ioService.mRestartPending = false;
    ioService.mArguments = std::move(inArguments);
    ioService.mLaunchWanted = true;
    ioService.mProcessMade = false;
    ioService.mStartDeadline = Clock::now() + std::chrono::milliseconds(mOptions.mStartTimeoutMs);
    ioService.mStatus = {ioService.mRecord.mConfig.mServiceType, SERVICE_START_PENDING, 0, 0, 0, 0, 2000};
    if (ioService.mPid != 0) return NO_ERROR;
    const DWORD rc = Spawn(ioService);
    if (rc != NO_ERROR) {
      ioService.mLaunchWanted = false;
      SetStopped(ioService, rc);
      Log("cannot start " + ToUtf8(ioService.mRecord.mName) + ": error " + std::to_string(rc));
    } else if (IsDriver(ioService.mRecord)) {
      // A driver has nothing to connect: it runs once its process is made.
      ioService.mLaunchWanted = false;
      ioService.mStatus = {SERVICE_KERNEL_DRIVER, SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
    }
    return rc;
  }

  // Starts the services a service depends on that are stopped, depth first.
  DWORD StartDependencies(Service& ioService, std::set<std::u16string>& ioVisiting) {
    for (const auto& dependency : ioService.mRecord.mConfig.mDependencies) {
      Service* other = FindService(dependency);
      if (!other || other->mRecord.mDeleteFlag) return ERROR_SERVICE_DEPENDENCY_DELETED;
      const std::u16string key = Fold(dependency);
      if (ioVisiting.count(key)) return ERROR_CIRCULAR_DEPENDENCY;
      if (other->mStatus.dwCurrentState != SERVICE_STOPPED || other->mLaunchWanted) continue;
      if (other->mRecord.mConfig.mStartType == SERVICE_DISABLED) return ERROR_SERVICE_DEPENDENCY_FAIL;
      ioVisiting.insert(key);
      DWORD rc = StartDependencies(*other, ioVisiting);
      if (rc == NO_ERROR) rc = Launch(*other, {});
      ioVisiting.erase(key);
      if (rc != NO_ERROR) return rc == ERROR_CIRCULAR_DEPENDENCY ? rc : ERROR_SERVICE_DEPENDENCY_FAIL;
    }
    return NO_ERROR;
  }

  void FailControls(Service& ioService, DWORD inCode) {
    if (ioService.mInFlight) {
      // A stop that ended the service succeeded, even if the process went before its answer came.
      const bool stopped = ioService.mStatus.dwCurrentState == SERVICE_STOPPED;
      if (ioService.mInFlight->mClient) AnswerControl(ioService.mInFlight->mClient, stopped ? NO_ERROR : inCode, ioService);
      ioService.mInFlight.reset();
    }
    for (auto& control : ioService.mControls) {
      if (control.mClient) AnswerControl(control.mClient, ERROR_SERVICE_NOT_ACTIVE, ioService);
    }
    ioService.mControls.clear();
  }

  void AnswerControl(uint64_t inClient, DWORD inCode, const Service& inService) {
    Reply(inClient, wire::Writer().U32(inCode).Status(inService.mStatus));
  }

  // A failure of a run: counts it and schedules what the failure actions say.
  void OnFailure(Service& ioService) {
    if (ioService.mFailureHandled || mShuttingDown || ioService.mRecord.mDeleteFlag) return;
    ioService.mFailureHandled = true;
    const FailureActions& actions = ioService.mRecord.mFailureActions;
    const auto now = Clock::now();
    if (ioService.mFailures > 0 && actions.mResetPeriod != INFINITE &&
        now - ioService.mLastFailure > std::chrono::seconds(actions.mResetPeriod)) {
      ioService.mFailures = 0;
    }
    ++ioService.mFailures;
    ioService.mLastFailure = now;
    const SC_ACTION none{SC_ACTION_NONE, 0};
    const SC_ACTION& action =
        actions.mActions.empty() ? none
                                 : actions.mActions[std::min<size_t>(ioService.mFailures - 1, actions.mActions.size() - 1)];
    if (action.Type == SC_ACTION_RESTART) {
      ioService.mRestartPending = true;
      ioService.mRestartAt = now + std::chrono::milliseconds(action.Delay);
      return;
    }
    if (action.Type != SC_ACTION_NONE) {
      Log("failure action " + std::to_string(action.Type) + " of " + ToUtf8(ioService.mRecord.mName) +
          " is not carried out on this machine");
    }
    // No host follows a driver host that died: what it left (its socket, device record and the
    // frame sections nobody holds) would stay until one is started by hand.
    if (IsDriver(ioService.mRecord)) RemoveDriverLeftovers(ioService);
  }

  // Runs the driver's program once in its leftovers mode (VEK_KS_HOST_LEFTOVERS=remove), which
  // removes what a dead host of the device left and ends, and waits for it a few seconds.
  void RemoveDriverLeftovers(const Service& inService) {
    const std::string name = ToUtf8(inService.mRecord.mName);
    const std::string line = ToUtf8(registry::ExpandEnvironmentStrings(inService.mRecord.mConfig.mBinaryPathName));
    std::vector<std::string> arguments = session::SplitCommandLine(line);
    std::string why;
    if (arguments.empty() || arguments[0].empty() || !machine::IsTrustedFile(arguments[0], why)) {
      Log("not removing what " + name + " left: " + (why.empty() ? std::string("no program") : why));
      return;
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      sigset_t all;
      sigemptyset(&all);
      sigprocmask(SIG_SETMASK, &all, nullptr);
      const int null = open("/dev/null", O_RDONLY);
      if (null >= 0) {
        dup2(null, 0);
        if (null != 0) close(null);
      }
      if (chdir("/") != 0) _exit(127);
      setenv("VEK_KS_HOST_LEFTOVERS", "remove", 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited < 100 && !ended; ++waited) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    const bool removed = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    Log(removed ? "removed what " + name + " left, as no host of it follows"
                : "could not remove what " + name + " left");
  }

  void OnProcessEnded(Service& ioService) {
    // What the process said before it ended counts first: a stop it reported is no crash.
    if (ioService.mDispatcher) {
      auto client = mClients.find(ioService.mDispatcher);
      std::vector<uint8_t> packet;
      while (client != mClients.end() && wire::ReceivePacket(client->second.mFd, packet, false) == NO_ERROR) {
        OnClientPacket(client->second, packet);
      }
    }
    int status = 0;
    waitpid(ioService.mPid, &status, 0);
    // An end other than a clean exit after the stop report is logged: it is the only trace of a
    // crash after the report, and says which signal ended a process that never reported.
    if (!ioService.mReportedStopped || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      const std::string how = WIFSIGNALED(status) ? "by signal " + std::to_string(WTERMSIG(status))
                                                  : "with exit code " + std::to_string(WEXITSTATUS(status));
      Log(ToUtf8(ioService.mRecord.mName) + " (process " + std::to_string(ioService.mPid) + ") ended " + how +
          (ioService.mReportedStopped ? " after reporting its stop" : " without reporting its stop"));
    }
    ioService.mPid = 0;
    ioService.mProcess.Close();
    ioService.mRegistrations.clear();
    // A process that ends without having reported a stop has crashed.
    const bool crashed = !ioService.mReportedStopped;
    if (crashed) SetStopped(ioService, ERROR_PROCESS_ABORTED);
    else if (IsDriver(ioService.mRecord)) SetStopped(ioService, NO_ERROR);  // the stop it was sent
    FailControls(ioService, ERROR_PROCESS_ABORTED);
    if (ioService.mDispatcher) {
      auto client = mClients.find(ioService.mDispatcher);
      if (client != mClients.end()) client->second.mDispatcherOf.clear();
      ioService.mDispatcher = 0;
    }
    if (ioService.mLaunchWanted && (ioService.mProcessMade || mShuttingDown)) {
      // The process made for a start ended before its dispatcher connected.
      const DWORD code = ioService.mKilledByUs ? ERROR_SERVICE_REQUEST_TIMEOUT : ERROR_PROCESS_ABORTED;
      for (uint64_t waiter : ioService.mStartWaiters) ReplyCode(waiter, code);
      ioService.mStartWaiters.clear();
      ioService.mLaunchWanted = false;
      SetStopped(ioService, code);
    }
    if (crashed && !ioService.mKilledByUs) OnFailure(ioService);
    if (ioService.mLaunchWanted) {
      // A start that came while the last process was still ending.
      if (DWORD rc = Spawn(ioService)) {
        SetStopped(ioService, rc);
        ioService.mLaunchWanted = false;
        for (uint64_t waiter : ioService.mStartWaiters) ReplyCode(waiter, rc);
        ioService.mStartWaiters.clear();
      } else if (IsDriver(ioService.mRecord)) {
        ioService.mLaunchWanted = false;
        ioService.mStatus = {SERVICE_KERNEL_DRIVER, SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
      } else {
        ioService.mStatus = {ioService.mRecord.mConfig.mServiceType, SERVICE_START_PENDING, 0, 0, 0, 0, 2000};
      }
    }
    MaybeRemove(Fold(ioService.mRecord.mName));
  }

  // A service marked for deletion goes once it has stopped and its last handle is closed.
  void MaybeRemove(const std::u16string& inKey) {
    auto found = mServices.find(inKey);
    if (found == mServices.end()) return;
    Service& service = found->second;
    if (!service.mRecord.mDeleteFlag || service.mPid != 0 || service.mLaunchWanted || service.mHandles > 0) return;
    if (DWORD rc = ServiceDatabase::Remove(service.mRecord.mName)) {
      Log("cannot remove the record of " + ToUtf8(service.mRecord.mName) + ": error " + std::to_string(rc));
    }
    mServices.erase(found);
  }

  // ---- controls ----
  void PumpControls(Service& ioService) {
    if (ioService.mInFlight || ioService.mControls.empty()) return;
    auto client = mClients.find(ioService.mDispatcher);
    if (!ioService.mDispatcher || client == mClients.end()) {
      FailControls(ioService, ERROR_SERVICE_NOT_ACTIVE);
      return;
    }
    ioService.mInFlight = std::move(ioService.mControls.front());
    ioService.mControls.pop_front();
    const PendingControl& control = *ioService.mInFlight;
    ++ioService.mControlSeq;
    ioService.mControlDeadline = Clock::now() + std::chrono::milliseconds(mOptions.mControlTimeoutMs);
    wire::Writer packet(wire::Op::DeliverControl);
    packet.U32(ioService.mControlSeq).U32(control.mControl).U32(control.mEventType).Bytes(control.mData.data(), control.mData.size());
    if (wire::SendPacket(client->second.mFd, packet.Data()) != NO_ERROR) FailControls(ioService, ERROR_SERVICE_NOT_ACTIVE);
  }

  void Enqueue(Service& ioService, PendingControl inControl) {
    ioService.mControls.push_back(std::move(inControl));
    PumpControls(ioService);
  }

  // A driver understands a stop, which ends its process with SIGTERM (it is stop-pending until
  // the process has ended), and an interrogation.
  DWORD ControlDriver(Service& ioService, DWORD inControl) {
    const DWORD state = ioService.mStatus.dwCurrentState;
    if (state == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
    if (inControl == SERVICE_CONTROL_INTERROGATE) return NO_ERROR;
    if (inControl != SERVICE_CONTROL_STOP) return ERROR_INVALID_SERVICE_CONTROL;
    if (state == SERVICE_STOP_PENDING) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    ioService.mReportedStopped = true;  // its end is the stop asked for, not a crash
    ioService.mRestartPending = false;
    ioService.mStatus = {SERVICE_KERNEL_DRIVER, SERVICE_STOP_PENDING, 0, 0, 0, 0, 0};
    if (ioService.mPid != 0) kill(ioService.mPid, SIGTERM);
    return NO_ERROR;
  }

  // Which right a control needs, and whether the service's accepted controls let it through.
  static DWORD ControlRight(DWORD inControl) {
    switch (inControl) {
      case SERVICE_CONTROL_STOP: return SERVICE_STOP;
      case SERVICE_CONTROL_PAUSE:
      case SERVICE_CONTROL_CONTINUE:
      case SERVICE_CONTROL_PARAMCHANGE:
      case 7: case 8: case 9: case 10: return SERVICE_PAUSE_CONTINUE;
      case SERVICE_CONTROL_INTERROGATE: return SERVICE_INTERROGATE;
      default: return SERVICE_USER_DEFINED_CONTROL;
    }
  }
  static bool Accepts(DWORD inAccepted, DWORD inControl) {
    switch (inControl) {
      case SERVICE_CONTROL_STOP: return inAccepted & SERVICE_ACCEPT_STOP;
      case SERVICE_CONTROL_PAUSE:
      case SERVICE_CONTROL_CONTINUE: return inAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE;
      case SERVICE_CONTROL_SHUTDOWN: return inAccepted & SERVICE_ACCEPT_SHUTDOWN;
      case SERVICE_CONTROL_PARAMCHANGE: return inAccepted & SERVICE_ACCEPT_PARAMCHANGE;
      case 7: case 8: case 9: case 10: return inAccepted & SERVICE_ACCEPT_NETBINDCHANGE;
      case 12: return inAccepted & SERVICE_ACCEPT_HARDWAREPROFILECHANGE;
      case 13: return inAccepted & SERVICE_ACCEPT_POWEREVENT;
      case SERVICE_CONTROL_SESSIONCHANGE: return inAccepted & SERVICE_ACCEPT_SESSIONCHANGE;
      default: return true;  // interrogate, device events and the user-defined controls
    }
  }

  // ---- requests ----
  void OnClientPacket(Client& ioClient, const std::vector<uint8_t>& inPacket);
  // One handler per operation of a caller; each reads the rest of the packet and answers it.
  void OnOpenManager(Client& ioClient, wire::Reader& ioReader);
  void OnOpenService(Client& ioClient, wire::Reader& ioReader);
  void OnCreateService(Client& ioClient, wire::Reader& ioReader);
  void OnCloseHandle(Client& ioClient, wire::Reader& ioReader);
  void OnChangeConfig(Client& ioClient, wire::Reader& ioReader);
  void OnChangeConfig2(Client& ioClient, wire::Reader& ioReader);
  void OnQueryConfig(Client& ioClient, wire::Reader& ioReader);
  void OnQueryConfig2(Client& ioClient, wire::Reader& ioReader);
  void OnQueryStatus(Client& ioClient, wire::Reader& ioReader);
  void OnStart(Client& ioClient, wire::Reader& ioReader);
  void OnControl(Client& ioClient, wire::Reader& ioReader);
  void OnDelete(Client& ioClient, wire::Reader& ioReader);
  // The service behind a caller's service handle, when the handle grants inRight.
  DWORD ServiceOf(Client& ioClient, uint32_t inId, DWORD inRight, Service*& outService);
  void OnDispatcherPacket(Client& ioClient, uint32_t inOp, wire::Reader& ioReader);
  HandleEntry* FindHandle(Client& ioClient, uint32_t inId, bool inManager) {
    auto found = ioClient.mHandles.find(inId);
    if (found == ioClient.mHandles.end() || found->second.mManager != inManager) return nullptr;
    return &found->second;
  }
  void DropClient(uint64_t inSerial);
  void OnDeviceEvents();
  void BeginShutdown();
  void OnTimers();
  int NextTimeoutMs();
  void AutoStart();
};

void ServiceSupervisor::State::OnClientPacket(Client& ioClient, const std::vector<uint8_t>& inPacket) {
  wire::Reader reader(inPacket.data(), inPacket.size());
  uint32_t op = 0;
  if (!reader.U32(op)) return;
  if (op >= static_cast<uint32_t>(wire::Op::Hello)) {
    OnDispatcherPacket(ioClient, op, reader);
    return;
  }
  using Handler = void (State::*)(Client&, wire::Reader&);
  static constexpr std::pair<wire::Op, Handler> kHandlers[] = {
    {wire::Op::OpenManager, &State::OnOpenManager},
    {wire::Op::OpenService, &State::OnOpenService},
    {wire::Op::CreateService, &State::OnCreateService},
    {wire::Op::CloseHandle, &State::OnCloseHandle},
    {wire::Op::ChangeConfig, &State::OnChangeConfig},
    {wire::Op::ChangeConfig2, &State::OnChangeConfig2},
    {wire::Op::QueryConfig, &State::OnQueryConfig},
    {wire::Op::QueryConfig2, &State::OnQueryConfig2},
    {wire::Op::QueryStatus, &State::OnQueryStatus},
    {wire::Op::Start, &State::OnStart},
    {wire::Op::Control, &State::OnControl},
    {wire::Op::Delete, &State::OnDelete},
  };
  for (const auto& [handled, handler] : kHandlers) {
    if (static_cast<uint32_t>(handled) == op) return (this->*handler)(ioClient, reader);
  }
  ReplyCode(ioClient.mSerial, ERROR_INVALID_DATA);
}

DWORD ServiceSupervisor::State::ServiceOf(Client& ioClient, uint32_t inId, DWORD inRight, Service*& outService) {
  HandleEntry* handle = FindHandle(ioClient, inId, false);
  if (!handle) return ERROR_INVALID_HANDLE;
  if ((handle->mAccess & inRight) != inRight) return ERROR_ACCESS_DENIED;
  auto found = mServices.find(handle->mKey);
  if (found == mServices.end()) return ERROR_INVALID_HANDLE;
  outService = &found->second;
  return NO_ERROR;
}

void ServiceSupervisor::State::OnOpenManager(Client& ioClient, wire::Reader& ioReader) {
  const uint64_t client = ioClient.mSerial;
  uint32_t access = 0;
  if (!ioReader.U32(access) || !ioReader.AtEnd()) return ReplyCode(client, ERROR_INVALID_DATA);
  DWORD granted = 0;
  if (!GrantRights(access, true, ioClient.mFullRights, granted)) return ReplyCode(client, ERROR_ACCESS_DENIED);
  const uint32_t id = ioClient.mNextHandle++;
  ioClient.mHandles[id] = {true, {}, granted};
  return Reply(client, wire::Writer().U32(NO_ERROR).U32(id));
}

void ServiceSupervisor::State::OnOpenService(Client& ioClient, wire::Reader& ioReader) {
  const uint64_t client = ioClient.mSerial;
  uint32_t manager = 0, access = 0;
  std::u16string name;
  if (!ioReader.U32(manager) || !ioReader.Text(name) || !ioReader.U32(access) || !ioReader.AtEnd()) return ReplyCode(client, ERROR_INVALID_DATA);
  if (!FindHandle(ioClient, manager, true)) return ReplyCode(client, ERROR_INVALID_HANDLE);
  if (!IsValidName(name)) return ReplyCode(client, ERROR_INVALID_NAME);
  Service* service = FindService(name);
  if (!service) return ReplyCode(client, ERROR_SERVICE_DOES_NOT_EXIST);
  DWORD granted = 0;
  if (!GrantRights(access, false, ioClient.mFullRights, granted)) return ReplyCode(client, ERROR_ACCESS_DENIED);
  const uint32_t id = ioClient.mNextHandle++;
  ioClient.mHandles[id] = {false, Fold(name), granted};
  ++service->mHandles;
  return Reply(client, wire::Writer().U32(NO_ERROR).U32(id));
}

void ServiceSupervisor::State::OnCreateService(Client& ioClient, wire::Reader& ioReader) {
  const uint64_t client = ioClient.mSerial;
  uint32_t manager = 0, access = 0;
  ServiceRecord record;
  ServiceConfig& config = record.mConfig;
  if (!ioReader.U32(manager) || !ioReader.Text(record.mName) || !ioReader.U32(access) || !ioReader.Config(config) ||
      !ioReader.AtEnd()) {
    return ReplyCode(client, ERROR_INVALID_DATA);
  }
  HandleEntry* managerHandle = FindHandle(ioClient, manager, true);
  if (!managerHandle) return ReplyCode(client, ERROR_INVALID_HANDLE);
  if (!(managerHandle->mAccess & SC_MANAGER_CREATE_SERVICE)) return ReplyCode(client, ERROR_ACCESS_DENIED);
  DWORD granted = 0;
  if (!GrantRights(access, false, ioClient.mFullRights, granted)) return ReplyCode(client, ERROR_ACCESS_DENIED);
  if (!IsValidName(record.mName)) return ReplyCode(client, ERROR_INVALID_NAME);
  if (config.mDisplayName.empty()) config.mDisplayName = record.mName;
  if (config.mDisplayName.size() > kMaxServiceNameLength || !IsValidRecordType(config.mServiceType) ||
      !IsValidStartType(config.mStartType) || config.mErrorControl > SERVICE_ERROR_CRITICAL ||
      config.mBinaryPathName.empty()) {
    return ReplyCode(client, ERROR_INVALID_PARAMETER);
  }
  for (const auto& dependency : config.mDependencies) {
    if (!IsValidName(dependency)) return ReplyCode(client, ERROR_INVALID_PARAMETER);
    if (Fold(dependency) == Fold(record.mName)) return ReplyCode(client, ERROR_CIRCULAR_DEPENDENCY);
  }
  if (Service* existing = FindService(record.mName)) {
    return ReplyCode(client, existing->mRecord.mDeleteFlag ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
  }
  const std::u16string key = Fold(record.mName), display = Fold(config.mDisplayName);
  for (const auto& [otherKey, other] : mServices) {
    const std::u16string otherDisplay = Fold(other.mRecord.mConfig.mDisplayName);
    if (otherDisplay == display || otherDisplay == key || otherKey == display) {
      return ReplyCode(client, ERROR_DUPLICATE_SERVICE_NAME);
    }
  }
  config.mServiceStartName = u"LocalSystem";
  if (DWORD rc = ServiceDatabase::Save(record)) return ReplyCode(client, rc);
  Service& service = mServices[key];
  service.mRecord = std::move(record);
  SetStopped(service, 0);
  service.mHandles = 1;
  const uint32_t id = ioClient.mNextHandle++;
  ioClient.mHandles[id] = {false, key, granted};
  return Reply(client, wire::Writer().U32(NO_ERROR).U32(id));
}

void ServiceSupervisor::State::OnCloseHandle(Client& ioClient, wire::Reader& ioReader) {
  const uint64_t client = ioClient.mSerial;
  uint32_t id = 0;
  if (!ioReader.U32(id) || !ioReader.AtEnd()) return ReplyCode(client, ERROR_INVALID_DATA);
  auto found = ioClient.mHandles.find(id);
  if (found == ioClient.mHandles.end()) return ReplyCode(client, ERROR_INVALID_HANDLE);
  const HandleEntry handle = found->second;
  ioClient.mHandles.erase(found);
  if (!handle.mManager) {
    auto service = mServices.find(handle.mKey);
    if (service != mServices.end()) --service->second.mHandles;
    MaybeRemove(handle.mKey);
  }
  return ReplyCode(client, NO_ERROR);
}

void ServiceSupervisor::State::OnChangeConfig(Client& ioClient, wire::Reader& ioReader) {
  const uint64_t client = ioClient.mSerial;
  uint32_t id = 0, type = 0, start = 0, errorControl = 0, has = 0;
  std::optional<std::u16string> binary, group, display;
  std::optional<std::vector<std::u16string>> dependencies;
  ioReader.U32(id);
  ioReader.U32(type);
  ioReader.U32(start);
  ioReader.U32(errorControl);
  auto optionalText = [&ioReader](std::optional<std::u16string>& outText) {
    uint32_t present = 0;
    std::u16string text;
    if (ioReader.U32(present) && ioReader.Text(text) && present) outText = std::move(text);
  };
  optionalText(binary);
  optionalText(group);
  ioReader.U32(has);
  std::vector<std::u16string> list;
  ioReader.Texts(list);
  if (has) dependencies = std::move(list);
  optionalText(display);
  if (!ioReader.AtEnd()) return ReplyCode(client, ERROR_INVALID_DATA);
  Service* service = nullptr;
  if (DWORD rc = ServiceOf(ioClient, id, SERVICE_CHANGE_CONFIG, service)) return ReplyCode(client, rc);
  if (service->mRecord.mDeleteFlag) return ReplyCode(client, ERROR_SERVICE_MARKED_FOR_DELETE);
  if ((type != SERVICE_NO_CHANGE && !IsValidRecordType(type)) || (start != SERVICE_NO_CHANGE && !IsValidStartType(start)) ||
      (errorControl != SERVICE_NO_CHANGE && errorControl > SERVICE_ERROR_CRITICAL) ||
      (binary && binary->empty()) || (display && display->size() > kMaxServiceNameLength)) {
    return ReplyCode(client, ERROR_INVALID_PARAMETER);
  }
  const std::u16string key = Fold(service->mRecord.mName);
  if (dependencies) {
    for (const auto& dependency : *dependencies) {
      if (!IsValidName(dependency)) return ReplyCode(client, ERROR_INVALID_PARAMETER);
      if (Fold(dependency) == key) return ReplyCode(client, ERROR_CIRCULAR_DEPENDENCY);
    }
  }
  if (display && !display->empty()) {
    for (const auto& [otherKey, other] : mServices) {
      if (otherKey != key && (Fold(other.mRecord.mConfig.mDisplayName) == Fold(*display) || otherKey == Fold(*display))) {
        return ReplyCode(client, ERROR_DUPLICATE_SERVICE_NAME);
      }
    }
  }
  ServiceRecord changed = service->mRecord;
  if (type != SERVICE_NO_CHANGE) changed.mConfig.mServiceType = type;
  if (start != SERVICE_NO_CHANGE) changed.mConfig.mStartType = start;
  if (errorControl != SERVICE_NO_CHANGE) changed.mConfig.mErrorControl = errorControl;
  if (binary) changed.mConfig.mBinaryPathName = *binary;
  if (group) changed.mConfig.mLoadOrderGroup = *group;
  if (dependencies) changed.mConfig.mDependencies = *dependencies;
  if (display && !display->empty()) changed.mConfig.mDisplayName = *display;
  if (DWORD rc = ServiceDatabase::Save(changed)) return ReplyCode(client, rc);
  service->mRecord = std::move(changed);
  return ReplyCode(client, NO_ERROR);
}

void ServiceSupervisor::State::OnChangeConfig2(Client& ioClient, wire::Reader& ioReader) {
  const uint64_t client = ioClient.mSerial;
  uint32_t id = 0, level = 0;
  ioReader.U32(id);
  ioReader.U32(level);
  Service* service = nullptr;
  // Restart actions need the right to start the service as well.
  DWORD rc = ServiceOf(ioClient, id, SERVICE_CHANGE_CONFIG, service);
  if (rc == NO_ERROR && service->mRecord.mDeleteFlag) rc = ERROR_SERVICE_MARKED_FOR_DELETE;
  ServiceRecord changed = service ? service->mRecord : ServiceRecord{};
  if (level == SERVICE_CONFIG_DESCRIPTION) {
    if (!ioReader.Text(changed.mDescription) || !ioReader.AtEnd()) return ReplyCode(client, ERROR_INVALID_DATA);
  } else if (level == SERVICE_CONFIG_FAILURE_ACTIONS) {
    uint32_t hasReboot = 0, hasCommand = 0, hasActions = 0, reset = 0;
    std::u16string reboot, command;
    std::vector<SC_ACTION> actions;
    ioReader.U32(hasReboot);
    ioReader.Text(reboot);
    ioReader.U32(hasCommand);
    ioReader.Text(command);
    ioReader.U32(hasActions);
    ioReader.U32(reset);
    ioReader.Actions(actions);
    if (!ioReader.AtEnd()) return ReplyCode(client, ERROR_INVALID_DATA);
    bool restarts = false;
    for (const SC_ACTION& action : actions) {
      if (action.Type > SC_ACTION_RUN_COMMAND) return ReplyCode(client, ERROR_INVALID_PARAMETER);
      restarts = restarts || action.Type == SC_ACTION_RESTART;
    }
    if (rc == NO_ERROR && restarts && hasActions) {
      HandleEntry* handle = FindHandle(ioClient, id, false);
      if (!(handle->mAccess & SERVICE_START)) rc = ERROR_ACCESS_DENIED;
    }
    if (hasReboot) changed.mFailureActions.mRebootMessage = reboot;
    if (hasCommand) changed.mFailureActions.mCommand = command;
    if (hasActions) {
      changed.mFailureActions.mResetPeriod = reset;
      changed.mFailureActions.mActions = actions;
    }
  } else if (level == SERVICE_CONFIG_FAILURE_ACTIONS_FLAG) {
    uint32_t flag = 0;
    if (!ioReader.U32(flag) || !ioReader.AtEnd()) return ReplyCode(client, ERROR_INVALID_DATA);
    changed.mFailureActionsOnNonCrashFailures = flag != 0;
  } else {
    return ReplyCode(client, rc ? rc : ERROR_INVALID_LEVEL);
  }
  if (rc != NO_ERROR) return ReplyCode(client, rc);
  if ((rc = ServiceDatabase::Save(changed))) return ReplyCode(client, rc);
  service->mRecord = std::move(changed);
  return ReplyCode(client, NO_ERROR);
}

void ServiceSupervisor::State::OnQueryConfig(Client& ioClient, wire::Reader& ioReader) {
  const uint64_t client = ioClient.mSerial;
  uint32_t id = 0;
  if (!ioReader.U32(id) || !ioReader.AtEnd()) return ReplyCode(client, ERROR_INVALID_DATA);
  Service* service = nullptr;
  if (DWORD rc = ServiceOf(ioClient, id, SERVICE_QUERY_CONFIG, service)) return ReplyCode(client, rc);
  return Reply(client, wire::Writer().U32(NO_ERROR).Config(service->mRecord.mConfig));
}

void ServiceSupervisor::State::OnQueryConfig2(Client& ioClient, wire::Reader& ioReader) {
  const uint64_t client = ioClient.mSerial;
  uint32_t id = 0, level = 0;
  if (!ioReader.U32(id) || !ioReader.U32(level) || !ioReader.AtEnd()) return ReplyCode(client, ERROR_INVALID_DATA);
  Service* service = nullptr;
  if (DWORD rc = ServiceOf(ioClient, id, SERVICE_QUERY_CONFIG, service)) return ReplyCode(client, rc);
  const ServiceRecord& record = service->mRecord;
  wire::Writer reply;
  reply.U32(NO_ERROR);
  if (level == SERVICE_CONFIG_DESCRIPTION) {
    reply.Text(record.mDescription);
  } else if (level == SERVICE_CONFIG_FAILURE_ACTIONS) {
    const FailureActions& actions = record.mFailureActions;
    reply.U32(actions.mResetPeriod).Text(actions.mRebootMessage).Text(actions.mCommand);
    reply.Actions(actions.mActions);
  } else if (level == SERVICE_CONFIG_FAILURE_ACTIONS_FLAG) {
    reply.U32(record.mFailureActionsOnNonCrashFailures ? 1 : 0);
  } else {
    return ReplyCode(client, ERROR_INVALID_LEVEL);
  }
  return Reply(client, reply);
}

void ServiceSupervisor::State::OnQueryStatus(Client& ioClient, wire::Reader& ioReader) {
  const uint64_t client = ioClient.mSerial;
  uint32_t id = 0;
  if (!ioReader.U32(id) || !ioReader.AtEnd()) return ReplyCode(client, ERROR_INVALID_DATA);
  Service* service = nullptr;
  if (DWORD rc = ServiceOf(ioClient, id, SERVICE_QUERY_STATUS, service)) return ReplyCode(client, rc);
  return Reply(client, wire::Writer().U32(NO_ERROR).Status(service->mStatus).U32(static_cast<uint32_t>(service->mPid)));
}

void ServiceSupervisor::State::OnStart(Client& ioClient, wire::Reader& ioReader) {
  const uint64_t client = ioClient.mSerial;
  uint32_t id = 0;
  std::vector<std::u16string> arguments;
  ioReader.U32(id);
  ioReader.Texts(arguments);
  if (!ioReader.AtEnd()) return ReplyCode(client, ERROR_INVALID_DATA);
  Service* service = nullptr;
  if (DWORD rc = ServiceOf(ioClient, id, SERVICE_START, service)) return ReplyCode(client, rc);
  if (service->mRecord.mDeleteFlag) return ReplyCode(client, ERROR_SERVICE_MARKED_FOR_DELETE);
  if (service->mRecord.mConfig.mStartType == SERVICE_DISABLED) return ReplyCode(client, ERROR_SERVICE_DISABLED);
  if (service->mStatus.dwCurrentState != SERVICE_STOPPED || service->mLaunchWanted) {
    return ReplyCode(client, ERROR_SERVICE_ALREADY_RUNNING);
  }
  if (mShuttingDown) return ReplyCode(client, ERROR_SERVICE_REQUEST_TIMEOUT);
  std::set<std::u16string> visiting = {Fold(service->mRecord.mName)};
  if (DWORD rc = StartDependencies(*service, visiting)) return ReplyCode(client, rc);
  if (DWORD rc = Launch(*service, std::move(arguments))) return ReplyCode(client, rc);
  if (IsDriver(service->mRecord)) return ReplyCode(client, NO_ERROR);
  service->mStartWaiters.push_back(client);
  ioClient.mBusy = true;
  return;
}

void ServiceSupervisor::State::OnControl(Client& ioClient, wire::Reader& ioReader) {
  const uint64_t client = ioClient.mSerial;
  uint32_t id = 0, control = 0, eventType = 0;
  std::vector<uint8_t> data;
  if (!ioReader.U32(id) || !ioReader.U32(control) || !ioReader.U32(eventType) || !ioReader.Bytes(data) || !ioReader.AtEnd()) {
    return ReplyCode(client, ERROR_INVALID_DATA);
  }
  Service* service = nullptr;
  if (control == 0 || control > 255) return ReplyCode(client, ERROR_INVALID_PARAMETER);
  if (DWORD rc = ServiceOf(ioClient, id, ControlRight(control), service)) return ReplyCode(client, rc);
  const DWORD state = service->mStatus.dwCurrentState;
  DWORD rc = NO_ERROR;
  if (IsDriver(service->mRecord)) return AnswerControl(client, ControlDriver(*service, control), *service);
  if (state == SERVICE_STOPPED || !service->mDispatcher) {
    rc = state == SERVICE_STOPPED ? ERROR_SERVICE_NOT_ACTIVE : ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  } else if (!Accepts(service->mStatus.dwControlsAccepted, control)) {
    rc = ERROR_INVALID_SERVICE_CONTROL;
  } else if ((state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) && control != SERVICE_CONTROL_INTERROGATE) {
    rc = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  }
  if (rc != NO_ERROR) return AnswerControl(client, rc, *service);
  ioClient.mBusy = true;
  Enqueue(*service, {control, eventType, std::move(data), client});
  return;
}

void ServiceSupervisor::State::OnDelete(Client& ioClient, wire::Reader& ioReader) {
  const uint64_t client = ioClient.mSerial;
  uint32_t id = 0;
  if (!ioReader.U32(id) || !ioReader.AtEnd()) return ReplyCode(client, ERROR_INVALID_DATA);
  Service* service = nullptr;
  if (DWORD rc = ServiceOf(ioClient, id, DELETE, service)) return ReplyCode(client, rc);
  if (service->mRecord.mDeleteFlag) return ReplyCode(client, ERROR_SERVICE_MARKED_FOR_DELETE);
  ServiceRecord changed = service->mRecord;
  changed.mDeleteFlag = true;
  if (DWORD rc = ServiceDatabase::Save(changed)) return ReplyCode(client, rc);
  service->mRecord.mDeleteFlag = true;
  service->mRestartPending = false;
  ReplyCode(client, NO_ERROR);
  MaybeRemove(Fold(changed.mName));
  return;
}

void ServiceSupervisor::State::OnDispatcherPacket(Client& ioClient, uint32_t inOp, wire::Reader& ioReader) {
  const uint64_t client = ioClient.mSerial;
  if (static_cast<wire::Op>(inOp) == wire::Op::Hello) {
    if (!ioReader.AtEnd() || !ioClient.mDispatcherOf.empty()) return ReplyCode(client, ERROR_INVALID_DATA);
    // The process is known by what the socket says of it, never by what it claims.
    for (auto& [key, service] : mServices) {
      if (service.mPid == 0 || service.mPid != ioClient.mPid || service.mDispatcher || !service.mLaunchWanted) continue;
      service.mDispatcher = client;
      service.mLaunchWanted = false;
      ioClient.mDispatcherOf = key;
      wire::Writer reply;
      reply.U32(NO_ERROR).Text(service.mRecord.mName).Texts(service.mArguments);
      Reply(client, reply);
      for (uint64_t waiter : service.mStartWaiters) ReplyCode(waiter, NO_ERROR);
      service.mStartWaiters.clear();
      return;
    }
    return ReplyCode(client, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }
  // Everything else comes only from a connected dispatcher; anything malformed is dropped.
  auto found = mServices.find(ioClient.mDispatcherOf);
  if (ioClient.mDispatcherOf.empty() || found == mServices.end()) return;
  Service& service = found->second;
  switch (static_cast<wire::Op>(inOp)) {
    case wire::Op::Status: {
      SERVICE_STATUS status{};
      if (!ioReader.Status(status) || !ioReader.AtEnd()) return;
      if (status.dwCurrentState < SERVICE_STOPPED || status.dwCurrentState > SERVICE_PAUSED) return;
      if (service.mReportedStopped) return;  // a stopped run has nothing more to say
      if (!IsValidType(status.dwServiceType)) status.dwServiceType = service.mRecord.mConfig.mServiceType;
      const bool wasStopped = service.mStatus.dwCurrentState == SERVICE_STOPPED;
      service.mStatus = status;
      if (status.dwCurrentState == SERVICE_STOPPED && !wasStopped) {
        service.mReportedStopped = true;
        service.mStatus.dwControlsAccepted = 0;
        // A stop with an error is a failure when the flag says so; a crash always is.
        if (status.dwWin32ExitCode != NO_ERROR && service.mRecord.mFailureActionsOnNonCrashFailures) OnFailure(service);
        for (auto& control : service.mControls) {
          if (control.mClient) AnswerControl(control.mClient, ERROR_SERVICE_NOT_ACTIVE, service);
        }
        service.mControls.clear();
      }
      return;
    }
    case wire::Op::RegisterDevices: {
      uint32_t id = 0, all = 0;
      com::GUID guid{};
      if (!ioReader.U32(id) || !ioReader.U32(all) || !ioReader.Guid(guid) || !ioReader.AtEnd()) return;
      if (service.mRegistrations.size() < 256) service.mRegistrations[id] = {all != 0, guid};
      return;
    }
    case wire::Op::UnregisterDevices: {
      uint32_t id = 0;
      if (ioReader.U32(id) && ioReader.AtEnd()) service.mRegistrations.erase(id);
      return;
    }
    case wire::Op::ControlDone: {
      uint32_t seq = 0, result = 0;
      if (!ioReader.U32(seq) || !ioReader.U32(result) || !ioReader.AtEnd()) return;
      if (!service.mInFlight || seq != service.mControlSeq) return;
      if (service.mInFlight->mClient) AnswerControl(service.mInFlight->mClient, result, service);
      service.mInFlight.reset();
      PumpControls(service);
      return;
    }
    default:
      return;
  }
}

void ServiceSupervisor::State::DropClient(uint64_t inSerial) {
  auto found = mClients.find(inSerial);
  if (found == mClients.end()) return;
  Client& client = found->second;
  close(client.mFd);
  std::vector<std::u16string> touched;
  for (const auto& [id, handle] : client.mHandles) {
    if (handle.mManager) continue;
    auto service = mServices.find(handle.mKey);
    if (service != mServices.end()) --service->second.mHandles;
    touched.push_back(handle.mKey);
  }
  if (!client.mDispatcherOf.empty()) {
    auto service = mServices.find(client.mDispatcherOf);
    if (service != mServices.end() && service->second.mDispatcher == inSerial) {
      service->second.mDispatcher = 0;
      FailControls(service->second, ERROR_SERVICE_NOT_ACTIVE);
    }
  }
  mClients.erase(found);
  for (const auto& key : touched) MaybeRemove(key);
}

void ServiceSupervisor::State::OnDeviceEvents() {
  std::vector<devices::DeviceEvent> events;
  if (mWatcher.ReadEvents(events) != ERROR_SUCCESS) return;
  for (const auto& event : events) {
    const std::u16string path = registry::ToUtf16(event.mRecord.mDevicePath);
    for (auto& [key, service] : mServices) {
      if (!service.mDispatcher || service.mStatus.dwCurrentState == SERVICE_STOPPED) continue;
      for (const auto& [id, registration] : service.mRegistrations) {
        std::vector<com::GUID> classes;
        if (registration.mAllClasses) {
          classes = event.mRecord.mCategories;
        } else if (event.mRecord.InCategory(registration.mClass)) {
          classes.push_back(registration.mClass);
        }
        for (const com::GUID& deviceClass : classes) {
          std::vector<uint8_t> data = MakeDeviceInterfaceBroadcast(deviceClass, path);
          const DWORD type = event.mKind == devices::DeviceEventKind::Arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
          Enqueue(service, {SERVICE_CONTROL_DEVICEEVENT, type, std::move(data), 0});
        }
      }
    }
  }
}

void ServiceSupervisor::State::BeginShutdown() {
  if (mShuttingDown) return;
  mShuttingDown = true;
  mShutdownDeadline = Clock::now() + std::chrono::milliseconds(mOptions.mShutdownGraceMs);
  for (auto& [key, service] : mServices) {
    service.mRestartPending = false;
    if (service.mPid == 0) continue;
    const DWORD state = service.mStatus.dwCurrentState;
    if (service.mDispatcher && (service.mStatus.dwControlsAccepted & SERVICE_ACCEPT_STOP) &&
        state != SERVICE_STOP_PENDING && state != SERVICE_STOPPED && state != SERVICE_START_PENDING) {
      Enqueue(service, {SERVICE_CONTROL_STOP, 0, {}, 0});
    } else if (state != SERVICE_STOPPED) {
      if (IsDriver(service.mRecord)) service.mReportedStopped = true;  // SIGTERM is how a driver stops
      kill(service.mPid, SIGTERM);
    }
  }
}

void ServiceSupervisor::State::OnTimers() {
  const auto now = Clock::now();
  for (auto& [key, service] : mServices) {
    if (service.mInFlight && now >= service.mControlDeadline) {
      if (service.mInFlight->mClient) AnswerControl(service.mInFlight->mClient, ERROR_SERVICE_REQUEST_TIMEOUT, service);
      service.mInFlight.reset();
      PumpControls(service);
    }
    if (service.mLaunchWanted && service.mPid != 0 && !service.mDispatcher && now >= service.mStartDeadline &&
        !service.mKilledByUs) {
      service.mKilledByUs = true;
      kill(service.mPid, SIGKILL);
    }
    if (service.mRestartPending && now >= service.mRestartAt && !mShuttingDown) {
      service.mRestartPending = false;
      if (!service.mRecord.mDeleteFlag && service.mStatus.dwCurrentState == SERVICE_STOPPED && !service.mLaunchWanted &&
          service.mRecord.mConfig.mStartType != SERVICE_DISABLED) {
        if (service.mPid != 0) {
          // The failed process is still ending: start the next one when it has.
          service.mArguments.clear();
          service.mLaunchWanted = true;
          service.mProcessMade = false;
          service.mStartDeadline = now + std::chrono::milliseconds(mOptions.mStartTimeoutMs);
        } else if (Launch(service, {}) != NO_ERROR) {
          service.mFailureHandled = false;
          OnFailure(service);
        }
      }
    }
  }
  if (mShuttingDown && !mKilledAll && now >= mShutdownDeadline) {
    mKilledAll = true;
    for (auto& [key, service] : mServices) {
      if (service.mPid != 0) {
        Log("killing " + ToUtf8(service.mRecord.mName) + ", which did not stop in time");
        kill(service.mPid, SIGKILL);
      }
    }
  }
}

int ServiceSupervisor::State::NextTimeoutMs() {
  std::optional<Clock::time_point> next;
  auto consider = [&next](Clock::time_point inAt) {
    if (!next || inAt < *next) next = inAt;
  };
  for (const auto& [key, service] : mServices) {
    if (service.mInFlight) consider(service.mControlDeadline);
    if (service.mLaunchWanted && service.mPid != 0 && !service.mDispatcher) consider(service.mStartDeadline);
    if (service.mRestartPending) consider(service.mRestartAt);
  }
  if (mShuttingDown && !mKilledAll) consider(mShutdownDeadline);
  if (!next) return -1;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
  return wait <= 0 ? 0 : static_cast<int>(std::min<int64_t>(wait + 1, 60000));
}

void ServiceSupervisor::State::AutoStart() {
  // The drivers of enabled device nodes start with the machine, whatever their start type says.
  std::set<std::u16string> bound;
  for (const auto& name : setupapi::ServicesOfEnabledNodes()) bound.insert(Fold(name));
  for (auto& [key, service] : mServices) {
    const bool driverWanted = IsDriver(service.mRecord) && bound.count(key) &&
                              service.mRecord.mConfig.mStartType != SERVICE_DISABLED;
    if ((service.mRecord.mConfig.mStartType != SERVICE_AUTO_START && !driverWanted) || service.mRecord.mDeleteFlag) continue;
    if (service.mStatus.dwCurrentState != SERVICE_STOPPED || service.mLaunchWanted) continue;
    std::set<std::u16string> visiting = {key};
    DWORD rc = StartDependencies(service, visiting);
    if (rc == NO_ERROR) rc = Launch(service, {});
    if (rc != NO_ERROR) Log("automatic start of " + ToUtf8(service.mRecord.mName) + " failed: error " + std::to_string(rc));
  }
}

ServiceSupervisor::ServiceSupervisor(const Options& inOptions) : mState(std::make_unique<State>()) {
  mState->mOptions = inOptions;
}

ServiceSupervisor::~ServiceSupervisor() {
  State& state = *mState;
  for (auto& [serial, client] : state.mClients) close(client.mFd);
  if (state.mListen >= 0) close(state.mListen);
  if (state.mSignals >= 0) close(state.mSignals);
  if (state.mLock >= 0) close(state.mLock);
}

DWORD ServiceSupervisor::Run() {
  State& state = *mState;
  if (int rc = machine::EnsureRoot()) {
    Log(std::string("the machine root is not usable: ") + std::strerror(rc));
    return ERROR_ACCESS_DENIED;
  }
  if (machine::MakeFolder("scm") != 0) return ERROR_ACCESS_DENIED;
  const std::string lockPath = machine::SubPath("scm/vek-scm.lock");
  state.mLock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, machine::ObjectMode());
  if (state.mLock < 0) return ERROR_ACCESS_DENIED;
  if (flock(state.mLock, LOCK_EX | LOCK_NB) != 0) {
    Log("another supervisor serves this machine root");
    return ERROR_SERVICE_ALREADY_RUNNING;
  }
  const std::string socketPath = wire::SocketPath();
  if (socketPath.empty()) {
    Log("the machine root's path is too long for a socket");
    return ERROR_INVALID_NAME;
  }
  struct stat rootInfo {};
  stat(machine::RootPath().c_str(), &rootInfo);
  state.mOwner = rootInfo.st_uid;

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  state.mSignals = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);

  unlink(socketPath.c_str());
  state.mListen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // Members of a system root's group connect to ask; what they may do the supervisor decides.
  const mode_t previousMask = umask(0777 & ~machine::ObjectMode(machine::Sharing::GroupWrites));
  const int bound = bind(state.mListen, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  umask(previousMask);
  if (bound != 0 || listen(state.mListen, 64) != 0) {
    Log(std::string("cannot listen on ") + socketPath + ": " + std::strerror(errno));
    return com::ERROR_GEN_FAILURE;
  }
  if (machine::Kind() == machine::RootKind::System && chown(socketPath.c_str(), -1, rootInfo.st_gid) != 0) {
    Log("cannot give the socket the root's group");
  }

  std::vector<ServiceRecord> records;
  if (DWORD rc = ServiceDatabase::Load(records)) {
    Log("cannot read the service records: error " + std::to_string(rc));
    return rc;
  }
  for (auto& record : records) {
    // Deletions that were waiting for a stop when the last supervisor ended.
    if (record.mDeleteFlag) {
      ServiceDatabase::Remove(record.mName);
      continue;
    }
    Service& service = state.mServices[Fold(record.mName)];
    service.mRecord = std::move(record);
    state.SetStopped(service, 0);
  }
  state.mWatching = state.mWatcher.Start(state.mOptions.mV4l2Folder) == ERROR_SUCCESS;
  if (!state.mWatching) Log("device records are not watched: no device events will be sent");
  state.AutoStart();

  std::vector<pollfd> fds;
  std::vector<std::pair<int, uint64_t>> owners;  // per entry: 0 listen, 1 signals, 2 watcher, 3 client, 4 process
  for (;;) {
    if (state.mShuttingDown) {
      bool anyRunning = false;
      for (const auto& [key, service] : state.mServices) anyRunning = anyRunning || service.mPid != 0;
      if (!anyRunning) break;
    }
    fds.clear();
    owners.clear();
    fds.push_back({state.mListen, POLLIN, 0});
    owners.push_back({0, 0});
    fds.push_back({state.mSignals, POLLIN, 0});
    owners.push_back({1, 0});
    if (state.mWatching) {
      fds.push_back({state.mWatcher.Fd(), POLLIN, 0});
      owners.push_back({2, 0});
    }
    for (const auto& [serial, client] : state.mClients) {
      fds.push_back({client.mFd, static_cast<short>(client.mBusy ? 0 : POLLIN), 0});
      owners.push_back({3, serial});
    }
    std::vector<std::u16string> keys;
    for (const auto& [key, service] : state.mServices) {
      if (service.mPid == 0 || !service.mProcess) continue;
      fds.push_back({service.mProcess.Fd(), POLLIN, 0});
      owners.push_back({4, keys.size()});
      keys.push_back(key);
    }
    const int ready = poll(fds.data(), fds.size(), state.NextTimeoutMs());
    if (ready < 0 && errno != EINTR) {
      Log(std::string("poll failed: ") + std::strerror(errno));
      break;
    }
    for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      const auto [kind, id] = owners[i];
      if (kind == 0) {
        for (;;) {
          const int fd = accept4(state.mListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (fd < 0) break;
          ucred credentials{};
          socklen_t length = sizeof credentials;
          if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
            close(fd);
            continue;
          }
          Client client;
          client.mFd = fd;
          client.mSerial = state.mNextSerial++;
          client.mPid = credentials.pid;
          client.mFullRights = credentials.uid == 0 || credentials.uid == state.mOwner || credentials.uid == geteuid();
          state.mClients[client.mSerial] = std::move(client);
        }
      } else if (kind == 1) {
        signalfd_siginfo info{};
        while (read(state.mSignals, &info, sizeof info) == sizeof info) {
        }
        state.BeginShutdown();
      } else if (kind == 2) {
        state.OnDeviceEvents();
      } else if (kind == 3) {
        auto found = state.mClients.find(id);
        if (found == state.mClients.end()) continue;
        if (fds[i].revents & POLLIN) {
          std::vector<uint8_t> packet;
          const DWORD rc = wire::ReceivePacket(found->second.mFd, packet, false);
          if (rc == NO_ERROR) {
            state.OnClientPacket(found->second, packet);
          } else if (rc != com::ERROR_NO_MORE_ITEMS) {
            state.DropClient(id);  // gone, or sent more than a packet may hold
          }
        } else if (fds[i].revents & (POLLHUP | POLLERR)) {
          state.DropClient(id);
        }
      } else if (kind == 4) {
        auto found = state.mServices.find(keys[id]);
        if (found != state.mServices.end() && found->second.mPid != 0) state.OnProcessEnded(found->second);
      }
    }
    state.OnTimers();
    std::vector<uint64_t> broken;
    for (const auto& [serial, client] : state.mClients) {
      if (client.mBroken) broken.push_back(serial);
    }
    for (uint64_t serial : broken) state.DropClient(serial);
  }
  for (auto& [serial, client] : state.mClients) close(client.mFd);
  state.mClients.clear();
  unlink(socketPath.c_str());
  return NO_ERROR;
}

}  // namespace platform::scm
