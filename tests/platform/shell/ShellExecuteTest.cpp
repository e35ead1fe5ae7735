// Opening and starting through the shell layer: documents and addresses go to the opener (a
// recording one, or a program the machine names), programs are started with their parameters.
#include "platform/shell/ShellExecute.h"

#include "platform/machine/MachineRoot.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/SpawnedProgram.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vector>

namespace {

using namespace platform::shell;
using vek::testing::ScopedMachineRoot;
using vek::testing::ScopedTempFolder;
using vek::testing::WaitUntil;

class ShellExecuteTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetOpener([this](const OpenRequest& inRequest) {
      mOpened.push_back(inRequest.mTarget);
      return mAnswer;
    });
  }
  void TearDown() override { SetOpener(nullptr); }

  intptr_t Open(const char16_t* inFile, const char16_t* inVerb = u"open", const char16_t* inParameters = nullptr) {
    return ShellExecuteW(nullptr, inVerb, inFile, inParameters, nullptr, SW_SHOWNORMAL);
  }

  ScopedMachineRoot mRoot;
  ScopedTempFolder mFolder;
  std::vector<std::string> mOpened;
  OpenResult mAnswer = OpenResult::kOpened;
};

TEST_F(ShellExecuteTest, DocumentsAndAddressesGoToTheOpener) {
  const std::string document = mFolder.Write("report.html", "<html/>");
  EXPECT_GT(Open(u"https://example.com/a?b=1"), 32);
  EXPECT_GT(Open(std::u16string(document.begin(), document.end()).c_str(), nullptr), 32) << "no verb is open";
  EXPECT_GT(Open(u"C:\\Docs\\x.txt", u"OPEN"), 32);
  EXPECT_EQ(mOpened, (std::vector<std::string>{"https://example.com/a?b=1", document, "C:\\Docs\\x.txt"}));

  // The opener's failures are the shell's.
  mAnswer = OpenResult::kNotFound;
  EXPECT_EQ(Open(u"missing.txt"), SE_ERR_FNF);
  mAnswer = OpenResult::kNoOpener;
  EXPECT_EQ(Open(u"x.unknown"), SE_ERR_NOASSOC);
  mAnswer = OpenResult::kFailed;
  EXPECT_LE(Open(u"https://example.com/"), 32);

  // Nothing is elevated and other verbs have no association; an empty file is not found.
  mOpened.clear();
  EXPECT_EQ(Open(u"explorer.exe", u"runas", u"\"https://example.com/\""), SE_ERR_NOASSOC);
  EXPECT_EQ(Open(u"x.txt", u"print"), SE_ERR_NOASSOC);
  EXPECT_EQ(Open(u""), SE_ERR_FNF);
  EXPECT_TRUE(mOpened.empty());
}

TEST_F(ShellExecuteTest, AProgramIsStartedWithItsParametersWithoutTheOpener) {
  const std::string program =
      mFolder.Write("tool", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + mFolder.File("args") + "\n");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  EXPECT_GT(Open(std::u16string(program.begin(), program.end()).c_str(), u"open", u"-x \"two words\""), 32);
  ASSERT_TRUE(WaitUntil([&] { return !mFolder.Read("args").empty(); }, 10000));
  EXPECT_EQ(mFolder.Read("args"), "-x\ntwo words\n");
  EXPECT_TRUE(mOpened.empty());

  // A file marked runnable that is no program is opened as a document.
  const std::string text = mFolder.Write("notes.txt", "plain words\n");
  ASSERT_EQ(chmod(text.c_str(), 0755), 0);
  EXPECT_GT(Open(std::u16string(text.begin(), text.end()).c_str()), 32);
  EXPECT_EQ(mOpened, std::vector<std::string>{text});
}

// The desktop's opener: the machine may name its program; its exit status decides, and a file
// others could have changed is ignored.
TEST_F(ShellExecuteTest, TheMachinesOpenerProgramRunsAndItsStatusCounts) {
  SetOpener(nullptr);
  EXPECT_EQ(OpenerProgram(), "xdg-open");
  const std::string opener = mFolder.Write(
      "opener", "#!/bin/sh\necho \"$1\" >> " + mFolder.File("opened") + "\ncase \"$1\" in *missing*) exit 2;; esac\n");
  ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
  ASSERT_EQ(platform::machine::MakeFolder("system"), 0);
  const std::string setting = platform::machine::SubPath("system/opener");
  {
    FILE* file = fopen(setting.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fprintf(file, "%s\n", opener.c_str());
    fclose(file);
  }
  ASSERT_EQ(chmod(setting.c_str(), 0644), 0);
  EXPECT_EQ(OpenerProgram(), opener);

  EXPECT_GT(Open(u"https://example.com/page"), 32);
  EXPECT_EQ(Open(u"/tmp/missing-document.txt"), SE_ERR_FNF);
  EXPECT_EQ(mFolder.Read("opened"), "https://example.com/page\n/tmp/missing-document.txt\n");

  ASSERT_EQ(chmod(setting.c_str(), 0666), 0);
  EXPECT_EQ(OpenerProgram(), "xdg-open");
  ASSERT_EQ(chmod(setting.c_str(), 0644), 0);
  ASSERT_EQ(chmod(opener.c_str(), 0777), 0);
  EXPECT_EQ(OpenerProgram(), "xdg-open");
}

}  // namespace
