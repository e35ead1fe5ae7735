// The second Haar face detector with the frontal block converted from Debian's XML cascade: a full
// scan of a 640x360 frame against OpenCV's cascade classifier on the same XML (scale 1.08, no
// grouping), and the average per frame of tracking calls over a run of frames. Both sides run on
// one thread: the pool is held and OpenCV is told one thread.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "bench/support/RoomFrame.h"
#include "tools/haar-convert/ConvertedModels.h"
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaar2.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV_OBJDETECT
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
const std::string kFrontal = vek::tools::kFrontalCascade;

vek::gfx::Image Frame() { return vek::bench::RoomFrame(kWidth, kHeight); }

const std::vector<uint8_t>& Block() {
  static const std::vector<uint8_t> block = [] {
    const auto files = vek::tools::ConvertFaceModels(VEK_HAAR_CONVERT, {vek::gfx::fdetector2::kCascadeFileNames[0]});
    return files.empty() ? std::vector<uint8_t>() : files[0];
  }();
  return block;
}

void Scan(benchmark::State& ioState, int inFlags) {
  const vek::gfx::Image frame = Frame();
  vek::gfx::fdetector2::FaceDetectorHaarImpl detector(0, Block().data(), Block().size());
  if (!detector.IsLoaded()) {
    ioState.SkipWithError("no converted block (opencv-data missing)");
    return;
  }
  std::vector<vek::gfx::FaceCandidate> found;
  vek::bench::OneThread hold;
  // Tracking scans the whole frame for its first ten calls after a size change, then a ninth.
  if (inFlags != 0)
    for (int i = 0; i < 10; ++i) detector.GetFaceCandidates(frame, found, inFlags, 0.0f);
  for (auto _ : ioState) {
    detector.GetFaceCandidates(frame, found, inFlags, 0.0f);
    benchmark::DoNotOptimize(found.data());
  }
}

#ifdef VEK_HAVE_OPENCV_OBJDETECT
void OpenCVScan(benchmark::State& ioState) {
  const vek::gfx::Image frame = Frame();
  cv::CascadeClassifier classifier;
  if (!classifier.load(kFrontal)) {
    ioState.SkipWithError("no XML cascade");
    return;
  }
  const cv::Mat rgb(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(frame.GetPixels()), size_t(frame.GetStride()));
  cv::Mat grey;
  std::vector<cv::Rect> found;
  cv::setNumThreads(1);
  for (auto _ : ioState) {
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    classifier.detectMultiScale(grey, found, 1.08, 0);
    benchmark::DoNotOptimize(found.data());
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  benchmark::RegisterBenchmark("Haar2FullScan", [](benchmark::State& s) { Scan(s, 0); })
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Haar2Tracking", [](benchmark::State& s) { Scan(s, 8); })
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  vek::bench::AddRatio("Haar2Tracking/real_time", "Haar2FullScan/real_time", 0.2);
#ifdef VEK_HAVE_OPENCV_OBJDETECT
  cv::setNumThreads(1);
  benchmark::RegisterBenchmark("OpenCVCascadeScan", OpenCVScan)->Unit(benchmark::kMillisecond)->UseRealTime();
  vek::bench::AddRatio("Haar2FullScan/real_time", "OpenCVCascadeScan/real_time", 1.5);
#else
  vek::bench::AddNote("OpenCV's object detection is missing: no reference to compare with");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
