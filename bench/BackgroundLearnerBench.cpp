// The learned backgrounds at 320x240 on the pedestrian clip (a synthetic clip of a square walking
// over a textured scene when the clip is missing): the palettized model's update against OpenCV's
// MOG2 subtractor, each on one thread, the background handler's update against a running average
// plus a frame difference, and the palette build on a frame of noise (goal: under 200 ms); the
// cell handler's learning, drift and classifying, the background handler's update and removal and
// the palettized model's update on the pool against the calling thread alone.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/matte/background/BackgroundCellHandlerImpl.h"
#include "unit_webcam_service/playtime/matte/background/BackgroundHandler.h"
#include "unit_webcam_service/playtime/matte/background/PalettizedBackgroundModel.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"
#ifdef VEK_HAVE_MOVIE
#include "tests/support/MovieFrames.h"
#include "tests/support/TestData.h"
#endif

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#if defined(VEK_HAVE_OPENCV) && defined(VEK_HAVE_OPENCV_VIDEO)
#include <opencv2/video/background_segm.hpp>
#endif

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 30;

std::vector<vek::gfx::Image> SyntheticFrames() {
  std::vector<vek::gfx::Image> frames;
  std::mt19937 generator(3);
  for (int f = 0; f < kFrames; ++f) {
    vek::gfx::Image frame(kWidth, kHeight, vek::gfx::PixelFormat_BGR);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = frame.GetWritableRow(y);
      for (int x = 0; x < kWidth; ++x) {
        const bool person = x >= 20 + 8 * f && x < 70 + 8 * f && y >= 60 && y < 220;
        const int v = person ? 60 : int(120 + 50 * std::sin(x * 0.1) * std::cos(y * 0.07));
        row[3 * x] = uint8_t(v);
        row[3 * x + 1] = uint8_t(std::min(255, v + int(generator() % 9)));
        row[3 * x + 2] = uint8_t(255 - v);
      }
    }
    frames.push_back(frame);
  }
  return frames;
}

const std::vector<vek::gfx::Image>& Frames() {
  static const std::vector<vek::gfx::Image> frames = [] {
#ifdef VEK_HAVE_MOVIE
    if (const auto movie = vek::testing::FindTestData(vek::testing::data::kPedestrians)) {
      std::vector<vek::gfx::Image> decoded = vek::testing::DecodeMovieFrames(*movie, 0, kFrames);
      for (vek::gfx::Image& frame : decoded) frame.Resize(kWidth, kHeight, 2);
      if (decoded.size() == size_t(kFrames)) return decoded;
    }
    vek::bench::AddNote("pedestrian clip missing: synthetic frames measured");
#endif
    return SyntheticFrames();
  }();
  return frames;
}

void BM_PalettizedUpdate(benchmark::State& ioState) {
  const auto& frames = Frames();
  auto model = vek::gfx::CreatePalettizedBackgroundModel();
  vek::gfx::Image matte(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  matte.Clear();
  vek::gfx::Image out(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  const vek::gfx::ImageView<vek::gfx::vekA> matteView(matte);
  const auto outView = vek::gfx::ImageView<vek::gfx::vekA>::Writable(out);
  model->Update(vek::gfx::ImageView<vek::gfx::vekBGR>(frames[0]), matteView, outView);  // builds the palette
  vek::bench::OneThread alone;
  size_t i = 1;
  for (auto _ : ioState) {
    model->Update(vek::gfx::ImageView<vek::gfx::vekBGR>(frames[i++ % frames.size()]), matteView, outView);
    benchmark::DoNotOptimize(out.GetPixels());
  }
}
BENCHMARK(BM_PalettizedUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildPaletteNoise(benchmark::State& ioState) {
  vek::gfx::Image noise(kWidth, kHeight, vek::gfx::PixelFormat_RGB);
  std::mt19937 generator(11);
  for (int y = 0; y < kHeight; ++y)
    for (int i = 0; i < kWidth * 3; ++i) noise.GetWritableRow(y)[i] = uint8_t(generator());
  vek::gfx::PalettizedBackgroundModel model;
  for (auto _ : ioState) {
    model.BuildPalette(vek::gfx::ImageView<vek::gfx::vekBGR>(noise));
    benchmark::DoNotOptimize(model.GetPaletteSize());
  }
}
BENCHMARK(BM_BuildPaletteNoise)->Unit(benchmark::kMillisecond)->UseRealTime();

void HandlerUpdate(benchmark::State& ioState, bool inOneThread) {
  const auto& frames = Frames();
  auto handler = vek::gfx::CreateBackgroundHandler();
  vek::gfx::Image labels(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  labels.Clear();
  vek::bench::OneThread alone(inOneThread);
  size_t i = 1;
  for (auto _ : ioState) {
    handler->UpdateBackground(frames[i % frames.size()], frames[(i - 1) % frames.size()], labels, 0);
    ++i;
  }
}
// Four RGB frames of noise, each byte inBase plus a draw below inSpread.
std::vector<vek::gfx::Image> NoiseFrames(int inWidth, int inHeight, uint32_t inSeed, int inBase, int inSpread) {
  std::mt19937 random(inSeed);
  std::vector<vek::gfx::Image> frames;
  for (int f = 0; f < 4; ++f) {
    frames.emplace_back(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB);
    for (int y = 0; y < inHeight; ++y)
      for (int i = 0; i < 3 * inWidth; ++i)
        frames.back().GetWritableRow(y)[i] = uint8_t(inBase + int(random() % uint32_t(inSpread)));
  }
  return frames;
}

// Frames of noise at the benchmark's size, small frames and 720p: the pooled side must never be
// the slower one.
void CellHandler(benchmark::State& ioState, bool inOneThread) {
  const int width = int(ioState.range(0)), height = int(ioState.range(1));
  const std::vector<vek::gfx::Image> frames = NoiseFrames(width, height, 11, 60, 40);
  vek::gfx::Image scores(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8), out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) scores.GetWritableRow(y)[x] = uint8_t(x < width / 2 ? 40 : 220);
  vek::gfx::BackgroundCellHandlerImpl handler;
  vek::bench::OneThread alone(inOneThread);
  size_t i = 0;
  for (auto _ : ioState) {
    const vek::gfx::Image& frame = frames[i++ % frames.size()];
    handler.Learn(vek::gfx::ImageView<vek::gfx::vekBGR>(frame), vek::gfx::ImageView<vek::gfx::vekA>(scores));
    handler.CompensateDrift(frame);
    handler.Classify(frame, out);
  }
}

// The handler's update and removal on frames of noise at other sizes, small frames and 720p.
void SizedHandler(benchmark::State& ioState, bool inOneThread) {
  const int width = int(ioState.range(0)), height = int(ioState.range(1));
  const std::vector<vek::gfx::Image> frames = NoiseFrames(width, height, 13, 90, 30);
  vek::gfx::Image labels(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  labels.Clear();
  vek::gfx::Image alpha(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  auto handler = vek::gfx::CreateBackgroundHandler();
  vek::bench::OneThread alone(inOneThread);
  size_t i = 1;
  for (auto _ : ioState) {
    ioState.PauseTiming();
    for (int y = 0; y < height; ++y) std::memset(alpha.GetWritableRow(y), 255, size_t(width));
    ioState.ResumeTiming();
    handler->UpdateBackground(frames[i % frames.size()], frames[(i - 1) % frames.size()], labels, 0);
    handler->RemoveBackground(frames[i % frames.size()], labels, 255, alpha);
    ++i;
  }
}

// The palettized model's update (offset correction, counting and output) on frames of noise at
// small sizes and 720p, the palette built before the clock.
void SizedPalettized(benchmark::State& ioState, bool inOneThread) {
  const int width = int(ioState.range(0)), height = int(ioState.range(1));
  const std::vector<vek::gfx::Image> frames = NoiseFrames(width, height, 17, 80, 60);
  vek::gfx::Image matte(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) matte.GetWritableRow(y)[x] = x > width / 3 && x < width / 2 ? 255 : 0;
  vek::gfx::Image out(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  const vek::gfx::ImageView<vek::gfx::vekA> matteView(matte);
  const auto outView = vek::gfx::ImageView<vek::gfx::vekA>::Writable(out);
  auto model = vek::gfx::CreatePalettizedBackgroundModel();
  model->Update(vek::gfx::ImageView<vek::gfx::vekBGR>(frames[0]), matteView, outView);
  vek::bench::OneThread alone(inOneThread);
  size_t i = 1;
  for (auto _ : ioState)
    model->Update(vek::gfx::ImageView<vek::gfx::vekBGR>(frames[i++ % frames.size()]), matteView, outView);
}

void BM_HandlerUpdate(benchmark::State& ioState) { HandlerUpdate(ioState, true); }
void BM_HandlerUpdatePooled(benchmark::State& ioState) { HandlerUpdate(ioState, false); }
BENCHMARK(BM_HandlerUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandlerUpdatePooled)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
cv::Mat AsMat(const vek::gfx::Image& inImage) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), CV_8UC3, const_cast<uint8_t*>(inImage.GetPixels()),
                 size_t(inImage.GetStride()));
}

#ifdef VEK_HAVE_OPENCV_VIDEO
void BM_OpenCVMOG2Apply(benchmark::State& ioState) {
  const auto& frames = Frames();
  cv::setNumThreads(1);
  cv::Ptr<cv::BackgroundSubtractorMOG2> mog2 = cv::createBackgroundSubtractorMOG2();
  cv::Mat mask;
  mog2->apply(AsMat(frames[0]), mask);
  size_t i = 1;
  for (auto _ : ioState) {
    mog2->apply(AsMat(frames[i++ % frames.size()]), mask);
    benchmark::DoNotOptimize(mask.data);
  }
}
BENCHMARK(BM_OpenCVMOG2Apply)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_OpenCVAccumulateAbsDiff(benchmark::State& ioState) {
  const auto& frames = Frames();
  cv::Mat average(kHeight, kWidth, CV_32FC3, cv::Scalar::all(0));
  cv::Mat difference;
  size_t i = 1;
  for (auto _ : ioState) {
    const cv::Mat frame = AsMat(frames[i % frames.size()]);
    cv::accumulateWeighted(frame, average, 0.05);
    cv::absdiff(frame, AsMat(frames[(i - 1) % frames.size()]), difference);
    benchmark::DoNotOptimize(difference.data);
    ++i;
  }
}
BENCHMARK(BM_OpenCVAccumulateAbsDiff)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
#if defined(VEK_HAVE_OPENCV) && defined(VEK_HAVE_OPENCV_VIDEO)
  vek::bench::AddRatio("BM_PalettizedUpdate/real_time", "BM_OpenCVMOG2Apply/real_time", 1.5,
                       "ours also measures the frame's colour offset from the learned background (a distance "
                       "pass, a percentile and a corrected copy of the frame) before it counts each pixel into "
                       "its 2 KiB histogram of 256 palette colours; MOG2 updates a few Gaussians a pixel");
#endif
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_HandlerUpdate/real_time", "BM_OpenCVAccumulateAbsDiff/real_time", 1.5,
                       "ours also forms each pixel's rate from its difference to the reference and its confidence, "
                       "keeps and raises a fourth float (the confidence) and teaches only the label's pixels; the "
                       "reference averages three floats at one fixed rate");
#endif
  vek::bench::AddRatio("BM_HandlerUpdatePooled/real_time", "BM_HandlerUpdate/real_time", 1.0);
  vek::bench::AddNote("BM_BuildPaletteNoise goal: under 200 ms a build (its real time above)");
  vek::bench::RegisterPooledPair("CellHandler", CellHandler, {{160, 120}, {320, 180}, {1280, 720}});
  vek::bench::RegisterPooledPair("HandlerSized", SizedHandler, {{160, 120}, {320, 180}, {1280, 720}});
  vek::bench::RegisterPooledPair("PalettizedSized", SizedPalettized, {{160, 120}, {320, 180}, {1280, 720}});
  return vek::bench::RunWithRatios(argc, argv);
}
