// The installation manager's crash guard in a child that crashes on purpose: the dump's parts, the
// libraries left out of it, the exit code, and an old dump or a link in its place.
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "platform/fs/PathMapping.h"
#include "unit_install_manager/manager/CrashDump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vek {
namespace {

std::string ReadAll(const std::string& inPath) {
  std::ifstream file(inPath, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

[[gnu::noinline]] void Crash() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

class CrashDumpTest : public ::testing::Test {
protected:
  // Runs a child that installs the guard and crashes; its exit code, its output in mOutput.
  int CrashAChild() {
    const std::string output = mFolder.File("stdout.txt");
    std::fflush(nullptr);
    testing::ChildProcess child([&] {
      const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      InstallCrashGuard();
      Crash();
      return 0;
    });
    const int code = child.Wait(60000);
    mOutput = ReadAll(output);
    return code;
  }

  testing::ScopedMachineRoot mRoot;
  testing::ScopedTempFolder mFolder;
  std::string mOutput;
  const std::string mDump = platform::fs::ToNativePath("C:\\MiniDump.dmp");
};

TEST_F(CrashDumpTest, ACrashWritesTheDumpAndEndsWithMinusOne) {
  // A link where the dump goes: removed, never written through.
  const std::string elsewhere = mFolder.Write("elsewhere", "untouched");
  ASSERT_EQ(symlink(elsewhere.c_str(), mDump.c_str()), 0);

  EXPECT_EQ(CrashAChild(), 255);
  EXPECT_EQ(ReadAll(elsewhere), "untouched");
  struct stat info;
  ASSERT_EQ(lstat(mDump.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string dump = ReadAll(mDump);
  EXPECT_TRUE(std::regex_search(dump, std::regex("^Signal: 11\nAddress: 0x0000000000000000\nProcess: [0-9]+\nThread: "
                                                 "[0-9]+\n\nRegisters:\n")))
      << dump.substr(0, 300);
  const size_t frames = dump.find("\nBacktrace:\n");
  const size_t mappings = dump.find("\nMappings:\n");
  ASSERT_NE(frames, std::string::npos);
  ASSERT_NE(mappings, std::string::npos);
  EXPECT_LT(frames, mappings);
  // The test program holds the crashing frame: its mappings are in; every library named on the
  // output is not.
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_NE(dump.find(self, mappings), std::string::npos);
  EXPECT_NE(dump.find("[stack]", mappings), std::string::npos);
  std::smatch match;
  std::string rest = mOutput;
  int excluded = 0;
  while (std::regex_search(rest, match, std::regex("Excluding module: (/[^ \n]+) \n"))) {
    EXPECT_EQ(dump.find(match[1].str(), mappings), std::string::npos) << match[1];
    EXPECT_NE(match[1].str(), self);
    ++excluded;
    rest = match.suffix();
  }
  EXPECT_GT(excluded, 0) << mOutput;
  EXPECT_TRUE(mOutput.size() >= 18 && mOutput.substr(mOutput.size() - 18) == "Minidump created.\n") << mOutput;

  // A second crash replaces the first dump.
  ASSERT_EQ(truncate(mDump.c_str(), 0), 0);
  EXPECT_EQ(CrashAChild(), 255);
  EXPECT_EQ(ReadAll(mDump).rfind("Signal: 11\n", 0), 0u);
}

TEST_F(CrashDumpTest, ADumpThatCannotBeMadeIsReported) {
  ASSERT_EQ(mkdir(mDump.c_str(), 0700), 0);  // a folder cannot be removed as a file
  EXPECT_EQ(CrashAChild(), 255);
  EXPECT_EQ(mOutput, "CreateFile failed. Error: 183 \n");
}

}  // namespace
}  // namespace vek
