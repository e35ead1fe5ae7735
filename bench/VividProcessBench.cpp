// The colour-class component stage at 320x180 "RGB": histograms, cut points, labelling and the
// matte's means for one frame, against OpenCV's 4-connected labelling of the class image alone.
// Allocations inside the timed loop are counted: once a frame with the most components has been
// seen, a frame allocates nothing.
#include "bench/support/BenchData.h"
#include "bench/support/BenchRatio.h"
#include "bench/support/CountingAllocator.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/refine/VividProcess.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace {

using vek::gfx::Image;

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// A camera-like frame: gradients in red and green, a chequer of blue blocks and sensor noise.
const Image& GetFrame() {
  static const Image frame = [] {
    const std::vector<uint8_t> noise = vek::bench::RandomBytes(size_t(kWidth) * kHeight * 3);
    Image rgb(kWidth, kHeight, vek::gfx::PixelFormat_RGB);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = rgb.GetWritableRow(y);
      for (int x = 0; x < kWidth; ++x) {
        const int base[3] = {x * 255 / kWidth, y * 255 / kHeight, ((x / 40 + y / 30) % 2) * 160 + 40};
        for (int c = 0; c < 3; ++c) {
          const int v = base[c] + (noise[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)] & 15) - 8;
          row[3 * x + c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
      }
    }
    return rgb;
  }();
  return frame;
}

struct Stage {
  Stage() : process(Params(), kWidth, kHeight, vek::gfx::ImageDescriptor(kWidth, kHeight, vek::gfx::PixelFormat_RGB),
                    lumora::GetRefinementNeighbours()) {
    context.SetProcessingSize(kWidth, kHeight, false);
    context.NewInput(GetFrame(), Image(), 0);
    context.mMatte = Image(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) context.mMatte.GetWritableRow(y)[x] = uint8_t(x < kWidth / 2 ? 220 : 30);
    context.mPreviousMatteValid = true;
    // The cut points settle and the per-component arrays reach their size.
    for (int i = 0; i < 64; ++i) process.Process(context);
  }
  static lumora::PlayTimeParams Params() {
    lumora::PlayTimeParams params;
    params.mAlgorithm = 0;
    return params;
  }
  lumora::VividProcess process;
  lumora::PlayTimeContext context;
};

void BM_VividProcess(benchmark::State& state) {
  Stage stage;
  // Counted on frames of their own, outside the benchmark's bookkeeping.
  constexpr int kCountedFrames = 16;
  const uint64_t before = vek::bench::AllocationCount();
  for (int i = 0; i < kCountedFrames; ++i) stage.process.Process(stage.context);
  state.counters["allocations/frame"] = double(vek::bench::AllocationCount() - before) / kCountedFrames;
  for (auto _ : state) stage.process.Process(stage.context);
  state.counters["components"] = double(stage.process.GetComponentCount());
}
BENCHMARK(BM_VividProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
void BM_OpenCVConnectedComponents(benchmark::State& state) {
  Stage stage;
  const Image& frame = GetFrame();
  cv::Mat classes(kHeight, kWidth, CV_8U);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* p = frame.GetRow(y);
    for (int x = 0; x < kWidth; ++x, p += 3) {
      classes.at<uint8_t>(y, x) =
          uint8_t((p[0] < stage.process.GetThreshold(0)) * 4 + (p[1] < stage.process.GetThreshold(1)) * 2 +
                  (p[2] < stage.process.GetThreshold(2)));
    }
  }
  cv::Mat labels;
  // The first call sets OpenCV up; it stays out of the timing.
  cv::connectedComponents(classes, labels, 4, CV_32S);
  for (auto _ : state) benchmark::DoNotOptimize(cv::connectedComponents(classes, labels, 4, CV_32S));
}
BENCHMARK(BM_OpenCVConnectedComponents)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_VividProcess/real_time", "BM_OpenCVConnectedComponents/real_time", 1.5);
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
