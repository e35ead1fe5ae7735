// The corner tracker: its corner measure (gradients and the smaller eigenvalue over 3 x 3 windows)
// against cv::cornerMinEigenVal with block size 3, and a whole frame step at 320x180 against
// cv::goodFeaturesToTrack plus cv::calcOpticalFlowPyrLK for as many features; the vector patch
// difference against its plain loop. The frame step also runs on the pool against the calling thread
// at 160x120, 320x180 and 720p.
#include "bench/support/BenchRatio.h"
#include "bench/support/MotionFrames.h"
#include "bench/support/OneThread.h"
#include "bench/support/OpenCVPairs.h"
#include "unit_webcam_service/playtime/motion/points/KLT.h"
#include "unit_webcam_service/playtime/motion/points/PatchSAD.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#endif

#include <cstdint>
#include <random>
#include <vector>

namespace {

using vek::gfx::Image;

constexpr int kWidth = 320;
constexpr int kHeight = 180;

Image Grey(int inShift, int inWidth = kWidth, int inHeight = kHeight) {
  return vek::bench::ShapesFrame(inWidth, inHeight, inShift, {0.07, 0.09, 12, 30});
}

Image Colour(const Image& inGrey) {
  Image colour;
  inGrey.ConvertInto(colour, vek::gfx::PixelFormat_RGB, 1);
  return colour;
}

Image Float(const Image& inGrey) {
  Image grey;
  inGrey.ConvertInto(grey, vek::gfx::PixelFormat_Float32, 1);
  return grey;
}

void CornerMeasure(benchmark::State& ioState, bool inOneThread) {
  const Image grey = Float(Grey(0));
  std::unique_ptr<vek::gfx::KLT> klt = vek::gfx::CreateKLT();
  // After the first frame only measures above the tracker's threshold are candidates.
  klt->Track(Colour(Grey(0)), grey);
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : ioState) benchmark::DoNotOptimize(klt->MeasureCorners(grey));
}

// Frames moving 2 pixels a step; the tracker follows them back and forth.
void RunFrameStep(benchmark::State& ioState, bool inOneThread, int inWidth, int inHeight) {
  const Image grey[2] = {Grey(0, inWidth, inHeight), Grey(2, inWidth, inHeight)};
  const Image colour[2] = {Colour(grey[0]), Colour(grey[1])};
  std::unique_ptr<vek::gfx::KLT> klt = vek::gfx::CreateKLT();
  vek::bench::OneThread hold(inOneThread);
  klt->Track(colour[0], grey[0]);
  int next = 1;
  for (auto _ : ioState) {
    benchmark::DoNotOptimize(klt->Track(colour[next], grey[next]));
    next ^= 1;
  }
  ioState.counters["features"] = double(klt->GetFeatureRecords().size());
}

void FrameStep(benchmark::State& ioState, bool inOneThread) { RunFrameStep(ioState, inOneThread, kWidth, kHeight); }

void SizedFrameStep(benchmark::State& ioState, bool inOneThread) {
  RunFrameStep(ioState, inOneThread, int(ioState.range(0)), int(ioState.range(1)));
}

#ifdef VEK_HAVE_OPENCV
cv::Mat AsMat(const Image& inImage) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), CV_8UC1, const_cast<uint8_t*>(inImage.GetPixels()),
                 size_t(inImage.GetStride()));
}

void OpenCVCornerMeasure(benchmark::State& ioState, int inThreads) {
  const Image grey = Float(Grey(0));
  const cv::Mat source(int(grey.GetHeight()), int(grey.GetWidth()), CV_32FC1, const_cast<uint8_t*>(grey.GetPixels()),
                       size_t(grey.GetStride()));
  cv::setNumThreads(inThreads);
  cv::Mat measure;
  for (auto _ : ioState) {
    cv::cornerMinEigenVal(source, measure, 3, 3);
    benchmark::DoNotOptimize(measure.data);
  }
  cv::setNumThreads(-1);
}

// As many corners as the tracker keeps on these frames, found in one frame and followed into the
// next.
void OpenCVFrameStep(benchmark::State& ioState, int inThreads) {
  const Image grey[2] = {Grey(0), Grey(2)};
  int count = 0;
  {
    std::unique_ptr<vek::gfx::KLT> klt = vek::gfx::CreateKLT();
    klt->Track(Colour(grey[0]), grey[0]);
    klt->Track(Colour(grey[1]), grey[1]);
    count = int(klt->GetFeatureRecords().size());
  }
  cv::setNumThreads(inThreads);
  std::vector<cv::Point2f> corners, moved;
  std::vector<uint8_t> status;
  std::vector<float> error;
  int next = 1;
  for (auto _ : ioState) {
    cv::goodFeaturesToTrack(AsMat(grey[next ^ 1]), corners, count, 0.001, 4.0);
    cv::calcOpticalFlowPyrLK(AsMat(grey[next ^ 1]), AsMat(grey[next]), corners, moved, status, error);
    benchmark::DoNotOptimize(moved.data());
    next ^= 1;
  }
  ioState.counters["features"] = double(corners.size());
  cv::setNumThreads(-1);
}
#endif

// Template-sized patches: 363 bytes in 23 blocks.
struct Patches {
  alignas(16) uint8_t a[64][368] = {};
  alignas(16) uint8_t b[64][368] = {};
  Patches() {
    std::mt19937 random(5);
    for (int p = 0; p < 64; ++p)
      for (int i = 0; i < 363; ++i) {
        a[p][i] = uint8_t(random());
        b[p][i] = uint8_t(random());
      }
  }
};

void PatchSADVector(benchmark::State& ioState) {
  static const Patches patches;
  for (auto _ : ioState)
    for (int p = 0; p < 64; ++p) benchmark::DoNotOptimize(vek::gfx::PatchSADVector(patches.a[p], patches.b[p], 23));
}

void PatchSADScalar(benchmark::State& ioState) {
  static const Patches patches;
  for (auto _ : ioState)
    for (int p = 0; p < 64; ++p) benchmark::DoNotOptimize(vek::gfx::PatchSADScalar(patches.a[p], patches.b[p], 363));
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  vek::bench::RegisterOpenCVPairs({
      {"KLTCornerMeasure", CornerMeasure, VEK_OPENCV_REFERENCE(OpenCVCornerMeasure), 1.5},
      {"KLTFrameStep", FrameStep, VEK_OPENCV_REFERENCE(OpenCVFrameStep), 1.0},
  });
  vek::bench::RegisterPooledPair("KLTSizedFrameStep", SizedFrameStep, {{160, 120}, {320, 180}, {1280, 720}});
  vek::bench::RegisterRealTime("PatchSADVector", PatchSADVector, benchmark::kNanosecond);
  vek::bench::RegisterRealTime("PatchSADScalar", PatchSADScalar, benchmark::kNanosecond);
  // The vector form must take at most a quarter of the plain loop's time.
  vek::bench::AddRatio("PatchSADVector/real_time", "PatchSADScalar/real_time", 0.25);
  return vek::bench::RunWithRatios(argc, argv);
}
