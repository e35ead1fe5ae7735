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
// How long a test waits for what it needs: far beyond what a loaded 2-core machine takes.
constexpr int kGenerousMs = 30000;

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
    }, kGenerousMs);
  }

  void StartHost() {
    mHost = SpawnProgram(LUMORA_VISTARO_PROGRAM, {});
    ASSERT_GT(mHost, 0);
    ASSERT_TRUE(WaitUntil([] { return !platform::ks::ListVideoInputCameras().empty(); }, kGenerousMs));
  }

  // The host, then the service installed and running.
  void StartServiceWithHost() {
    ASSERT_NO_FATAL_FAILURE(StartHost());
    ASSERT_EQ(0, RunProgram("-install"));
    ASSERT_EQ(NO_ERROR, OpenServiceRecord());
    ASSERT_EQ(NO_ERROR, StartService(mService));
    ASSERT_TRUE(WaitUntil([&] { return Status().dwCurrentState == SERVICE_RUNNING; }, kGenerousMs));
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

TEST_F(VistaroServiceProgramTest, InstallAndRemoveFailAndSayWhyWithoutTheServiceControlManager) {
  ASSERT_EQ(0, RunProgram("-install"));
  EndProcess(mSupervisor, 30000);
  mSupervisor = -1;
  for (const char* option : {"-install", "-remove"}) {
    SCOPED_TRACE(option);
    const std::string errors = mRoot.Path() + "/errors" + option + ".txt";
    EXPECT_EQ(1, WaitExit(SpawnProgram(LUMORA_VISTARO_SERVICE, {option}, nullptr, errors.c_str()), 40000));
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(0u, text.str().find(std::string("LumoraVistaroService ") + option +
                                  ": the service control manager cannot be opened (error "))
        << text.str();
  }
}

TEST_F(VistaroServiceProgramTest, WithoutTheCameraItStopsWithItsOwnErrorAndIsRestarted) {
  ASSERT_EQ(0, RunProgram("-install"));
  ASSERT_EQ(NO_ERROR, OpenServiceRecord());
  const auto started = Clock::now();
  ASSERT_EQ(NO_ERROR, StartService(mService));
  DWORD firstPid = 0;
  ASSERT_TRUE(WaitUntil([&] { return Status(&firstPid).dwCurrentState == SERVICE_RUNNING; }, kGenerousMs));
  EXPECT_NE(0u, firstPid);

  SERVICE_STATUS stopped{};
  ASSERT_TRUE(WaitUntil([&] {
    stopped = Status();
    return stopped.dwCurrentState == SERVICE_STOPPED;
  }, kGenerousMs));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  EXPECT_GE(waited, 4900);
  EXPECT_EQ(ERROR_SERVICE_SPECIFIC_ERROR, stopped.dwWin32ExitCode);
  EXPECT_EQ(1u, stopped.dwServiceSpecificExitCode);

  DWORD secondPid = 0;
  ASSERT_TRUE(
      WaitUntil([&] { return Status(&secondPid).dwCurrentState == SERVICE_RUNNING && secondPid != 0; }, kGenerousMs));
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
  ASSERT_TRUE(WaitUntil([&] { return Status(&pid).dwCurrentState == SERVICE_RUNNING; }, kGenerousMs));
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
  const pid_t viewer = SpawnProgram(VISTARO_VIEW_PROGRAM, {"--frames", "1", "--timeout", "20000", "--quiet"});
  ASSERT_GT(viewer, 0);
  std::string stamp;
  EXPECT_TRUE(WaitUntil([&] {
    stamp = vek::RegistryGetString(1, vek::MBString("Software\\Vek\\LumoraVistaro\\LastActive"));
    return !stamp.empty();
  }, kGenerousMs));
  EXPECT_EQ(14u, stamp.size());
  EXPECT_EQ(std::string::npos, stamp.find_first_not_of("0123456789"));
  EndProcess(viewer, 10000);

  // Removal stops the running service, waits for its process to end and deletes the record.
  CloseHandles();
  EXPECT_EQ(0, RunProgram("-remove"));
  EXPECT_EQ(ERROR_SERVICE_DOES_NOT_EXIST, OpenServiceRecord());
  EXPECT_NE(0, kill(static_cast<pid_t>(pid), 0));
}

struct ViewedFrame {
  int64_t picture = 0;
  int64_t drops = 0;
  uint32_t bytes = 0;
  int64_t time = 0;  // presentation time, 100-ns units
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
    long long picture = 0, drops = 0, time = 0;
    unsigned bytes = 0;
    if (std::sscanf(line.c_str(), "frame %ld: picture %lld drops %lld bytes %u time %lld", &index, &picture, &drops,
                    &bytes, &time) == 5 &&
        bytes > 0) {
      report.frames.push_back({picture, drops, bytes, time});
    }
    std::sscanf(line.c_str(), "rate: %lf fps", &report.rate);
  }
  return report;
}

// The rate the service paced frames [inFirst, inLast) at: picture numbers count the service's own
// frame clock and the presentation times the driver's, so frames a loaded machine drops change
// neither (unlike a count of the frames received).
double PacedRate(const std::vector<ViewedFrame>& inFrames, size_t inFirst, size_t inLast) {
  if (inLast < inFirst + 2) return 0.0;
  const ViewedFrame& first = inFrames[inFirst];
  const ViewedFrame& last = inFrames[inLast - 1];
  if (last.time <= first.time) return 0.0;
  return double(last.picture - first.picture) * 1e7 / double(last.time - first.time);
}

// Picture numbers only increase, and the drop count grows by exactly the pictures skipped.
void ExpectConsistentNumbering(const std::vector<ViewedFrame>& inFrames, size_t inFirst, size_t inLast) {
  for (size_t i = inFirst + 1; i < inLast; ++i) {
    EXPECT_GT(inFrames[i].picture, inFrames[i - 1].picture) << "frame " << i;
    EXPECT_EQ(inFrames[i].drops - inFrames[i - 1].drops, inFrames[i].picture - inFrames[i - 1].picture - 1)
        << "frame " << i;
  }
}

TEST_F(VistaroServiceProgramTest, DeliversPacedFramesWhoseBuffersComeBack) {
  ASSERT_NO_FATAL_FAILURE(StartServiceWithHost());

  // More frames than the pool has sections (40): they keep coming only when tokens come back.
  constexpr int kFrames = 90;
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
                                  {"--format", "bgr24", "--fps", "30", "--frames", std::to_string(kFrames),
                                   "--timeout", "20000"},
                                  output.c_str()),
                            120000);
  viewing = false;
  scanner.join();
  const ViewReport report = ReadViewReport(output);
  ASSERT_EQ(0, code) << report.text;

  // Every frame held a whole picture, paced at 30 a second by the service's clock.
  const std::vector<ViewedFrame>& filled = report.frames;
  ASSERT_EQ(size_t(kFrames), filled.size()) << report.text;
  for (const ViewedFrame& frame : filled) EXPECT_EQ(filled[0].bytes, frame.bytes);
  ExpectConsistentNumbering(filled, 0, filled.size());
  const double rate = PacedRate(filled, 0, filled.size());
  EXPECT_GT(rate, 24.0) << report.text;
  EXPECT_LT(rate, 36.0) << report.text;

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
  // configured another frame rate within what the format offers (10 to 30 a second), which is what
  // the client then receives.
  const std::vector<platform::session::SessionRecord> sessions = {{1, kNobody, false, {}}, {2, 0, true, {}}};
  ASSERT_EQ(0, WriteSimulatedSessions(sessions));
  ASSERT_TRUE(WriteUserFps(kNobody, 10.0));
  ASSERT_TRUE(WriteUserFps(0, 20.0));
  ASSERT_NO_FATAL_FAILURE(StartServiceWithHost());

  // A client in no user session (session 0, the services'): the console user's settings.
  const std::string first = mRoot.Path() + "/first.txt";
  ASSERT_EQ(0, WaitExit(SpawnProgram(VISTARO_VIEW_PROGRAM,
                                     {"--format", "bgr24", "--fps", "30", "--frames", "24", "--timeout", "20000"},
                                     first.c_str()),
                        120000));
  const ViewReport console = ReadViewReport(first);
  ASSERT_EQ(24u, console.frames.size()) << console.text;
  EXPECT_GT(PacedRate(console.frames, 0, console.frames.size()), 15.0) << console.text;
  EXPECT_LT(PacedRate(console.frames, 0, console.frames.size()), 25.0) << console.text;

  // A client in session 1 (listed before it opens the camera): that session's user's settings.
  const std::string gate = mRoot.Path() + "/go";
  const std::string second = mRoot.Path() + "/second.txt";
  const pid_t client = SpawnProgram("/bin/sh", {"-c", "while [ ! -e " + gate + " ]; do sleep 0.02; done; exec " +
                                                   VISTARO_VIEW_PROGRAM +
                                                   " --format bgr24 --fps 30 --frames 40 --timeout 20000"},
                             second.c_str());
  ASSERT_GT(client, 0);
  ASSERT_EQ(0, WriteSimulatedSessions(sessions, {{client, 1}}));
  std::ofstream(gate).put('1');
  // A few frames at that user's rate first.
  ASSERT_TRUE(WaitUntil([&] { return ReadViewReport(second).frames.size() >= 6; }, 60000)) << ReadViewReport(second).text;
  // That user changes the rate: the counter's event wakes the service, which reloads and re-clocks
  // the stream, so its picture numbers start again from 0.
  ASSERT_TRUE(WriteUserFps(kNobody, 20.0));
  vek::SharedChangeCounter(vek::MBString(std::string(lumora::WebcamSettings::kChangeCounterName))).Increment();
  ASSERT_EQ(0, WaitExit(client, 120000));
  const ViewReport user = ReadViewReport(second);
  ASSERT_EQ(40u, user.frames.size()) << user.text;
  size_t restart = 0;
  for (size_t i = 1; i < user.frames.size() && restart == 0; ++i) {
    if (user.frames[i].picture < user.frames[i - 1].picture) restart = i;
  }
  ASSERT_GE(restart, 6u) << user.text;
  ASSERT_LE(restart, 30u) << user.text;  // 10 frames or more at the new rate
  // About 10 pictures a second, then about 20 a second.
  ExpectConsistentNumbering(user.frames, 0, restart);
  ExpectConsistentNumbering(user.frames, restart, user.frames.size());
  EXPECT_GT(PacedRate(user.frames, 0, restart), 7.0) << user.text;
  EXPECT_LT(PacedRate(user.frames, 0, restart), 13.0) << user.text;
  EXPECT_GT(PacedRate(user.frames, restart, user.frames.size()), 15.0) << user.text;
  EXPECT_LT(PacedRate(user.frames, restart, user.frames.size()), 25.0) << user.text;

  CloseHandles();
  EXPECT_EQ(0, RunProgram("-remove"));
}

TEST_F(VistaroServiceProgramTest, AStopWhileAClientStreamsTearsDownInOrder) {
  ASSERT_NO_FATAL_FAILURE(StartServiceWithHost());
  const std::string output = mRoot.Path() + "/view.txt";
  // The viewer gives up after 20 s without a frame: long enough for a slow first frame, and far
  // longer than the stop takes unless the stop waited on the client.
  const pid_t viewer = SpawnProgram(VISTARO_VIEW_PROGRAM,
                                    {"--format", "bgr24", "--fps", "30", "--seconds", "600", "--timeout", "20000"},
                                    output.c_str());
  ASSERT_GT(viewer, 0);
  ASSERT_TRUE(WaitUntil([&] { return ReadViewReport(output).frames.size() >= 10; }, 60000));

  const auto stopping = Clock::now();
  SERVICE_STATUS status{};
  ASSERT_TRUE(StopAndWait(status));
  // Watchers and nodes each end within about 1 s; nothing waits on the client.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopping).count(), 15000);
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
  // The client saw its frames stop: it gave up waiting for the next one.
  EXPECT_EQ(4, WaitExit(viewer, 60000)) << ReadViewReport(output).text;

  CloseHandles();
  EXPECT_EQ(0, RunProgram("-remove"));
}

}  // namespace
