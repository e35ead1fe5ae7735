// The whole system on the caller's machine root, started as scripts/run starts it: the supervisor
// vek-scm, then the installer (vek-installer with the build's installer script), which copies the
// installation into C:\Program Files\Vek of the root, registers it, installs the driver package
// (the device node, whose driver, the host LumoraVistaro, the supervisor starts) and installs and
// starts the camera service LumoraVistaroService. Every wait is bounded; the destructor stops
// whatever still runs.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/scm/ScmTypes.h"

namespace vek::testing {

// The supervisor's log lines on a camera service process that ended by a signal, without reporting
// its stop, or on any process it killed: none when every service ended through its own stop.
std::vector<std::string> AbnormalServiceEnds(const std::string& inSupervisorLog);

class RunningSystem {
public:
  // inRoot: the machine root in force (its folder).
  explicit RunningSystem(const std::string& inRoot);
  ~RunningSystem();
  RunningSystem(const RunningSystem&) = delete;
  RunningSystem& operator=(const RunningSystem&) = delete;

  // vistaro-setup with the arguments; its exit code.
  int Setup(const std::vector<std::string>& inArguments) const;
  // This user at the console, whose settings the service reads; false when that failed.
  bool TakeConsole() const;
  // The supervisor (until it answers), then the installer (its output in installer.txt of the
  // root), then waits until the service runs and offers its formats. Run again, it installs over
  // the installation (an update). False when a step failed; what started keeps running.
  bool Start();
  // The supervisor alone (Start starts it when it does not run yet); false when it did not answer.
  bool StartSupervisor();
  // The installer over what is installed (the face detectors' models first, as scripts/run puts
  // them beside the service); its exit code.
  int RunInstaller() const;
  // The removal as a user's uninstall runs it, with the supervisor running: the installed
  // installation manager copied into a private folder of the root (as its first run copies itself)
  // and run there as its own second run (-uninstall -s -selfdelete, its output in uninstall.txt of
  // the root), waited for, and then the script it leaves, which deletes the copy. Its exit code;
  // -1 when it could not be started or the copy was not deleted in time.
  int Uninstall() const;
  // The service, the supervisor (which stops the host it runs), a host started alone, in that
  // order; each waited for.
  void Stop();
  // A folder whose V4L2 nodes the supervisor lists as cameras (before Start; none by default).
  void SetV4l2Folder(const std::string& inFolder) { mV4l2Folder = inFolder; }

  // Kills the host (SIGKILL) and waits for its end; what it leaves stays.
  void KillHost();
  // Starts the host (again) and waits until the camera opens (a record alone may be a dead host's):
  // the installed driver through the supervisor once Start ran, else the build's host alone.
  bool StartHost();
  // Kills the service's process (SIGKILL) and waits until the supervisor's restart runs in another
  // process, which joins ServicePids. False when none came.
  bool KillService();
  // Whether the camera offers the service's formats (more than the driver's fallback range).
  static bool OffersServiceFormats();

  // The host's process: the driver's while the supervisor runs it, else the one started alone.
  pid_t HostPid() const;
  // The service's process ids in the order seen: the first at start, then any other one found at
  // the stop (the supervisor restarted a failed service meanwhile).
  const std::vector<platform::scm::DWORD>& ServicePids() const { return mServicePids; }
  pid_t ServicePid() const { return static_cast<pid_t>(mServicePid); }
  // What a run may leave behind on the root: the service process when it still runs, the root's
  // shared-memory objects, sockets and a host's device records under the root. Empty when nothing
  // is left.
  std::vector<std::string> Leftovers(const std::string& inShmPrefix) const;
  // How the service failed to end through its own stop, after Stop: a stop not reached in time, a
  // non-zero exit code in its final status (1067: its process ended without reporting a stop), and
  // the supervisor's log lines on a process that ended by a signal or was killed. Empty when the
  // service stopped cleanly.
  std::vector<std::string> ServiceFailures() const;
  // What the supervisor and the service wrote to standard error.
  std::string SupervisorLog() const;
  // Stops the system and says what was not clean: a second service process, a service failure (with
  // the supervisor's log), anything left behind. Empty after a clean stop.
  std::vector<std::string> StopAndListFaults(const std::string& inShmPrefix);

private:
  std::string LogPath() const;
  // The supervisor's handle of a service; null when it has none.
  platform::scm::SC_HANDLE OpenServiceHandle(const char16_t* inName) const;

  std::string mRoot;
  pid_t mHost = -1;
  pid_t mSupervisor = -1;
  platform::scm::SC_HANDLE mManager = nullptr;
  platform::scm::SC_HANDLE mService = nullptr;
  platform::scm::DWORD mServicePid = 0;
  std::vector<platform::scm::DWORD> mServicePids;
  std::string mV4l2Folder;
  bool mStopped = false;  // the service reached SERVICE_STOPPED in Stop
  platform::scm::SERVICE_STATUS mStopStatus{};
};

}  // namespace vek::testing
