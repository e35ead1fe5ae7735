// The motion and change cues of the background stage at 320x240 on a textured frame pair whose
// middle part moves by one pixel. Block matching runs against OpenCV's absolute difference and
// box filter over the same shifted pairs (the base and the four one-pixel shifts, 2 x 2 sums: the
// smallest sub-block, from which the larger ones add up); the scene motion level against OpenCV's
// Sobel derivatives and their absolute difference with the previous frame's. The histogram
// occlusion and the motion memory have no outside counterpart: their goal is 1 ms a frame. The
// motion memory also runs on the pool against the calling thread at 160x120, 320x180 and 720p.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "bench/support/OpenCVPairs.h"
#include "unit_webcam_service/playtime/matte/cues/BackgroundMotion.h"
#include "unit_webcam_service/playtime/matte/cues/HistoOcclusion.h"
#include "unit_webcam_service/playtime/matte/cues/MotionMemory.h"
#include "unit_webcam_service/playtime/matte/cues/SceneMotionDetector.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

using vek::bench::OneThread;
using vek::gfx::Image;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A textured scene; with inMoved the middle part (a quarter in from each side, a fifth from the top,
// a sixth from the bottom) shows the texture one pixel further left.
Image MadeFrame(bool inMoved, int inWidth = kWidth, int inHeight = kHeight) {
  Image frame(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = frame.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      const bool moving =
          inMoved && x >= inWidth / 4 && x < 3 * inWidth / 4 && y >= inHeight / 5 && y < 5 * inHeight / 6;
      const int sx = moving ? x - 1 : x;
      const double v = 128 + 70 * std::sin(sx * 0.31 + y * 0.17) * std::cos(y * 0.23 - sx * 0.07);
      row[3 * x] = uint8_t(v);
      row[3 * x + 1] = uint8_t(255 - v);
      row[3 * x + 2] = uint8_t(((sx * 7 + y * 3) & 63) + 96);
    }
  }
  return frame;
}

void TimeBlockMatch(benchmark::State& ioState, bool inOneThread, int inWidth, int inHeight) {
  const Image frames[2] = {MadeFrame(false, inWidth, inHeight), MadeFrame(true, inWidth, inHeight)};
  const std::unique_ptr<vek::gfx::BackgroundMotion> detector = vek::gfx::CreateBackgroundMotion(inWidth, inHeight);
  Image motion;
  detector->Process(frames[0], motion);
  OneThread hold(inOneThread);
  int next = 1;
  for (auto _ : ioState) {
    detector->Process(frames[next], motion);
    next ^= 1;
  }
}

void BlockMatch(benchmark::State& ioState, bool inOneThread) { TimeBlockMatch(ioState, inOneThread, kWidth, kHeight); }

// The block matcher at other sizes on the pool and on the calling thread alone, small frames and 720p.
void SizedBlockMatch(benchmark::State& ioState, bool inOneThread) {
  TimeBlockMatch(ioState, inOneThread, int(ioState.range(0)), int(ioState.range(1)));
}

void SceneMotion(benchmark::State& ioState, bool inOneThread) {
  const Image frames[2] = {MadeFrame(false), MadeFrame(true)};
  Image mask(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  mask.Clear();
  const std::unique_ptr<vek::gfx::SceneMotionDetector> detector = vek::gfx::CreateSceneMotionDetector();
  OneThread hold(inOneThread);
  int next = 0;
  float level = 0.0f;
  for (auto _ : ioState) {
    detector->Detect(vek::gfx::ImageView<vek::gfx::vekBGR>(frames[next]), vek::gfx::ImageView<vek::gfx::vekA>(mask), level);
    benchmark::DoNotOptimize(level);
    next ^= 1;
  }
}

void Occlusion(benchmark::State& ioState) {
  const Image frames[2] = {MadeFrame(false), MadeFrame(true)};
  const std::unique_ptr<vek::gfx::HistoOcclusion> occlusion = vek::gfx::CreateHistoOcclusion(kWidth, kHeight);
  Image levels;
  int next = 0;
  for (auto _ : ioState) {
    // Odd calls compare frames that differ in the moving part.
    occlusion->Detect(frames[next], levels);
    next ^= 1;
  }
}

// The memory's timed loop: the two frames in turn, each with a fresh copy of its motion, as the
// memory writes into the motion it is given.
void ProcessAlternately(benchmark::State& ioState, vek::gfx::MotionMemory& ioMemory, const Image (&inFrames)[2],
                        const Image (&inMotion)[2]) {
  Image work;
  int next = 0;
  for (auto _ : ioState) {
    ioState.PauseTiming();
    work = inMotion[next];
    work.MakeWritable();
    ioState.ResumeTiming();
    ioMemory.Process(inFrames[next], work);
    next ^= 1;
  }
}

// The motion memory at other sizes on the pool and on the calling thread alone, small frames and
// 720p, on frames of patchy colour and motion made in code: the pooled side must never be the
// slower one.
void SizedMemory(benchmark::State& ioState, bool inOneThread) {
  const int width = int(ioState.range(0)), height = int(ioState.range(1));
  const std::unique_ptr<vek::gfx::MotionMemory> memory = vek::gfx::CreateMotionMemory(width, height);
  Image frames[2], motion[2];
  for (int f = 0; f < 2; ++f) {
    frames[f] = Image(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_RGB);
    motion[f] = Image(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) frames[f].GetWritableRow(y)[3 * x + c] = uint8_t(((x / 9 + y / 7 + c + f) % 3) * 60);
        motion[f].GetWritableRow(y)[x] = uint8_t((x / 11 + y / 13 + f) % 4 == 0 ? 200 : 0);
      }
  }
  OneThread hold(inOneThread);
  ProcessAlternately(ioState, *memory, frames, motion);
}

void Memory(benchmark::State& ioState) {
  const Image frames[2] = {MadeFrame(false), MadeFrame(true)};
  const std::unique_ptr<vek::gfx::BackgroundMotion> detector = vek::gfx::CreateBackgroundMotion(kWidth, kHeight);
  const std::unique_ptr<vek::gfx::MotionMemory> memory = vek::gfx::CreateMotionMemory(kWidth, kHeight);
  Image motion[2];
  detector->Process(frames[0], motion[0]);
  detector->Process(frames[1], motion[1]);
  ProcessAlternately(ioState, *memory, frames, motion);
}

#ifdef VEK_HAVE_OPENCV
cv::Mat Wrap(const Image& inImage) {
  return cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(inImage.GetPixels()), size_t(inImage.GetStride()));
}

void OpenCVBlockSad(benchmark::State& ioState, int inThreads) {
  const Image frames[2] = {MadeFrame(false), MadeFrame(true)};
  cv::Mat grey[2];
  cv::setNumThreads(inThreads);
  const cv::Rect inner(1, 1, kWidth - 2, kHeight - 2);
  const cv::Point shifts[5] = {{0, 0}, {0, -1}, {-1, 0}, {1, 0}, {0, 1}};
  cv::Mat difference, sums;
  int next = 1;
  cv::cvtColor(Wrap(frames[0]), grey[0], cv::COLOR_RGB2GRAY);
  for (auto _ : ioState) {
    // The grey conversion of the new frame, as the detector does, then every shift's sums.
    cv::cvtColor(Wrap(frames[next]), grey[next], cv::COLOR_RGB2GRAY);
    const cv::Mat current = grey[next](inner);
    for (const cv::Point& d : shifts) {
      cv::absdiff(current, grey[next ^ 1](inner + d), difference);
      cv::boxFilter(difference, sums, CV_32S, cv::Size(2, 2), cv::Point(0, 0), false, cv::BORDER_REPLICATE);
    }
    benchmark::DoNotOptimize(sums.data);
    next ^= 1;
  }
}

void OpenCVGradientChange(benchmark::State& ioState, int inThreads) {
  const Image frames[2] = {MadeFrame(false), MadeFrame(true)};
  cv::setNumThreads(inThreads);
  cv::Mat dx[2], dy[2], changeX, changeY;
  cv::Sobel(Wrap(frames[0]), dx[0], CV_16S, 1, 0);
  cv::Sobel(Wrap(frames[0]), dy[0], CV_16S, 0, 1);
  int next = 1;
  for (auto _ : ioState) {
    cv::Sobel(Wrap(frames[next]), dx[next], CV_16S, 1, 0);
    cv::Sobel(Wrap(frames[next]), dy[next], CV_16S, 0, 1);
    cv::absdiff(dx[next], dx[next ^ 1], changeX);
    cv::absdiff(dy[next], dy[next ^ 1], changeY);
    benchmark::DoNotOptimize(changeX.data);
    benchmark::DoNotOptimize(changeY.data);
    next ^= 1;
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  vek::bench::RegisterOpenCVPairs({
      {"BlockMatch320x240", BlockMatch, VEK_OPENCV_REFERENCE(OpenCVBlockSad), 2.0},
      {"SceneMotion320x240", SceneMotion, VEK_OPENCV_REFERENCE(OpenCVGradientChange), 1.5},
  });
  benchmark::RegisterBenchmark("HistoOcclusion320x240", Occlusion)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("MotionMemory320x240", Memory)->Unit(benchmark::kMillisecond)->UseRealTime();
  vek::bench::RegisterPooledPair("MotionMemory", SizedMemory, {{160, 120}, {320, 180}, {1280, 720}});
  vek::bench::RegisterPooledPair("BlockMatch", SizedBlockMatch, {{160, 120}, {320, 180}, {1280, 720}});
  vek::bench::AddNote("HistoOcclusion320x240 and MotionMemory320x240: goal 1 ms a frame each (no outside reference)");
  return vek::bench::RunWithRatios(argc, argv);
}
