// Opening as the desktop user: the order of the ways (root never through the shell) with a recording opener and a stand-in
// launcher, launch-entry targets, marked translations, and programs started as the console user.
#include "vek/OpenURL.h"

#include "platform/session/Sessions.h"
#include "platform/shell/ShellExecute.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedDebugOutputFile.h"
#include "tests/support/FreshProcess.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/XliffFixture.h"
#include "vek/Registry.h"

#include <gtest/gtest.h>

#include <deque>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vek;
using vek::testing::ScopedMachineRoot;
using vek::testing::ScopedTempFolder;
namespace session = platform::session;
namespace shell = platform::shell;

constexpr uid_t kNobody = 65534;
constexpr int kNoUser = -1;

struct Opened {
  std::string mTarget;
  int mUser;  // kNoUser: as the caller
  bool operator==(const Opened&) const = default;
};

class OpenURLTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the desktop user is another user: the test runs as root";
    ASSERT_EQ(chmod(mFolder.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(mFolder.MakeFolder("record").c_str(), 0777), 0);
    ASSERT_EQ(session::WriteSimulatedSessions({{2, 0, false, {}}, {5, kNobody, true, {"DISPLAY=:7"}}}), 0);
    shell::SetOpener([this](const shell::OpenRequest& inRequest) {
      mOpened.push_back({inRequest.mTarget, inRequest.mUser ? int(inRequest.mUser->mUser) : kNoUser});
      if (inRequest.mUser && inRequest.mEnvironment) mEnvironment = *inRequest.mEnvironment;
      if (mAnswers.empty()) return shell::OpenResult::kFailed;
      const shell::OpenResult answer = mAnswers.front();
      mAnswers.pop_front();
      return answer;
    });
  }
  void TearDown() override { shell::SetOpener(nullptr); }

  // A stand-in launcher in the install manager's folder: it records who it runs as and what it
  // was given, and ends with inExitCode.
  void InstallLauncher(int inExitCode) {
    const std::string launcher =
        mFolder.Write("install/LumoraLauncherNA", "#!/bin/sh\nid -u > " + mFolder.File("record/uid") +
                                                      "\nfor a in \"$@\"; do echo \"$a\"; done > " +
                                                      mFolder.File("record/args") + "\nexit " +
                                                      std::to_string(inExitCode) + "\n");
    ASSERT_EQ(chmod(launcher.c_str(), 0755), 0);
    ASSERT_EQ(chmod(mFolder.File("install").c_str(), 0755), 0);
    ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Installed\\Unit\\install-manager\\InstallDir",
                                    mFolder.File("install").c_str(), 1));
  }

  ScopedMachineRoot mRoot;
  ScopedTempFolder mFolder;
  std::deque<shell::OpenResult> mAnswers;
  std::vector<Opened> mOpened;
  std::vector<std::string> mEnvironment;
};

constexpr auto kOpened = shell::OpenResult::kOpened;
constexpr auto kFailed = shell::OpenResult::kFailed;

// Root skips the shell, which would open with root's rights: the launcher, then the desktop user's
// own opener.
TEST_F(OpenURLTest, RootOpensThroughTheLauncherThenAsTheDesktopUser) {
  const std::string target = "https://example.com/errorcode/x.html";
  struct Case {
    const char* mName;
    int mLauncherExit;  // -1: no launcher installed
    std::deque<shell::OpenResult> mAnswers;
    bool mResult;
    std::vector<Opened> mOpened;
  } const cases[] = {
      {"the launcher succeeds", 0, {}, true, {}},
      {"no launcher, the desktop user's opener", -1, {kOpened}, true, {{target, int(kNobody)}}},
      {"no launcher and nothing opens", -1, {kFailed}, false, {{target, int(kNobody)}}},
      {"the launcher ran but failed", 1, {kOpened}, true, {{target, int(kNobody)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    RegistryDeleteTree(1, "Software\\Vek\\Installed\\Unit\\install-manager", nullptr, 1);
    if (c.mLauncherExit >= 0) InstallLauncher(c.mLauncherExit);
    mAnswers = c.mAnswers;
    mOpened.clear();
    unlink(mFolder.File("record/args").c_str());
    EXPECT_EQ(OpenURL(MBString(target)), c.mResult);
    EXPECT_EQ(mOpened, c.mOpened);
    const bool launcherAsked = c.mLauncherExit >= 0;
    EXPECT_EQ(mFolder.Read("record/args"), launcherAsked ? "-shellexecute\n" + target + "\n" : "");
    if (launcherAsked) {
      EXPECT_EQ(mFolder.Read("record/uid"), std::to_string(kNobody) + "\n");
    }
  }
  // The last way runs with the console user's own environment.
  EXPECT_NE(std::find(mEnvironment.begin(), mEnvironment.end(), "DISPLAY=:7"), mEnvironment.end());
}

// An ordinary caller opens with its own rights through the shell first.
TEST_F(OpenURLTest, AnOrdinaryCallerTriesTheShellFirst) {
  InstallLauncher(0);
  mAnswers = {kOpened};
  vek::testing::ChildProcess child([&] {
    if (seteuid(kNobody) != 0) return 2;
    if (!OpenURL(MBString("https://example.com/"))) return 3;
    return mOpened == std::vector<Opened>{{"https://example.com/", kNoUser}} ? 0 : 4;
  });
  EXPECT_EQ(child.Wait(10000), 0);
  EXPECT_EQ(mFolder.Read("record/args"), "");
}

TEST_F(OpenURLTest, NobodyAtTheConsoleOpensNothingForRootAndSaysSo) {
  ASSERT_EQ(session::WriteSimulatedSessions({{5, kNobody, false, {}}}), 0);
  InstallLauncher(0);
  mAnswers = {kOpened, kOpened};
  vek::testing::ScopedDebugOutputFile debug;
  EXPECT_FALSE(OpenURL(MBString("https://example.com/")));
  EXPECT_EQ(mOpened, std::vector<Opened>{});
  EXPECT_EQ(mFolder.Read("record/args"), "");
  EXPECT_NE(debug.Read().find("Not opening https://example.com/: nobody is at the console"), std::string::npos)
      << debug.Read();
}

// A quote would end the launcher's argument early and turn the rest into launcher options.
TEST_F(OpenURLTest, ATargetWithAQuoteNeverReachesTheLauncher) {
  InstallLauncher(0);
  mAnswers = {kFailed, kFailed};
  int code = 5;
  EXPECT_FALSE(OpenThroughLauncher(MBString("x\" -smartlaunch \"Evil"), code));
  EXPECT_EQ(code, 5);
  EXPECT_EQ(mFolder.Read("record/args"), "");
}

TEST_F(OpenURLTest, LaunchEntriesAreResolvedOnlyWithANameAfterTheMarker) {
  ASSERT_TRUE(RegistryWriteString(3, "Software\\Vek\\SmartLaunch\\Help\\", "https://example.com/help", 1));
  const struct {
    const char* mTarget;
    std::vector<Opened> mOpened;
  } cases[] = {
      {"SmartLaunch\\Help", {{"https://example.com/help", int(kNobody)}}},
      {"anything before SmartLaunch\\Help", {{"https://example.com/help", int(kNobody)}}},
      {"SmartLaunch\\", {{"SmartLaunch\\", int(kNobody)}}},
      // An entry without a command leaves nothing to open.
      {"SmartLaunch\\Missing", {}},
  };
  for (const auto& c : cases) {
    mOpened.clear();
    mAnswers = {kOpened};
    EXPECT_EQ(OpenURL(MBString(c.mTarget)), !c.mOpened.empty()) << c.mTarget;
    EXPECT_EQ(mOpened, c.mOpened) << c.mTarget;
  }
}

TEST_F(OpenURLTest, ProgramsStartAsTheConsoleUserAndTheirExitCodeComesBack) {
  const std::string program = mFolder.Write("prog", "#!/bin/sh\nid -u > " + mFolder.File("record/uid") +
                                                        "\necho \"$HOME\" > " + mFolder.File("record/home") +
                                                        "\nexit 7\n");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const MBString commandLine("\"" + program + "\" an argument");
  int code = 0;
  ASSERT_TRUE(WaitForProcessExit(nullptr, &commandLine, nullptr, &code));
  EXPECT_EQ(code, 7);
  EXPECT_EQ(mFolder.Read("record/uid"), std::to_string(kNobody) + "\n");
  EXPECT_NE(mFolder.Read("record/home"), std::string(getenv("HOME") ? getenv("HOME") : "") + "\n");

  // Acting for another user is root's alone.
  vek::testing::ChildProcess child([&] {
    if (seteuid(kNobody) != 0) return 2;
    StartupInfo startup;
    ProcessInformation information;
    return CreateProcessAsDesktopUser(nullptr, &commandLine, nullptr, startup, information) ? 1 : 0;
  });
  EXPECT_EQ(child.Wait(10000), 0);

  // Nobody at the console: nothing starts.
  ASSERT_EQ(session::WriteSimulatedSessions({}), 0);
  EXPECT_FALSE(WaitForProcessExit(nullptr, &commandLine, nullptr, &code));
}

// Marked parts in the user-interface language, from a translation file of the test's own.
TEST(TranslateMarkedText, ReplacesEveryCompleteMarkedPart) {
  vek::testing::InFreshProcess([] {
    ScopedMachineRoot root;
    ScopedTempFolder folder;
    folder.Write("fr.xlf", vek::testing::XliffFile("fr-FR", {{"Open", "Ouvrir"}, {"Help page", "Page d'aide"}}));
    setenv("VEK_TRANSLATION_DIRS", folder.Path().c_str(), 1);
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    const struct {
      const char* mText;
      const char* mTranslated;
    } cases[] = {
        {"BeginTransOpenEndTrans", "Ouvrir"},
        {"x BeginTransOpenEndTrans - BeginTransHelp pageEndTrans.", "x Ouvrir - Page d'aide."},
        {"BeginTransUntranslatedEndTrans", "Untranslated"},
        {"BeginTransEndTrans", ""},
        {"BeginTransOpen without an end", "BeginTransOpen without an end"},
        {"EndTrans BeginTransOpen", "EndTrans BeginTransOpen"},
        {"begintransOpenEndTrans", "begintransOpenEndTrans"},
        {"BeginTransBeginTransOpenEndTrans", "BeginTransOpen"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TranslateMarkedText(MBString(c.mText)).GetUTF8(), c.mTranslated) << c.mText;
  });
}

}  // namespace
