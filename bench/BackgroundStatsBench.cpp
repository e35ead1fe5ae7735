// The per-pixel background models and the histogram tracker on frames of people walking past a
// fixed camera, at 320x240 and 640x360: the counter model and the probability model against
// OpenCV's mixture background subtractor (apply on the same frames), and the tracker against
// cv::calcHist of one 256x256 joint histogram of two frames. Goals compare one thread with one
// thread; the pooled forms are printed beside OpenCV's own threads, and each model on the pool
// against the calling thread at 160x120, 320x180 and 720p. Without the movie the frames are made
// in code (the output says so).
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/matte/background/BackgroundInfo.h"
#include "unit_webcam_service/playtime/matte/background/HistoTracker.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_MOVIE
#include "tests/support/MovieFrames.h"
#include "tests/support/TestData.h"
#endif
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/background_segm.hpp>
#endif

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 40;
bool gMadeFrames = false;

// Textured frames with two blocks walking across them.
std::vector<vek::gfx::Image> MadeFrames(int inWidth, int inHeight) {
  std::vector<vek::gfx::Image> frames;
  std::mt19937 generator(9);
  for (int f = 0; f < kFrames; ++f) {
    vek::gfx::Image frame(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_BGR);
    for (int y = 0; y < inHeight; ++y) {
      uint8_t* row = frame.GetWritableRow(y);
      for (int x = 0; x < inWidth; ++x) {
        const bool walker = (std::abs(x - 4 * f - 20) < inWidth / 20 || std::abs(x + 5 * f - inWidth + 30) < inWidth / 24) &&
                            y > inHeight / 3;
        const int v = walker ? 40 + int(generator() % 30) : int(120 + 60 * std::sin(x * 0.07) * std::cos(y * 0.05));
        row[3 * x] = uint8_t(v);
        row[3 * x + 1] = uint8_t(std::min(255, v + int(generator() % 5)));
        row[3 * x + 2] = uint8_t(255 - v);
      }
    }
    frames.push_back(frame);
  }
  return frames;
}

std::vector<vek::gfx::Image> Frames(int inWidth, int inHeight) {
#if defined(VEK_HAVE_MOVIE) && defined(VEK_HAVE_OPENCV)
  if (const auto movie = vek::testing::FindTestData(vek::testing::data::kPedestrians)) {
    std::vector<vek::gfx::Image> frames;
    for (const vek::gfx::Image& frame : vek::testing::DecodeMovieFrames(*movie, 0, kFrames)) {
      vek::gfx::Image small(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_BGR);
      const cv::Mat in(int(frame.GetHeight()), int(frame.GetWidth()), CV_8UC3, const_cast<uint8_t*>(frame.GetPixels()),
                       size_t(frame.GetStride()));
      cv::Mat out(inHeight, inWidth, CV_8UC3, small.GetWritablePixels(), size_t(small.GetStride()));
      cv::resize(in, out, out.size(), 0, 0, cv::INTER_AREA);
      frames.push_back(small);
    }
    if (frames.size() == size_t(kFrames)) return frames;
  }
#endif
  gMadeFrames = true;
  return MadeFrames(inWidth, inHeight);
}

using vek::bench::OneThread;

// One Update per iteration, the frames in turn, after one pass to learn them.
void Model(benchmark::State& ioState, int inMode, int inWidth, int inHeight, bool inOneThread) {
  const std::vector<vek::gfx::Image> frames = Frames(inWidth, inHeight);
  const std::unique_ptr<vek::gfx::BackgroundInfo> model = vek::gfx::CreateBackgroundInfo(inWidth, inHeight, inMode);
  vek::gfx::Image mask(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_UInt8);
  mask.Clear();
  vek::gfx::Image colour;
  OneThread hold(inOneThread);
  for (const vek::gfx::Image& frame : frames) model->Update(frame, vek::gfx::Image(), false, false, nullptr, 0, mask, colour, 0.0f);
  size_t next = 0;
  for (auto _ : ioState) {
    model->Update(frames[next], vek::gfx::Image(), false, false, nullptr, 0, mask, colour, 0.0f);
    next = (next + 1) % frames.size();
  }
}

// inMode 1 keeps the running mean, whose blend runs on the pool unless inOneThread.
void Tracker(benchmark::State& ioState, int inWidth, int inHeight, int inMode = 0, bool inOneThread = true) {
  const std::vector<vek::gfx::Image> frames = Frames(inWidth, inHeight);
  const std::unique_ptr<vek::gfx::HistoTracker> tracker = vek::gfx::CreateHistoTracker();
  OneThread hold(inOneThread);
  size_t next = 1;
  for (auto _ : ioState) {
    tracker->Track(vek::gfx::ImageView<vek::gfx::vekBGR>(frames[next - 1]), vek::gfx::ImageView<vek::gfx::vekBGR>(frames[next]),
                   true, inMode);
    next = next + 1 < frames.size() ? next + 1 : 1;
  }
}

#ifdef VEK_HAVE_OPENCV
cv::Mat Wrap(const vek::gfx::Image& inImage) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), CV_8UC3, const_cast<uint8_t*>(inImage.GetPixels()),
                 size_t(inImage.GetStride()));
}

void Mixture(benchmark::State& ioState, int inWidth, int inHeight, int inThreads) {
  const std::vector<vek::gfx::Image> frames = Frames(inWidth, inHeight);
  cv::setNumThreads(inThreads);
  cv::Ptr<cv::BackgroundSubtractorMOG2> subtractor = cv::createBackgroundSubtractorMOG2();
  cv::Mat mask;
  for (const vek::gfx::Image& frame : frames) subtractor->apply(Wrap(frame), mask);
  size_t next = 0;
  for (auto _ : ioState) {
    subtractor->apply(Wrap(frames[next]), mask);
    next = (next + 1) % frames.size();
  }
}

void JointHistogram(benchmark::State& ioState, int inWidth, int inHeight) {
  const std::vector<vek::gfx::Image> frames = Frames(inWidth, inHeight);
  cv::setNumThreads(1);
  const int channels[2] = {0, 3};
  const int sizes[2] = {256, 256};
  const float range[2] = {0.0f, 256.0f};
  const float* ranges[2] = {range, range};
  cv::Mat histogram;
  size_t next = 1;
  for (auto _ : ioState) {
    const cv::Mat pair[2] = {Wrap(frames[next - 1]), Wrap(frames[next])};
    cv::calcHist(pair, 2, channels, cv::Mat(), histogram, 2, sizes, ranges);
    next = next + 1 < frames.size() ? next + 1 : 1;
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  // Each model's frame on the pool against the calling thread alone, small frames and 720p: the
  // pooled side must never be the slower one.
  vek::bench::RegisterPooledPair(
      "CounterModel", [](benchmark::State& s, bool inOneThread) { Model(s, 1, int(s.range(0)), int(s.range(1)), inOneThread); },
      {{160, 120}, {320, 180}, {1280, 720}});
  vek::bench::RegisterPooledPair(
      "ProbabilityModel",
      [](benchmark::State& s, bool inOneThread) { Model(s, 3, int(s.range(0)), int(s.range(1)), inOneThread); },
      {{160, 120}, {320, 180}, {1280, 720}});
  vek::bench::RegisterPooledPair(
      "HistoTrackerAveraging",
      [](benchmark::State& s, bool inOneThread) { Tracker(s, int(s.range(0)), int(s.range(1)), 1, inOneThread); },
      {{160, 120}, {320, 180}, {1280, 720}});
  const int sizes[2][2] = {{320, 240}, {640, 360}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    const std::string at = std::to_string(w) + "x" + std::to_string(h);
    const struct {
      const char* mName;
      int mMode;
      double mGoal;
    } models[] = {{"CounterModel", 1, 1.0}, {"ProbabilityModel", 3, 1.5}};
    for (const auto& model : models) {
      const std::string name = model.mName + at;
      const int mode = model.mMode;
      benchmark::RegisterBenchmark((name + "OneThread").c_str(),
                                   [=](benchmark::State& s) { Model(s, mode, w, h, true); })
          ->Unit(benchmark::kMillisecond)->UseRealTime();
      benchmark::RegisterBenchmark((name + "Pooled").c_str(), [=](benchmark::State& s) { Model(s, mode, w, h, false); })
          ->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef VEK_HAVE_OPENCV
      vek::bench::AddRatio(name + "OneThread/real_time", "MOG2" + at + "OneThread/real_time", model.mGoal);
      vek::bench::AddRatio(name + "Pooled/real_time", "MOG2" + at + "Threaded/real_time");
#endif
    }
    benchmark::RegisterBenchmark(("HistoTrackerTrack" + at).c_str(), [=](benchmark::State& s) { Tracker(s, w, h); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef VEK_HAVE_OPENCV
    benchmark::RegisterBenchmark(("MOG2" + at + "OneThread").c_str(), [=](benchmark::State& s) { Mixture(s, w, h, 1); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("MOG2" + at + "Threaded").c_str(), [=](benchmark::State& s) { Mixture(s, w, h, -1); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("CalcHist" + at).c_str(), [=](benchmark::State& s) { JointHistogram(s, w, h); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    vek::bench::AddRatio("HistoTrackerTrack" + at + "/real_time", "CalcHist" + at + "/real_time", 2.0,
                         "ours counts the pairs of all three channels and searches a mapping path for each; "
                         "calcHist counts the pairs of the first channel alone");
#endif
  }
#ifndef VEK_HAVE_OPENCV
  vek::bench::AddNote("OpenCV is missing: no reference to compare with");
#endif
#ifndef VEK_HAVE_MOVIE
  vek::bench::AddNote("frames made in code: the movie helper is not built");
#endif
  const int result = vek::bench::RunWithRatios(argc, argv);
  if (gMadeFrames) std::printf("frames made in code: the pedestrian movie was not found\n");
  return result;
}
