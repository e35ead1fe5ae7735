// Cameras and movies through the whole system, each on a machine root of the test's own: a
// test-pattern camera named by a capture locator, movie files the test makes (one through the
// DirectShow source, a Windows Media one through its own source), and a real camera where the
// machine has one. The client is vistaro-view, or for many short sessions the same calls made
// here; afterwards nothing may be left running.
#include "platform/devices/DeviceRecords.h"
#include "platform/ks/KsCamera.h"
#include "platform/ks/KsCameraList.h"
#include "tests/support/TestMovies.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestData.h"
#include "tests/support/WmvMovie.h"
#include "vek/MBString.h"
#include "vek/Registry.h"
#include "tools/vistaro-view/FrameImages.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using lumora::view::RgbImage;
using vek::testing::SpawnProgram;
using vek::testing::WaitExit;
using vek::testing::WaitUntil;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

struct Rgb {
  int r, g, b;
};

Rgb At(const RgbImage& inImage, int inX, int inY) {
  const uint8_t* p = inImage.pixels.data() + (static_cast<size_t>(inY) * inImage.width + inX) * 3;
  return {p[0], p[1], p[2]};
}

// The upper two thirds of colour bars: seven bars, each channel either on or off.
::testing::AssertionResult ShowsColourBars(const RgbImage& inPicture) {
  if (inPicture.width != kWidth || inPicture.height != kHeight)
    return ::testing::AssertionFailure() << "size " << inPicture.width << "x" << inPicture.height;
  // White, yellow, cyan, green, magenta, red, blue.
  const Rgb kOn[] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};
  for (int bar = 0; bar < 7; ++bar) {
    const Rgb colour = At(inPicture, (2 * bar + 1) * kWidth / 14, kHeight / 3);
    const auto matches = [](int inValue, int inOn) { return inOn ? inValue > 150 : inValue < 60; };
    if (!matches(colour.r, kOn[bar].r) || !matches(colour.g, kOn[bar].g) || !matches(colour.b, kOn[bar].b))
      return ::testing::AssertionFailure() << "bar " << bar << " is " << colour.r << "," << colour.g << "," << colour.b;
  }
  return ::testing::AssertionSuccess();
}

// A movie of flat grey frames, frame i at luma 40 + 6 i: far enough apart for JPEG's rounding, and
// none of them black (the frame that stands in while the camera opens).
constexpr int kMovieFrames = 30;
constexpr int kMovieFps = 5;
uint8_t LumaOf(int inIndex) { return static_cast<uint8_t>(40 + 6 * inIndex); }

// The frame index a grey picture shows (JPEG's full-range luma is the grey itself), or -1.
int IndexOfGrey(const Rgb& inColour) {
  if (std::abs(inColour.r - inColour.g) > 12 || std::abs(inColour.b - inColour.g) > 12) return -1;
  const int index = static_cast<int>(std::lround((inColour.g - 40.0) / 6.0));
  return index >= 0 && index < kMovieFrames ? index : -1;
}

class CameraSourcesTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(mSystem.TakeConsole()); }

  // One short client run of BGR24 frames; false when it failed. outLast: its last frame.
  bool ShortRun(int inFrames, RgbImage& outLast) {
    const std::string prefix = mRoot.Path() + "/view";
    const std::string output = prefix + ".txt";
    const pid_t pid = SpawnProgram(VISTARO_VIEW_PROGRAM,
                                   {"--format", "bgr24", "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                    "--fps", "30", "--frames", std::to_string(inFrames), "--timeout", "20000",
                                    "--output", prefix},
                                   output.c_str());
    return WaitExit(pid, 120000) == 0 && lumora::view::ReadPng(prefix + "-last.png", outLast);
  }

  // Short runs until the last frame meets the condition (the black frame stands in while the camera
  // opens, and a loaded machine is slow); false when none did within 90 s. Each run opens the camera
  // anew: a run long enough for the engine to start too takes more frames.
  bool RunsUntil(const std::function<bool(const RgbImage&)>& inDone, int inFrames = 3) {
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
         std::chrono::steady_clock::now() < deadline;) {
      RgbImage last;
      if (ShortRun(inFrames, last) && last.width == kWidth && last.height == kHeight && inDone(last)) return true;
    }
    return false;
  }

  void StopAndExpectClean() { EXPECT_EQ(std::vector<std::string>{}, mSystem.StopAndListFaults(mRoot.ShmPrefix())); }

  // What a first client received while a second joined with a larger size and left again.
  struct Watch {
    std::string mText;                // the first client's output
    std::vector<int> mMiddleBytes;    // the middle byte of each frame it counted
    long mBlack = -1;                 // its count of black frames, -1 when it gave none
    int mSecondCode = -1;             // the second client's exit code
    std::string mSecondText;
  };

  // The first client (320x240) counts from its first picture; once it has 30, the second (640x360,
  // larger than the camera was opened for) takes 60 frames and ends, and the first takes 60 more
  // before it is interrupted.
  Watch WatchWhileASecondClientComesAndGoes() {
    Watch watch;
    const std::string firstOutput = mRoot.Path() + "/first.txt";
    const std::string secondOutput = mRoot.Path() + "/second.txt";
    const auto frameLines = [&] {
      std::ifstream in(firstOutput);
      long count = 0;
      for (std::string line; std::getline(in, line);) count += line.rfind("frame ", 0) == 0 ? 1 : 0;
      return count;
    };
    const pid_t first = SpawnProgram(VISTARO_VIEW_PROGRAM,
                                     {"--format", "bgr24", "--size", "320x240", "--fps", "30", "--seconds", "600",
                                      "--wait-picture", "60000", "--timeout", "20000", "--output",
                                      mRoot.Path() + "/first"},
                                     firstOutput.c_str());
    if (WaitUntil([&] { return frameLines() >= 30; }, 90000)) {
      watch.mSecondCode = WaitExit(SpawnProgram(VISTARO_VIEW_PROGRAM,
                                                {"--format", "bgr24", "--size", "640x360", "--fps", "30", "--frames",
                                                 "60", "--wait-picture", "60000", "--timeout", "20000", "--quiet",
                                                 "--output", mRoot.Path() + "/second"},
                                                secondOutput.c_str()),
                                   120000);
      const long before = frameLines();
      WaitUntil([&] { return frameLines() >= before + 60; }, 60000);
    }
    ::kill(first, SIGINT);
    WaitExit(first, 30000);
    std::ifstream in(firstOutput);
    for (std::string line; std::getline(in, line);) {
      watch.mText += line + "\n";
      const size_t at = line.find(" middle byte ");
      if (line.rfind("frame ", 0) == 0 && at != std::string::npos) watch.mMiddleBytes.push_back(std::atoi(line.c_str() + at + 13));
      std::sscanf(line.c_str(), "black frames: %ld", &watch.mBlack);
    }
    std::ifstream second(secondOutput);
    for (std::string line; std::getline(second, line);) watch.mSecondText += line + "\n";
    return watch;
  }

  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::RunningSystem mSystem{mRoot.Path()};
};

// The camera offers one format, so that the path from that format is the one taken.
TEST_F(CameraSourcesTest, TestPatternCameraShowsItsBarsFromYUY2) {
  platform::devices::DeviceRecord record =
      platform::devices::MakeTestPatternRecord("test-camera", "Test Camera", "smpte", {{"YUY2", 1280, 720, 30, 1}});
  ASSERT_EQ(platform::devices::WriteDeviceRecord(record), 0u);
  ASSERT_EQ(0, mSystem.Setup({"camera", "capture://Test Camera"}));
  ASSERT_TRUE(mSystem.Start());
  EXPECT_TRUE(RunsUntil([](const RgbImage& inLast) { return ShowsColourBars(inLast); }));
  StopAndExpectClean();
}

TEST_F(CameraSourcesTest, TestPatternCameraShowsItsBarsFromMJPG) {
  platform::devices::DeviceRecord record =
      platform::devices::MakeTestPatternRecord("test-camera", "Test Camera", "smpte", {{"MJPG", 1280, 720, 30, 1}});
  ASSERT_EQ(platform::devices::WriteDeviceRecord(record), 0u);
  ASSERT_EQ(0, mSystem.Setup({"camera", "capture://Test Camera"}));
  ASSERT_TRUE(mSystem.Start());
  EXPECT_TRUE(RunsUntil([](const RgbImage& inLast) { return ShowsColourBars(inLast); }));
  StopAndExpectClean();
}

TEST_F(CameraSourcesTest, MovieFilePlaysItsFramesInOrderAndLoops) {
  const std::string movie = mRoot.Path() + "/grey steps.avi";
  ASSERT_TRUE(vek::test::WriteGreyMovie(movie, 320, 180, kMovieFrames, kMovieFps, LumaOf));
  ASSERT_EQ(0, mSystem.Setup({"camera", movie}));
  ASSERT_TRUE(mSystem.Start());
  // One client for about two rounds of the movie (the movie starts when a client comes).
  const std::string output = mRoot.Path() + "/movie.txt";
  const int frames = 30 * 2 * kMovieFrames / kMovieFps + 90;
  const pid_t pid = SpawnProgram(VISTARO_VIEW_PROGRAM,
                                 {"--format", "bgr24", "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                  "--fps", "30", "--frames", std::to_string(frames), "--timeout", "20000"},
                                 output.c_str());
  const int code = WaitExit(pid, 300000);
  StopAndExpectClean();
  ASSERT_EQ(0, code);

  // The movie's frame in each received frame (-1: none, as while the movie opens).
  std::vector<int> indices;
  std::ifstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find(" middle byte ");
    if (line.rfind("frame ", 0) != 0 || at == std::string::npos) continue;
    const int value = std::atoi(line.c_str() + at + 13);
    indices.push_back(IndexOfGrey({value, value, value}));
  }
  ASSERT_GE(indices.size(), size_t(frames) / 2);
  // Once the movie shows, every frame is one of its frames, each at or after the one before
  // except where the movie starts again; it starts again about once per round.
  const auto first = std::find_if(indices.begin(), indices.end(), [](int inIndex) { return inIndex >= 0; });
  ASSERT_NE(first, indices.end());
  std::string seen;
  int wraps = 0, distinct = 1, missing = 0;
  for (auto it = first; it != indices.end(); ++it) {
    seen += std::to_string(*it) + " ";
    if (*it < 0) ++missing;
    if (it == first || *it < 0 || *(it - 1) < 0) continue;
    if (*it > *(it - 1)) ++distinct;
    if (*it < *(it - 1)) {
      ++wraps;
      EXPECT_GE(*(it - 1), kMovieFrames - 3) << "started again from frame " << *(it - 1) << ": " << seen;
      EXPECT_LE(*it, 2) << seen;
    }
  }
  EXPECT_EQ(missing, 0) << seen;
  EXPECT_GE(wraps, 1) << seen;
  EXPECT_LE(wraps, 3) << seen;
  EXPECT_GE(distinct, kMovieFrames) << seen;
}

// A second client asking for a larger size than the camera was opened for makes the service open
// it again; the client already watching keeps getting the last picture meanwhile, never a black
// frame, while the second joins and after it has left.
TEST_F(CameraSourcesTest, ASecondClientJoiningWithALargerSizeCostsTheFirstNoBlackFrame) {
  platform::devices::DeviceRecord record = platform::devices::MakeTestPatternRecord(
      "test-camera", "Test Camera", "smpte", {{"YUY2", 320, 240, 30, 1}, {"YUY2", 640, 360, 30, 1}});
  ASSERT_EQ(platform::devices::WriteDeviceRecord(record), 0u);
  ASSERT_EQ(0, mSystem.Setup({"camera", "capture://Test Camera"}));
  ASSERT_TRUE(mSystem.Start());
  const Watch watch = WatchWhileASecondClientComesAndGoes();
  const std::string log = mSystem.SupervisorLog();
  StopAndExpectClean();
  EXPECT_EQ(0, watch.mSecondCode) << watch.mSecondText;
  ASSERT_GE(watch.mMiddleBytes.size(), 120u) << watch.mText;
  EXPECT_EQ(0, watch.mBlack) << watch.mText;
  // The camera was opened again for the second client's size.
  EXPECT_NE(std::string::npos, log.find("opening \"capture://Test Camera?width=640&height=360")) << log;
}

// A movie names no size: a second client with a larger one is served from it as it plays, so the
// first sees its frames go on in order, never from the start again but where the movie loops.
TEST_F(CameraSourcesTest, AMovieKeepsItsPlaceWhileASecondClientComesAndGoes) {
  const std::string movie = mRoot.Path() + "/grey steps.avi";
  ASSERT_TRUE(vek::test::WriteGreyMovie(movie, 320, 180, kMovieFrames, kMovieFps, LumaOf));
  ASSERT_EQ(0, mSystem.Setup({"camera", movie}));
  ASSERT_TRUE(mSystem.Start());
  const Watch watch = WatchWhileASecondClientComesAndGoes();
  StopAndExpectClean();
  EXPECT_EQ(0, watch.mSecondCode) << watch.mSecondText;
  ASSERT_GE(watch.mMiddleBytes.size(), 120u) << watch.mText;
  EXPECT_EQ(0, watch.mBlack) << watch.mText;
  // Each frame at or after the last movie frame shown, but where the movie loops.
  std::string seen;
  int last = -1, missing = 0, restarts = 0;
  for (const int byte : watch.mMiddleBytes) {
    const int index = IndexOfGrey({byte, byte, byte});
    seen += std::to_string(index) + " ";
    if (index < 0) {
      ++missing;
      continue;
    }
    if (last >= 0 && index < last && !(last >= kMovieFrames - 3 && index <= 2)) ++restarts;
    last = index;
  }
  EXPECT_EQ(0, missing) << seen;
  EXPECT_EQ(0, restarts) << seen;
}

// What /proc tells of a process: its open descriptors (with what each is, to show what leaked) and
// its resident memory.
struct ProcessFacts {
  long descriptors = 0;
  long rssKb = 0;
  std::string kinds;
};

ProcessFacts FactsOf(pid_t inPid) {
  ProcessFacts facts;
  std::error_code error;
  std::map<std::string, int> kinds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(inPid) + "/fd", error)) {
    ++facts.descriptors;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    ++kinds[target.substr(0, target.find('['))];
  }
  for (const auto& [kind, count] : kinds) facts.kinds += " " + kind + " x" + std::to_string(count);
  std::ifstream status("/proc/" + std::to_string(inPid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) facts.rssKb = std::atol(line.c_str() + 6);
  }
  return facts;
}

std::ostream& operator<<(std::ostream& ioOut, const ProcessFacts& inFacts) {
  return ioOut << inFacts.descriptors << " descriptors (" << inFacts.kinds << " ), " << inFacts.rssKb << " kB";
}

// One client session through the host, as an application has it: the camera opened, a BGR24 pin
// of the output's size streaming until a frame shows the movie (not the black frame that stands in
// while it opens), then the pin and the camera closed.
bool MovieSession() {
  namespace ks = platform::ks;
  const std::vector<ks::KsCameraInfo> cameras = ks::ListVideoInputCameras();
  if (cameras.empty()) return false;
  std::unique_ptr<ks::KsCamera> camera = ks::KsCamera::Open(cameras[0].endpoint);
  ks::ULONG pinFactory = 0;
  std::vector<ks::KS_DATARANGE_VIDEO> ranges;
  if (!camera || camera->FindCapturePin(pinFactory) != ks::STATUS_SUCCESS ||
      camera->VideoRanges(pinFactory, ranges) != ks::STATUS_SUCCESS) {
    return false;
  }
  const auto range = std::find_if(ranges.begin(), ranges.end(), [](const ks::KS_DATARANGE_VIDEO& inRange) {
    const ks::BITMAPINFOHEADER& header = inRange.VideoInfoHeader.bmiHeader;
    return inRange.DataRange.SubFormat == ks::MEDIASUBTYPE_RGB24 && header.biWidth == kWidth &&
           std::abs(header.biHeight) == kHeight;
  });
  if (range == ranges.end()) return false;
  const ks::KS_DATAFORMAT_VIDEOINFOHEADER format = ks::MakeVideoFormat(*range, 30.0);
  std::unique_ptr<ks::KsCameraPin> pin;
  if (camera->CreatePin(pinFactory, format.DataFormat, true, 0, pin) != ks::STATUS_SUCCESS ||
      pin->SetState(ks::KSSTATE_RUN) != ks::STATUS_SUCCESS || pin->QueueAll() != ks::STATUS_SUCCESS) {
    return false;
  }
  bool shown = false;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !shown && std::chrono::steady_clock::now() < end;) {
    ks::KsFrame frame;
    if (!pin->WaitFrame(frame, 100)) continue;
    shown = frame.bytesUsed > 0 && frame.data[frame.bytesUsed / 2] > 10;
    if (pin->Queue(frame.slot) != ks::STATUS_SUCCESS) return false;
  }
  return pin->Close() == ks::STATUS_SUCCESS && shown;
}

// Every session opens the movie in the service and closes it after: a hundred of them leave the
// service's descriptors where they were and its memory within a margin (each session once kept its
// movie's decoded frames and their pool, 2 sockets and about 2 MB).
TEST_F(CameraSourcesTest, ClientSessionsOnAMovieLeaveTheServiceAsTheyFoundIt) {
  const std::string movie = mRoot.Path() + "/grey steps.avi";
  ASSERT_TRUE(vek::test::WriteGreyMovie(movie, 320, 180, kMovieFrames, kMovieFps, LumaOf));
  ASSERT_EQ(0, mSystem.Setup({"camera", movie}));
  ASSERT_TRUE(mSystem.Start());
  const pid_t service = mSystem.ServicePid();
  // The first sessions load what the service keeps for good (libraries, plug-ins, the engine).
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(MovieSession()) << i;
  // The service ends its processing after the client has gone: its descriptors settle.
  ProcessFacts start;
  ASSERT_TRUE(WaitUntil([&] {
    const ProcessFacts before = FactsOf(service);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    start = FactsOf(service);
    return start.descriptors == before.descriptors;
  }, 20000));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(MovieSession()) << i;
  ProcessFacts end;
  EXPECT_TRUE(WaitUntil([&] {
    end = FactsOf(service);
    return end.descriptors <= start.descriptors;
  }, 20000)) << "before: " << start << "\nafter: " << end;
  // A leak of 2 MB a session would be 200 MB.
  EXPECT_LT(end.rssKb - start.rssKb, 40 * 1024) << "before: " << start << "\nafter: " << end;
  StopAndExpectClean();
}

// A Windows Media movie of the output's size with each frame's index painted along its top rows.
TEST_F(CameraSourcesTest, WindowsMediaMovieReachesTheClientFrameAfterFrame) {
  const std::string movie = mRoot.Path() + "/painted.wmv";
  vek::testing::WmvMovieOptions options;
  options.mWidth = kWidth;
  options.mHeight = kHeight;
  options.mFps = 30;
  options.mFrames = 300;
  options.mKeyInterval = 30;
  ASSERT_TRUE(vek::testing::WriteWmvMovie(movie, options));
  ASSERT_EQ(0, mSystem.Setup({"camera", movie}));
  ASSERT_TRUE(mSystem.Start());
  const auto indexOf = [](const RgbImage& inPicture) {
    return vek::testing::ReadPaintedIndexBgr(inPicture.pixels.data(), int64_t(inPicture.width) * 3, 3,
                                             inPicture.width);
  };
  // Runs of a second until one shows the movie from its first frame to its last: later frames of
  // the movie, each painted index whole.
  const std::string prefix = mRoot.Path() + "/wm";
  bool advanced = false;
  std::string seen;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
       !advanced && std::chrono::steady_clock::now() < deadline;) {
    const pid_t pid = SpawnProgram(VISTARO_VIEW_PROGRAM,
                                   {"--format", "bgr24", "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                    "--fps", "30", "--frames", "30", "--timeout", "20000", "--output", prefix},
                                   (prefix + ".txt").c_str());
    RgbImage first, last;
    if (WaitExit(pid, 120000) != 0 || !lumora::view::ReadPng(prefix + "-first.png", first) ||
        !lumora::view::ReadPng(prefix + "-last.png", last))
      continue;
    const int from = indexOf(first), to = indexOf(last);
    seen += std::to_string(from) + ".." + std::to_string(to) + " ";
    // 30 frames of the client at 30 fps: the movie moved on by about as many (less on a loaded
    // machine, or across the movie's end).
    advanced = from >= 0 && to > from && to - from <= 45;
  }
  StopAndExpectClean();
  EXPECT_TRUE(advanced) << seen;
}

// Mean magnitude of the luma's 4-neighbour Laplacian over the pixels inside inWhere.
double Sharpness(const RgbImage& inPicture, const std::function<bool(int, int)>& inWhere) {
  const auto luma = [&](int inX, int inY) {
    const Rgb p = At(inPicture, inX, inY);
    return 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
  };
  double sum = 0;
  int count = 0;
  for (int y = 1; y + 1 < inPicture.height; ++y) {
    for (int x = 1; x + 1 < inPicture.width; ++x) {
      if (!inWhere(x, y)) continue;
      sum += std::abs(4 * luma(x, y) - luma(x - 1, y) - luma(x + 1, y) - luma(x, y - 1) - luma(x, y + 1));
      ++count;
    }
  }
  return count ? sum / count : 0.0;
}

// ---- a known picture in the encodings movies come in ----------------------------------------

// Sixteen flat patches, 80 x 180 each: greys in the top row, colours of eight hues below. The colours
// are ones whose YCbCr values, full range (JPEG) and studio range (BT.601), lie within a few tenths
// of whole numbers, so the encodings' own rounding stays well inside the 2 levels the test allows.
constexpr int kPatchColumns = 8;
constexpr Rgb kPatches[2][kPatchColumns] = {
    {{0, 0, 0}, {16, 16, 16}, {40, 40, 40}, {80, 80, 80}, {128, 128, 128}, {180, 180, 180}, {235, 235, 235},
     {255, 255, 255}},
    {{230, 150, 125}, {230, 225, 45}, {100, 210, 25}, {40, 230, 70}, {25, 105, 130}, {25, 30, 210}, {155, 45, 230},
     {215, 25, 185}}};

Rgb PatchAt(int inX, int inY) { return kPatches[inY * 2 / kHeight][inX * kPatchColumns / kWidth]; }

// The picture as a binary PPM.
bool WritePatchPicture(const std::string& inPath) {
  std::ofstream out(inPath, std::ios::binary);
  out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Rgb p = PatchAt(x, y);
      const char bytes[3] = {char(p.r), char(p.g), char(p.b)};
      out.write(bytes, 3);
    }
  return bool(out);
}

// The largest difference, over the patches' centres (the mean of 9 x 9 pixels) and channels,
// between a received picture and the source; outWhere names the patch.
int WorstPatchDifference(const RgbImage& inPicture, std::string& outWhere) {
  int worst = 0;
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < kPatchColumns; ++column) {
      const int cx = (2 * column + 1) * kWidth / (2 * kPatchColumns), cy = (2 * row + 1) * kHeight / 4;
      double sum[3] = {0, 0, 0};
      for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
          const Rgb p = At(inPicture, cx + dx, cy + dy);
          sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
        }
      const Rgb source = kPatches[row][column];
      const int want[3] = {source.r, source.g, source.b};
      for (int c = 0; c < 3; ++c) {
        const int got = static_cast<int>(std::lround(sum[c] / 81.0));
        if (std::abs(got - want[c]) > worst) {
          worst = std::abs(got - want[c]);
          outWhere = "patch " + std::to_string(row) + "," + std::to_string(column) + " channel " + std::to_string(c) +
                     ": " + std::to_string(got) + " for " + std::to_string(want[c]);
        }
      }
    }
  return worst;
}

constexpr const char* kEncoder = "/usr/bin/ffmpeg";

// The patch picture as a movie of 30 frames at 30 a second, encoded with inOptions (the encoder's
// and the container's) by Debian's ffmpeg; empty when made, else what the encoder said.
std::string EncodePatchMovie(const std::string& inPicture, const std::vector<std::string>& inOptions,
                             const std::string& inMovie, const std::string& inLog) {
  std::vector<std::string> arguments = {"-v", "error", "-y", "-loop", "1", "-framerate", "30", "-i", inPicture,
                                        "-frames:v", "30"};
  arguments.insert(arguments.end(), inOptions.begin(), inOptions.end());
  arguments.push_back(inMovie);
  if (WaitExit(SpawnProgram(kEncoder, arguments, inLog.c_str(), inLog.c_str()), 60000) == 0) return {};
  std::ifstream in(inLog);
  const std::string said(std::istreambuf_iterator<char>(in), {});
  return said.empty() ? "it failed without a word" : said;
}

// Movies of one known picture as cameras and files bring them: MJPEG (full-range JPEG, as webcams
// send it), H.264 (studio-range 4:2:0) and raw RGB, each through the whole system to a client. Every
// channel of every patch comes out within 2 levels of the source.
TEST_F(CameraSourcesTest, MovieEncodingsKeepThePicturesLevels) {
  if (access(kEncoder, X_OK) != 0) GTEST_SKIP() << "no " << kEncoder << " (scripts/install-deps installs it)";
  const std::string picture = mRoot.Path() + "/patches.ppm";
  ASSERT_TRUE(WritePatchPicture(picture));
  struct Encoding {
    const char* name;
    const char* file;
    std::vector<std::string> options;
  } encodings[] = {
      {"MJPEG", "patches-mjpeg.avi", {"-c:v", "mjpeg", "-q:v", "1", "-pix_fmt", "yuvj420p"}},
      {"H.264", "patches-h264.mp4", {"-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"}},
      {"raw", "patches-raw.avi", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}},
  };
  std::vector<std::string> movies;
  for (const Encoding& encoding : encodings) {
    const std::string movie = mRoot.Path() + "/" + encoding.file;
    const std::string said = EncodePatchMovie(picture, encoding.options, movie, mRoot.Path() + "/encoder.txt");
    if (!said.empty()) GTEST_SKIP() << kEncoder << " cannot write " << encoding.name << ": " << said;
    movies.push_back(movie);
  }
  ASSERT_TRUE(mSystem.Start());
  for (size_t i = 0; i < movies.size(); ++i) {
    SCOPED_TRACE(encodings[i].name);
    ASSERT_EQ(0, mSystem.Setup({"camera", movies[i]}));
    std::string where;
    int worst = 255;
    // The picture, not the black frame or the last movie's, within the allowance.
    RunsUntil([&](const RgbImage& inLast) { return (worst = WorstPatchDifference(inLast, where)) <= 2; });
    EXPECT_LE(worst, 2) << where;
  }
  StopAndExpectClean();
}

// Each movie kind with the codecs it usually holds, as the camera: a transport stream of H.264 (one key
// frame, then pictures that refer back to it) or MPEG-2, MPEG-4 and Matroska files of H.264 or
// H.265, WebM of VP9. Each shows the picture within its encoding's allowance: 2 levels for the
// lossless ones, 6 for MPEG-2 at its finest quantiser.
TEST_F(CameraSourcesTest, EveryMovieKindPlaysWithItsUsualCodecs) {
  if (access(kEncoder, X_OK) != 0) GTEST_SKIP() << "no " << kEncoder << " (scripts/install-deps installs it)";
  const std::string picture = mRoot.Path() + "/patches.ppm";
  ASSERT_TRUE(WritePatchPicture(picture));
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"};
  const std::vector<std::string> h265 = {"-c:v", "libx265", "-x265-params", "lossless=1:log-level=error",
                                         "-pix_fmt", "yuv420p"};
  struct Kind {
    const char* name;
    const char* file;
    std::vector<std::string> options;
    int allowance;
  } kinds[] = {
      // As the usual encoder settings write it: pictures that refer to others on both sides.
      {"H.264 in .ts", "h264.ts", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 6},
      {"MPEG-2 in .ts", "mpeg2.ts", {"-c:v", "mpeg2video", "-q:v", "1", "-qmin", "1", "-pix_fmt", "yuv420p"}, 6},
      {"H.264 in .mp4", "h264.mp4", h264, 2},
      {"H.265 in .mp4", "h265.mp4", h265, 2},
      {"H.264 in .mkv", "h264.mkv", h264, 2},
      {"H.265 in .mkv", "h265.mkv", h265, 2},
      {"VP9 in .webm", "vp9.webm", {"-c:v", "libvpx-vp9", "-lossless", "1", "-pix_fmt", "yuv420p"}, 2},
  };
  for (const Kind& kind : kinds) {
    const std::string said =
        EncodePatchMovie(picture, kind.options, mRoot.Path() + "/" + kind.file, mRoot.Path() + "/encoder.txt");
    if (!said.empty()) GTEST_SKIP() << kEncoder << " cannot write " << kind.name << ": " << said;
  }
  ASSERT_TRUE(mSystem.Start());
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ASSERT_EQ(0, mSystem.Setup({"camera", mRoot.Path() + "/" + kind.file}));
    std::string where;
    int worst = 255;
    RunsUntil([&](const RgbImage& inLast) { return (worst = WorstPatchDifference(inLast, where)) <= kind.allowance; });
    EXPECT_LE(worst, kind.allowance) << where;
  }
  StopAndExpectClean();
}

// A photo as the camera: the service conforms the 512x512 astronaut to the 640x360 output by
// keeping its middle 512x288 rows (112 to 399) at 1.25 times, so output (x, y) shows the photo at
// (0.8 x, 0.8 y + 112). Each probe is checked against the photo's colour range around that point.
TEST_F(CameraSourcesTest, APhotoIsShownAsTheCameraPicture) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  RgbImage photo;
  ASSERT_TRUE(lumora::view::ReadPng(astronaut.string(), photo));
  ASSERT_EQ(photo.width, 512);
  ASSERT_EQ(photo.height, 512);
  const std::string file = mRoot.Path() + "/astronaut.png";
  std::filesystem::copy_file(astronaut, file);
  ASSERT_EQ(0, mSystem.Setup({"camera", file}));
  ASSERT_TRUE(mSystem.Start());
  std::string misses;
  const auto showsPhoto = [&](const RgbImage& inLast) {
    misses.clear();
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 8; ++i) {
        const int x = 40 + 80 * i, y = 36 + 72 * j;
        const int px = x * 4 / 5, py = y * 4 / 5 + 112;
        int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
        for (int dy = -3; dy <= 3; ++dy)
          for (int dx = -3; dx <= 3; ++dx) {
            const Rgb c = At(photo, std::clamp(px + dx, 0, 511), std::clamp(py + dy, 0, 511));
            const int v[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k) low[k] = std::min(low[k], v[k]), high[k] = std::max(high[k], v[k]);
          }
        const Rgb o = At(inLast, x, y);
        const int v[3] = {o.r, o.g, o.b};
        for (int k = 0; k < 3; ++k)
          if (v[k] < low[k] - 24 || v[k] > high[k] + 24) {
            misses += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
            break;
          }
      }
    return misses.empty();
  };
  const bool shown = RunsUntil(showsPhoto);
  const std::string log = mSystem.SupervisorLog();
  StopAndExpectClean();
  EXPECT_TRUE(shown) << "probes off the photo:" << misses << "\n" << log;
}

// The main job as a user sees it: a movie of a real person with the background blurred. The person
// stays as sharp as without the blur, the background loses its detail.
TEST_F(CameraSourcesTest, ABlurredBackgroundLeavesThePersonSharp) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(model, vek::testing::data::kPersonModel);
  RgbImage photo, mask;
  ASSERT_TRUE(lumora::view::ReadPng(astronaut.string(), photo));
  ASSERT_TRUE(lumora::view::ReadPng(VEK_TEST_FIXTURES "/astronaut-person-128.png", mask));
  ASSERT_EQ(photo.width, 512);
  ASSERT_EQ(mask.width, 128);
  // The top 512x288 of the photo, a webcam's 16:9 picture of a person, held for the whole movie.
  const std::string movie = mRoot.Path() + "/person.avi";
  ASSERT_TRUE(vek::test::WritePictureMovie(movie, 512, 288, 30, 30, [&](int, uint8_t* outRgb) {
    std::memcpy(outRgb, photo.pixels.data(), 512 * 288 * 3);
  }));
  // The tensor library and the converted model where an installation records them.
  for (int view : {1, 2}) {
    vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\Dlls\\LumoraAiTf"), vek::MBString(LUMORA_AI_TF_LIBRARY), view);
    vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\Files\\BGRDat.au"), vek::MBString(model.string()), view);
  }
  ASSERT_EQ(0, mSystem.Setup({"camera", movie}));
  ASSERT_TRUE(mSystem.Start());
  // The network's mask of the photo (its 128x128 mask covers 512x512), well inside and well
  // outside the person, at the client's size.
  const auto maskAt = [&](int inX, int inY) {
    const int mx = std::clamp(inX * 512 / kWidth / 4, 0, 127), my = std::clamp(inY * 288 / kHeight / 4, 0, 127);
    int lowest = 255, highest = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int v = mask.pixels[(size_t(std::clamp(my + dy, 0, 127)) * 128 + size_t(std::clamp(mx + dx, 0, 127))) * 3];
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
      }
    return std::make_pair(lowest, highest);
  };
  const auto inside = [&](int inX, int inY) { return maskAt(inX, inY).first >= 250; };
  const auto outside = [&](int inX, int inY) { return maskAt(inX, inY).second <= 5; };
  RgbImage plain;
  ASSERT_TRUE(RunsUntil([&](const RgbImage& inLast) {
    plain = inLast;
    // The movie's picture, not the black frame that stands in while it opens.
    return Sharpness(inLast, inside) > 5.0 && Sharpness(inLast, outside) > 1.0;
  }));
  ASSERT_EQ(0, mSystem.Setup({"settings", "BlurBackground=1"}));
  RgbImage blurred;
  const bool blurs = RunsUntil([&](const RgbImage& inLast) {
    blurred = inLast;
    // Black frames stand in while the engine starts.
    return Sharpness(inLast, inside) > 5.0 && Sharpness(inLast, outside) < 0.5 * Sharpness(plain, outside);
  }, 90);
  const std::string log = mSystem.SupervisorLog();
  StopAndExpectClean();
  EXPECT_TRUE(blurs) << "background " << Sharpness(blurred, outside) << " against " << Sharpness(plain, outside)
                     << "\n" << log;
  EXPECT_LT(Sharpness(blurred, outside), 0.5 * Sharpness(plain, outside));
  EXPECT_GT(Sharpness(blurred, inside), 0.85 * Sharpness(plain, inside))
      << "person " << Sharpness(blurred, inside) << " against " << Sharpness(plain, inside);
}

// The background replaced, as scripts/run --replace sets it before the service starts: the
// replacement colour around the person, the person as the camera shows them.
TEST_F(CameraSourcesTest, AReplacedBackgroundShowsTheColourAroundThePerson) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(model, vek::testing::data::kPersonModel);
  // A replaced background stays black until a face is seen.
  if (access(VEK_SERVICE_FACE_MODEL, R_OK) != 0)
    GTEST_SKIP() << "no face model beside the service (" VEK_SERVICE_FACE_MODEL "): opencv-data is not installed";
  RgbImage photo, mask;
  ASSERT_TRUE(lumora::view::ReadPng(astronaut.string(), photo));
  ASSERT_TRUE(lumora::view::ReadPng(VEK_TEST_FIXTURES "/astronaut-person-128.png", mask));
  const std::string movie = mRoot.Path() + "/person.avi";
  ASSERT_TRUE(vek::test::WritePictureMovie(movie, 512, 288, 30, 30, [&](int, uint8_t* outRgb) {
    std::memcpy(outRgb, photo.pixels.data(), 512 * 288 * 3);
  }));
  for (int view : {1, 2}) {
    vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\Dlls\\LumoraAiTf"), vek::MBString(LUMORA_AI_TF_LIBRARY), view);
    vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\Files\\BGRDat.au"), vek::MBString(model.string()), view);
  }
  ASSERT_EQ(0, mSystem.Setup({"camera", movie}));
  ASSERT_EQ(0, mSystem.Setup({"settings", "ReplaceBackground=1", "BackgroundURI=gen://green"}));
  ASSERT_TRUE(mSystem.Start());
  // Well inside and well outside the person by the network's mask of the photo, at the client's
  // size (the movie's 512x288 fills the client's 640x360).
  const auto maskAt = [&](int inX, int inY) {
    const int mx = std::clamp(inX * 512 / kWidth / 4, 0, 127), my = std::clamp(inY * 288 / kHeight / 4, 0, 127);
    int lowest = 255, highest = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int v = mask.pixels[(size_t(std::clamp(my + dy, 0, 127)) * 128 + size_t(std::clamp(mx + dx, 0, 127))) * 3];
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
      }
    return std::make_pair(lowest, highest);
  };
  // The share of the points outside that show the green (0, 128, 0), and the mean difference of the
  // points inside from the photo.
  const auto judge = [&](const RgbImage& inPicture, double& outGreen, double& outPerson) {
    int outside = 0, green = 0, inside = 0;
    double difference = 0;
    for (int y = 2; y < kHeight - 2; y += 4)
      for (int x = 2; x < kWidth - 2; x += 4) {
        const auto [lowest, highest] = maskAt(x, y);
        const Rgb p = At(inPicture, x, y);
        if (highest <= 5) {
          ++outside;
          if (p.r <= 10 && std::abs(p.g - 128) <= 10 && p.b <= 10) ++green;
        } else if (lowest >= 250) {
          ++inside;
          const uint8_t* q = photo.pixels.data() + (size_t(y * 288 / kHeight) * 512 + size_t(x * 512 / kWidth)) * 3;
          difference += (std::abs(p.r - q[0]) + std::abs(p.g - q[1]) + std::abs(p.b - q[2])) / 3.0;
        }
      }
    outGreen = outside ? double(green) / outside : 0.0;
    outPerson = inside ? difference / inside : 255.0;
  };
  double green = 0, person = 255;
  // Black stands in until the engine runs and the face tracker has seen a face: runs of 5 s.
  const bool replaced = RunsUntil([&](const RgbImage& inLast) {
    judge(inLast, green, person);
    return green > 0.9 && person < 20.0;
  }, 150);
  const std::string log = mSystem.SupervisorLog();
  StopAndExpectClean();
  EXPECT_TRUE(replaced) << "green around the person " << green << ", the person off by " << person << "\n" << log;
  EXPECT_GT(green, 0.9);
  EXPECT_LT(person, 20.0);
}

// Where the test depth camera's person is in a picture: the columns whose torso rows (below 0.6 of
// the height) change from row to row, which only the person's checkerboard does (the bars behind
// are vertical, blurred or not). outCentre and outWidth in pixels; false when no such band shows.
bool FindPersonBand(const RgbImage& inPicture, int& outCentre, int& outWidth) {
  int first = -1, last = -1;
  for (int x = 0; x < inPicture.width; ++x) {
    double change = 0;
    int rows = 0;
    for (int y = inPicture.height * 6 / 10; y + 1 < inPicture.height; ++y, ++rows)
      change += std::abs(At(inPicture, x, y + 1).g - At(inPicture, x, y).g);
    if (rows > 0 && change / rows > 10.0) {
      if (first < 0) first = x;
      last = x;
    }
  }
  if (first < 0) return false;
  outCentre = (first + last) / 2;
  outWidth = last - first + 1;
  return true;
}

// The step across bar boundary inBar (1..7) over 5 pixels of a row, as a fraction of the step
// between the two bars' colours (the scripted camera's bars: levels 16 and 235).
double BarStep(const RgbImage& inPicture, int inBar, int inY) {
  // Red, green and blue of the eight bars.
  const Rgb kBars[8] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                        {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  const Rgb& left = kBars[inBar - 1];
  const Rgb& right = kBars[inBar];
  const int full = std::abs(left.r - right.r) + std::abs(left.g - right.g) + std::abs(left.b - right.b);
  const int x = inBar * inPicture.width / 8;
  const Rgb a = At(inPicture, std::max(x - 3, 0), inY);
  const Rgb b = At(inPicture, std::min(x + 2, inPicture.width - 1), inY);
  return double(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b)) / full;
}

// The test depth camera with the background blurred: the service runs its depth preset, and the
// picture stays sharp on the person near the camera and blurred around it, wherever the person
// sways to.
TEST_F(CameraSourcesTest, ADepthCameraBlursAroundItsNearRegion) {
  ASSERT_EQ(0, mSystem.Setup({"test-depth-camera", "Depth Camera"}));
  ASSERT_EQ(0, mSystem.Setup({"camera", "IntelPXC://Depth Camera"}));
  ASSERT_EQ(0, mSystem.Setup({"settings", "BlurBackground=1"}));
  ASSERT_TRUE(mSystem.Start());
  std::vector<int> centres;
  std::string seen;
  bool follows = false;
  // Each client run opens the camera anew, whose person starts in the middle: runs of different
  // lengths end with the person in different places. Black frames stand in while the engine starts.
  const int kRunFrames[] = {30, 75, 50, 100, 40, 90};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  for (int run = 0; !follows && std::chrono::steady_clock::now() < deadline; ++run) {
    RgbImage last;
    if (!ShortRun(kRunFrames[run % 6], last) || last.width != kWidth || last.height != kHeight) continue;
    int centre = 0, width = 0;
    // The person's torso is about a third of the picture wide.
    if (!FindPersonBand(last, centre, width) || width < kWidth / 5 || width > kWidth / 2) {
      seen += " no person;";
      continue;
    }
    // Every bar boundary above the person and every one beside its torso is blurred: its step
    // spread well beyond 5 pixels.
    bool blurred = true;
    for (int bar = 1; bar < 8; ++bar) {
      blurred = blurred && BarStep(last, bar, kHeight / 12) < 0.6;
      if (std::abs(bar * kWidth / 8 - centre) > width / 2 + 24) blurred = blurred && BarStep(last, bar, kHeight * 9 / 10) < 0.6;
    }
    seen += " person at " + std::to_string(centre) + (blurred ? " blurred around;" : " sharp around;");
    if (!blurred) continue;
    centres.push_back(centre);
    // Two pictures with the person well apart, each blurred around it.
    const auto [low, high] = std::minmax_element(centres.begin(), centres.end());
    follows = *high - *low > kWidth / 10;
  }
  const std::string log = mSystem.SupervisorLog();
  StopAndExpectClean();
  EXPECT_TRUE(follows) << "seen:" << seen << "\n" << log;
}

TEST_F(CameraSourcesTest, RealCameraShowsAPicture) {
  std::string node;
  for (int i = 0; i < 64 && node.empty(); ++i) {
    const std::string path = "/dev/video" + std::to_string(i);
    if (access(path.c_str(), R_OK | W_OK) == 0) node = path;
  }
  if (node.empty()) GTEST_SKIP() << "no camera: no /dev/videoN this user may open";
  mSystem.SetV4l2Folder("/dev");
  ASSERT_EQ(0, mSystem.Setup({"camera", "capture:"}));
  ASSERT_TRUE(mSystem.Start());
  // Anything but the black frame that stands in while the camera opens.
  EXPECT_TRUE(RunsUntil([](const RgbImage& inLast) {
    for (int y = 0; y < kHeight; y += 8)
      for (int x = 0; x < kWidth; x += 8) {
        const Rgb pixel = At(inLast, x, y);
        if (pixel.r + pixel.g + pixel.b > 30) return true;
      }
    return false;
  }));
  StopAndExpectClean();
}

}  // namespace
