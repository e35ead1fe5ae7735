#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/ScopedXServer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace {

struct ScriptRun {
  int exitCode = -1;
  std::string output;
};

// scripts/run with the stand-ins of inBin in front of the path, on the machine root inRoot.
ScriptRun RunScript(const std::string& inBin, const std::string& inRoot, const std::vector<std::string>& inArguments,
                    int inTimeoutSeconds, const std::string& inFolder = "") {
  std::string command = (inFolder.empty() ? "" : "cd '" + inFolder + "' && ") + "env PATH='" + inBin + "':\"$PATH\" VEK_MACHINE_ROOT='" + inRoot +
                        "' VEK_BUILD_DIR='" BUILD_DIR_PATH "' timeout " + std::to_string(inTimeoutSeconds) +
                        " bash '" RUN_SCRIPT_PATH "'";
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

  ScriptRun Run(const std::vector<std::string>& inArguments, const std::string& inFolder = "") const {
    return RunScript(mFolder.File("bin"), Root(), inArguments, 60, inFolder);
  }

  bool Exists(const std::string& inPath) const {
    struct stat st {};
    return stat(inPath.c_str(), &st) == 0;
  }

  vek::testing::ScopedTempFolder mFolder;
};

TEST_F(RunScriptTest, BadOptionsAreRefusedBeforeAnythingIsInstalled) {
  const std::string file = mFolder.Write("a-file", "x");
  // A picture no photo source reads.
  const std::string picture = mFolder.Write("holiday.GIF", "not looked into");
  // A PNG cut short: its header chunk whole, its image data chunk claiming 1000 bytes of which 4 are there.
  const std::string cut = mFolder.Write("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"
                                                               "\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0"
                                                               "crc!"
                                                               "\0\0\x03\xe8IDATdata",
                                                               45));
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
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
      {{"--replace"}, "--replace needs a value"},
      {{"--replace", ""}, "--replace takes gen://COLOUR, a movie file or a photo, not an empty text"},
      {{"--replace", "shm://picture"}, "--replace takes gen://COLOUR, a movie file or a photo, not \"shm://picture\""},
      {{"--replace", "capture:"}, "--replace takes gen://COLOUR, a movie file or a photo"},
      {{"--replace", mFolder.File("missing.avi")}, "is not a file this user can read"},
      {{"--replace", picture}, "is neither a movie file (avi, mp4, m4v, mov, mkv, webm, mpg, ts, wmv) nor a photo"},
      {{"--replace", file}, "is neither a movie file (avi, mp4, m4v, mov, mkv, webm, mpg, ts, wmv) nor a photo (png,"},
      // What would only show black is refused as well.
      {{"--camera", "gen://nosuchcolour"}, "run: --camera: not a colour: \"nosuchcolour\" in gen://nosuchcolour"},
      {{"--camera", "gen://red,blue?c2=blurple"}, "run: --camera: not a colour: \"blurple\""},
      {{"--camera", mFolder.Path()}, "run: --camera: " + mFolder.Path() + " is a folder"},
      {{"--replace", "gen://nosuchcolour"}, "run: --replace: not a colour: \"nosuchcolour\""},
      {{"--replace", mFolder.Write("notes.mp4", "my notes")}, "notes.mp4 is not a movie"},
      {{"--camera", mFolder.Write("notes.mp4", "my notes")}, "run: --camera: " + mFolder.File("notes.mp4") + " is not a movie"},
      {{"--camera", mFolder.File("missing.avi")}, "run: --camera " + mFolder.File("missing.avi") + " does not exist"},
      {{"--camera", picture},
       "run: --camera: " + picture +
           ": no frame source takes it: movies (avi, mp4, m4v, mov, "
           "mkv, webm, mpg, ts, wmv, asf), recorded frame sequences (seq), stream files (LumoraStream), "
           "photos (png, "},
      {{"--camera", picture}, "and .GIF is not among them"},
      {{"--camera", cut},
       "run: --camera: " + cut +
           ": the photo is damaged: its file is cut short or its picture "
           "data is corrupt, so not all of its pixels can be read"},
      {{"--replace", cut}, "run: --replace: " + cut + ": the photo is damaged"},
      {{"--output", "/proc/no-folder-here"}, "--output /proc/no-folder-here cannot be made or written"},
      {{"--replace", "gen://green", "--blur"}, "--blur and --replace exclude each other"},
      {{"--blur", "--replace=gen://green"}, "--blur and --replace exclude each other"},
      {{"--list-cameras", "--bogus"}, "unknown option: --bogus"},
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
      {{"--replace", "gen://green", "--frames", "3"}},
      // A movie's own first bytes (an MP4 file's type box) are what count, not its name alone.
      {{"--replace=" + mFolder.Write("beach.MP4", std::string("\0\0\0\x18" "ftypisom", 12))}},
      {{"--replace", mFolder.Write("holiday.JPG", "not looked into")}},
      {{"--list-cameras"}},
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

// Paths are the caller's: a relative --camera is made absolute against the folder the run started
// in, as --replace and --output are.
TEST_F(RunScriptTest, RelativePathsAreTheCallersFolders) {
  mFolder.MakeFolder("work/clips");
  const std::string work = mFolder.File("work");
  const ScriptRun camera = Run({"--camera", "clips"}, work);
  EXPECT_EQ(1, camera.exitCode) << camera.output;
  EXPECT_NE(std::string::npos, camera.output.find("run: --camera: " + work + "/clips is a folder")) << camera.output;
  const ScriptRun replace = Run({"--replace", "./clips/none.mp4"}, work);
  EXPECT_EQ(1, replace.exitCode) << replace.output;
  EXPECT_NE(std::string::npos, replace.output.find("--replace " + work + "/clips/none.mp4 is not a file"))
      << replace.output;
  // Accepted, a relative camera file goes on to the packages step: a file that starts as a movie
  // container does.
  mFolder.Write("work/clips/movie.mp4", std::string("\0\0\0\x18" "ftypisom", 12));
  const ScriptRun movie = Run({"--camera", "clips/movie.mp4", "--output", "pictures"}, work);
  EXPECT_NE(std::string::npos, movie.output.find("== Debian packages")) << movie.output;
  EXPECT_TRUE(Exists(work + "/pictures")) << movie.output;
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

// scripts/run as a user runs it, all the way, on a throwaway machine root: the packages all count
// as installed and the programs as built (this build's, which the test depends on); everything else
// is real, the installation into the root included.
class RunScriptSystemTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string installed = mFolder.Write("bin/dpkg-query",
                                                "#!/bin/sh\n"
                                                "# -W -f=FORMAT PACKAGE...: every package installed\n"
                                                "shift 2\n"
                                                "for p in \"$@\"; do echo \"ii $p\"; done\n");
    const std::string builder = mFolder.Write("bin/cmake",
                                              "#!/bin/sh\n"
                                              "# The programs are this build's: building is done.\n"
                                              "[ \"$1\" = --build ] && exit 0\n"
                                              "exec '" CMAKE_PROGRAM "' \"$@\"\n");
    const std::string refused = mFolder.Write("bin/apt-get", "#!/bin/sh\necho \"apt-get $*\" >&2\nexit 3\n");
    for (const std::string& path : {installed, builder, refused}) ASSERT_EQ(0, chmod(path.c_str(), 0755));
  }

  std::string Root() const { return mFolder.File("root"); }

  ScriptRun Run(const std::vector<std::string>& inArguments, int inTimeoutSeconds = 240) const {
    return RunScript(mFolder.File("bin"), Root(), inArguments, inTimeoutSeconds);
  }

  int Setup(const std::string& inArguments) const {
    return std::system(("VEK_MACHINE_ROOT='" + Root() + "' '" BUILD_DIR_PATH "/tools/vistaro-setup/vistaro-setup' " +
                        inArguments + " >/dev/null 2>&1").c_str());
  }

  vek::testing::ScopedTempFolder mFolder;
};

// A camera that fails (a movie file that is not there, one that is no movie): the frames arrive,
// the last one is the error card, and the run says which source failed, why, with the code
// explained, and ends with exit code 3. Each run takes some 15 s: the whole system starts.
TEST_F(RunScriptSystemTest, ARunWhoseCameraFailsSaysWhyAndEndsWithThree) {
  // A movie container's first bytes pass the check when the camera is set; what follows is none.
  const std::string damaged = mFolder.Write("damaged.avi", std::string("RIFF\x10\0\0\0AVI LIST, and then nothing", 34));
  struct Case {
    std::string camera;
    const char* reason;
    const char* explained;
  } cases[] = {
      // The media session tries it first, the filter graphs after it; the first failure is told.
      {damaged, "the media session cannot open it: it is not a movie it decodes (status 0x40370407",
       "    ecMFSCreateObjectFromURL (0x40370407: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    const ScriptRun run = Run({"--camera", c.camera, "--frames", "90", "--size", "320x240"});
    EXPECT_EQ(3, run.exitCode) << run.output;
    const std::string failed = "\"" + c.camera + "\" failed: " + c.reason;
    // The run ends once the card shows, with it as the one frame counted and saved.
    for (const std::string& line :
         {std::string("  frames:        1 (of 90: the run ended once the service said that no picture would come)\n"),
          std::string(" status cards in "),
          std::string(", then the service said that no picture would come: the "
                      "frames were counted from then\n"),
          "  source:        not opened: " + failed,
          std::string("  last picture:  the status card 403 \"Webcam error\", not a camera picture\n"),
          "  why:           " + failed, std::string(c.explained),
          std::string("run: the frames arrived, but the last one is a status card (exit code 3)\n"),
          std::string("  nothing left behind")}) {
      EXPECT_NE(std::string::npos, run.output.find(line)) << line << "\n" << run.output;
    }
  }
}

// A camera whose every frame is black: no picture comes, the frames are counted as they come, and
// the run says that all of them were black and ends with exit code 4, never 0.
TEST_F(RunScriptSystemTest, ARunOfOnlyBlackFramesSaysSoAndEndsWithFour) {
  const ScriptRun run = Run({"--camera", "gen://black", "--frames", "5", "--size", "320x240"});
  EXPECT_EQ(4, run.exitCode) << run.output;
  for (const char* line : {"  frames:        5\n", "  black frames:  5 ",
                           "  last picture:  black, as every frame counted: the camera gave no picture within 15 s\n",
                           "run: the frames arrived, but every one of them was black (exit code 4)\n",
                           "  nothing left behind"}) {
    EXPECT_NE(std::string::npos, run.output.find(line)) << line << "\n" << run.output;
  }
}

// A replaced background that cannot be loaded (a photo with a picture's name and no picture in it)
// leaves every frame black: the run names the file and why, and blames no missing face.
TEST_F(RunScriptSystemTest, ABackgroundThatCannotBeLoadedIsNamedAsTheCauseOfBlack) {
  const std::string damaged = mFolder.Write("damaged.png", std::string("\x89PNG\r\n\x1a\nnothing more", 20));
  const ScriptRun run = Run({"--replace", damaged, "--frames", "5", "--size", "320x240"});
  EXPECT_EQ(4, run.exitCode) << run.output;
  const std::string failed = "\"" + damaged + "\" failed: the photo cannot be loaded";
  for (const std::string& line :
       {std::string("  frames:        1 (of 5: the run ended once the service said that no picture would come)\n"),
        "  background:    not loaded: " + failed, "  why:           the background could not be loaded: " + failed,
        std::string("run: the frames arrived, but every one of them was black (exit code 4)\n")}) {
    EXPECT_NE(std::string::npos, run.output.find(line)) << line << "\n" << run.output;
  }
  EXPECT_EQ(std::string::npos, run.output.find("until a face is seen")) << run.output;
}

// F2 pressed and let go on the display DISPLAY names, as the person at the console would.
bool PressF2() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const KeyCode code = XKeysymToKeycode(display, XK_F2);
  XTestFakeKeyEvent(display, code, True, 0);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  XTestFakeKeyEvent(display, code, False, 0);
  XSync(display, False);
  XCloseDisplay(display);
  return code != 0;
}

std::string ReadText(const std::string& inPath) {
  std::ifstream file(inPath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Recording as README tells it: the recording settings set with vistaro-setup, F2 at the console's
// display during a run of a test camera with a blurred background starts a recording and F2 again ends it; the
// recording, a frame sequence in CapturePath, is then the camera of a second run, which shows its
// pictures (a camera picture as the last frame, exit code 0).
TEST_F(RunScriptSystemTest, ARecordingMadeByARunPlaysBackAsACamera) {
  VEK_START_X_SERVER_OR_SKIP(server);
  const std::string takes = mFolder.MakeFolder("takes");
  ASSERT_EQ(0, Setup("settings ExperimentalMode=1 'CapturePath=" + takes + "' CapturePrefix=take-"));
  // A camera whose pictures change: a still one gives one picture to record, however long it runs.
  ASSERT_EQ(0, Setup("test-camera 'Rec Cam'"));
  auto recorded = std::async(std::launch::async, [&] {
    return Run({"--camera", "capture://Rec Cam", "--blur", "--frames", "300", "--size", "320x240"});
  });
  // The camera has opened once the service says so; F2 then, and again 3 s later.
  const std::string serviceLog = Root() + "/logs/vek-scm.log";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool opened = false;
  while (!opened && std::chrono::steady_clock::now() < deadline &&
         recorded.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    opened = ReadText(serviceLog).find("\" runs: ") != std::string::npos;
  }
  ASSERT_TRUE(opened) << ReadText(serviceLog);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(PressF2());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(PressF2());
  const ScriptRun run = recorded.get();
  EXPECT_EQ(0, run.exitCode) << run.output;

  std::vector<std::string> recordings;
  for (const auto& entry : std::filesystem::directory_iterator(takes)) recordings.push_back(entry.path());
  ASSERT_EQ(1u, recordings.size()) << run.output << ReadText(serviceLog);
  EXPECT_EQ(takes + "/take-000.seq", recordings[0]);
  EXPECT_GT(std::filesystem::file_size(recordings[0]), 320u * 240u);

  const ScriptRun played = Run({"--camera", recordings[0], "--frames", "30", "--size", "320x240"});
  EXPECT_EQ(0, played.exitCode) << played.output;
  EXPECT_NE(std::string::npos, played.output.find("  source:        ")) << played.output;
  EXPECT_NE(std::string::npos, played.output.find("take-000.seq")) << played.output;
  EXPECT_EQ(std::string::npos, played.output.find("status card")) << played.output;
}

// Every movie kind README lists plays as the camera, from a file and over http (the address as the
// user gave it, no query of ours); an address the server has not got says so with its HTTP status.
// The clips are made with the ffmpeg program, a second each; every run takes some 15 s.
TEST_F(RunScriptSystemTest, EveryListedMovieKindPlaysAndAnHttpErrorSaysItsStatus) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg program to make the clips";
  const struct {
    const char* extension;
    const char* codec;
  } kinds[] = {{"avi", "-c:v mjpeg"},        {"mp4", "-c:v libx264 -pix_fmt yuv420p"},
               {"m4v", "-c:v mpeg4"},        {"mov", "-c:v mpeg4"},
               {"mkv", "-c:v mpeg4"},        {"webm", "-c:v libaom-av1 -cpu-used 8 -pix_fmt yuv420p"},
               {"mpg", "-c:v mpeg2video"},   {"ts", "-c:v mpeg2video -f mpegts"},
               {"wmv", "-c:v wmv2"}};
  vek::testing::LoopbackHttpServer server;
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.extension);
    const std::string clip = mFolder.File(std::string("clip.") + kind.extension);
    ASSERT_EQ(0, std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=30 -t 1 " +
                              std::string(kind.codec) + " '" + clip + "'").c_str()));
    const ScriptRun run = Run({"--camera", clip, "--frames", "20", "--size", "320x240"});
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("  source:        movie file \"" + clip + "\"")) << run.output;
  }
  // Over http: a kind the media session cannot take, which the Windows Media reader then plays.
  server.Answer("/clips/clip.wmv?key=7", {200, ReadText(mFolder.File("clip.wmv"))});
  const std::string address = server.Url("/clips/clip.wmv?key=7");
  const ScriptRun remote = Run({"--camera", address, "--frames", "20", "--size", "320x240"});
  EXPECT_EQ(0, remote.exitCode) << remote.output;
  for (const auto& request : server.Requests())
    EXPECT_EQ("/clips/clip.wmv?key=7", request.mTarget) << "the address reaches the server as given";
  const ScriptRun missing = Run({"--camera", server.Url("/clips/none.mp4"), "--frames", "20", "--size", "320x240"});
  EXPECT_EQ(3, missing.exitCode) << missing.output;
  EXPECT_NE(std::string::npos, missing.output.find("the server does not answer, or does not have that movie (status "
                                                   "0x40370437; from 0x80190194)")) << missing.output;
  EXPECT_NE(std::string::npos, missing.output.find("    HTTP_E_STATUS (0x80190194: the server answered HTTP 404)"))
      << missing.output;
}

// Capture locators name the cameras the run lists: a name that matches none is refused with the
// list before anything is installed or started.
TEST_F(RunScriptSystemTest, CaptureLocatorsAreCheckedAgainstTheCameras) {
  ASSERT_EQ(0, Setup("test-camera 'Desk Cam'"));
  const ScriptRun list = Run({"--list-cameras"});
  EXPECT_EQ(0, list.exitCode) << list.output;
  EXPECT_NE(std::string::npos, list.output.find("== cameras\n")) << list.output;
  EXPECT_NE(std::string::npos, list.output.find("    capture://Desk Cam\n        test camera showing \"smpte\""))
      << list.output;
  EXPECT_EQ(std::string::npos, list.output.find("== installing")) << list.output;

  const ScriptRun refused = Run({"--camera", "capture://Nosuch"});
  EXPECT_EQ(1, refused.exitCode) << refused.output;
  EXPECT_NE(std::string::npos, refused.output.find("run: --camera capture://Nosuch matches no camera")) << refused.output;
  EXPECT_NE(std::string::npos, refused.output.find("  capture://Desk Cam\n")) << refused.output;
  EXPECT_EQ(std::string::npos, refused.output.find("== installing")) << refused.output;
  EXPECT_FALSE(std::filesystem::exists(Root() + "/drives")) << "nothing installed";

  // Depth cameras likewise, by the name the depth-camera runtime gives them.
  ASSERT_EQ(0, Setup("test-depth-camera 'Desk Depth'"));
  const ScriptRun depth = Run({"--camera", "IntelPXC://Garden"});
  EXPECT_EQ(1, depth.exitCode) << depth.output;
  EXPECT_NE(std::string::npos, depth.output.find("run: --camera IntelPXC://Garden matches no depth camera")) << depth.output;
  EXPECT_NE(std::string::npos, depth.output.find("  IntelPXC://Desk Depth\n")) << depth.output;
  EXPECT_FALSE(std::filesystem::exists(Root() + "/drives")) << "nothing installed";
}

// What scripts/run checks against: the formats and the whole size table of the camera; what the
// camera offers now, bounded by the webcam settings' Width and Height; the names of codes.
TEST(VistaroSetupProgram, OffersEveryTableSizeAndNamesCodes) {
  vek::testing::ScopedTempFolder folder;
  const std::string root = folder.File("root");
  auto output = [&](const std::string& inArguments) {
    std::string text;
    FILE* pipe = ::popen(("VEK_MACHINE_ROOT='" + root + "' '" BUILD_DIR_PATH "/tools/vistaro-setup/vistaro-setup' " +
                          inArguments + " 2>&1").c_str(), "r");
    char buffer[4096];
    size_t got;
    while (pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    if (pipe != nullptr) ::pclose(pipe);
    return text;
  };
  const std::string all = "all sizes: 1920x1080 1600x900 1280x960 1280x720 1024x576 960x720 864x480 800x600 800x448 "
                          "640x480 640x360 432x240 384x288 320x240 192x144 160x120\n";
  // A fresh root (not even made by asking): 1280x720 bounds the offer, by width, then height.
  EXPECT_EQ("formats: bgra bgr24 yuy2 i420\n"
            "sizes: 1280x720 1024x576 960x720 864x480 800x600 800x448 640x480 640x360 432x240 384x288 320x240 "
            "192x144 160x120\n"
            "bound: 1280x720 (the default: the webcam settings' Width and Height are not set)\n" + all,
            output("offer"));
  EXPECT_FALSE(std::filesystem::exists(root));
  // scripts/run checks a size against the same table before the programs are built.
  FILE* script = std::fopen(RUN_SCRIPT_PATH, "r");
  ASSERT_NE(nullptr, script);
  std::string text(1 << 16, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), script));
  std::fclose(script);
  EXPECT_NE(std::string::npos, text.find("\nall_sizes=\"" + all.substr(11, all.size() - 12) + "\"\n"));
  // Width and Height set (negative counts as its size): 864x600 keeps narrower sizes of any height
  // and 864x480.
  ASSERT_EQ("  Width=-864\n  Height=600\n", output("settings Width=-864 Height=600"));
  EXPECT_EQ("formats: bgra bgr24 yuy2 i420\n"
            "sizes: 864x480 800x600 800x448 640x480 640x360 432x240 384x288 320x240 192x144 160x120\n"
            "bound: 864x600 (the webcam settings' Width x Height)\n" + all,
            output("offer"));
  // Below the smallest size: the default bound again.
  ASSERT_EQ("  Width=100\n  Height=4000\n", output("settings Width=100 Height=4000"));
  EXPECT_NE(std::string::npos, output("offer").find("\nbound: 1280x720 (the default"));
  EXPECT_EQ("ERROR_ACCESS_DENIED (error 5: this user may not do it; see the machine root's permissions)\n",
            output("status 5"));
  const std::string status = output("status 0xC0000034 1060");
  EXPECT_EQ(0u, status.rfind("STATUS_OBJECT_NAME_NOT_FOUND (0xC0000034: ", 0)) << status;
  EXPECT_NE(std::string::npos, status.find("\nERROR_SERVICE_DOES_NOT_EXIST (error 1060: ")) << status;
  EXPECT_NE(std::string::npos, output("status 12abc").find("not a code: 12abc"));
  // HRESULTs, and those that wrap a system error as that error.
  EXPECT_EQ("HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) (0x80070005, error 5: this user may not do it; see the machine "
            "root's permissions)\n"
            "HRESULT_FROM_WIN32(error 4242) (0x80071092, error 4242: no description known)\n"
            "VFW_E_UNKNOWN_FILE_TYPE (0x80040240: the file is not a movie of a known kind)\n"
            "ecDSSNoSuchDevice (0x40370140: no camera has a name or device path that matches)\n"
            "status 0x12345678 (no description known)\n",
            output("status 0x80070005 0x80071092 0x80040240 0x40370140 0x12345678"));
  // The source codes a run may meet, each with its meaning.
  for (const char* code : {"0x00210706", "0x00210707"}) {
    const std::string text = output(std::string("status ") + code);
    EXPECT_EQ(std::string::npos, text.find("no description known")) << text;
  }
  EXPECT_EQ(0u, output("status 0x00210707").rfind("ecSourceNoSuchDepthCamera (0x00210707: no depth camera has a name", 0));
  EXPECT_NE(std::string::npos, output("--help").find("capture://NAME")) << output("--help");
  EXPECT_NE(std::string::npos, output("--help").find("a movie (avi, mp4")) << output("--help");
  const std::string help = output("--help");
  EXPECT_NE(std::string::npos, help.find("usage: vistaro-setup")) << help;
}

}  // namespace
