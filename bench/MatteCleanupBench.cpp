// The matte clean-up filters against OpenCV: the island filter on a 640x480 blob matte against
// connectedComponentsWithStats (8-bit, 4-connectivity) on its two-class reading, and the smoothing
// of the pixels near the matte's edges on the astronaut photo at 320x240 against bilateralFilter
// with d = 25 over the whole frame. Goals compare one thread with one thread; the pooled forms
// are printed beside OpenCV's own threads. The clean-up stages' pooled jobs are also timed on the
// pool against the calling thread alone, on small frames and 720p.
#include "bench/support/BenchRatio.h"
#include "bench/support/OpenCVPairs.h"
#include "bench/support/OneThread.h"
#include "tests/support/TestData.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "unit_webcam_service/playtime/matte/cleanup/AlphaUpscaling.h"
#include "unit_webcam_service/playtime/matte/cleanup/ConsistentMatteBooster.h"
#include "unit_webcam_service/playtime/matte/cleanup/EdgePreservingSmooth.h"
#include "unit_webcam_service/playtime/matte/cleanup/IslandFilterImpl.h"
#include "unit_webcam_service/playtime/matte/cleanup/MatteFeathering.h"
#include "unit_webcam_service/output/RecolourFGHole.h"
#include "unit_webcam_service/playtime/matte/cleanup/RecolourFringe.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using vek::gfx::Image;

constexpr int kIslandWidth = 640, kIslandHeight = 480;
constexpr int kSmoothWidth = 320, kSmoothHeight = 240;

// Soft discs of person and holes on background, with specks: many components of both classes.
Image BlobMatte() {
  Image matte(kIslandWidth, kIslandHeight, vek::gfx::PixelFormat_UInt8);
  matte.Clear();
  std::mt19937 random(11);
  for (int disc = 0; disc < 12; ++disc) {
    const int cx = int(random() % kIslandWidth), cy = int(random() % kIslandHeight), r = 5 + int(random() % 120);
    const bool hole = disc % 4 == 3;
    for (int y = std::max(0, cy - r - 3); y < std::min(kIslandHeight, cy + r + 3); ++y)
      for (int x = std::max(0, cx - r - 3); x < std::min(kIslandWidth, cx + r + 3); ++x) {
        const double d = std::hypot(x - cx, y - cy) - r;
        if (d > 2) continue;
        const uint8_t v = uint8_t(d < -2 ? 255 : 255 * (2 - d) / 4);
        uint8_t& p = matte.GetWritableRow(y)[x];
        p = hole ? std::min<uint8_t>(p, uint8_t(255 - v)) : std::max(p, v);
      }
  }
  for (int speck = 0; speck < kIslandWidth * kIslandHeight / 200; ++speck)
    matte.GetWritableRow(int(random() % kIslandHeight))[random() % kIslandWidth] = uint8_t(random());
  return matte;
}

// The astronaut at 320x240, or a textured stand-in when the photo is missing.
Image Photo() {
  if (const auto path = vek::testing::FindTestData(vek::testing::data::kAstronaut)) {
    std::ifstream file(*path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Image photo = vek::gfx::DecodePNG(vek::ByteBuffer(bytes.data(), unsigned(bytes.size())), vek::gfx::PixelFormat_RGB);
    if (photo.IsValid() && photo.GetBytesPerPixel() == 3) {
      photo.Resize(kSmoothWidth, kSmoothHeight, 1);
      if (photo.IsValid()) return photo;
    }
  }
  Image photo(kSmoothWidth, kSmoothHeight, vek::gfx::PixelFormat_RGB);
  std::mt19937 random(3);
  for (int y = 0; y < kSmoothHeight; ++y)
    for (int x = 0; x < kSmoothWidth * 3; ++x)
      photo.GetWritableRow(y)[x] = uint8_t(128 + 90 * std::sin(x * 0.02 + y * 0.03) + random() % 9);
  return photo;
}

// A small head over shoulders with a soft rim: about a tenth of the frame lies within the
// smoother's 12-pixel reach of the outline.
Image PersonMatte() {
  Image matte(kSmoothWidth, kSmoothHeight, vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < kSmoothHeight; ++y)
    for (int x = 0; x < kSmoothWidth; ++x) {
      const double head = std::hypot((x - 160) / 20.0, (y - 165) / 25.0) - 1.0;
      const double shoulders = std::hypot((x - 160) / 55.0, (y - 250) / 35.0) - 1.0;
      const double d = std::min(head * 20.0, shoulders * 35.0);
      matte.GetWritableRow(y)[x] = uint8_t(std::clamp(255.0 * (1.5 - d) / 3.0, 0.0, 255.0));
    }
  return matte;
}

using vek::bench::OneThread;

void Island(benchmark::State& state, bool inOneThread) {
  const Image matte = BlobMatte();
  Image work(kIslandWidth, kIslandHeight, vek::gfx::PixelFormat_UInt8);
  OneThread hold(inOneThread);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.GetWritablePixels(), matte.GetPixels(), size_t(kIslandWidth) * kIslandHeight);
    state.ResumeTiming();
    benchmark::DoNotOptimize(vek::gfx::RunIslandFilter(vek::gfx::ImageView<vek::gfx::vekA>::Writable(work), nullptr));
  }
}

void NearEdges(benchmark::State& state, bool inOneThread) {
  const Image photo = Photo();
  const Image matte = PersonMatte();
  Image work = matte;
  const std::unique_ptr<vek::gfx::EdgePreservingSmooth> smooth = vek::gfx::CreateEdgePreservingSmooth();
  OneThread hold(inOneThread);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.GetWritablePixels(), matte.GetPixels(), size_t(kSmoothWidth) * kSmoothHeight);
    state.ResumeTiming();
    smooth->ApplyNearEdges(photo, work, false, 32);
  }
}

// A soft-edged person of the frame's proportions and a textured picture of any size.
Image SizedMatte(int inWidth, int inHeight) {
  Image matte(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_UInt8);
  const double scale = inWidth / 320.0;
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) {
      const double head = std::hypot((x - inWidth / 2.0) / (40 * scale), (y - inHeight * 0.45) / (50 * scale)) - 1.0;
      const double body = std::hypot((x - inWidth / 2.0) / (110 * scale), (y - inHeight * 1.05) / (70 * scale)) - 1.0;
      const double d = std::min(head * 40 * scale, body * 70 * scale);
      matte.GetWritableRow(y)[x] = uint8_t(std::clamp(255.0 * (1.5 - d) / 3.0, 0.0, 255.0));
    }
  return matte;
}

Image SizedPicture(int inWidth, int inHeight, vek::gfx::PixelFormat inFormat) {
  Image picture(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  const int bytes = int(picture.GetBytesPerPixel());
  std::mt19937 random(5);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth * bytes; ++x)
      picture.GetWritableRow(y)[x] = uint8_t(128 + 90 * std::sin(x * 0.02 + y * 0.03) + random() % 9);
  return picture;
}

void CopyPixels(const Image& inSource, Image& ioDestination) {
  for (int y = 0; y < int(inSource.GetHeight()); ++y)
    std::memcpy(ioDestination.GetWritableRow(y), inSource.GetRow(y),
                size_t(inSource.GetWidth()) * size_t(inSource.GetBytesPerPixel()));
}

// Feathering mode 9 (the anti-aliasing) and 5 (the ramp across the contour) of the matte.
void FeatherSized(benchmark::State& state, bool inOneThread, int inMode) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const Image matte = SizedMatte(width, height);
  Image work(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  OneThread hold(inOneThread);
  for (auto _ : state) {
    state.PauseTiming();
    CopyPixels(matte, work);
    state.ResumeTiming();
    benchmark::DoNotOptimize(vek::gfx::FeatherAlpha(work, inMode));
  }
}

void BoosterSized(benchmark::State& state, bool inOneThread) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const Image decision = SizedPicture(width, height, vek::gfx::PixelFormat_UInt8);
  Image target = SizedMatte(width, height);
  const auto booster = vek::gfx::CreateConsistentMatteBooster();
  OneThread hold(inOneThread);
  const vek::gfx::ImageView<vek::gfx::vekA> decisionView(decision);
  const auto targetView = vek::gfx::ImageView<vek::gfx::vekA>::Writable(target);
  for (auto _ : state) booster->Apply(decisionView, targetView);
}

// The repainting of the person's outer band, the mask thresholded from the matte.
void HoleSized(benchmark::State& state, bool inOneThread) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const Image picture = SizedPicture(width, height, vek::gfx::PixelFormat_RGB);
  Image mask = SizedMatte(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) mask.GetWritableRow(y)[x] = mask.GetRow(y)[x] >= 128 ? 255 : 0;
  Image colour(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_RGB);
  Image work(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  const auto hole = vek::gfx::CreateRecolourFGHoleRGB();
  OneThread hold(inOneThread);
  for (auto _ : state) {
    state.PauseTiming();
    CopyPixels(picture, colour);
    CopyPixels(mask, work);
    state.ResumeTiming();
    hole->Apply(colour, work);
  }
}

void FringeSized(benchmark::State& state, bool inOneThread) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const Image picture = SizedPicture(width, height, vek::gfx::PixelFormat_RGB);
  Image matte = SizedMatte(width, height);
  Image colour(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_RGB);
  const auto fringe = vek::gfx::CreateRecolourFringe();
  OneThread hold(inOneThread);
  for (auto _ : state) {
    state.PauseTiming();
    CopyPixels(picture, colour);
    state.ResumeTiming();
    fringe->Apply(colour, matte, vek::gfx::RecolourFringe_Mean);
  }
}

void NearEdgesSized(benchmark::State& state, bool inOneThread) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const Image picture = SizedPicture(width, height, vek::gfx::PixelFormat_RGB);
  const Image matte = SizedMatte(width, height);
  Image work(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  const auto smooth = vek::gfx::CreateEdgePreservingSmooth();
  OneThread hold(inOneThread);
  for (auto _ : state) {
    state.PauseTiming();
    CopyPixels(matte, work);
    state.ResumeTiming();
    smooth->ApplyNearEdges(picture, work, false, 32);
  }
}

// The guided up-scaling of a quarter-size matte to the frame's size, with the edge smoothing.
void UpscaleSized(benchmark::State& state, bool inOneThread) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const Image guide = SizedPicture(width, height, vek::gfx::PixelFormat_RGB);
  const Image colour = SizedPicture(width / 4, height / 4, vek::gfx::PixelFormat_RGB);
  const Image matte = SizedMatte(width / 4, height / 4);
  Image out(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  OneThread hold(inOneThread);
  for (auto _ : state) vek::gfx::UpscaleAlpha(guide, colour, matte, 5, 115, 141, 2, out);
}

#ifdef VEK_HAVE_OPENCV
void OpenCVComponents(benchmark::State& state, int inThreads) {
  const Image matte = BlobMatte();
  cv::Mat binary(kIslandHeight, kIslandWidth, CV_8U), labels, stats, centroids;
  for (int y = 0; y < kIslandHeight; ++y)
    for (int x = 0; x < kIslandWidth; ++x) binary.at<uint8_t>(y, x) = matte.GetRow(y)[x] > 114 ? 255 : 0;
  cv::setNumThreads(inThreads);
  for (auto _ : state)
    benchmark::DoNotOptimize(cv::connectedComponentsWithStats(binary, labels, stats, centroids, 4, CV_32S));
}

void OpenCVBilateral(benchmark::State& state, int inThreads) {
  const Image photo = Photo();
  const cv::Mat source(kSmoothHeight, kSmoothWidth, CV_8UC3, const_cast<uint8_t*>(photo.GetPixels()),
                       size_t(photo.GetStride()));
  cv::Mat out;
  cv::setNumThreads(inThreads);
  for (auto _ : state) cv::bilateralFilter(source, out, 25, 32.0, 12.0);
}
#endif

// The share of the frame the near-edge smoothing selects (range mode: a spread above 16 in the
// 25 x 25 window).
double NearEdgeShare() {
  const Image matte = PersonMatte();
  long selected = 0;
  for (int y = 0; y < kSmoothHeight; ++y)
    for (int x = 0; x < kSmoothWidth; ++x) {
      int low = 255, high = 0;
      for (int v = std::max(0, y - 12); v <= std::min(kSmoothHeight - 1, y + 12); ++v)
        for (int u = std::max(0, x - 12); u <= std::min(kSmoothWidth - 1, x + 12); ++u) {
          low = std::min<int>(low, matte.GetRow(v)[u]);
          high = std::max<int>(high, matte.GetRow(v)[u]);
        }
      selected += high - low > 16;
    }
  return double(selected) / (kSmoothWidth * kSmoothHeight);
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  vek::bench::RegisterOpenCVPairs({
      {"IslandFilter", Island, VEK_OPENCV_REFERENCE(OpenCVComponents), 2.0},
      {"NearEdgeSmooth", NearEdges, VEK_OPENCV_REFERENCE(OpenCVBilateral), 0.5,
       "ours smooths only the pixels near the matte's edges, OpenCV every pixel of the frame"},
  });
  const std::initializer_list<std::pair<int, int>> sizes = {{160, 120}, {320, 180}, {1280, 720}};
  vek::bench::RegisterPooledPair("AntiAliasSized", [](benchmark::State& s, bool inOne) { FeatherSized(s, inOne, 9); },
                                 {{160, 120}, {320, 180}, {1280, 720}, {1920, 1080}});
  vek::bench::RegisterPooledPair("RampSized", [](benchmark::State& s, bool inOne) { FeatherSized(s, inOne, 5); },
                                 sizes);
  vek::bench::RegisterPooledPair("BoosterSized", BoosterSized, sizes);
  vek::bench::RegisterPooledPair("HoleSized", HoleSized, sizes);
  vek::bench::RegisterPooledPair("FringeSized", FringeSized, sizes);
  vek::bench::RegisterPooledPair("NearEdgesSized", NearEdgesSized, sizes);
  vek::bench::RegisterPooledPair("UpscaleSized", UpscaleSized, sizes);
  if (!vek::testing::FindTestData(vek::testing::data::kAstronaut))
    vek::bench::AddNote("astronaut photo absent: a synthetic texture stands in");
  vek::bench::AddNote("near-edge share of the 320x240 frame: " + std::to_string(int(NearEdgeShare() * 100 + 0.5)) + "%");
  return vek::bench::RunWithRatios(argc, argv);
}
