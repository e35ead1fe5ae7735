#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/ScopedTempFolder.h"

namespace {

struct ScriptRun {
  int exitCode = -1;
  std::string output;
};

// scripts/run with a throwaway machine root, the programs of this build, and in front of the path
// stand-ins for everything that installs or builds: each only notes that it was called, and fails.
class RunScriptTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* program : {"apt-get", "dpkg-query", "sudo", "cmake", "ninja"}) {
      const std::string path = mFolder.Write(std::string("bin/") + program,
                                             "#!/bin/sh\necho \"$0 $*\" >>\"" + Marker() + "\"\nexit 3\n");
      ASSERT_EQ(0, chmod(path.c_str(), 0755));
    }
  }

  std::string Root() const { return mFolder.File("root"); }
  std::string Marker() const { return mFolder.File("called"); }

  ScriptRun Run(const std::vector<std::string>& inArguments) const {
    std::string command = "env PATH='" + mFolder.File("bin") + "':\"$PATH\" VEK_MACHINE_ROOT='" + Root() +
                          "' VEK_BUILD_DIR='" BUILD_DIR_PATH "' timeout 60 bash '" RUN_SCRIPT_PATH "'";
    for (const std::string& argument : inArguments) command += " '" + argument + "'";
    command += " 2>&1 </dev/null";
    ScriptRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  bool Exists(const std::string& inPath) const {
    struct stat st {};
    return stat(inPath.c_str(), &st) == 0;
  }

  vek::testing::ScopedTempFolder mFolder;
};

TEST_F(RunScriptTest, BadOptionsAreRefusedBeforeAnythingIsInstalled) {
  const std::string file = mFolder.Write("a-file", "x");
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--frames"}, "--frames needs a value"},
      {{"--size"}, "--size needs a value"},
      {{"--format"}, "--format needs a value"},
      {{"--output"}, "--output needs a value"},
      {{"--camera"}, "--camera needs a value"},
      {{"--frames", "abc"}, "--frames takes a whole number from 1 to 1000000000"},
      {{"--frames", "0"}, "--frames takes a whole number"},
      {{"--frames", "-5"}, "--frames takes a whole number"},
      {{"--frames", "1.5"}, "--frames takes a whole number"},
      {{"--frames", "1000000001"}, "--frames takes a whole number"},
      {{"--frames", "99999999999999999999"}, "--frames takes a whole number"},
      {{"--frames", ""}, "--frames takes a whole number"},
      {{"--format", "rgb565"}, "--format takes bgr24, bgra, yuy2 or i420"},
      {{"--format", "BGR24"}, "--format takes bgr24"},
      {{"--size", "abc"}, "--size takes WxH"},
      {{"--size", "0x0"}, "--size takes WxH"},
      {{"--size", "1280x720x3"}, "--size takes WxH"},
      {{"--size", "-1280x720"}, "--size takes WxH"},
      {{"--size", "99999x99999"}, "--size 99999x99999 is not offered; the camera offers: 1920x1080 1600x900"},
      {{"--size", "1920x1081"}, "--size 1920x1081 is not offered"},
      {{"--size", "100x100"}, "--size 100x100 is not offered"},
      {{"--size=abc"}, "--size takes WxH"},
      {{"--output", file}, "is not a folder"},
      {{"--bogus"}, "unknown option: --bogus"},
      {{"--frames", "10", "extra"}, "unknown option: extra"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    const ScriptRun run = Run(c.arguments);
    EXPECT_EQ(1, run.exitCode) << shown << "\n" << run.output;
    EXPECT_NE(std::string::npos, run.output.find(c.message)) << shown << "\n" << run.output;
    // The script's own words, not the shell's.
    for (const char* shell : {"parameter null", "integer expression", "unbound variable", "syntax error", "line "}) {
      EXPECT_EQ(std::string::npos, run.output.find(shell)) << shown << "\n" << run.output;
    }
    EXPECT_EQ(std::string::npos, run.output.find("== ")) << shown << ": no step began\n" << run.output;
    EXPECT_FALSE(Exists(Root())) << shown << ": the machine root was made";
    EXPECT_FALSE(Exists(Marker())) << shown << ": " << mFolder.Read("called");
  }
}

TEST_F(RunScriptTest, OfferedValuesPassTheChecks) {
  const ScriptRun help = Run({"--help"});
  EXPECT_EQ(0, help.exitCode) << help.output;
  EXPECT_NE(std::string::npos, help.output.find("usage: scripts/run")) << help.output;

  // Accepted values go on to the packages step, which the stand-ins stop.
  struct Case {
    std::vector<std::string> arguments;
  } cases[] = {
      {{"--size", "1920x1080", "--format", "yuy2", "--frames", "007"}},
      {{"--size=160x120", "--format=bgra", "--camera="}},
      {{"--size", "1280x960", "--format", "i420", "--output", mFolder.File("new/pictures")}},
      {{"--blur", "--frames", "3"}},
  };
  for (const Case& c : cases) {
    ::unlink(Marker().c_str());
    const ScriptRun run = Run(c.arguments);
    EXPECT_NE(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("== Debian packages")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("run: ")) << run.output;
    EXPECT_TRUE(Exists(Marker())) << run.output;
    EXPECT_FALSE(Exists(Root() + "/drives")) << "nothing is installed before the packages and the build";
    EXPECT_FALSE(Exists(Root() + "/logs/run.pid")) << "the run's mark goes when it ends";
  }
}

TEST_F(RunScriptTest, ARootInUseIsRefusedBeforeInstalling) {
  // Another run holds the root: it has the lock on the root's folder and its process number noted.
  ASSERT_EQ(0, ::mkdir(Root().c_str(), 0700));
  mFolder.Write("root/logs/run.pid", "4242\n");
  const int fd = ::open(Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ::flock(fd, LOCK_EX | LOCK_NB));

  const ScriptRun run = Run({});
  EXPECT_EQ(1, run.exitCode) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("is in use by another scripts/run (process 4242)")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("Ctrl-C in its terminal (or: kill 4242)")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("VEK_MACHINE_ROOT=")) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("== ")) << run.output;
  EXPECT_FALSE(Exists(Root() + "/drives")) << run.output;
  EXPECT_FALSE(Exists(Marker())) << mFolder.Read("called");
  EXPECT_EQ("4242\n", mFolder.Read("root/logs/run.pid")) << "the other run's mark stays";
  ::close(fd);
}

// What scripts/run checks against: the formats and the whole size table of the camera.
TEST(VistaroSetupProgram, OffersEveryTableSizeAndNamesCodes) {
  auto output = [](const std::string& inArguments) {
    std::string text;
    FILE* pipe = ::popen((std::string("'" BUILD_DIR_PATH "/tools/vistaro-setup/vistaro-setup' ") + inArguments +
                          " 2>&1").c_str(), "r");
    char buffer[4096];
    size_t got;
    while (pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    if (pipe != nullptr) ::pclose(pipe);
    return text;
  };
  EXPECT_EQ("formats: bgra bgr24 yuy2 i420\n"
            "sizes: 1920x1080 1600x900 1280x960 1280x720 1024x576 960x720 864x480 800x600 800x448 640x480 640x360 "
            "432x240 384x288 320x240 192x144 160x120\n",
            output("offer"));
  EXPECT_EQ("ERROR_ACCESS_DENIED (error 5: this user may not do it; see the machine root's permissions)\n",
            output("status 5"));
  const std::string status = output("status 0xC0000034 1060");
  EXPECT_EQ(0u, status.rfind("STATUS_OBJECT_NAME_NOT_FOUND (0xC0000034: ", 0)) << status;
  EXPECT_NE(std::string::npos, status.find("\nERROR_SERVICE_DOES_NOT_EXIST (error 1060: ")) << status;
  EXPECT_NE(std::string::npos, output("status 12abc").find("not a code: 12abc"));
  const std::string help = output("--help");
  EXPECT_NE(std::string::npos, help.find("usage: vistaro-setup")) << help;
}

}  // namespace
