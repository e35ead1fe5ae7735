// The engine's per-frame rating stages at 1280 x 720: the scene-change histogram comparison against
// two OpenCV colour histograms of 16 x 16 x 16 bins and their L1 distance on the same frames, and
// the text stage on one core with a caption band in the frame (a time budget: no library does this
// job).
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"
#include "unit_webcam_service/playtime/motion/stages/DetectSceneChange.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "vek/PixelFormat.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

using vek::gfx::Image;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A colour frame of soft shading and noise; inShift moves its colours. With inCaption, a dark band
// near the bottom holds rows of thin bright strokes like a subtitle.
Image Frame(int inShift, bool inCaption) {
  Image frame(kWidth, kHeight, vek::gfx::PixelFormat_RGB);
  uint32_t state = 12345;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = frame.GetWritableRow(y);
    for (int x = 0; x < kWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = int(state >> 28);
      const double shade = 100 + 60 * std::sin(x * 0.01) * std::cos(y * 0.013);
      for (int c = 0; c < 3; ++c) row[3 * x + c] = uint8_t(int(shade) + noise + 25 * c + inShift);
      if (inCaption && y >= 600 && y < 640) {
        const bool stroke = y >= 606 && y < 634 && x >= 200 && x < 1080 && (x % 11 == 3 || x % 11 == 4 || y == 620);
        for (int c = 0; c < 3; ++c) row[3 * x + c] = stroke ? 240 : 24;
      }
    }
  }
  return frame;
}

void SceneChange(benchmark::State& ioState) {
  const Image current = Frame(0, false), previous = Frame(40, false);
  float weight = 0;
  for (auto _ : ioState) {
    lumora::DetectSceneChange(current, previous, weight);
    benchmark::DoNotOptimize(weight);
  }
}

void TextStage(benchmark::State& ioState) {
  const vek::bench::OneThread hold;
  lumora::PlayTimeParams params;
  params.mTextDetection = true;
  std::unique_ptr<lumora::PlayTimeProcess> stage(lumora::CreateTextDetector(params, kWidth, kHeight));
  lumora::PlayTimeContext context;
  context.mCurrentImage = Frame(0, true);
  // The first frame allocates the stage's buffers; the measured frames reuse them.
  stage->Process(context);
  for (auto _ : ioState) {
    stage->Process(context);
    benchmark::DoNotOptimize(context.mTextImage.GetPixels());
  }
}

#ifdef VEK_HAVE_OPENCV
void OpenCVSceneChange(benchmark::State& ioState) {
  cv::setNumThreads(1);
  const Image current = Frame(0, false), previous = Frame(40, false);
  const cv::Mat a(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(current.GetPixels()), size_t(current.GetStride()));
  const cv::Mat b(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(previous.GetPixels()), size_t(previous.GetStride()));
  const int channels[] = {0, 1, 2};
  const int sizes[] = {16, 16, 16};
  const float range[] = {0, 256};
  const float* ranges[] = {range, range, range};
  cv::Mat histA, histB;
  for (auto _ : ioState) {
    cv::calcHist(&a, 1, channels, cv::Mat(), histA, 3, sizes, ranges);
    cv::calcHist(&b, 1, channels, cv::Mat(), histB, 3, sizes, ranges);
    const double distance = cv::norm(histA, histB, cv::NORM_L1);
    benchmark::DoNotOptimize(distance);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("SceneChange", SceneChange)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("TextStageOneThread", TextStage)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef VEK_HAVE_OPENCV
  benchmark::RegisterBenchmark("OpenCVSceneChange", OpenCVSceneChange)->Unit(benchmark::kMicrosecond)->UseRealTime();
  vek::bench::AddRatio("SceneChange/real_time", "OpenCVSceneChange/real_time", 1.5);
#else
  vek::bench::AddNote("OpenCV is missing: no reference for the scene change");
#endif
  vek::bench::AddNote("TextStageOneThread budget: 5 ms a 1280x720 frame (its real time above)");
  return vek::bench::RunWithRatios(argc, argv);
}
