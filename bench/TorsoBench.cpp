// The torso family at 320x180 against OpenCV: the foreground edge detector, without and with a
// background reference, against two Sobel derivatives and two accumulateWeighted calls on the same
// frames, and the quantizer's colour bins
// against LUT on the three channels. Goals compare one thread with one thread.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/torso/cues/ForegroundEdgeDetector.h"
#include "unit_webcam_service/playtime/torso/models/TorsoQuantizer.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFrames = 8;

// Textured frames with a bright square moving across them.
std::vector<vek::gfx::Image> Frames() {
  std::vector<vek::gfx::Image> frames;
  std::mt19937 generator(3);
  for (int f = 0; f < kFrames; ++f) {
    vek::gfx::Image frame(kWidth, kHeight, vek::gfx::PixelFormat_RGB);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = frame.GetWritableRow(y);
      for (int x = 0; x < kWidth; ++x) {
        const bool square = x >= 40 + 20 * f && x < 100 + 20 * f && y >= 50 && y < 130;
        const int v = square ? 220 : int(120 + 50 * std::sin(x * 0.1) * std::cos(y * 0.07));
        row[3 * x] = uint8_t(v);
        row[3 * x + 1] = uint8_t(std::min(255, v + int(generator() % 9)));
        row[3 * x + 2] = uint8_t(255 - v);
      }
    }
    frames.push_back(frame);
  }
  return frames;
}

using vek::bench::OneThread;

// The background reference: the first frame's colours, the left half confident and the right not.
vek::gfx::Image Reference(const vek::gfx::Image& inFrame) {
  vek::gfx::Image reference(kWidth, kHeight, vek::gfx::PixelFormat_RGBA);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* in = inFrame.GetRow(y);
    uint8_t* out = reference.GetWritableRow(y);
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) out[4 * x + c] = in[3 * x + c];
      out[4 * x + 3] = x < kWidth / 2 ? 220 : 90;
    }
  }
  return reference;
}

void ForegroundEdges(benchmark::State& ioState, bool inOneThread, bool inAgainstReference) {
  const std::vector<vek::gfx::Image> frames = Frames();
  const vek::gfx::Image reference = Reference(frames[0]);
  auto detector = vek::gfx::CreateForegroundEdgeDetector();
  vek::gfx::Image edges;
  OneThread* hold = inOneThread ? new OneThread : nullptr;
  size_t i = 0;
  for (auto _ : ioState) {
    if (inAgainstReference)
      detector->DetectAgainstBackground(frames[i++ % frames.size()], reference, edges, 0.05f);
    else
      detector->Detect(frames[i++ % frames.size()], edges, 0.05f);
    benchmark::DoNotOptimize(edges.GetPixels());
  }
  delete hold;
}

void ColourBins(benchmark::State& ioState, bool inOneThread) {
  const std::vector<vek::gfx::Image> frames = Frames();
  vek::gfx::TorsoQuantizer quantizer(10, 5, 0);
  quantizer.Accumulate(frames[0], true);
  vek::gfx::Image bins;
  OneThread* hold = inOneThread ? new OneThread : nullptr;
  for (auto _ : ioState) {
    quantizer.ComputeBins(frames[1], bins);
    benchmark::DoNotOptimize(bins.GetPixels());
  }
  delete hold;
}

// The texture quantizer's bins of a made picture of any size.
void ColourBinsSized(benchmark::State& ioState, bool inOneThread) {
  const int width = int(ioState.range(0)), height = int(ioState.range(1));
  vek::gfx::Image picture(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < 3 * width; ++i)
      picture.GetWritableRow(y)[i] = uint8_t(128 + 90 * std::sin(i * 0.021 + y * 0.034) + (i * 7 + y * 13) % 11);
  vek::gfx::TorsoQuantizer quantizer(10, 5, 0);
  quantizer.Accumulate(picture, true);
  vek::gfx::Image bins;
  OneThread hold(inOneThread);
  for (auto _ : ioState) {
    quantizer.ComputeBins(picture, bins);
    benchmark::DoNotOptimize(bins.GetPixels());
  }
}

#ifdef VEK_HAVE_OPENCV
cv::Mat AsMat(const vek::gfx::Image& inImage) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), CV_8UC3, const_cast<uint8_t*>(inImage.GetPixels()),
                 size_t(inImage.GetStride()));
}

void OpenCVForegroundEdges(benchmark::State& ioState, int inThreads) {
  cv::setNumThreads(inThreads);
  const std::vector<vek::gfx::Image> frames = Frames();
  cv::Mat gx, gy, meanX = cv::Mat::zeros(kHeight, kWidth, CV_32FC3), meanY = cv::Mat::zeros(kHeight, kWidth, CV_32FC3);
  size_t i = 0;
  for (auto _ : ioState) {
    const cv::Mat frame = AsMat(frames[i++ % frames.size()]);
    cv::Sobel(frame, gx, CV_32F, 1, 0);
    cv::Sobel(frame, gy, CV_32F, 0, 1);
    cv::accumulateWeighted(gx, meanX, 0.05);
    cv::accumulateWeighted(gy, meanY, 0.05);
    benchmark::DoNotOptimize(meanY.data);
  }
}

void OpenCVColourBins(benchmark::State& ioState, int inThreads) {
  cv::setNumThreads(inThreads);
  const std::vector<vek::gfx::Image> frames = Frames();
  const cv::Mat frame = AsMat(frames[1]);
  cv::Mat table(1, 256, CV_8UC3);
  for (int v = 0; v < 256; ++v) table.at<cv::Vec3b>(0, v) = cv::Vec3b(uint8_t(v / 26), uint8_t(v / 26), uint8_t(v / 26));
  cv::Mat out;
  for (auto _ : ioState) {
    cv::LUT(frame, table, out);
    benchmark::DoNotOptimize(out.data);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  benchmark::RegisterBenchmark("ForegroundEdgesOneThread", [](benchmark::State& s) { ForegroundEdges(s, true, false); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("ForegroundEdgesPooled", [](benchmark::State& s) { ForegroundEdges(s, false, false); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("ForegroundEdgesAgainstReferenceOneThread",
                               [](benchmark::State& s) { ForegroundEdges(s, true, true); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("ColourBinsOneThread", [](benchmark::State& s) { ColourBins(s, true); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("ColourBinsPooled", [](benchmark::State& s) { ColourBins(s, false); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
#ifdef VEK_HAVE_OPENCV
  benchmark::RegisterBenchmark("OpenCVForegroundEdgesOneThread", [](benchmark::State& s) { OpenCVForegroundEdges(s, 1); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("OpenCVColourBinsOneThread", [](benchmark::State& s) { OpenCVColourBins(s, 1); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
  vek::bench::AddRatio("ForegroundEdgesOneThread/real_time", "OpenCVForegroundEdgesOneThread/real_time", 2.0);
  vek::bench::AddRatio("ForegroundEdgesAgainstReferenceOneThread/real_time", "OpenCVForegroundEdgesOneThread/real_time",
                       2.0, "ours also weighs each strong edge by its pixels' distance from a background reference");
  vek::bench::AddRatio("ColourBinsOneThread/real_time", "OpenCVColourBinsOneThread/real_time", 1.5);
#else
  vek::bench::AddNote("OpenCV is missing: no reference to compare with");
#endif
  vek::bench::RegisterPooledPair("ColourBinsSized", ColourBinsSized, {{160, 120}, {320, 180}, {1280, 720}});
  return vek::bench::RunWithRatios(argc, argv);
}
