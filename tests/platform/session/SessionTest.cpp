// The session layer: the command-line split, the simulated session table, the user's environment
// and starting programs (as the caller, and as another user when the test runs as root).
#include "platform/session/CommandLine.h"
#include "platform/session/Processes.h"
#include "platform/session/Sessions.h"
#include "platform/session/UserEnvironment.h"

#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace platform::session;
namespace sync = platform::sync;
using vek::testing::ScopedMachineRoot;
using vek::testing::ScopedTempFolder;

constexpr uid_t kNobody = 65534;

bool Contains(const std::vector<std::string>& inList, const std::string& inEntry) {
  return std::find(inList.begin(), inList.end(), inEntry) != inList.end();
}

TEST(CommandLine, SplitsAsTheOtherPlatformReadsArguments) {
  struct Case {
    const char* mLine;
    std::vector<std::string> mArguments;
  } const cases[] = {
      {"", {}},
      {"   ", {}},
      {"prog", {"prog"}},
      {"  prog  a   b ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\App\\app.exe\" --x", {"C:\\Program Files\\App\\app.exe", "--x"}},
      {"C:\\dir\\app.exe a\\b", {"C:\\dir\\app.exe", "a\\b"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \"\"", {"p", ""}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},        // 3 backslashes + quote: one backslash, literal quote
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},       // 2 backslashes + quote: one backslash, group starts
      {"p a\\\\b", {"p", "a\\\\b"}},             // backslashes before other text stay
      {"p \"a\"\"b\"", {"p", "a\"b"}},           // "" inside a group is a quote
      {"p\t\"x\ty\"", {"p", "x\ty"}},
      {"\"unterminated prog", {"unterminated prog"}},
      {"p \"open group", {"p", "open group"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.mLine), c.mArguments) << c.mLine;
}

// Joined arguments read back as themselves, and a process's own command line is its arguments.
TEST(CommandLine, JoinedArgumentsSplitBackUnchanged) {
  const std::vector<std::vector<std::string>> cases = {
      {"prog"},
      {"/opt/My Programs/prog", "a b", ""},
      {"p", "a\\b", "end\\", "with \"quote\"", "\\\"", "tab\there", "C:\\My Files\\"},
      {"", "x"},
  };
  for (const auto& arguments : cases) EXPECT_EQ(SplitCommandLine(JoinCommandLine(arguments)), arguments);
  EXPECT_EQ(JoinCommandLine({"prog", "-shellexecute", "https://x/?a=1"}), "prog -shellexecute https://x/?a=1");

  std::ifstream self("/proc/self/cmdline", std::ios::binary);
  std::string first;
  std::getline(self, first, '\0');
  EXPECT_EQ(SplitCommandLine(ProcessCommandLine()).at(0), first);
}

class SessionTest : public ::testing::Test {
protected:
  ScopedMachineRoot mRoot;
};

TEST_F(SessionTest, TheSimulatedTableNamesTheConsoleSessionAndItsUser) {
  ASSERT_EQ(WriteSimulatedSessions({{3, kNobody, false, {}}, {7, 0, true, {"DISPLAY=:5"}}}), 0);
  EXPECT_EQ(ActiveConsoleSessionId(), 7u);
  uid_t user = 1;
  ASSERT_TRUE(QuerySessionUser(7, user));
  EXPECT_EQ(user, 0u);
  ASSERT_TRUE(QuerySessionUser(3, user));
  EXPECT_EQ(user, kNobody);
  EXPECT_FALSE(QuerySessionUser(99, user));
  EXPECT_FALSE(QuerySessionUser(kNoSession, user));
  SessionRecord record;
  ASSERT_TRUE(FindSession(7, record));
  EXPECT_EQ(record.mValues, std::vector<std::string>{"DISPLAY=:5"});

  // Nobody at the console.
  ASSERT_EQ(WriteSimulatedSessions({{3, kNobody, false, {}}}), 0);
  EXPECT_EQ(ActiveConsoleSessionId(), kNoSession);

  // Damaged lines name nobody; a table that others may write is not believed.
  {
    std::ofstream table(SimulatedTablePath());
    table << "x 0 active\n4 y active\n5 0 asleep\n6 12 active PATH=/evil DISPLAY=:1\n";
  }
  ASSERT_EQ(chmod(SimulatedTablePath().c_str(), 0644), 0);
  ASSERT_TRUE(FindSession(6, record));
  EXPECT_EQ(record.mUser, 12u);
  EXPECT_EQ(record.mValues, std::vector<std::string>{"DISPLAY=:1"});
  EXPECT_FALSE(FindSession(4, record));
  EXPECT_FALSE(FindSession(5, record));
  ASSERT_EQ(chmod(SimulatedTablePath().c_str(), 0664), 0);
  EXPECT_EQ(ActiveConsoleSessionId(), kNoSession);
  EXPECT_FALSE(FindSession(6, record));

  RemoveSimulatedSessions();
  if (access("/run/systemd/seats/seat0", F_OK) != 0) {
    // Without logind the machine's user is this process's own.
    EXPECT_EQ(ActiveConsoleSessionId(), kFallbackSession);
    ASSERT_TRUE(QuerySessionUser(kFallbackSession, user));
    EXPECT_EQ(user, geteuid());
  }
}

TEST_F(SessionTest, AProcessIsInTheSessionOfItsNearestListedAncestor) {
  // The child sleeps until killed; it inherits the session of this process unless it is listed.
  vek::testing::ChildProcess child([] {
    sleep(30);
    return 0;
  });
  const pid_t self = getpid();
  ASSERT_EQ(WriteSimulatedSessions({{1, kNobody, false, {}}, {2, 0, true, {}}}, {{self, 2}}), 0);
  uint32_t session = 99;
  EXPECT_EQ(ProcessIdToSessionId(self, session), sync::kSuccess);
  EXPECT_EQ(session, 2u);
  ASSERT_EQ(ProcessIdToSessionId(child.Pid(), session), sync::kSuccess);
  EXPECT_EQ(session, 2u);
  // Unlisted, with no listed ancestor: the services' session.
  ASSERT_EQ(ProcessIdToSessionId(getppid(), session), sync::kSuccess);
  EXPECT_EQ(session, 0u);

  ASSERT_EQ(WriteSimulatedSessions({{1, kNobody, false, {}}, {2, 0, true, {}}}, {{self, 2}, {child.Pid(), 1}}), 0);
  ASSERT_EQ(ProcessIdToSessionId(child.Pid(), session), sync::kSuccess);
  EXPECT_EQ(session, 1u);
  // The session lines still read as before; damaged process lines are skipped.
  {
    std::ofstream table(SimulatedTablePath(), std::ios::app);
    table << "process x 3\nprocess " << self << "\nprocess -4 3\n";
  }
  EXPECT_EQ(ActiveConsoleSessionId(), 2u);
  ASSERT_EQ(ProcessIdToSessionId(self, session), sync::kSuccess);
  EXPECT_EQ(session, 2u);

  session = 99;
  EXPECT_EQ(ProcessIdToSessionId(0, session), sync::kErrorInvalidParameter);
  EXPECT_EQ(ProcessIdToSessionId(INT32_MAX, session), sync::kErrorInvalidParameter);
  EXPECT_EQ(session, 99u);
  kill(child.Pid(), SIGKILL);
  child.Wait(5000);
}

TEST_F(SessionTest, TheUsersEnvironmentComesFromTheUserAndTheSessionOnly) {
  UserIdentity nobody;
  ASSERT_TRUE(LookUpUser(kNobody, nobody));
  EXPECT_FALSE(nobody.mName.empty());
  ASSERT_EQ(WriteSimulatedSessions({{4, kNobody, true, {"DISPLAY=:9", "WAYLAND_DISPLAY=wayland-1"}}}), 0);
  setenv("VEK_SESSION_TEST_MARKER", "service", 1);
  const std::vector<std::string> environment = BuildUserEnvironment(nobody, 4);
  unsetenv("VEK_SESSION_TEST_MARKER");
  EXPECT_TRUE(Contains(environment, "HOME=" + nobody.mHome));
  EXPECT_TRUE(Contains(environment, "USER=" + nobody.mName));
  EXPECT_TRUE(Contains(environment, "LOGNAME=" + nobody.mName));
  EXPECT_TRUE(Contains(environment, "PATH=/usr/local/bin:/usr/bin:/bin"));
  EXPECT_TRUE(Contains(environment, "DISPLAY=:9"));
  EXPECT_TRUE(Contains(environment, "WAYLAND_DISPLAY=wayland-1"));
  EXPECT_TRUE(Contains(environment, "XDG_SESSION_ID=4"));
  EXPECT_TRUE(Contains(environment, "VEK_MACHINE_ROOT=" + mRoot.Path()));
  for (const std::string& entry : environment) EXPECT_EQ(entry.rfind("VEK_SESSION_TEST_MARKER", 0), std::string::npos);
  // Another user's session lends nothing.
  UserIdentity self;
  ASSERT_TRUE(LookUpUser(geteuid(), self));
  EXPECT_FALSE(Contains(BuildUserEnvironment(self, 4), "DISPLAY=:9"));
  UserIdentity unknown;
  EXPECT_FALSE(LookUpUser(4000000000u, unknown));
}

TEST(EnvironmentBlock, NarrowAndWideBlocksReadBack) {
  const char narrow[] = "A=1\0B=two\0broken\0C=\0\0ignored=1\0";
  EXPECT_EQ(ParseEnvironmentBlock(narrow, false), (std::vector<std::string>{"A=1", "B=two", "C="}));
  const std::u16string wide = MakeWideEnvironmentBlock({"A=1", "N=\xC3\xA9t\xC3\xA9"});
  EXPECT_EQ(wide, std::u16string(u"A=1\0N=\u00e9t\u00e9\0\0", 11));
  EXPECT_EQ(ParseEnvironmentBlock(wide.data(), true), (std::vector<std::string>{"A=1", "N=\xC3\xA9t\xC3\xA9"}));
  // A block without its end marker stops at the limit.
  const char unterminated[4] = {'A', '=', '1', 'x'};
  EXPECT_TRUE(ParseEnvironmentBlock(unterminated, false, sizeof(unterminated)).empty());
  EXPECT_TRUE(ParseEnvironmentBlock(nullptr, true).empty());
}

class StartProcessTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A descriptor without close-on-exec at a known number: it must not reach the program.
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, kLeakProbe), kLeakProbe);
    close(fd);
    chmod(mFolder.Path().c_str(), 0777);
  }
  void TearDown() override { close(kLeakProbe); }

  // A shell program that reports who it is, where it runs, what it was given and what it holds.
  std::string ReportCommand() const {
    return "sh -c \"id -u > " + mFolder.File("uid") + "; id -G > " + mFolder.File("groups") + "; pwd > " +
           mFolder.File("pwd") + "; env > " + mFolder.File("env") + "; if test -e /proc/$$/fd/" +
           std::to_string(kLeakProbe) + "; then echo leaked; else echo clean; fi > " + mFolder.File("fds") +
           "; readlink /proc/$$/fd/2 > " + mFolder.File("stderr") + "\" argument";
  }

  void RunToEnd(StartRequest& inRequest) {
    StartedProcess started;
    ASSERT_EQ(StartProcess(inRequest, started), sync::kSuccess);
    EXPECT_GT(started.mProcessId, 0);
    ASSERT_TRUE(started.mProcess.IsValid());
    ASSERT_EQ(sync::WaitForOne(started.mProcess, 10000), sync::kWaitObject0);
  }

  static constexpr int kLeakProbe = 57;
  ScopedMachineRoot mRoot;
  ScopedTempFolder mFolder;
};

TEST_F(StartProcessTest, StartsTheCommandLineAsTheCallerWithNothingOfItsDescriptors) {
  StartRequest request;
  request.mCommandLine = ReportCommand();
  request.mCurrentDirectory = mFolder.Path();
  request.mEnvironment = std::vector<std::string>{"PATH=/usr/bin:/bin", "GIVEN=yes"};
  RunToEnd(request);
  EXPECT_EQ(mFolder.Read("uid"), std::to_string(geteuid()) + "\n");
  EXPECT_EQ(mFolder.Read("pwd"), mFolder.Path() + "\n");
  EXPECT_EQ(mFolder.Read("fds"), "clean\n");
  const std::string environment = mFolder.Read("env");
  EXPECT_NE(environment.find("GIVEN=yes\n"), std::string::npos);
  EXPECT_EQ(environment.find("VEK_MACHINE_ROOT="), std::string::npos) << "only what was given";
}

// The exit code reads STILL_ACTIVE until the program ends, then its status (a signal: 128 + it).
TEST_F(StartProcessTest, TheExitCodeIsStillActiveUntilTheProgramEnds) {
  const auto codeAtEnd = [](StartedProcess& ioStarted) {
    uint32_t code = kStillActive;
    EXPECT_EQ(sync::WaitForOne(ioStarted.mProcess, 10000), sync::kWaitObject0);
    for (int i = 0; i < 1000 && GetExitCodeProcess(ioStarted, code) == sync::kSuccess && code == kStillActive; ++i)
      usleep(1000);
    return code;
  };
  struct Case {
    const char* mCommandLine;
    uint32_t mCode;
  } const cases[] = {{"sh -c \"exit 0\"", 0}, {"sh -c \"exit 7\"", 7}, {"sh -c \"kill -9 $$\"", 128 + 9}};
  for (const Case& c : cases) {
    StartRequest request;
    request.mCommandLine = c.mCommandLine;
    StartedProcess started;
    ASSERT_EQ(StartProcess(request, started), sync::kSuccess);
    EXPECT_EQ(codeAtEnd(started), c.mCode) << c.mCommandLine;
  }
  StartRequest request;
  request.mCommandLine = "sleep 5";
  StartedProcess started;
  ASSERT_EQ(StartProcess(request, started), sync::kSuccess);
  uint32_t code = 0;
  ASSERT_EQ(GetExitCodeProcess(started, code), sync::kSuccess);
  EXPECT_EQ(code, kStillActive);
  kill(started.mProcessId, SIGKILL);
  EXPECT_EQ(codeAtEnd(started), 128u + 9);
  EXPECT_EQ(GetExitCodeProcess(StartedProcess(), code), sync::kErrorInvalidHandle);
}

TEST_F(StartProcessTest, FindsProgramsByPathAndFailsForMissingOnes) {
  StartRequest request;
  // A name with ".exe" finds the program without it; the environment of the caller when none given.
  request.mCommandLine = "sh.exe -c \"echo $0 > " + mFolder.File("name") + "\"";
  RunToEnd(request);
  EXPECT_EQ(mFolder.Read("name"), "sh.exe\n");

  request.mCommandLine = "/bin/true";
  request.mApplication = "/bin/sh";  // the program given apart from the command line wins
  RunToEnd(request);

  StartedProcess started;
  request = StartRequest();
  EXPECT_EQ(StartProcess(request, started), sync::kErrorInvalidParameter);
  request.mCommandLine = "   ";
  EXPECT_EQ(StartProcess(request, started), sync::kErrorInvalidParameter);
  request.mCommandLine = "vek-no-such-program --x";
  EXPECT_EQ(StartProcess(request, started), sync::kErrorFileNotFound);
  request.mCommandLine = "/nonexistent/program";
  EXPECT_EQ(StartProcess(request, started), sync::kErrorFileNotFound);
  // The current folder is never searched for a bare name.
  request.mCommandLine = "report";
  request.mCurrentDirectory = mFolder.Path();
  std::ofstream(mFolder.File("report")) << "#!/bin/sh\n";
  chmod(mFolder.File("report").c_str(), 0755);
  request.mEnvironment = std::vector<std::string>{"PATH=.:relative"};
  EXPECT_EQ(StartProcess(request, started), sync::kErrorFileNotFound);
  EXPECT_FALSE(started.mProcess.IsValid());
}

TEST_F(StartProcessTest, RootStartsTheProgramAsAnotherUserAndStaysItself) {
  if (geteuid() != 0) GTEST_SKIP() << "only root starts programs as another user";
  UserIdentity nobody;
  ASSERT_TRUE(LookUpUser(kNobody, nobody));
  StartRequest request;
  request.mCommandLine = ReportCommand();
  request.mEnvironment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  request.mUser = nobody;
  RunToEnd(request);
  EXPECT_EQ(mFolder.Read("uid"), "65534\n");
  std::string groups = mFolder.Read("groups");
  EXPECT_EQ(groups.find(" 0 "), std::string::npos);
  EXPECT_NE(groups.rfind(std::to_string(nobody.mGroup), 0), std::string::npos) << groups;
  EXPECT_EQ(mFolder.Read("fds"), "clean\n");
  EXPECT_EQ(mFolder.Read("stderr"), "/dev/null\n");
  // The starting thread took the user's ids only for the start.
  uid_t r = 1, e = 1, s = 1;
  ASSERT_EQ(getresuid(&r, &e, &s), 0);
  EXPECT_EQ(r + e + s, 0u);
  EXPECT_EQ(getgid(), 0u);
}

TEST_F(StartProcessTest, ACallerThatIsNotRootStartsTheProgramAsItself) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user first";
  UserIdentity root;
  ASSERT_TRUE(LookUpUser(0, root));
  const std::string command = "/bin/sh -c \"id -u > " + mFolder.File("uid") + "\"";
  vek::testing::ChildProcess child([&] {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 100;
    StartRequest request;
    request.mCommandLine = command;
    request.mUser = root;
    StartedProcess started;
    if (StartProcess(request, started) != sync::kSuccess) return 101;
    return sync::WaitForOne(started.mProcess, 10000) == sync::kWaitObject0 ? 0 : 102;
  });
  ASSERT_EQ(child.Wait(15000), 0);
  EXPECT_EQ(mFolder.Read("uid"), "65534\n");
}

}  // namespace
