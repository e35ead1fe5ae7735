// The non-elevated launcher as programs start it: its exit codes, launch entries, marked targets and
// the partner redirect, and the relaunch of an elevated launcher as the user at the console. What
// it opens is recorded by the machine's opener program, with who opened it and from which command
// line.
#include "unit_install_manager/launcher/Launcher.h"

#include "platform/fs/PathMapping.h"
#include "platform/machine/MachineRoot.h"
#include "platform/session/Sessions.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/ScopedThrowAwayUser.h"
#include "tests/support/SpawnedProgram.h"
#include "vek/FamilyConstants.h"
#include "vek/Partner.h"
#include "vek/Registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vek::testing;
namespace session = platform::session;

const std::string kLauncher = LUMORA_LAUNCHER_PROGRAM;
constexpr int kMachine = 1;
constexpr int kView32 = 1;

class LauncherTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(chmod(mFolder.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(mFolder.MakeFolder("record").c_str(), 0777), 0);
    // The opener records what it opens, who it runs as and its parent's (the launcher's) command
    // line; a target holding "missing" is not found.
    const std::string opener = mFolder.Write(
        "opener", "#!/bin/sh\necho \"$1\" >> " + mFolder.File("record/opened") + "\nid -u >> " +
                      mFolder.File("record/uid") + "\ntr '\\0' ' ' < /proc/$PPID/cmdline >> " +
                      mFolder.File("record/launcher") + "\necho >> " + mFolder.File("record/launcher") +
                      "\ncase \"$1\" in *missing*) exit 2;; esac\n");
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
  }

  // The machine names the opener; after the root's kind is settled, so its folder is the kind's.
  void InstallOpener() {
    ASSERT_EQ(platform::machine::MakeFolder("system"), 0);
    WriteRootFile("system/opener", mFolder.File("opener") + "\n");
  }
  // A root whose group the user is in: a launcher running as that user reads the machine.
  void ShareRootWith(const ScopedThrowAwayUser& inUser) {
    ASSERT_EQ(platform::machine::CreateSystemRoot(mRoot.Path(), inUser.Group()), 0);
    InstallOpener();
  }

  void WriteRootFile(const char* inName, const std::string& inText) {
    FILE* file = std::fopen(platform::machine::SubPath(inName).c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(inText.c_str(), file);
    std::fclose(file);
    ASSERT_EQ(chmod(platform::machine::SubPath(inName).c_str(), 0644), 0);
  }
  void UseWindowsXP() { WriteRootFile("system/windows-version", "platform = 2\nmajor = 5\nminor = 1\nbuild = 2600\n"); }

  int Run(const std::vector<std::string>& inArguments) { return RunProgram(kLauncher, inArguments, 30000); }
  std::string Opened() const { return mFolder.Read("record/opened"); }

  ScopedMachineRoot mRoot;
  ScopedTempFolder mFolder;
};

TEST_F(LauncherTest, ExitCodesOfAnInstanceThatOpensDirectly) {
  InstallOpener();
  UseWindowsXP();  // below the level that separates elevation: root opens directly
  ASSERT_TRUE(vek::RegistryWriteString(kMachine, "Software\\Vek\\SmartLaunch\\Mark\\",
                                       ("sh -c \"echo ran > " + mFolder.File("record/entry") + "\"").c_str(), kView32));
  struct Case {
    const char* mName;
    std::vector<std::string> mArguments;
    int mExit;
    const char* mOpened;
    bool mEntryRan;
  } const cases[] = {
      {"a document opens", {"-shellexecute", "/tmp/report.html"}, 0, "/tmp/report.html\n", false},
      // Only a successful open is a success, so that the caller still tries its other ways.
      {"the shell cannot open it", {"-shellexecute", "/tmp/missing.html"}, 1, "/tmp/missing.html\n", false},
      {"nothing to do", {}, 1, "", false},
      {"-trans alone opens nothing", {"-trans"}, 1, "", false},
      {"a launch entry", {"-smartlaunch", "Mark"}, 0, "", true},
      {"an unknown launch entry", {"-smartlaunch", "Unknown"}, 1, "", false},
      {"the launch entry wins", {"-smartlaunch", "Mark", "-shellexecute", "/tmp/report.html"}, 0, "", true},
      {"marked text as it is", {"-shellexecute", "BeginTrans/tmp/a b.txtEndTrans"}, 0, "BeginTrans/tmp/a b.txtEndTrans\n", false},
      {"marked text translated", {"-trans", "-shellexecute", "BeginTrans/tmp/a b.txtEndTrans"}, 0, "/tmp/a b.txt\n", false},
  };
  for (const Case& c : cases) {
    unlink(mFolder.File("record/opened").c_str());
    unlink(mFolder.File("record/entry").c_str());
    EXPECT_EQ(Run(c.mArguments), c.mExit) << c.mName;
    EXPECT_EQ(Opened(), c.mOpened) << c.mName;
    if (c.mEntryRan) {
      EXPECT_TRUE(WaitUntil([&] { return mFolder.Read("record/entry") == "ran\n"; }, 10000)) << c.mName;
    } else {
      EXPECT_EQ(mFolder.Read("record/entry"), "") << c.mName;
    }
  }
  EXPECT_EQ(mFolder.Read("record/uid").substr(0, 2), "0\n") << "opened as root itself";
}

TEST_F(LauncherTest, AddressesGoThroughThePartnersPage) {
  InstallOpener();
  UseWindowsXP();
  // A drive path's colon is its second character: never an address, and opened where drive C is.
  const std::string drivePath = platform::fs::ToNativePath("C:\\folder\\file.txt");
  const std::string address = "https://example.com/help?a=1";
  const std::string prefix = vek::kPartnerPagePrefix;
  struct Case {
    const char* mName;
    int32_t mPartnerNumber;  // 0: no value
    bool mUsbDevice;
    std::vector<std::string> mOpened;
  } const cases[] = {
      {"no partner", 0, false, {address}},
      {"a registered partner", 0x10001, false, {prefix + "norvalis/url=" + address}},
      {"the ninth", 0x10009, false, {prefix + "jusk/url=" + address}},
      {"the partner known by its device", 12345, true, {prefix + "obrin/url=" + address}},
  };
  for (const Case& c : cases) {
    vek::RegistryDeleteTree(kMachine, vek::kPartnerKey, nullptr, kView32);
    vek::RegistryDeleteTree(kMachine, "System\\CurrentControlSet\\Enum\\USB", nullptr, kView32);
    if (c.mPartnerNumber) {
      ASSERT_TRUE(vek::RegistryWriteValue(kMachine, vek::kPartnerKey, vek::kPartnerValue, vek::Variant(c.mPartnerNumber),
                                          false, kView32));
    }
    if (c.mUsbDevice) {
      ASSERT_TRUE(vek::RegistryWriteString(
          kMachine, std::string("System\\CurrentControlSet\\Enum\\USB\\") + vek::kPartnerUsbDevice + "\\Driver", "x",
          kView32));
    }
    unlink(mFolder.File("record/opened").c_str());
    EXPECT_EQ(Run({"-shellexecute", address}), 0) << c.mName;
    EXPECT_EQ(Run({"-shellexecute", "C:\\folder\\file.txt"}), 0) << c.mName;
    EXPECT_EQ(Opened(), c.mOpened[0] + "\n" + drivePath + "\n") << c.mName;
  }
}

TEST(PartnerWords, OneWordForEachIndexOneToNine) {
  const char* const words[] = {nullptr, "norvalis", "pelmo", "zorivuze", "zodevevo", "divoderev",
                               "vavodozev", "obrin", "urvo", "jusk", nullptr};
  for (int index = 0; index <= 10; ++index) {
    const char* word = vek::PartnerWord(index);
    if (words[index]) {
      EXPECT_STREQ(word, words[index]) << index;
    } else {
      EXPECT_EQ(word, nullptr) << index;
    }
  }
  EXPECT_EQ(vek::PartnerWord(-1), nullptr);
}

// An elevated launcher starts a copy of itself as the user at the console and ends with the copy's
// exit code; the copy carries the marker and opens as that user.
TEST_F(LauncherTest, RootRelaunchesAsTheConsoleUser) {
  ScopedThrowAwayUser user;
  if (!user.IsValid()) GTEST_SKIP() << user.Why();
  // The copy, running as that user, reads the machine through the root's group.
  ShareRootWith(user);
  ASSERT_EQ(session::WriteSimulatedSessions({{1, 0, false, {}}, {4, user.User(), true, {}}}), 0);

  EXPECT_EQ(Run({"-shellexecute", "https://example.com/a"}), 0);
  EXPECT_EQ(Opened(), "https://example.com/a\n");
  EXPECT_EQ(mFolder.Read("record/uid"), std::to_string(user.User()) + "\n");
  EXPECT_EQ(mFolder.Read("record/launcher"), kLauncher + " -shellexecute https://example.com/a -runningAsDesktop \n");

  // The copy's failure is the launcher's.
  EXPECT_EQ(Run({"-shellexecute", "/tmp/missing.txt"}), 1);
  EXPECT_EQ(Opened(), "https://example.com/a\n/tmp/missing.txt\n");

  // Nobody at the console: the relaunch cannot happen and nothing else is tried.
  ASSERT_EQ(session::WriteSimulatedSessions({{4, user.User(), false, {}}}), 0);
  EXPECT_EQ(Run({"-shellexecute", "https://example.com/b"}), 1);
  EXPECT_EQ(Opened(), "https://example.com/a\n/tmp/missing.txt\n");

  // Given the marker, root opens as itself.
  EXPECT_EQ(Run({"-shellexecute", "https://example.com/c", "-runningAsDesktop"}), 0);
  EXPECT_EQ(mFolder.Read("record/uid"), std::to_string(user.User()) + "\n" + std::to_string(user.User()) + "\n0\n");
}

// A launcher that is not elevated never relaunches: it opens as the user it runs as.
TEST_F(LauncherTest, AnOrdinaryUserOpensDirectly) {
  ScopedThrowAwayUser user;
  if (!user.IsValid()) GTEST_SKIP() << user.Why();
  ShareRootWith(user);
  ASSERT_EQ(session::WriteSimulatedSessions({{4, 0, true, {}}}), 0);
  const pid_t pid = SpawnProgramAs(user.User(), user.Group(), kLauncher, {"-shellexecute", "https://example.com/u"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitExit(pid, 30000), 0);
  EXPECT_EQ(Opened(), "https://example.com/u\n");
  EXPECT_EQ(mFolder.Read("record/uid"), std::to_string(user.User()) + "\n");
  EXPECT_EQ(mFolder.Read("record/launcher").find("-runningAsDesktop"), std::string::npos);
}

}  // namespace
