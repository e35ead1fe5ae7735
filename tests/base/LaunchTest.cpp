// Launch entries: the condition order, the default value, the conditions library, and starts in and
// out of service mode (as another user when the test runs as root).
#include "vek/Launch.h"

#include "platform/session/Sessions.h"
#include "platform/session/UserEnvironment.h"
#include "platform/sync/Waits.h"
#include "platform/sync/SyncCodes.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "vek/Registry.h"
#include "vek/ServiceMode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace vek;
using vek::testing::ScopedMachineRoot;
using vek::testing::ScopedTempFolder;
namespace session = platform::session;

constexpr uid_t kNobody = 65534;

// A file a started program writes: waits until it is there and complete (ends in a newline).
std::string WaitForFile(const ScopedTempFolder& inFolder, const char* inName) {
  for (int i = 0; i < 1000; ++i) {
    const std::string text = inFolder.Read(inName);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

class LaunchTest : public ::testing::Test {
protected:
  void SetUp() override {
    chmod(mFolder.Path().c_str(), 0777);
    setenv("VEK_FAKE_CONDITION_LOG", mFolder.File("conditions").c_str(), 1);
  }
  void TearDown() override {
    SetServiceMode(false);
    unsetenv("VEK_FAKE_CONDITION_LOG");
  }

  void InstallConditions() {
    ASSERT_TRUE(RegistryWriteString(3, "Software\\Vek\\Dlls\\VekSystem", FAKE_SYSTEM_PATH, 1));
  }
  void WriteEntry(const char* inName, const char* inValue, const std::string& inCommand) {
    ASSERT_TRUE(RegistryWriteString(3, std::string("Software\\Vek\\SmartLaunch\\") + inName + "\\" + inValue,
                                    inCommand.c_str(), 1));
  }
  // A command line whose program writes a line into a file of the test's folder.
  std::string Writes(const std::string& inFile, const std::string& inShellText) const {
    return "/bin/sh -c \"" + inShellText + " > " + mFolder.File(inFile) + "\"";
  }

  ScopedMachineRoot mRoot;
  ScopedTempFolder mFolder;
};

TEST_F(LaunchTest, TheFirstHoldingConditionInByteOrderSelectsTheCommand) {
  InstallConditions();
  WriteEntry("Pick", "yes B", "b-command");
  WriteEntry("Pick", "yes A", "a-command");
  WriteEntry("Pick", "no C", "c-command");
  WriteEntry("Pick", "", "default-command");
  EXPECT_EQ(GetSmartLaunchCommand("Pick"), "a-command");
  // The empty condition of the default value is asked first, then the names in byte order.
  EXPECT_EQ(mFolder.Read("conditions"), "[]\n[no C]\n[yes A]\n");

  WriteEntry("Fallback", "no 1", "one");
  WriteEntry("Fallback", "", "default-command");
  EXPECT_EQ(GetSmartLaunchCommand("Fallback"), "default-command");
  WriteEntry("NoDefault", "no 1", "one");
  EXPECT_EQ(GetSmartLaunchCommand("NoDefault"), "");
  EXPECT_EQ(GetSmartLaunchCommand("Missing"), "");
  EXPECT_FALSE(RunSmartLaunch("NoDefault"));
  EXPECT_FALSE(RunSmartLaunch("Missing"));

  // A sub-key reads as a nested map, whose text is empty.
  WriteEntry("Nested", "", "default-command");
  WriteEntry("Nested\\yes sub", "x", "inner-command");
  EXPECT_EQ(GetSmartLaunchCommand("Nested"), "");
  // A value that is not text selects nothing.
  ASSERT_TRUE(RegistryWriteValue(3, "Software\\Vek\\SmartLaunch\\Number", "yes", Variant(5), 1));
  EXPECT_EQ(GetSmartLaunchCommand("Number"), "");
}

TEST_F(LaunchTest, WithoutTheConditionsLibraryTheDefaultIsUsed) {
  WriteEntry("Pick", "yes A", "a-command");
  WriteEntry("Pick", "", "default-command");
  EXPECT_EQ(GetSmartLaunchCommand("Pick"), "default-command");
  EXPECT_FALSE(EvaluateLaunchCondition("yes"));
  // A library without the export counts the same.
  ASSERT_TRUE(RegistryWriteString(3, "Software\\Vek\\Dlls\\VekSystem", FAKE_PLAIN_SYSTEM_PATH, 1));
  EXPECT_EQ(GetSmartLaunchCommand("Pick"), "default-command");
  InstallConditions();
  EXPECT_TRUE(EvaluateLaunchCondition("yes"));
  EXPECT_EQ(GetSmartLaunchCommand("Pick"), "a-command");
}

TEST_F(LaunchTest, OutsideServiceModeTheProgramRunsAsTheCallerInItsEnvironment) {
  WriteEntry("Settings", "", Writes("ran", "echo $VEK_LAUNCH_TEST_MARKER $(id -u)"));
  setenv("VEK_LAUNCH_TEST_MARKER", "caller", 1);
  // Nobody at the console does not matter outside service mode.
  ASSERT_EQ(session::WriteSimulatedSessions({}), 0);
  EXPECT_TRUE(RunSmartLaunch("Settings"));
  unsetenv("VEK_LAUNCH_TEST_MARKER");
  EXPECT_EQ(WaitForFile(mFolder, "ran"), "caller " + std::to_string(geteuid()) + "\n");

  WriteEntry("Broken", "", "/nonexistent/VistaroSettings --x");
  EXPECT_FALSE(RunSmartLaunch("Broken"));
}

TEST_F(LaunchTest, InServiceModeNobodyAtTheConsoleStartsNothing) {
  WriteEntry("Settings", "", Writes("ran", "echo started"));
  SetServiceMode(true);
  ASSERT_EQ(session::WriteSimulatedSessions({{2, geteuid(), false, {}}}), 0);
  EXPECT_FALSE(RunSmartLaunch("Settings"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(mFolder.Read("ran"), "");
  // A console session whose user the system does not know.
  ASSERT_EQ(session::WriteSimulatedSessions({{2, 4000000000u, true, {}}}), 0);
  EXPECT_FALSE(RunSmartLaunch("Settings"));
}

TEST_F(LaunchTest, InServiceModeAGivenEnvironmentBlockIsPassedAsItIs) {
  SetServiceMode(true);
  ASSERT_EQ(session::WriteSimulatedSessions({{3, geteuid(), true, {"DISPLAY=:7"}}}), 0);
  // A narrow block: read as narrow text, since no UTF-16 flag is added to a caller's block.
  const char block[] = "PATH=/usr/bin:/bin\0GIVEN=narrow\0\0";
  const MBString command(Writes("env", "echo $GIVEN $DISPLAY.").c_str());
  ProcessInformation information;
  ASSERT_TRUE(LaunchProcess(nullptr, &command, nullptr, nullptr, true, kNormalPriorityClass, block, nullptr,
                            StartupInfo(), information));
  ASSERT_EQ(platform::sync::WaitForOne(information.mProcess, 10000), platform::sync::kWaitObject0);
  EXPECT_EQ(WaitForFile(mFolder, "env"), "narrow .\n");
}

TEST_F(LaunchTest, InServiceModeTheProgramRunsAsTheConsoleUserWithTheUsersEnvironment) {
  if (geteuid() != 0) GTEST_SKIP() << "only root starts programs as another user";
  WriteEntry("Settings", "", Writes("ran", "echo $(id -u) $USER $DISPLAY $VEK_LAUNCH_TEST_MARKER."));
  setenv("VEK_LAUNCH_TEST_MARKER", "service", 1);
  SetServiceMode(true);
  ASSERT_EQ(session::WriteSimulatedSessions({{1, 0, false, {}}, {4, kNobody, true, {"DISPLAY=:4"}}}), 0);
  EXPECT_TRUE(RunSmartLaunch("Settings"));
  unsetenv("VEK_LAUNCH_TEST_MARKER");
  session::UserIdentity nobody;
  ASSERT_TRUE(session::LookUpUser(kNobody, nobody));
  EXPECT_EQ(WaitForFile(mFolder, "ran"), "65534 " + nobody.mName + " :4 .\n");
  EXPECT_EQ(geteuid(), 0u);
}

}  // namespace
