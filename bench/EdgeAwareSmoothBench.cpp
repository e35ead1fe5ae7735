// Edge-aware smoothing of a 640 x 360 matte along a colour guide: the diffusion pyramid (presets 4
// and 6) against OpenCV's fast global smoother, the affinity sweeps against its recursive domain
// transform (both from the contrib modules, when installed), and the diffusion on the pool against
// the same call on one thread. The photo module's recursive edge-preserving filter, the same
// domain transform over a colour image, stands in when the contrib modules are absent. The sweeps
// run on the calling thread by design, so their references run on one thread too; the pooled
// diffusion meets the fast global smoother with OpenCV's own threads.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/playtime/cubes/smoothing/AffinitySmoothing.h"
#include "unit_webcam_service/playtime/cubes/smoothing/DiffusionAlgorithm.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif
#ifdef VEK_HAVE_OPENCV_PHOTO
#include <opencv2/photo.hpp>
#endif
#ifdef VEK_HAVE_XIMGPROC
#include <opencv2/ximgproc.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

constexpr int kWidth = 640, kHeight = 360;

// A scene of soft colour regions with a few hard edges, and noise: something to follow.
vek::gfx::Image Guide() {
  vek::gfx::Image guide(kWidth, kHeight, vek::gfx::PixelFormat_BGR);
  std::mt19937 generator(5);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = guide.GetWritableRow(y);
    for (int x = 0; x < kWidth; ++x) {
      const bool person = std::hypot((x - 320) / 150.0, (y - 230) / 170.0) < 1.0;
      const int base = person ? 170 : 60 + (x / 80) * 12;
      for (int c = 0; c < 3; ++c)
        row[3 * x + c] = uint8_t(std::clamp(base + c * 20 + int(generator() % 9) - 4, 0, 255));
    }
  }
  return guide;
}

// A rough matte of the person with a band of uncertain values and speckles.
vek::gfx::Image Matte() {
  vek::gfx::Image matte(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  std::mt19937 generator(7);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = matte.GetWritableRow(y);
    for (int x = 0; x < kWidth; ++x) {
      const double d = std::hypot((x - 316) / 155.0, (y - 226) / 172.0);
      int value = d < 0.9 ? 255 : (d > 1.1 ? 0 : int(generator() % 256));
      if (generator() % 50 == 0) value = 255 - value;
      row[x] = uint8_t(value);
    }
  }
  return matte;
}

void Diffusion(benchmark::State& state, int inPreset, bool inOneThread) {
  const vek::gfx::Image guide = Guide(), matte = Matte();
  vek::gfx::Image output(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  // Holding the pool makes every phase run on this thread alone.
  const bool held = inOneThread && vek::WorkerPool::Acquire() > 0;
  for (auto _ : state) {
    vek::RunDiffusionAlgorithm(guide, output, matte, vek::gfx::Image(), 0, kHeight, 16, 0, true, true, false, 0, 0,
                               inPreset, false);
    benchmark::DoNotOptimize(output.GetRow(0));
  }
  if (held) vek::WorkerPool::Release();
}

void BM_DiffusionPreset4(benchmark::State& state) { Diffusion(state, 4, false); }
void BM_DiffusionPreset6(benchmark::State& state) { Diffusion(state, 6, false); }
void BM_DiffusionPreset6OneThread(benchmark::State& state) { Diffusion(state, 6, true); }
void BM_DiffusionPreset4OneThread(benchmark::State& state) { Diffusion(state, 4, true); }
BENCHMARK(BM_DiffusionPreset4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DiffusionPreset6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DiffusionPreset4OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DiffusionPreset6OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AffinityTwoPass(benchmark::State& state) {
  const vek::gfx::Image guide = Guide(), matte = Matte();
  vek::gfx::Image value;
  for (auto _ : state) {
    value = matte;
    vek::SmoothByAffinity(guide, value, value, vek::gfx::Image(), 0, kHeight, 0, false, true, 0);
    benchmark::DoNotOptimize(value.GetRow(0));
  }
}
BENCHMARK(BM_AffinityTwoPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AffinityOnePass(benchmark::State& state) {
  const vek::gfx::Image guide = Guide(), matte = Matte();
  vek::gfx::Image value = matte;
  for (auto _ : state) {
    vek::SmoothByAffinity(guide, value, value, vek::gfx::Image(), 0, kHeight, 0, false, false, 0);
    benchmark::DoNotOptimize(value.GetRow(0));
  }
}
BENCHMARK(BM_AffinityOnePass)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
[[maybe_unused]] cv::Mat View(const vek::gfx::Image& inImage, int inType) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), inType, const_cast<uint8_t*>(inImage.GetRow(0)),
                 size_t(inImage.GetStride()));
}
#endif

#ifdef VEK_HAVE_OPENCV_PHOTO

// The recursive domain transform of the photo module, over the guide itself.
void BM_OpenCVEdgePreservingRecursive(benchmark::State& state) {
  const vek::gfx::Image guide = Guide();
  const cv::Mat in = View(guide, CV_8UC3);
  cv::Mat out;
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  for (auto _ : state) {
    cv::edgePreservingFilter(in, out, cv::RECURS_FILTER, 20.0f, 0.2f);
    benchmark::DoNotOptimize(out.data);
  }
  cv::setNumThreads(threads);
}
BENCHMARK(BM_OpenCVEdgePreservingRecursive)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef VEK_HAVE_XIMGPROC
void BM_OpenCVFastGlobalSmoother(benchmark::State& state) {
  const vek::gfx::Image guide = Guide(), matte = Matte();
  const cv::Mat g = View(guide, CV_8UC3), m = View(matte, CV_8UC1);
  cv::Mat out;
  for (auto _ : state) {
    cv::ximgproc::fastGlobalSmootherFilter(g, m, out, 100.0, 10.0);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCVFastGlobalSmoother)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVDomainTransformRF(benchmark::State& state) {
  const vek::gfx::Image guide = Guide(), matte = Matte();
  const cv::Mat g = View(guide, CV_8UC3), m = View(matte, CV_8UC1);
  cv::Mat out;
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  for (auto _ : state) {
    cv::ximgproc::dtFilter(g, m, out, 30.0, 10.0, cv::ximgproc::DTF_RF, 3);
    benchmark::DoNotOptimize(out.data);
  }
  cv::setNumThreads(threads);
}
BENCHMARK(BM_OpenCVDomainTransformRF)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
#ifdef VEK_HAVE_XIMGPROC
  vek::bench::AddRatio("BM_DiffusionPreset4/real_time", "BM_OpenCVFastGlobalSmoother/real_time", 1.0);
  vek::bench::AddRatio("BM_DiffusionPreset6/real_time", "BM_OpenCVFastGlobalSmoother/real_time", 1.0);
  vek::bench::AddRatio("BM_AffinityTwoPass/real_time", "BM_OpenCVDomainTransformRF/real_time", 1.0);
#else
  vek::bench::AddNote("OpenCV contrib (ximgproc) is not installed: the fast global smoother and domain transform "
                      "references are not measured");
#endif
#ifdef VEK_HAVE_OPENCV_PHOTO
  vek::bench::AddRatio("BM_AffinityTwoPass/real_time", "BM_OpenCVEdgePreservingRecursive/real_time", 1.0);
#endif
  // The speed-up of the pooled diffusion over one job (reported, no goal).
  vek::bench::AddRatio("BM_DiffusionPreset4/real_time", "BM_DiffusionPreset4OneThread/real_time");
  vek::bench::AddRatio("BM_DiffusionPreset6/real_time", "BM_DiffusionPreset6OneThread/real_time");
  return vek::bench::RunWithRatios(argc, argv);
}
