// Service waits against a running supervisor with a counting pause in place of the real one,
// programs run to their exit codes, and the 32-bit-on-64-bit answer.
#include "tests/platform/scm/ScmTestSupport.h"

#include "platform/osversion/OsVersion.h"
#include "platform/registry/Registry.h"
#include "vek/ServiceHelpers.h"

#include <atomic>
#include <fcntl.h>

namespace vek {
namespace {

using platform::scm::testing::ScmTest;
using platform::scm::testing::TestServiceOptions;

std::atomic<int> gPolls{0};
std::atomic<bool> gRealPause{false};
void CountingSleep(uint32_t inMilliseconds) {
  EXPECT_EQ(inMilliseconds, 50u);
  ++gPolls;
  if (gRealPause) std::this_thread::sleep_for(std::chrono::milliseconds(inMilliseconds));
}

class ServiceHelpersTest : public ScmTest {
protected:
  ServiceHelpersTest() { SetSleepFunction(&CountingSleep); }
  ~ServiceHelpersTest() override { SetSleepFunction(nullptr); }

  // The service "Starting", which takes 800 ms to come up, asked to start by another caller: it is
  // start-pending. The supervisor and the service are made on the first call.
  void StartTheSlowService(platform::scm::testing::ScHandle& outService) {
    if (!mSlowInstalled) {
      StartSupervisor();
      TestServiceOptions slow;
      slow.mStartMs = 800;
      Install("Starting", slow);
      mSlowInstalled = true;
    }
    ASSERT_EQ(Open("Starting", platform::scm::SERVICE_ALL_ACCESS, outService), platform::scm::NO_ERROR);
    ASSERT_EQ(platform::scm::StartService(outService), platform::scm::NO_ERROR);
    ASSERT_EQ(Status(outService).dwCurrentState, platform::scm::SERVICE_START_PENDING);
  }

  bool mSlowInstalled = false;
};

TEST_F(ServiceHelpersTest, WaitsPollHalfTheTimeOutAndAnswerFromTheLastState) {
  StartSupervisor();
  TestServiceOptions slow;
  slow.mStartMs = 4000;  // start-pending much longer than the polls take
  Install("Slow", slow);
  Install("Plain");
  struct Case {
    const char* mWhat;
    bool mStart;
    const char* mName;
    int mTimeoutMs;
    bool mResult;
    int mPolls;
  };
  const Case cases[] = {
      {"stop of a stopped service: answered at once", false, "Plain", 5000, true, 0},
      {"start that stays pending: 51 polls, not 100", true, "Slow", 5000, false, 51},
      {"stop that the handler completes: one poll", false, "Slow", 5000, true, 1},
      {"time-out 0: exactly one poll", true, "Slow", 0, false, 1},
      {"a service that does not exist", true, "Missing", 5000, false, 0},
      {"stopping one that does not exist", false, "Missing", 5000, false, 0},
      // A service that reports running a moment after its start: real pauses, at least one poll.
      {"start that comes up at once", true, "Plain", 5000, true, -1},
      {"start of a running service: refused, answered from its state", true, "Plain", 5000, true, 0},
  };
  for (const Case& c : cases) {
    gPolls = 0;
    gRealPause = c.mPolls < 0;
    const std::u16string name = platform::registry::ToUtf16(c.mName);
    const bool result = c.mStart ? StartServiceAndWait(name, c.mTimeoutMs) : StopServiceAndWait(name, c.mTimeoutMs);
    EXPECT_EQ(result, c.mResult) << c.mWhat;
    if (c.mPolls >= 0) EXPECT_EQ(gPolls.load(), c.mPolls) << c.mWhat;
    else EXPECT_GE(gPolls.load(), 1) << c.mWhat;
    if (std::string(c.mName) == "Slow" && c.mStart) {
      // Let it come up before the next case stops it.
      platform::scm::testing::ScHandle service;
      ASSERT_EQ(Open("Slow", platform::scm::SERVICE_QUERY_STATUS, service), platform::scm::NO_ERROR);
      ASSERT_TRUE(WaitForState(service, platform::scm::SERVICE_RUNNING));
    }
  }
}

// A stop asked for while the supervisor is still starting the service is refused; the wait asks
// again once the start is over, so the service ends up stopped rather than starting behind the
// caller's back (an installer then wrote over the running program).
TEST_F(ServiceHelpersTest, AStopRefusedWhileTheServiceStartsIsAskedAgain) {
  gRealPause = true;
  for (const bool andDelete : {false, true}) {
    SCOPED_TRACE(andDelete ? "stop and delete" : "stop");
    platform::scm::testing::ScHandle service;
    ASSERT_NO_FATAL_FAILURE(StartTheSlowService(service));
    EXPECT_TRUE(andDelete ? StopAndDeleteService(u"Starting", 20000) : StopServiceAndWait(u"Starting", 20000));
    platform::scm::SERVICE_STATUS status{};
    if (platform::scm::QueryServiceStatus(service, &status) == platform::scm::NO_ERROR) {
      EXPECT_EQ(status.dwCurrentState, platform::scm::SERVICE_STOPPED);
    }
  }
  // Deleted once stopped.
  platform::scm::testing::ScHandle gone;
  EXPECT_TRUE(platform::scm::testing::WaitUntil(
      [&] { return Open("Starting", platform::scm::SERVICE_QUERY_STATUS, gone) == platform::scm::ERROR_SERVICE_DOES_NOT_EXIST; },
      10000));
  gRealPause = false;
}

// Two installers at once: the second one's start is refused while the first one's is pending; it
// waits for that start and answers that the service runs, as it does.
TEST_F(ServiceHelpersTest, AStartRefusedWhileAnotherStartsItAnswersFromThatStart) {
  gRealPause = true;
  platform::scm::testing::ScHandle service;
  ASSERT_NO_FATAL_FAILURE(StartTheSlowService(service));
  EXPECT_TRUE(StartServiceAndWait(u"Starting", 20000));
  EXPECT_EQ(Status(service).dwCurrentState, platform::scm::SERVICE_RUNNING);
  gRealPause = false;
}

TEST_F(ServiceHelpersTest, StopAndDeleteRemovesTheServiceOnceStopped) {
  StartSupervisor();
  Install("Doomed");
  platform::scm::testing::ScHandle service;
  ASSERT_NO_FATAL_FAILURE(StartRunning("Doomed", service));
  service.Reset();
  gPolls = 0;
  EXPECT_TRUE(StopAndDeleteService(u"Doomed", 5000));
  EXPECT_EQ(gPolls.load(), 1);
  EXPECT_TRUE(platform::scm::testing::WaitUntil(
      [&] { return Open("Doomed", platform::scm::SERVICE_QUERY_STATUS, service) == platform::scm::ERROR_SERVICE_DOES_NOT_EXIST; },
      10000));
  EXPECT_FALSE(StopAndDeleteService(u"Doomed", 5000));
}

TEST(RunProcessAndWaitTest, ExitCodesComeBackAsTheProgramGaveThem) {
  struct Case {
    const char16_t* mCommandLine;
    bool mStarted;
    int mCode;
  };
  const Case cases[] = {
      {u"/bin/sh -c \"exit 7\"", true, 7},
      {u"\"/bin/sh\" -c \"exit 0\"", true, 0},
      {u"/bin/sh -c \"exit 255\"", true, -1},  // exit(-1) of a program reads as -1
      {u"/bin/sh -c \"kill -9 $$\"", true, 137},
      {u"/nonexistent/program arg", false, 42},
  };
  for (const Case& c : cases) {
    int code = 42;
    EXPECT_EQ(RunProcessAndWait(c.mCommandLine, code), c.mStarted) << platform::registry::ToUtf8(c.mCommandLine);
    EXPECT_EQ(code, c.mCode) << platform::registry::ToUtf8(c.mCommandLine);
  }
}

TEST(RunProcessAndWaitTest, TheProgramGetsNoDescriptorOfTheCaller) {
  // Opened without close-on-exec, as an inheritable handle would be.
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  const std::string probe = "/bin/sh -c \"test -e /proc/self/fd/" + std::to_string(fd) + " && exit 3; exit 0\"";
  int code = -5;
  EXPECT_TRUE(RunProcessAndWait(platform::registry::ToUtf16(probe), code));
  EXPECT_EQ(code, 0);
  close(fd);
}

TEST(IsWow64Test, TrueOnlyForA32BitProgramOnA64BitProcessorAndThenKept) {
  namespace os = platform::osversion;
  namespace reg = platform::registry;
  os::VersionFacts facts;
  struct Case {
    uint16_t mArchitecture;
    bool mHasCall;
    reg::View mView;
    bool mWow64;
  };
  const Case cases[] = {
      {os::PROCESSOR_ARCHITECTURE_AMD64, true, reg::View::Bits64, false},  // a 64-bit program
      {os::PROCESSOR_ARCHITECTURE_INTEL, true, reg::View::Bits32, false},  // 32-bit Windows
      {os::PROCESSOR_ARCHITECTURE_AMD64, false, reg::View::Bits32, false},  // no IsWow64Process
      {os::PROCESSOR_ARCHITECTURE_IA64, true, reg::View::Bits32, true},
      {os::PROCESSOR_ARCHITECTURE_INTEL, true, reg::View::Bits32, true},  // a true answer is kept
  };
  for (const Case& c : cases) {
    facts.mProcessorArchitecture = c.mArchitecture;
    facts.mHasIsWow64Process = c.mHasCall;
    os::SetVersionFacts(facts);
    reg::SetDefaultView(c.mView);
    EXPECT_EQ(IsWow64(), c.mWow64) << c.mArchitecture << " " << c.mHasCall;
  }
  reg::SetDefaultView(reg::View::Bits64);
  os::ResetVersionFacts();
}

}  // namespace
}  // namespace vek
