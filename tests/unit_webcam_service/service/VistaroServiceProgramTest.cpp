// The service program under the service control manager (vek-scm) on a machine root of its own:
// its service record, its failure without the virtual camera and the supervisor's restart, paced
// frames for a client of the LumoraVistaro host, the settings of the clients' session and their
// changes, and a stop while a client streams.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <csignal>
#include <sys/wait.h>
#include <thread>

#include "platform/ks/KsCameraList.h"
#include "platform/machine/MachineRoot.h"
#include "platform/registry/WideText.h"
#include "platform/scm/ServiceControl.h"
#include "platform/session/Sessions.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/ScopedDebugOutputFile.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/SpawnedProgram.h"
#include "unit_webcam_service/service/WebcamSettings.h"
#include "vek/Registry.h"
#include "vek/SharedChangeCounter.h"

namespace {

using namespace platform::scm;
using Clock = std::chrono::steady_clock;

constexpr const char16_t* kName = u"LumoraVistaroService";

using vek::testing::EndProcess;
using vek::testing::SpawnProgram;
using vek::testing::WaitExit;
using vek::testing::WaitUntil;

// Runs the service program with inOption and returns its exit code (-1 when it did not end in time).
int RunProgram(const std::string& inOption, int inTimeoutMs = 40000) {
  return WaitExit(SpawnProgram(LUMORA_VISTARO_SERVICE, {inOption}), inTimeoutMs);
}

class VistaroServiceProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    mSupervisor = SpawnProgram(VEK_SCM_PROGRAM, {"run", "--grace-ms", "15000"}, nullptr, LogPath().c_str());
    ASSERT_GT(mSupervisor, 0);
    ASSERT_TRUE(WaitUntil([] {
      SC_HANDLE manager = nullptr;
      if (OpenSCManager(SC_MANAGER_CONNECT, &manager) != NO_ERROR) return false;
      CloseServiceHandle(manager);
      return true;
    }, 15000));
  }
  void TearDown() override {
    CloseHandles();
    EndProcess(mSupervisor, 30000);
    EndProcess(mHost, 10000);
    // Every service process ended through its own stop: a crash (say just after a client left,
    // when the test's own stop or removal still succeeds) shows only in the supervisor's log.
    std::ifstream in(LogPath());
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_EQ(std::vector<std::string>{}, vek::testing::AbnormalServiceEnds(log.str())) << log.str();
  }

  // The supervisor's standard error, which the services it starts inherit.
  std::string LogPath() const { return mRoot.Path() + "/supervisor-log.txt"; }

  void CloseHandles() {
    if (mService) CloseServiceHandle(mService);
    if (mManager) CloseServiceHandle(mManager);
    mService = mManager = nullptr;
  }

  DWORD OpenServiceRecord() {
    CloseHandles();
    DWORD error = OpenSCManager(SC_MANAGER_ALL_ACCESS, &mManager);
    if (error != NO_ERROR) return error;
    return OpenService(mManager, kName, SERVICE_ALL_ACCESS, &mService);
  }

  SERVICE_STATUS Status(DWORD* outPid = nullptr) {
    SERVICE_STATUS status{};
    DWORD pid = 0;
    QueryServiceStatusEx(mService, &status, &pid);
    if (outPid) *outPid = pid;
    return status;
  }

  // Asks for a stop and waits (bounded) for STOPPED; true when it came, with the final status.
  bool StopAndWait(SERVICE_STATUS& outStatus) {
    if (ControlService(mService, SERVICE_CONTROL_STOP, &outStatus) != NO_ERROR) return false;
    return WaitUntil([&] {
      outStatus = Status();
      return outStatus.dwCurrentState == SERVICE_STOPPED;
    }, 10000);
  }

  void StartHost() {
    mHost = SpawnProgram(LUMORA_VISTARO_PROGRAM, {});
    ASSERT_GT(mHost, 0);
    ASSERT_TRUE(WaitUntil([] { return !platform::ks::ListVideoInputCameras().empty(); }, 10000));
  }

  // The host, then the service installed and running.
  void StartServiceWithHost() {
    ASSERT_NO_FATAL_FAILURE(StartHost());
    ASSERT_EQ(0, RunProgram("-install"));
    ASSERT_EQ(NO_ERROR, OpenServiceRecord());
    ASSERT_EQ(NO_ERROR, StartService(mService));
    ASSERT_TRUE(WaitUntil([&] { return Status().dwCurrentState == SERVICE_RUNNING; }, 5000));
  }

  // Set first, so the supervisor and the services it starts write their debugger output there.
  vek::testing::ScopedDebugOutputFile mDebug;
  vek::testing::ScopedMachineRoot mRoot;
  pid_t mSupervisor = -1;
  pid_t mHost = -1;
  SC_HANDLE mManager = nullptr;
  SC_HANDLE mService = nullptr;
};

TEST_F(VistaroServiceProgramTest, InstallWritesTheRecordOnceAndRemoveDeletesIt) {
  ASSERT_TRUE(vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\InstallCommon"), vek::MBString("/opt/vek")));
  ASSERT_EQ(0, RunProgram("-install"));
  ASSERT_EQ(NO_ERROR, OpenServiceRecord());
  ServiceConfig config;
  ASSERT_EQ(NO_ERROR, QueryServiceConfig(mService, config));
  EXPECT_EQ(SERVICE_WIN32_OWN_PROCESS, config.mServiceType);
  EXPECT_EQ(SERVICE_AUTO_START, config.mStartType);
  EXPECT_EQ(SERVICE_ERROR_NORMAL, config.mErrorControl);
  EXPECT_EQ(u"\"" + platform::registry::ToUtf16(LUMORA_VISTARO_SERVICE) + u"\"", config.mBinaryPathName);
  EXPECT_EQ(u"Lumora Vistaro Service", config.mDisplayName);
  std::u16string description;
  ASSERT_EQ(NO_ERROR, QueryServiceDescription(mService, description));
  EXPECT_EQ(u"@/opt/vek\\VekMUI.dll,-161", description);
  FailureActions actions;
  ASSERT_EQ(NO_ERROR, QueryServiceFailureActions(mService, actions));
  EXPECT_EQ(INFINITE, actions.mResetPeriod);
  ASSERT_EQ(1u, actions.mActions.size());
  EXPECT_EQ(SC_ACTION_RESTART, actions.mActions[0].Type);
  EXPECT_EQ(500u, actions.mActions[0].Delay);
  BOOL flag = 0;
  ASSERT_EQ(NO_ERROR, QueryServiceFailureActionsFlag(mService, flag));
  EXPECT_EQ(1, flag);

  // A second install finds the service and changes nothing.
  ASSERT_TRUE(vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\InstallCommon"), vek::MBString("/elsewhere")));
  EXPECT_EQ(0, RunProgram("-install"));
  ASSERT_EQ(NO_ERROR, QueryServiceDescription(mService, description));
  EXPECT_EQ(u"@/opt/vek\\VekMUI.dll,-161", description);

  // A stopped service goes at once; "-install" wins over "-remove".
  CloseHandles();
  EXPECT_EQ(0, RunProgram("-remove"));
  EXPECT_EQ(ERROR_SERVICE_DOES_NOT_EXIST, OpenServiceRecord());
  EXPECT_EQ(0, RunProgram("-remove"));  // nothing to remove
}

TEST_F(VistaroServiceProgramTest, WithoutTheCameraItStopsWithItsOwnErrorAndIsRestarted) {
  ASSERT_EQ(0, RunProgram("-install"));
  ASSERT_EQ(NO_ERROR, OpenServiceRecord());
  const auto started = Clock::now();
  ASSERT_EQ(NO_ERROR, StartService(mService));
  DWORD firstPid = 0;
  ASSERT_TRUE(WaitUntil([&] { return Status(&firstPid).dwCurrentState == SERVICE_RUNNING; }, 5000));
  EXPECT_NE(0u, firstPid);

  SERVICE_STATUS stopped{};
  ASSERT_TRUE(WaitUntil([&] {
    stopped = Status();
    return stopped.dwCurrentState == SERVICE_STOPPED;
  }, 15000));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  EXPECT_GE(waited, 4900);
  EXPECT_EQ(ERROR_SERVICE_SPECIFIC_ERROR, stopped.dwWin32ExitCode);
  EXPECT_EQ(1u, stopped.dwServiceSpecificExitCode);

  DWORD secondPid = 0;
  ASSERT_TRUE(WaitUntil([&] { return Status(&secondPid).dwCurrentState == SERVICE_RUNNING && secondPid != 0; }, 5000));
  EXPECT_NE(firstPid, secondPid);

  // A stop during the wait after the failed open waits for the thread, then reports a clean stop.
  SERVICE_STATUS status{};
  ASSERT_TRUE(StopAndWait(status));
  EXPECT_EQ(NO_ERROR, status.dwWin32ExitCode);
}

TEST_F(VistaroServiceProgramTest, FollowsTheVirtualCameraUntilStoppedAndRemoved) {
  StartHost();
  ASSERT_EQ(0, RunProgram("-install"));
  ASSERT_EQ(NO_ERROR, OpenServiceRecord());
  ASSERT_EQ(NO_ERROR, StartService(mService));
  DWORD pid = 0;
  ASSERT_TRUE(WaitUntil([&] { return Status(&pid).dwCurrentState == SERVICE_RUNNING; }, 5000));
  // Past the time a failed open would have ended it.
  std::this_thread::sleep_for(std::chrono::milliseconds(6000));
  DWORD samePid = 0;
  EXPECT_EQ(SERVICE_RUNNING, Status(&samePid).dwCurrentState);
  EXPECT_EQ(pid, samePid);
  // Session changes only wake the control thread (a camera check and a settings reload follow);
  // pause is not accepted.
  SERVICE_STATUS status{};
  WTSSESSION_NOTIFICATION session{sizeof(WTSSESSION_NOTIFICATION), 1};
  EXPECT_EQ(NO_ERROR, ControlServiceEx(mService, SERVICE_CONTROL_SESSIONCHANGE, 5, &session, sizeof session, &status));
  EXPECT_NE(NO_ERROR, ControlService(mService, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(NO_ERROR, ControlService(mService, SERVICE_CONTROL_INTERROGATE, &status));
  EXPECT_EQ(SERVICE_RUNNING, Status().dwCurrentState);

  // A client application is watched and its arrival stamped (local time, 14 digits).
  EXPECT_TRUE(vek::RegistryGetString(1, vek::MBString("Software\\Vek\\LumoraVistaro\\LastActive")).empty());
  const pid_t viewer = SpawnProgram(VISTARO_VIEW_PROGRAM, {"--frames", "1", "--timeout", "1500", "--quiet"});
  ASSERT_GT(viewer, 0);
  std::string stamp;
  EXPECT_TRUE(WaitUntil([&] {
    stamp = vek::RegistryGetString(1, vek::MBString("Software\\Vek\\LumoraVistaro\\LastActive"));
    return !stamp.empty();
  }, 10000));
  EXPECT_EQ(14u, stamp.size());
  EXPECT_EQ(std::string::npos, stamp.find_first_not_of("0123456789"));
  EndProcess(viewer, 10000);

  // Removal stops the running service, waits for it and deletes the record.
  CloseHandles();
  const auto removing = Clock::now();
  EXPECT_EQ(0, RunProgram("-remove"));
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - removing).count(), 10000);
  EXPECT_EQ(ERROR_SERVICE_DOES_NOT_EXIST, OpenServiceRecord());
  EXPECT_NE(0, kill(static_cast<pid_t>(pid), 0));
}

struct ViewedFrame {
  int64_t picture = 0;
  int64_t drops = 0;
  uint32_t bytes = 0;
};

// What vistaro-view reported: the frames that held data, its rate and its whole output.
struct ViewReport {
  std::vector<ViewedFrame> frames;
  double rate = 0.0;
  std::string text;
};

ViewReport ReadViewReport(const std::string& inPath) {
  ViewReport report;
  std::ifstream in(inPath);
  std::string line;
  while (std::getline(in, line)) {
    report.text += line + "\n";
    long index = 0;
    long long picture = 0, drops = 0;
    unsigned bytes = 0;
    if (std::sscanf(line.c_str(), "frame %ld: picture %lld drops %lld bytes %u", &index, &picture, &drops, &bytes) == 4 &&
        bytes > 0) {
      report.frames.push_back({picture, drops, bytes});
    }
    std::sscanf(line.c_str(), "rate: %lf fps", &report.rate);
  }
  return report;
}

TEST_F(VistaroServiceProgramTest, DeliversPacedFramesWhoseBuffersComeBack) {
  ASSERT_NO_FATAL_FAILURE(StartServiceWithHost());

  constexpr int kSeconds = 10;
  const std::string output = mRoot.Path() + "/view.txt";
  // Every frame section the pool makes while the client streams.
  std::set<std::string> sections;
  std::atomic<bool> viewing{true};
  std::thread scanner([&] {
    const std::string prefix = platform::machine::ShmPrefix();
    while (viewing) {
      if (DIR* dir = opendir("/dev/shm")) {
        while (dirent* entry = readdir(dir)) {
          const std::string name = entry->d_name;
          if (name.rfind(prefix, 0) == 0 && name.find("VistaroOutput") != std::string::npos) sections.insert(name);
        }
        closedir(dir);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const int code = WaitExit(SpawnProgram(VISTARO_VIEW_PROGRAM,
                                  {"--format", "bgr24", "--fps", "30", "--seconds", std::to_string(kSeconds),
                                   "--timeout", "5000"},
                                  output.c_str()),
                            30000);
  viewing = false;
  scanner.join();
  const ViewReport report = ReadViewReport(output);
  ASSERT_EQ(0, code) << report.text;

  // Close to 30 frames a second (wide bounds: a loaded machine drops some).
  const std::vector<ViewedFrame>& filled = report.frames;
  EXPECT_GE(filled.size(), size_t(30 * kSeconds * 6 / 10)) << report.text;
  EXPECT_LE(filled.size(), size_t(30 * kSeconds + 15)) << report.text;
  // Picture numbers only increase, and the drop count grows by exactly the pictures skipped.
  for (size_t i = 1; i < filled.size(); ++i) {
    EXPECT_GT(filled[i].picture, filled[i - 1].picture) << "frame " << i;
    EXPECT_EQ(filled[i].drops - filled[i - 1].drops, filled[i].picture - filled[i - 1].picture - 1) << "frame " << i;
  }

  // Tokens came back: the pool kept reusing a handful of its 40 sections.
  EXPECT_GE(sections.size(), 1u);
  EXPECT_LT(sections.size(), 20u);

  CloseHandles();
  EXPECT_EQ(0, RunProgram("-remove"));
}

// Writes the configured frame rate into a user's settings, as the settings program stores it.
bool WriteUserFps(uid_t inUser, double inFps) {
  lumora::WebcamSettings settings;
  settings.mFPS = inFps;
  vek::Variant values;
  settings.ToVariant(values);
  return vek::RegistryWriteTree(5, vek::MBString(std::to_string(inUser) + "\\Software\\Vek\\LumoraVistaro\\"), values,
                                -1, false, true, 1);
}

TEST_F(VistaroServiceProgramTest, ReadsTheSettingsOfTheClientsSessionAndFollowsTheirChanges) {
  using platform::session::WriteSimulatedSessions;
  constexpr uid_t kNobody = 65534;
  // Session 1 is nobody's, away from the console; session 2 is root's, at the console. Each user
  // configured another frame rate, which is what the client then receives.
  const std::vector<platform::session::SessionRecord> sessions = {{1, kNobody, false, {}}, {2, 0, true, {}}};
  ASSERT_EQ(0, WriteSimulatedSessions(sessions));
  ASSERT_TRUE(WriteUserFps(kNobody, 4.0));
  ASSERT_TRUE(WriteUserFps(0, 12.0));
  ASSERT_NO_FATAL_FAILURE(StartServiceWithHost());

  // A client in no user session (session 0, the services'): the console user's settings.
  const std::string first = mRoot.Path() + "/first.txt";
  ASSERT_EQ(0, WaitExit(SpawnProgram(VISTARO_VIEW_PROGRAM, {"--format", "bgr24", "--fps", "30", "--seconds", "3"}, first.c_str()),
                        20000));
  const ViewReport console = ReadViewReport(first);
  EXPECT_GT(console.rate, 8.0) << console.text;
  EXPECT_LT(console.rate, 16.0) << console.text;

  // A client in session 1 (listed before it opens the camera): that session's user's settings.
  const std::string gate = mRoot.Path() + "/go";
  const std::string second = mRoot.Path() + "/second.txt";
  const pid_t client = SpawnProgram("/bin/sh", {"-c", "while [ ! -e " + gate + " ]; do sleep 0.02; done; exec " +
                                                   VISTARO_VIEW_PROGRAM +
                                                   " --format bgr24 --fps 30 --seconds 6 --timeout 3000"},
                             second.c_str());
  ASSERT_GT(client, 0);
  ASSERT_EQ(0, WriteSimulatedSessions(sessions, {{client, 1}}));
  std::ofstream(gate).put('1');
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  // That user changes the rate: the counter's event wakes the service, which reloads and re-clocks
  // the stream, so its picture numbers start again from 0.
  ASSERT_TRUE(WriteUserFps(kNobody, 12.0));
  vek::SharedChangeCounter(vek::MBString(std::string(lumora::WebcamSettings::kChangeCounterName))).Increment();
  ASSERT_EQ(0, WaitExit(client, 20000));
  const ViewReport user = ReadViewReport(second);
  size_t restart = 0;
  for (size_t i = 1; i < user.frames.size() && restart == 0; ++i) {
    if (user.frames[i].picture < user.frames[i - 1].picture) restart = i;
  }
  ASSERT_GT(restart, 0u) << user.text;
  // About 4 frames a second for 3 s, then about 12 a second for the other 3 s.
  EXPECT_GE(restart, 6u) << user.text;
  EXPECT_LE(restart, 18u) << user.text;
  EXPECT_GE(user.frames.size() - restart, 20u) << user.text;
  EXPECT_LE(user.frames[restart].picture, 3) << user.text;

  CloseHandles();
  EXPECT_EQ(0, RunProgram("-remove"));
}

TEST_F(VistaroServiceProgramTest, AStopWhileAClientStreamsTearsDownInOrder) {
  ASSERT_NO_FATAL_FAILURE(StartServiceWithHost());
  const std::string output = mRoot.Path() + "/view.txt";
  const pid_t viewer = SpawnProgram(VISTARO_VIEW_PROGRAM, {"--format", "bgr24", "--fps", "30", "--seconds", "30", "--timeout", "2000"},
                             output.c_str());
  ASSERT_GT(viewer, 0);
  ASSERT_TRUE(WaitUntil([&] { return ReadViewReport(output).frames.size() >= 10; }, 10000));

  const auto stopping = Clock::now();
  SERVICE_STATUS status{};
  ASSERT_TRUE(StopAndWait(status));
  // Watchers and nodes each end within about 1 s; nothing else waits on the client.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopping).count(), 5000);
  EXPECT_EQ(NO_ERROR, status.dwWin32ExitCode);

  const std::string trace = mDebug.Read();
  const char* const steps[] = {"pool stopped, processing told to stop", "watchers ended", "output nodes ended",
                               "driver events disabled", "release thread ended", "processing ended", "camera released"};
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = trace.find(std::string("Vistaro control teardown: ") + step, at);
    ASSERT_NE(std::string::npos, found) << step << "\n" << trace;
    at = found;
  }
  // The client saw its frames stop.
  EXPECT_NE(0, WaitExit(viewer, 10000));

  CloseHandles();
  EXPECT_EQ(0, RunProgram("-remove"));
}

}  // namespace
