// Services as processes: starting, stopping, controls, restarts per the failure actions, deletion
// while running, device events, automatic starts and SIGTERM.
#include "ScmTestSupport.h"

#include "platform/devices/DeviceRecords.h"
#include "platform/ks/KsMedia.h"
#include "platform/registry/Registry.h"
#include "platform/scm/ServiceDispatcher.h"

namespace platform::scm::testing {
namespace {

using ProcessTest = ScmTest;

TEST_F(ProcessTest, StopDeliversTheControlOnTheHandlerThreadAndWaitsForIt) {
  StartSupervisor();
  TestServiceOptions options;
  options.mStopMs = 300;
  Install("Plain", options);
  ScHandle service;
  ASSERT_NO_FATAL_FAILURE(StartRunning("Plain", service, {u"one", u"two"}));
  DWORD pid = 0;
  const SERVICE_STATUS running = Status(service, &pid);
  EXPECT_EQ(running.dwControlsAccepted, 0x81u);
  EXPECT_GT(pid, 0u);
  ASSERT_TRUE(WaitForLog("Plain", "servicemain"));
  EXPECT_EQ(LogLines("Plain", "servicemain 3 Plain,one,two ").size(), 1u);

  SERVICE_STATUS status{};
  EXPECT_EQ(StartService(service), ERROR_SERVICE_ALREADY_RUNNING);
  EXPECT_EQ(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status), NO_ERROR);
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(ControlService(service, SERVICE_CONTROL_PAUSE, &status), ERROR_INVALID_SERVICE_CONTROL);
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(ControlService(service, 200, &status), ERROR_CALL_NOT_IMPLEMENTED);  // the handler's answer

  // The stop returns once the handler has: by then the service has reported its stop.
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(ControlService(service, SERVICE_CONTROL_STOP, &status), NO_ERROR);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  ASSERT_TRUE(WaitForLog("Plain", "dispatcher-returned 0"));
  const auto controls = LogLines("Plain", "control ");
  ASSERT_EQ(controls.size(), 3u);  // interrogate, 200, stop; the pause never arrived
  EXPECT_EQ(controls[0].rfind("control 4 0 handler-thread", 0), 0u);
  EXPECT_EQ(controls[1].rfind("control 200 0 handler-thread", 0), 0u);
  EXPECT_EQ(controls[2].rfind("control 1 0 handler-thread", 0), 0u);
  ASSERT_TRUE(WaitUntil([&] { DWORD now = 1; Status(service, &now); return now == 0; }, 10000));
  EXPECT_EQ(ControlService(service, SERVICE_CONTROL_STOP, &status), ERROR_SERVICE_NOT_ACTIVE);

  // Started again through the command line, stopped through it.
  std::string output;
  ASSERT_EQ(RunCommand("start Plain", output), 0) << output;
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  ASSERT_EQ(RunCommand("stop Plain", output), 0) << output;
  EXPECT_EQ(Status(service).dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(LogLines("Plain", "main ").size(), 2u);
}

TEST_F(ProcessTest, FailuresAreRestartedAfterTheDelayWhenTheActionsSaySo) {
  StartSupervisor();
  struct Case {
    const char* mName;
    const char* mMode;
    bool mNonCrashFailures;
    bool mRestarted;
  };
  const Case cases[] = {
      {"Stops1066Flagged", "fail1066", true, true},   // a stop with an error counts when the flag is set
      {"Stops1066", "fail1066", false, false},        // ...and only then
      {"Crashes", "crash", false, true},              // a process that dies always counts
  };
  for (const Case& c : cases) {
    TestServiceOptions options;
    options.mMode = c.mMode;
    options.mOnce = true;
    options.mRestartMs = 500;
    options.mNonCrashFailures = c.mNonCrashFailures;
    Install(c.mName, options);
    ScHandle service;
    ASSERT_EQ(Open(c.mName, SERVICE_START, service), NO_ERROR);
    ASSERT_EQ(StartService(service), NO_ERROR) << c.mName;
  }
  for (const Case& c : cases) {
    if (!c.mRestarted) continue;
    ASSERT_TRUE(WaitForLog(c.mName, "main ", 2)) << c.mName << " was not restarted";
    ASSERT_TRUE(WaitForLog(c.mName, "running", 2)) << c.mName;
    const auto failed = LogLines(c.mName, std::string(c.mMode) == "crash" ? "crash" : "stopped 1066 1");
    const auto mains = LogLines(c.mName, "main ");
    ASSERT_EQ(failed.size(), 1u);
    const long long gap = TimeOf(mains[1]) - TimeOf(failed[0]);
    EXPECT_GE(gap, 500) << c.mName;
    EXPECT_LT(gap, 5000) << c.mName;
    ScHandle service;
    ASSERT_EQ(Open(c.mName, SERVICE_QUERY_STATUS, service), NO_ERROR);
    EXPECT_TRUE(WaitForState(service, SERVICE_RUNNING)) << c.mName;  // its report may still be on its way
  }
  // The one that was not restarted stays stopped with its exit codes.
  ScHandle stopped;
  ASSERT_EQ(Open("Stops1066", SERVICE_QUERY_STATUS, stopped), NO_ERROR);
  ASSERT_TRUE(WaitForState(stopped, SERVICE_STOPPED));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const SERVICE_STATUS status = Status(stopped);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, ERROR_SERVICE_SPECIFIC_ERROR);
  EXPECT_EQ(status.dwServiceSpecificExitCode, 1u);
  EXPECT_EQ(LogLines("Stops1066", "main ").size(), 1u);
}

TEST_F(ProcessTest, DeletingARunningServiceRemovesItWhenItHasStopped) {
  StartSupervisor();
  Install("Doomed");
  ScHandle service;
  ASSERT_EQ(Open("Doomed", DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_START, service), NO_ERROR);
  ASSERT_EQ(StartService(service), NO_ERROR);
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));

  ASSERT_EQ(DeleteService(service), NO_ERROR);
  EXPECT_EQ(DeleteService(service), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(Status(service).dwCurrentState, SERVICE_RUNNING);  // still running, still there
  ScHandle manager, again;
  ASSERT_EQ(OpenSCManager(SC_MANAGER_ALL_ACCESS, manager.Out()), NO_ERROR);
  EXPECT_EQ(CreateService(manager, u"Doomed", u"D", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                          SERVICE_ERROR_NORMAL, u"/bin/true", {}, nullptr, {}, {}, {}, again.Out()),
            ERROR_SERVICE_MARKED_FOR_DELETE);
  registry::HKEY key = nullptr;
  ASSERT_EQ(registry::RegOpenKeyEx(registry::HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\Doomed", 0,
                                   registry::KEY_READ, &key),
            ERROR_SUCCESS);
  uint32_t flag = 0, size = 4;
  EXPECT_EQ(registry::RegQueryValueEx(key, u"DeleteFlag", nullptr, &flag, &size), ERROR_SUCCESS);
  EXPECT_EQ(flag, 1u);
  registry::RegCloseKey(key);

  // The removal of the camera service: stop, poll while stop-pending, delete (already done).
  SERVICE_STATUS status{};
  ASSERT_EQ(ControlService(service, SERVICE_CONTROL_STOP, &status), NO_ERROR);
  while (status.dwCurrentState == SERVICE_STOP_PENDING) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(QueryServiceStatus(service, &status), NO_ERROR);
  }
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(StartService(service), ERROR_SERVICE_MARKED_FOR_DELETE);
  service.Reset();  // the last handle: now it goes
  ASSERT_TRUE(WaitUntil([&] {
    ScHandle none;
    return Open("Doomed", SERVICE_QUERY_STATUS, none) == ERROR_SERVICE_DOES_NOT_EXIST;
  }, 10000));
  EXPECT_EQ(registry::RegOpenKeyEx(registry::HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\Doomed", 0,
                                   registry::KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(ProcessTest, CaptureDeviceRecordsReachARegisteredServiceAsDeviceEvents) {
  StartSupervisor();
  TestServiceOptions options;
  options.mDevices = true;
  Install("Watcher", options);
  ScHandle service;
  ASSERT_NO_FATAL_FAILURE(StartRunning("Watcher", service));
  ASSERT_EQ(LogLines("Watcher", "devices 0 ").size(), 1u);

  devices::DeviceRecord other;
  other.mId = "audio0";
  other.mCategories = {ks::KSCATEGORY_VIDEO};
  other.mFriendlyName = "Not a capture device";
  other.mDevicePath = "/dev/not-capture";
  ASSERT_EQ(devices::WriteDeviceRecord(other), ERROR_SUCCESS);
  devices::DeviceRecord camera;
  camera.mId = "cam0";
  camera.mCategories = {ks::CLSID_VideoInputDeviceCategory, ks::KSCATEGORY_CAPTURE};
  camera.mFriendlyName = "Test camera";
  camera.mDevicePath = "/dev/video-test";
  ASSERT_EQ(devices::WriteDeviceRecord(camera), ERROR_SUCCESS);

  // 28 bytes of head and the path's 15 units with their terminator.
  const std::string capture = "{65E8773D-8F56-11D0-A3B9-00A0C9223196}";
  ASSERT_TRUE(WaitForLog("Watcher", "device 32768 60 " + capture + " /dev/video-test "));
  ASSERT_EQ(devices::RemoveDeviceRecord("cam0"), ERROR_SUCCESS);
  ASSERT_TRUE(WaitForLog("Watcher", "device 32772 60 " + capture + " /dev/video-test "));
  const auto events = LogLines("Watcher", "device ");
  EXPECT_EQ(events.size(), 2u);
  for (const auto& line : LogLines("Watcher", "control 11 ")) EXPECT_NE(line.find("handler-thread"), std::string::npos);
}

TEST_F(ProcessTest, SigtermIsAStopControlAndNoFailure) {
  StartSupervisor();
  TestServiceOptions options;
  options.mRestartMs = 200;
  options.mNonCrashFailures = true;
  Install("Termed", options);
  ScHandle service;
  ASSERT_NO_FATAL_FAILURE(StartRunning("Termed", service));
  DWORD pid = 0;
  Status(service, &pid);
  ASSERT_GT(pid, 0u);
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGTERM), 0);
  ASSERT_TRUE(WaitForLog("Termed", "dispatcher-returned 0"));
  ASSERT_TRUE(WaitUntil([&] { DWORD now = 1; return Status(service, &now).dwCurrentState == SERVICE_STOPPED && now == 0; }, 10000));
  EXPECT_EQ(Status(service).dwWin32ExitCode, 0u);
  EXPECT_EQ(LogLines("Termed", "control 1 0 handler-thread").size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(LogLines("Termed", "main ").size(), 1u);
}

TEST_F(ProcessTest, AutomaticServicesStartWithTheSupervisorAndStopWithIt) {
  StartSupervisor();
  TestServiceOptions automatic;
  automatic.mStartType = SERVICE_AUTO_START;
  Install("Automatic", automatic);
  Install("OnDemand");
  EXPECT_TRUE(LogLines("Automatic").empty());  // installing starts nothing
  mManager.Reset();
  ASSERT_EQ(StopSupervisor(), 0);

  StartSupervisor();
  ScHandle onDemand, started;
  ASSERT_EQ(Open("Automatic", SERVICE_QUERY_STATUS, started), NO_ERROR);
  ASSERT_TRUE(WaitForState(started, SERVICE_RUNNING));
  ASSERT_EQ(Open("OnDemand", SERVICE_QUERY_STATUS, onDemand), NO_ERROR);
  EXPECT_EQ(Status(onDemand).dwCurrentState, SERVICE_STOPPED);

  // The supervisor's end stops its services through their stop control.
  started.Reset();
  onDemand.Reset();
  mManager.Reset();
  ASSERT_EQ(StopSupervisor(), 0);
  EXPECT_EQ(LogLines("Automatic", "control 1 0 handler-thread").size(), 1u);
  EXPECT_EQ(LogLines("Automatic", "dispatcher-returned 0").size(), 1u);
}

TEST_F(ProcessTest, SessionChangesAndOtherControlsFromTheCommandLine) {
  StartSupervisor();
  Install("Sessions");
  std::string output;
  ASSERT_EQ(RunCommand("start Sessions", output), 0) << output;
  ScHandle service;
  ASSERT_EQ(Open("Sessions", SERVICE_QUERY_STATUS, service), NO_ERROR);
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  ASSERT_EQ(RunCommand("control Sessions sessionchange --event-type 5 --session 7", output), 0) << output;
  EXPECT_EQ(LogLines("Sessions", "session 5 7 ").size(), 1u);
  EXPECT_EQ(RunCommand("control Sessions pause", output), 1);
  EXPECT_NE(output.find("error 1052"), std::string::npos) << output;
  // 28 bytes of head and "/dev/x" with its terminator in UTF-16.
  ASSERT_EQ(RunCommand("control Sessions deviceevent --event-type 32768 --class "
                       "{65E8773D-8F56-11D0-A3B9-00A0C9223196} --device-path /dev/x",
                       output),
            0)
      << output;
  EXPECT_EQ(LogLines("Sessions", "device 32768 42 {65E8773D-8F56-11D0-A3B9-00A0C9223196} /dev/x ").size(), 1u);
  ASSERT_EQ(RunCommand("delete Sessions", output), 0) << output;
  ASSERT_EQ(RunCommand("stop Sessions", output), 0) << output;
  EXPECT_EQ(Status(service).dwCurrentState, SERVICE_STOPPED);
}

TEST_F(ProcessTest, StartingAServiceStartsWhatItDependsOn) {
  StartSupervisor();
  Install("Base");
  Install("Top");
  Install("Orphan");
  ScHandle top, base, orphan;
  ASSERT_EQ(Open("Top", SERVICE_ALL_ACCESS, top), NO_ERROR);
  ASSERT_EQ(Open("Base", SERVICE_QUERY_STATUS, base), NO_ERROR);
  ASSERT_EQ(Open("Orphan", SERVICE_ALL_ACCESS, orphan), NO_ERROR);
  const std::vector<std::u16string> onBase = {u"Base"}, onMissing = {u"Missing"};
  ASSERT_EQ(ChangeServiceConfig(top, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                &onBase, nullptr, nullptr, nullptr),
            NO_ERROR);
  ASSERT_EQ(ChangeServiceConfig(orphan, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                &onMissing, nullptr, nullptr, nullptr),
            NO_ERROR);
  ASSERT_EQ(StartService(top), NO_ERROR);
  EXPECT_TRUE(WaitForState(top, SERVICE_RUNNING));
  EXPECT_TRUE(WaitForState(base, SERVICE_RUNNING));
  EXPECT_EQ(LogLines("Base", "main ").size(), 1u);
  EXPECT_EQ(StartService(orphan), ERROR_SERVICE_DEPENDENCY_DELETED);
  EXPECT_EQ(Status(orphan).dwCurrentState, SERVICE_STOPPED);
}

TEST_F(ProcessTest, AProcessNotStartedAsAServiceCannotDispatch) {
  StartSupervisor();
  static const SERVICE_TABLE_ENTRYW table[] = {{u"Nobody", [](DWORD, char16_t**) {}}, {nullptr, nullptr}};
  EXPECT_EQ(StartServiceCtrlDispatcher(table), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  SERVICE_STATUS_HANDLE status = nullptr;
  EXPECT_EQ(RegisterServiceCtrlHandlerEx(u"Nobody", [](DWORD, DWORD, void*, void*) -> DWORD { return 0; }, nullptr, &status),
            ERROR_SERVICE_NOT_IN_EXE);
}

}  // namespace
}  // namespace platform::scm::testing
