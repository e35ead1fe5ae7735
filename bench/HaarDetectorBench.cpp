// The first Haar face detector at 640x480: its pooled preparation of a frame (grey image and
// integral image) against OpenCV's grey conversion plus integral on the same frame, and a full
// scan with a generated model of the stored model's shape (913 features of kinds 0 to 5, weights
// and thresholds in its ranges, rejection thresholds rising from the first weight's negative to
// the last value), reported in milliseconds.
#include "bench/support/BenchRatio.h"
#include "bench/support/RoomFrame.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaarImpl.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

vek::gfx::Image Frame() { return vek::bench::RoomFrame(kWidth, kHeight); }

void Put32(std::vector<uint8_t>& ioBytes, int32_t inValue) {
  for (int i = 0; i < 4; ++i) ioBytes.push_back(uint8_t(uint32_t(inValue) >> (8 * i)));
}

std::vector<uint8_t> GeneratedModel() {
  constexpr int kCounts[6] = {171, 154, 284, 150, 136, 18};
  constexpr int kCells[6][2] = {{1, 2}, {2, 1}, {1, 3}, {3, 1}, {2, 2}, {1, 1}};
  std::vector<int> kinds;
  for (int kind = 0; kind < 6; ++kind) kinds.insert(kinds.end(), size_t(kCounts[kind]), kind);
  std::mt19937 random(11);
  std::shuffle(kinds.begin(), kinds.end(), random);
  const int count = int(kinds.size());
  std::vector<uint8_t> bytes = {'V', 'E', 'K', 'H', 'F', 'D'};
  Put32(bytes, 0);
  Put32(bytes, count);
  constexpr int32_t kFirstWeight = 1016732, kLastReject = 18364469;
  for (int i = 0; i < count; ++i) {
    const int kind = kinds[size_t(i)];
    const int cw = 1 + int(random() % unsigned(20 / kCells[kind][0]));
    const int ch = 1 + int(random() % unsigned(20 / kCells[kind][1]));
    const int x = int(random() % unsigned(21 - cw * kCells[kind][0]));
    const int y = int(random() % unsigned(21 - ch * kCells[kind][1]));
    const int32_t weight = i == 0 ? kFirstWeight : 110877 + int32_t(random() % (kFirstWeight - 110877));
    const int32_t reject =
        int32_t(-double(kFirstWeight) + (double(kLastReject) + kFirstWeight) * i / double(count - 1));
    bytes.push_back(uint8_t(kind));
    for (int32_t v : {cw, ch, x, y, int32_t(224 + random() % 161), int32_t(random() % 2), weight, reject}) Put32(bytes, v);
  }
  return bytes;
}

void Prepare(benchmark::State& ioState, bool inOneThread) {
  const vek::gfx::Image frame = Frame();
  const std::vector<uint8_t> model = GeneratedModel();
  vek::gfx::fdetector::FaceDetectorHaarImpl detector(model.data(), model.size());
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : ioState) benchmark::DoNotOptimize(detector.PrepareOnPool(frame));
}

void FullScan(benchmark::State& ioState) {
  const vek::gfx::Image frame = Frame();
  const std::vector<uint8_t> model = GeneratedModel();
  vek::gfx::fdetector::FaceDetectorHaarImpl detector(model.data(), model.size());
  std::vector<vek::gfx::FaceCandidate> found;
  for (auto _ : ioState) {
    detector.GetFaceCandidates(frame, found, 0, 1.0f);
    benchmark::DoNotOptimize(found.data());
  }
  ioState.counters["candidates"] = double(found.size());
}

#ifdef VEK_HAVE_OPENCV
void OpenCVPrepare(benchmark::State& ioState) {
  const vek::gfx::Image frame = Frame();
  const cv::Mat rgb(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(frame.GetPixels()), size_t(frame.GetStride()));
  cv::Mat grey, integral;
  for (auto _ : ioState) {
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    cv::integral(grey, integral, CV_32S);
    benchmark::DoNotOptimize(integral.data);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  benchmark::RegisterBenchmark("HaarPreparePooled", [](benchmark::State& s) { Prepare(s, false); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("HaarPrepareOneThread", [](benchmark::State& s) { Prepare(s, true); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("HaarFullScanPooled", FullScan)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef VEK_HAVE_OPENCV
  benchmark::RegisterBenchmark("OpenCVGreyAndIntegral", OpenCVPrepare)->Unit(benchmark::kMicrosecond)->UseRealTime();
  vek::bench::AddRatio("HaarPreparePooled/real_time", "OpenCVGreyAndIntegral/real_time", 1.5);
#else
  vek::bench::AddNote("OpenCV is missing: no reference to compare with");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
