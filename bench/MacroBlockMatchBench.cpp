// The block matcher's motion field at 256x192 with 16x16 blocks on all workers against OpenCV's
// dense optical flow (DIS, ultrafast preset) on the same frame pairs; the fast motion detector's
// sigma-6 blur of a grey frame against cv::GaussianBlur of the frame as floats. The matcher's field
// also runs on the pool against the calling thread at 160x120, 320x180 and 720p.
#include "bench/support/BenchRatio.h"
#include "bench/support/MotionFrames.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/motion/stages/FastMotionDetector.h"
#include "unit_webcam_service/playtime/motion/blocks/SimplifiedMultiCoreRealTimeMacroBlockMatch.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#endif

#include <cstdint>

namespace {

using vek::gfx::Image;

constexpr int kWidth = 256;
constexpr int kHeight = 192;

Image Frame(int inShift, int inWidth = kWidth, int inHeight = kHeight) {
  return vek::bench::ShapesFrame(inWidth, inHeight, inShift, {0.07, 0.09, 16, 40});
}

void RunAnalyse(benchmark::State& ioState, int inWidth, int inHeight) {
  const Image frames[2] = {Frame(0, inWidth, inHeight), Frame(3, inWidth, inHeight)};
  vek::gfx::SimplifiedMultiCoreRealTimeMacroBlockMatch match({4, 4}, {4, 4});
  match.SetBlockSize(16, 16);
  match.SetMinimumSubBlockSize(16);
  match.Initialise(inWidth, inHeight);
  Image vectors;
  match.Analyse(frames[1], vectors);
  int next = 0;
  for (auto _ : ioState) {
    benchmark::DoNotOptimize(match.Analyse(frames[next], vectors));
    next ^= 1;
  }
}

void Analyse(benchmark::State& ioState) { RunAnalyse(ioState, kWidth, kHeight); }

void SizedAnalyse(benchmark::State& ioState, bool inOneThread) {
  vek::bench::OneThread hold(inOneThread);
  RunAnalyse(ioState, int(ioState.range(0)), int(ioState.range(1)));
}

void Blur(benchmark::State& ioState) {
  const Image frame = Frame(0);
  for (auto _ : ioState) {
    Image blurred = lumora::FastMotionDetector::BlurFrame(frame);
    benchmark::DoNotOptimize(blurred.GetPixels());
  }
}

#ifdef VEK_HAVE_OPENCV
cv::Mat AsMat(const Image& inImage) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), CV_8UC1, const_cast<uint8_t*>(inImage.GetPixels()),
                 size_t(inImage.GetStride()));
}

void OpenCVFlow(benchmark::State& ioState) {
  const Image frames[2] = {Frame(0), Frame(3)};
  cv::Ptr<cv::DISOpticalFlow> dis = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_ULTRAFAST);
  cv::Mat flow;
  int next = 0;
  for (auto _ : ioState) {
    dis->calc(AsMat(frames[next]), AsMat(frames[next ^ 1]), flow);
    benchmark::DoNotOptimize(flow.data);
    next ^= 1;
  }
}

void OpenCVBlur(benchmark::State& ioState) {
  const Image frame = Frame(0);
  cv::Mat grey, blurred;
  for (auto _ : ioState) {
    AsMat(frame).convertTo(grey, CV_32F, 1.0 / 255.0);
    cv::GaussianBlur(grey, blurred, cv::Size(0, 0), 6.0, 6.0);
    benchmark::DoNotOptimize(blurred.data);
  }
}
#endif

using vek::bench::RegisterRealTime;

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  RegisterRealTime("Analyse", Analyse);
  RegisterRealTime("BlurFrame", Blur);
  vek::bench::RegisterPooledPair("MacroBlockAnalyse", SizedAnalyse, {{160, 120}, {320, 180}, {1280, 720}});
#ifdef VEK_HAVE_OPENCV
  RegisterRealTime("OpenCVDISFlow", OpenCVFlow);
  RegisterRealTime("OpenCVGaussianBlur", OpenCVBlur);
  vek::bench::AddRatio("Analyse/real_time", "OpenCVDISFlow/real_time", 2.0,
                       "the ultrafast DIS ends its inverse search at a quarter of the resolution and refines no "
                       "field; ours searches every 16 x 16 block down to full resolution, relaxes the candidates "
                       "of each level and confirms each block by correlation");
  vek::bench::AddRatio("BlurFrame/real_time", "OpenCVGaussianBlur/real_time", 1.5);
#else
  vek::bench::AddNote("OpenCV is missing: no reference to compare with");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
