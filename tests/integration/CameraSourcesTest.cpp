// Cameras and movies through the whole system, each on a machine root of the test's own: a
// test-pattern camera named by a capture locator, movie files the test makes (one through the
// DirectShow source, a Windows Media one through its own source), and a real camera where the
// machine has one. The client is vistaro-view; afterwards nothing may be left running.
#include "platform/devices/DeviceRecords.h"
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
#include <string>
#include <vector>

namespace {

using lumora::view::RgbImage;
using vek::testing::SpawnProgram;
using vek::testing::WaitExit;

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

// The frame index a grey picture shows (studio-range luma widened to full range on the way), or -1.
int IndexOfGrey(const Rgb& inColour) {
  if (std::abs(inColour.r - inColour.g) > 12 || std::abs(inColour.b - inColour.g) > 12) return -1;
  const double luma = inColour.g * 219.0 / 255.0 + 16.0;
  const int index = static_cast<int>(std::lround((luma - 40.0) / 6.0));
  return index >= 0 && index < kMovieFrames ? index : -1;
}

class CameraSourcesTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(mSystem.Install()); }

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
