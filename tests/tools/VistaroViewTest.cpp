#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "platform/devices/DeviceRecords.h"
#include "platform/ks/KsHost.h"
#include "tests/platform/ks/ToyHost.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/SpawnedProgram.h"
#include "tools/vistaro-view/FrameImages.h"

using namespace lumora::view;

namespace {

struct ToolRun {
  int exitCode = -1;
  std::string output;
};

// Runs the tool (bounded in time) and collects what it prints; inRoot, when given, is its machine root.
ToolRun RunView(const std::string& inArguments, const std::string& inRoot = "") {
  ToolRun run;
  std::string command = (inRoot.empty() ? "" : "env VEK_MACHINE_ROOT='" + inRoot + "' ") + "timeout 30 " +
                        std::string(VISTARO_VIEW_PATH) + " " + inArguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The toy's frame as a picture: byte i of the bottom-up BGR buffer is i * 7 + 1.
uint8_t ToyChannel(int inX, int inY, int inChannel) {
  const int stride = toy::kWidth * 3;
  const int offset = (toy::kHeight - 1 - inY) * stride + inX * 3 + (2 - inChannel);
  return static_cast<uint8_t>(offset * 7 + 1);
}

class VistaroViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    toy::Seen().Reset();
    mHost = std::make_unique<KsHost>(toy::MakeHostConfig());
    ASSERT_EQ(STATUS_SUCCESS, mHost->Load(toy::DriverEntry));
  }
  void TearDown() override {
    mPump.reset();
    if (mHost) {
      EXPECT_TRUE(toy::WaitUntil([&] { return toy::NothingOpen(*mHost); })) << "the tool left an opening";
    }
    mHost.reset();
  }
  void StartStreaming() {
    ASSERT_EQ(0, mHost->Start());
    mPump = std::make_unique<toy::ProcessingPump>(*mHost, 5);
  }

  vek::testing::ScopedMachineRoot mRoot;
  std::unique_ptr<KsHost> mHost;
  std::unique_ptr<toy::ProcessingPump> mPump;
};

TEST_F(VistaroViewTest, ReceivesFramesAndSavesTheFirstAndLastAsPng) {
  // The camera's count is 2 from the first frame on: no drop happened while this client received.
  toy::Seen().dropCount = 2;
  StartStreaming();
  const std::string prefix = mRoot.Path() + "/shot";
  ToolRun run = RunView("--device Toy --format bgr24 --size 64x4 --fps 30 --frames 6 --output " + prefix);
  ASSERT_EQ(0, run.exitCode) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("camera: Toy Camera")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("format: bgr24 64x4")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("frames: 6\n")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("drop count: 0\n")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("restarts: 0\n")) << run.output;
  EXPECT_TRUE(std::regex_search(run.output, std::regex("\npictures: [0-9]+ to [0-9]+\n"))) << run.output;
  EXPECT_TRUE(std::regex_search(run.output, std::regex("rate: [0-9]+\\.[0-9]{2} fps"))) << run.output;
  // One line per frame, picture numbers only increasing.
  std::regex line("frame ([0-9]+): picture ([0-9]+) drops 2 bytes 768");
  long lines = 0, lastPicture = 0;
  for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), line); it != std::sregex_iterator(); ++it) {
    ++lines;
    long picture = std::stol((*it)[2]);
    EXPECT_GT(picture, lastPicture);
    lastPicture = picture;
  }
  EXPECT_EQ(6, lines) << run.output;

  for (const char* which : {"-first.png", "-last.png"}) {
    RgbImage image;
    ASSERT_TRUE(ReadPng(prefix + which, image)) << which;
    ASSERT_EQ(toy::kWidth, image.width);
    ASSERT_EQ(toy::kHeight, image.height);
    int wrong = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        for (int c = 0; c < 3; ++c) wrong += image.pixels[(y * image.width + x) * 3 + c] != ToyChannel(x, y, c);
      }
    }
    EXPECT_EQ(0, wrong) << which;
  }
}

// A starting camera sends black frames first: with --wait-picture they are told apart and the count
// and the saved frames begin at the picture, unless the wait runs out first.
TEST_F(VistaroViewTest, WaitingForThePictureLeavesTheBlackStartOut) {
  StartStreaming();
  struct Case {
    int black;            // the camera's black frames
    const char* wait;
    const char* counted;  // what the tool reports of the frames it counted
    const char* before;   // and of those before them
    bool pictureSaved;
  } cases[] = {
      {4, "20000", "black frames: 0 (0 at the start)\n", "before the picture: 4 black frames and 0 status cards in ", true},
      // A camera that stays black: after the wait the frames are counted as they are.
      {1000000, "1", "black frames: 3 (3 at the start)\n", "(no picture came within the wait: counted from then on)",
       false},
  };
  for (const Case& c : cases) {
    toy::Seen().picture = 0;
    toy::Seen().blackFrames = c.black;
    const std::string prefix = mRoot.Path() + "/wait" + c.wait;
    ToolRun run = RunView(std::string("--frames 3 --quiet --wait-picture ") + c.wait + " --output " + prefix);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("frames: 3\n")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(c.counted)) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(c.before)) << run.output;
    RgbImage image;
    ASSERT_TRUE(ReadPng(prefix + "-first.png", image));
    EXPECT_EQ(c.pictureSaved ? ToyChannel(0, 0, 0) : 0, image.pixels[0]) << c.wait;
  }
}

TEST_F(VistaroViewTest, ReceivesForSomeSecondsAndWritesPpm) {
  StartStreaming();
  const std::string prefix = mRoot.Path() + "/timed";
  ToolRun run = RunView("--seconds 0.4 --ppm --quiet --output " + prefix);
  ASSERT_EQ(0, run.exitCode) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("frame 1:")) << "quiet prints no frame lines";
  std::smatch match;
  ASSERT_TRUE(std::regex_search(run.output, match, std::regex("frames: ([0-9]+)")));
  EXPECT_GT(std::stol(match[1]), 1);
  std::ifstream file(prefix + "-last.ppm", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string head = "P6\n64 4\n255\n";
  ASSERT_EQ(head.size() + toy::kImageSize, bytes.size());
  EXPECT_EQ(head, bytes.substr(0, head.size()));
  EXPECT_EQ(static_cast<char>(ToyChannel(0, 0, 0)), bytes[head.size()]);

  // Frames that cannot be saved fail the run.
  ToolRun unwritable = RunView("--frames 2 --quiet --output " + mRoot.Path() + "/missing/shot");
  EXPECT_EQ(5, unwritable.exitCode) << unwritable.output;
}

TEST_F(VistaroViewTest, ReportsWhatItCannotDo) {
  // Nothing serves a camera yet.
  ToolRun none = RunView("--frames 1");
  EXPECT_EQ(2, none.exitCode) << none.output;
  EXPECT_EQ(1, RunView("--frames none").exitCode);
  EXPECT_EQ(1, RunView("--format rgb565").exitCode);

  ASSERT_EQ(0, mHost->Start());
  EXPECT_EQ(2, RunView("--device Nothing --frames 1").exitCode);
  ToolRun format = RunView("--format yuy2 --frames 1");
  EXPECT_EQ(3, format.exitCode) << format.output;
  EXPECT_NE(std::string::npos, format.output.find("bgr24 64x4")) << "the offered formats are listed";
  EXPECT_EQ(3, RunView("--size 640x480 --frames 1").exitCode);
  // The camera opens but nothing processes: no frame comes.
  ToolRun silent = RunView("--frames 1 --timeout 300 --output " + mRoot.Path() + "/none");
  EXPECT_EQ(4, silent.exitCode) << silent.output;
  ToolRun list = RunView("--list");
  EXPECT_EQ(0, list.exitCode) << list.output;
  EXPECT_NE(std::string::npos, list.output.find("camera: Toy Camera")) << list.output;
  EXPECT_NE(std::string::npos, list.output.find("format: bgr24 64x4")) << list.output;
}

TEST_F(VistaroViewTest, ListSaysWhyItFindsNoCamera) {
  const std::string file = mRoot.Path() + "/a-file";
  std::fclose(std::fopen(file.c_str(), "w"));
  struct Case {
    std::string root;
    std::string reason;
  } cases[] = {
      {mRoot.Path() + "/absent", "does not exist"},
      {file, "is not a folder"},
      // The host is loaded but not started: it has recorded no device.
      {mRoot.Path(), "no device is recorded under " + mRoot.Path() + ", so no driver host (LumoraVistaro) is running"},
  };
  for (const Case& c : cases) {
    for (const char* arguments : {"--list", "--frames 1"}) {
      ToolRun run = RunView(arguments, c.root);
      EXPECT_EQ(2, run.exitCode) << c.root << " " << arguments << "\n" << run.output;
      EXPECT_NE(std::string::npos, run.output.find("vistaro-view: no camera: ")) << run.output;
      EXPECT_NE(std::string::npos, run.output.find(c.reason)) << run.output;
    }
  }

  // A device that is not a camera.
  platform::devices::DeviceRecord other;
  other.mId = "speaker";
  other.mFriendlyName = "Speaker";
  ASSERT_EQ(0u, platform::devices::WriteDeviceRecord(other));
  ToolRun notCamera = RunView("--list");
  EXPECT_EQ(2, notCamera.exitCode) << notCamera.output;
  EXPECT_NE(std::string::npos, notCamera.output.find("1 readable device records), but none is a video input"))
      << notCamera.output;

  // A camera whose host is gone: listed, with why it does not open, and the listing fails.
  platform::devices::DeviceRecord stale;
  stale.mId = "stale";
  stale.mFriendlyName = "Stale Camera";
  stale.mCategories = {KSCATEGORY_CAPTURE, KSCATEGORY_VIDEO};
  stale.mTransport = platform::devices::Transport::KernelStreaming;
  stale.mEndpoint = mRoot.Path() + "/gone.sock";
  ASSERT_EQ(0u, platform::devices::WriteDeviceRecord(stale));
  ToolRun gone = RunView("--list");
  EXPECT_EQ(2, gone.exitCode) << gone.output;
  EXPECT_NE(std::string::npos, gone.output.find("camera: Stale Camera")) << gone.output;
  EXPECT_NE(std::string::npos, gone.output.find("cannot be opened: STATUS_OBJECT_NAME_NOT_FOUND (0xC0000034: "))
      << gone.output;
  EXPECT_NE(std::string::npos, gone.output.find("no camera could be opened")) << gone.output;
  ToolRun open = RunView("--frames 1");
  EXPECT_EQ(2, open.exitCode) << open.output;
  EXPECT_NE(std::string::npos, open.output.find("cannot open Stale Camera: STATUS_OBJECT_NAME_NOT_FOUND")) << open.output;

  // With the live camera beside it the listing succeeds.
  ASSERT_EQ(0, mHost->Start());
  ToolRun both = RunView("--list");
  EXPECT_EQ(0, both.exitCode) << both.output;
  EXPECT_NE(std::string::npos, both.output.find("format: bgr24 64x4")) << both.output;
}

// A camera of the capture filter (a V4L2 node or, here, a test pattern) has no property pages: the
// tool says so rather than failing to reach the camera.
TEST_F(VistaroViewTest, PropertiesOfACameraWithoutPagesSaySo) {
  platform::devices::DeviceRecord pattern =
      platform::devices::MakeTestPatternRecord("ball", "Ball Camera", "ball", {{"YUY2", 64, 48, 30, 1}});
  ASSERT_EQ(0u, platform::devices::WriteDeviceRecord(pattern));
  ToolRun run = RunView("--properties --device 'Ball Camera'");
  EXPECT_EQ(6, run.exitCode) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("camera: Ball Camera")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("Ball Camera has no property pages (not supported)")) << run.output;
}

TEST_F(VistaroViewTest, BadOptionsSayWhatTheyTake) {
  struct Case {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"--size", "--size: takes WxH"},
      {"--size 64x4x2", "--size: takes WxH"},
      {"--frames 0", "--frames: takes a whole number"},
      {"--wait-picture 0", "--wait-picture: takes milliseconds"},
      {"--format rgb565", "--format: takes bgr24, bgra, yuy2 or i420"},
      {"--bogus", "--bogus: is not an option"},
  };
  for (const Case& c : cases) {
    ToolRun run = RunView(c.arguments);
    EXPECT_EQ(1, run.exitCode) << c.arguments << "\n" << run.output;
    EXPECT_NE(std::string::npos, run.output.find(std::string("vistaro-view: ") + c.message)) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("usage: vistaro-view")) << run.output;
  }
  ToolRun help = RunView("--help");
  EXPECT_EQ(0, help.exitCode) << help.output;
  EXPECT_NE(std::string::npos, help.output.find("drop count")) << help.output;
}

TEST_F(VistaroViewTest, AnInterruptEndsTheRunAndSaysSo) {
  StartStreaming();
  const std::string prefix = mRoot.Path() + "/stopped";
  const std::string out = mRoot.Path() + "/out.txt", err = mRoot.Path() + "/err.txt";
  auto text = [](const std::string& inPath) {
    std::ifstream file(inPath);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  };
  // A million frames would take hours; the interrupt ends the run with what came so far.
  const pid_t pid = vek::testing::SpawnProgram(VISTARO_VIEW_PATH, {"--frames", "1000000", "--output", prefix},
                                               out.c_str(), err.c_str());
  ASSERT_GT(pid, 0);
  const bool streaming = vek::testing::WaitUntil([&] { return text(out).find("frame 1:") != std::string::npos; }, 30000);
  ::kill(pid, SIGINT);
  EXPECT_EQ(130, vek::testing::WaitExit(pid, 30000)) << text(out) << text(err);
  ASSERT_TRUE(streaming) << text(out) << text(err);
  EXPECT_NE(std::string::npos, text(err).find("vistaro-view: interrupted")) << text(err);
  EXPECT_NE(std::string::npos, text(out).find("first frame: " + prefix + "-first.png")) << text(out);
}

// A caller that learns from the service that no picture will come says so: SIGUSR2 (frames that
// stay black) ends the wait for a picture, and the run, with the next frame, counted and saved.
TEST_F(VistaroViewTest, ToldThatNoPictureWillComeItEndsWithTheNextFrame) {
  StartStreaming();
  toy::Seen().picture = 0;
  toy::Seen().blackFrames = 1000000;
  const std::string prefix = mRoot.Path() + "/told";
  const std::string out = mRoot.Path() + "/told.txt", err = mRoot.Path() + "/told-err.txt";
  auto text = [](const std::string& inPath) {
    std::ifstream file(inPath);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  };
  const pid_t pid = vek::testing::SpawnProgram(
      VISTARO_VIEW_PATH, {"--frames", "1000", "--quiet", "--wait-picture", "600000", "--output", prefix}, out.c_str(),
      err.c_str());
  ASSERT_GT(pid, 0);
  // Black frames flow to it (the toy counts the pictures it makes while a client streams).
  const bool streaming = toy::WaitUntil([] { return toy::Seen().picture.load() > 10; }, 30000);
  ::kill(pid, SIGUSR2);
  EXPECT_EQ(0, vek::testing::WaitExit(pid, 30000)) << text(out) << text(err);
  ASSERT_TRUE(streaming);
  for (const char* line : {"frames: 1\n", "black frames: 1 (1 at the start)\n",
                           "(told that no picture would come: counted from then on)\n",
                           "ended: told that no picture would come, with the frame that shows it\n"}) {
    EXPECT_NE(std::string::npos, text(out).find(line)) << line << text(out);
  }
  RgbImage image;
  ASSERT_TRUE(ReadPng(prefix + "-last.png", image));
  EXPECT_EQ(0, image.pixels[0]);
}

TEST(VistaroViewFrames, YuvSamplesFollowBt601VideoRange) {
  struct Case {
    int y, u, v;
    uint8_t r, g, b;
  } cases[] = {
      {235, 128, 128, 255, 255, 255},
      {16, 128, 128, 0, 0, 0},
      {126, 128, 128, 128, 128, 128},
      {82, 90, 240, 255, 1, 0},
  };
  for (const Case& c : cases) {
    uint8_t rgb[3];
    YuvToRgb(c.y, c.u, c.v, rgb);
    EXPECT_EQ(c.r, rgb[0]) << c.y;
    EXPECT_EQ(c.g, rgb[1]) << c.y;
    EXPECT_EQ(c.b, rgb[2]) << c.y;
  }
}

TEST(VistaroViewFrames, FramesOfEveryOfferedFormatBecomeTopDownRgb) {
  auto header = [](int inWidth, int inHeight, int inBits) {
    BITMAPINFOHEADER h{};
    h.biWidth = inWidth;
    h.biHeight = inHeight;
    h.biBitCount = static_cast<WORD>(inBits);
    return h;
  };
  struct Case {
    const char* name;
    GUID subtype;
    BITMAPINFOHEADER header;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> rgb;
  } cases[] = {
      // Rows of 8 bytes (6 of pixels, 2 of padding), the bottom row first.
      {"bgr24 bottom-up", MEDIASUBTYPE_RGB24, header(2, 2, 24),
       {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0},
       {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
      {"bgr24 top-down", MEDIASUBTYPE_RGB24, header(2, -2, 24),
       {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0},
       {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
      {"bgra", MEDIASUBTYPE_ARGB32, header(1, 2, 32), {1, 2, 3, 4, 5, 6, 7, 8}, {7, 6, 5, 3, 2, 1}},
      {"yuy2", MEDIASUBTYPE_YUY2, header(2, 1, 16), {16, 128, 235, 128}, {0, 0, 0, 255, 255, 255}},
      {"i420", MEDIASUBTYPE_I420, header(2, 2, 12),
       {16, 235, 126, 16, 128, 128},
       {0, 0, 0, 255, 255, 255, 128, 128, 128, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    RgbImage image;
    ASSERT_TRUE(FrameToRgb(c.frame.data(), static_cast<uint32_t>(c.frame.size()), c.subtype, c.header, image))
        << c.name;
    EXPECT_EQ(c.rgb, image.pixels) << c.name;
    // One byte short of the image is refused.
    EXPECT_FALSE(FrameToRgb(c.frame.data(), static_cast<uint32_t>(c.frame.size() - 1), c.subtype, c.header, image))
        << c.name;
  }
  RgbImage image;
  uint8_t bytes[16] = {};
  EXPECT_FALSE(FrameToRgb(bytes, sizeof bytes, MEDIASUBTYPE_MJPG, header(2, 2, 24), image));
  EXPECT_FALSE(FrameToRgb(bytes, sizeof bytes, MEDIASUBTYPE_RGB24, header(0, 2, 24), image));
}

}  // namespace
