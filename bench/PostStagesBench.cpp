// The matte's stages after the template at 1280x720: the weighted accumulation (the 5 x 5 colour
// vote) on one worker per processor and on one thread, reported in ms against its budget; the integer blends against OpenCV's
// addWeighted and the fixed-gain remap against OpenCV's LUT, one thread each; the weighted and the
// alpha accumulations on the pool against the calling thread alone.
#include "bench/support/BenchData.h"
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/cubes/smoothing/WeightedAlphaAccumulateImpl.h"
#include "unit_webcam_service/playtime/engine/post/DepthAccumulator.h"
#include "unit_webcam_service/playtime/engine/post/DepthRemap.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vek::gfx::Image;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Noise-filled images: colour frames, mattes and accumulations.
Image SizedNoise(int inWidth, int inHeight, int32_t inFormat, uint8_t inMask, uint8_t inBase, uint32_t inSeed) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  const size_t rowBytes = size_t(inWidth) * size_t(image.GetBytesPerPixel());
  const std::vector<uint8_t> bytes = vek::bench::RandomBytes(rowBytes * size_t(inHeight), inSeed);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(inBase + (bytes[size_t(y) * rowBytes + i] & inMask));
  }
  return image;
}

Image Noise(int32_t inFormat, uint8_t inMask, uint8_t inBase) {
  return SizedNoise(kWidth, kHeight, inFormat, inMask, inBase, 7);
}

// The weighted accumulation's timed loop over two frames, from a matte and a starting
// accumulation of the frames' size; answers the stage's worker count.
int TimeWeightedAccumulate(benchmark::State& ioState, const Image& inFirst, const Image& inSecond, const Image& inMatte,
                           const Image& inStart) {
  lumora::PlayTimeParams params;
  params.mAccumulateMode = lumora::DepthAccumulator::kWeighted;
  lumora::DepthAccumulator stage(params);
  lumora::PlayTimeContext context;
  context.SetProcessingSize(int(inMatte.GetWidth()), int(inMatte.GetHeight()), false);
  context.mVideoMode = true;
  context.NewInput(inFirst, Image(), 0);
  context.NewInput(inSecond, Image(), 0);
  context.mMatte = inMatte;
  for (auto _ : ioState) {
    context.mPreviousMatte = inStart;
    context.mPreviousMatteValid = true;
    stage.Process(context);
  }
  return stage.GetWorkerCount();
}

void BM_WeightedAccumulate(benchmark::State& ioState) {
  // Argument 1: on this thread alone.
  vek::bench::OneThread one(ioState.range(0) == 1);
  const Image frame = Noise(vek::gfx::PixelFormat_RGB, 63, 90);
  const Image matte = Noise(vek::gfx::PixelFormat_UInt8, 255, 0);
  ioState.counters["workers"] = TimeWeightedAccumulate(ioState, frame, frame, matte, matte);
}
BENCHMARK(BM_WeightedAccumulate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();


// The weighted accumulation and the alpha accumulation of the smoothing cubes (the 5 x 5 colour
// votes) on the pool and on the calling thread alone, small frames and 720p: the pooled side must
// never be the slower one.
void RunWeightedAccumulatePair(benchmark::State& ioState, bool inOneThread) {
  const int width = int(ioState.range(0)), height = int(ioState.range(1));
  const Image first = SizedNoise(width, height, vek::gfx::PixelFormat_RGB, 63, 90, 7);
  const Image second = SizedNoise(width, height, vek::gfx::PixelFormat_RGB, 63, 90, 8);
  const Image matte = SizedNoise(width, height, vek::gfx::PixelFormat_UInt8, 255, 0, 9);
  const Image start = SizedNoise(width, height, vek::gfx::PixelFormat_UInt8, 255, 0, 10);
  vek::bench::OneThread one(inOneThread);
  TimeWeightedAccumulate(ioState, first, second, matte, start);
}

void RunAlphaAccumulatePair(benchmark::State& ioState, bool inOneThread) {
  const int width = int(ioState.range(0)), height = int(ioState.range(1));
  const Image reference = SizedNoise(width, height, vek::gfx::PixelFormat_RGB, 63, 90, 7);
  const Image current = SizedNoise(width, height, vek::gfx::PixelFormat_RGB, 63, 90, 8);
  const Image history = SizedNoise(width, height, vek::gfx::PixelFormat_UInt8, 255, 0, 9);
  const Image start = SizedNoise(width, height, vek::gfx::PixelFormat_UInt8, 255, 0, 10);
  Image estimate(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  vek::bench::OneThread one(inOneThread);
  for (auto _ : ioState) {
    for (int y = 0; y < height; ++y) std::memcpy(estimate.GetWritableRow(y), start.GetRow(y), size_t(width));
    vek::WeightedAlphaAccumulate(reference, history, current, estimate);
  }
}

template <bool Wide>
void BM_Blend1To3(benchmark::State& ioState) {
  const int32_t format = Wide ? vek::gfx::PixelFormat_UInt16 : vek::gfx::PixelFormat_UInt8;
  const Image matte = Noise(format, 255, 0);
  Image accumulation = Noise(format, 255, 0);
  vek::bench::OneThread one;
  for (auto _ : ioState)
    benchmark::DoNotOptimize(lumora::DepthAccumulator::BlendIIR(lumora::DepthAccumulator::kBlend1To3, matte, accumulation, Wide));
}
BENCHMARK_TEMPLATE(BM_Blend1To3, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Blend1To3, true)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RemapGain2(benchmark::State& ioState) {
  lumora::PlayTimeParams params;
  params.mRemap = 3;
  lumora::DepthRemap stage(params);
  lumora::PlayTimeContext context;
  context.mMatte = Noise(vek::gfx::PixelFormat_UInt8, 255, 0);
  vek::bench::OneThread one;
  for (auto _ : ioState) stage.Process(context);
}
BENCHMARK(BM_RemapGain2)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
template <bool Wide>
void BM_OpenCVAddWeighted(benchmark::State& ioState) {
  const int32_t format = Wide ? vek::gfx::PixelFormat_UInt16 : vek::gfx::PixelFormat_UInt8;
  const Image matte = Noise(format, 255, 0), start = Noise(format, 255, 0);
  const int type = Wide ? CV_16U : CV_8U;
  cv::Mat r(kHeight, kWidth, type, const_cast<uint8_t*>(matte.GetPixels()), size_t(matte.GetStride()));
  cv::Mat a(kHeight, kWidth, type, const_cast<uint8_t*>(start.GetPixels()), size_t(start.GetStride()));
  a = a.clone();
  cv::setNumThreads(1);
  for (auto _ : ioState) cv::addWeighted(a, 0.75, r, 0.25, 0.0, a);
}
BENCHMARK_TEMPLATE(BM_OpenCVAddWeighted, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_OpenCVAddWeighted, true)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OpenCVLUT(benchmark::State& ioState) {
  const Image matte = Noise(vek::gfx::PixelFormat_UInt8, 255, 0);
  cv::Mat m(kHeight, kWidth, CV_8U, const_cast<uint8_t*>(matte.GetPixels()), size_t(matte.GetStride()));
  m = m.clone();
  cv::Mat table(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) table.at<uint8_t>(i) = uint8_t(std::min(255, std::max(0, 128 + 2 * (i - 128))));
  cv::setNumThreads(1);
  for (auto _ : ioState) cv::LUT(m, table, m);
}
BENCHMARK(BM_OpenCVLUT)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  // One worker per processor, as the service makes the pool: more workers than processors only
  // share the same ones.
  vek::WorkerPool::Initialise(vek::Thread::kNormal);
  const int workers = vek::WorkerPool::GetWorkerCount();
  if (workers >= 8)
    vek::bench::AddNote("budget: WeightedAccumulate 10 ms at 1280x720 on 8 workers (argument 0; its workers counter says "
                        "how many ran)");
  else
    vek::bench::AddNote("budget: WeightedAccumulate 10 ms at 1280x720 on 8 workers: not measurable on " +
                        std::to_string(workers) + " processors (argument 0 runs on them all)");
  vek::bench::AddRatio("BM_WeightedAccumulate/0/real_time", "BM_WeightedAccumulate/1/real_time");
  vek::bench::RegisterPooledPair("WeightedAccumulate", RunWeightedAccumulatePair, {{160, 120}, {320, 180}, {1280, 720}});
  vek::bench::RegisterPooledPair("AlphaAccumulate", RunAlphaAccumulatePair, {{160, 120}, {320, 180}, {1280, 720}});
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_Blend1To3<false>/real_time", "BM_OpenCVAddWeighted<false>/real_time", 1.5);
  vek::bench::AddRatio("BM_Blend1To3<true>/real_time", "BM_OpenCVAddWeighted<true>/real_time", 1.5);
  vek::bench::AddRatio("BM_RemapGain2/real_time", "BM_OpenCVLUT/real_time", 1.5);
#else
  vek::bench::AddNote("OpenCV is missing: no reference to compare with");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
