// Segment motion at 320x240 with 1000 superpixels against OpenCV's dense Farneback optical flow on
// the same frame pair, and the segmented background's update with a full store at the same size (one Update per iteration: the search, smoothing and propagation, the
// segmentation made once outside the loop). Segment motion is also timed on the pool against the
// calling thread alone, small frames and 720p, with a segment for every 77 pixels.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"
#include "unit_webcam_service/playtime/matte/segments/SegmentMotion.h"
#include "unit_webcam_service/playtime/matte/segments/SegmentedBackground.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#endif

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kSegments = 1000;

// A textured scene; in the second frame a block moves by (3, -2).
vek::gfx::Image MadeFrame(bool inMoved, int inWidth = kWidth, int inHeight = kHeight) {
  vek::gfx::Image frame(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = frame.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      const bool block = x >= inWidth * 5 / 16 && x < inWidth * 5 / 8 && y >= inHeight / 4 && y < inHeight * 3 / 4;
      const int sx = inMoved && block ? x + 3 : x;
      const int sy = inMoved && block ? y - 2 : y;
      const double v = 120 + 60 * std::sin(sx * 0.11 + sy * 0.05) * std::cos(sy * 0.13 - sx * 0.03);
      row[3 * x] = uint8_t(v);
      row[3 * x + 1] = uint8_t(255 - v);
      row[3 * x + 2] = uint8_t((sx * 7 + sy * 3) & 63) + 96;
    }
  }
  return frame;
}

void Motion(benchmark::State& ioState) {
  const vek::gfx::Image first = MadeFrame(false);
  const vek::gfx::Image second = MadeFrame(true);
  std::unique_ptr<vek::gfx::SegmentGraph> graph(
      vek::gfx::CreateSegmentGraph(vek::gfx::CreateSLICSegmentation(kWidth, kHeight), true));
  graph->Segment(vek::gfx::ImageView<vek::gfx::vekBGR>(second), kSegments, false);
  const std::unique_ptr<vek::gfx::SegmentMotion> motion = vek::gfx::CreateSegmentMotion(kWidth, kHeight);
  vek::gfx::Image probability;
  bool odd = false;
  for (auto _ : ioState) {
    // Alternating frames: every Update compares a pair that differs by the moved block.
    motion->Update(odd ? first : second, *graph, vek::gfx::Image(), nullptr);
    motion->GetForegroundProbability(probability, false);
    odd = !odd;
  }
}

void SizedMotion(benchmark::State& ioState, bool inOneThread) {
  const int width = int(ioState.range(0)), height = int(ioState.range(1));
  const vek::gfx::Image frames[2] = {MadeFrame(false, width, height), MadeFrame(true, width, height)};
  std::unique_ptr<vek::gfx::SegmentGraph> graph(
      vek::gfx::CreateSegmentGraph(vek::gfx::CreateSLICSegmentation(width, height), true));
  graph->Segment(vek::gfx::ImageView<vek::gfx::vekBGR>(frames[1]), width * height / 77, false);
  const std::unique_ptr<vek::gfx::SegmentMotion> motion = vek::gfx::CreateSegmentMotion(width, height);
  vek::gfx::Image probability;
  motion->Update(frames[0], *graph, vek::gfx::Image(), nullptr);
  vek::bench::OneThread alone(inOneThread);
  int next = 1;
  for (auto _ : ioState) {
    motion->Update(frames[next], *graph, vek::gfx::Image(), nullptr);
    motion->GetForegroundProbability(probability, false);
    next ^= 1;
  }
}

// One Update of the segmented background per iteration, the store filled first.
void Segmented(benchmark::State& ioState) {
  const vek::gfx::Image frames[2] = {MadeFrame(false), MadeFrame(true)};
  std::unique_ptr<vek::gfx::SegmentGraph> graph(
      vek::gfx::CreateSegmentGraph(vek::gfx::CreateSLICSegmentation(kWidth, kHeight), true));
  graph->Segment(vek::gfx::ImageView<vek::gfx::vekBGR>(frames[1]), kSegments, false);
  const std::unique_ptr<vek::gfx::BackgroundInfo> model = vek::gfx::CreateSegmentedBackground(kWidth, kHeight, graph.get());
  vek::gfx::Image mask(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  mask.Clear();
  vek::gfx::Image colour;
  for (int f = 0; f < 200; ++f) model->Update(frames[f % 2], vek::gfx::Image(), false, false, nullptr, 0, mask, colour, 0.0f);
  int next = 0;
  for (auto _ : ioState) {
    model->Update(frames[next], vek::gfx::Image(), false, false, nullptr, 0, mask, colour, 0.0f);
    next ^= 1;
  }
}

#ifdef VEK_HAVE_OPENCV
void Farneback(benchmark::State& ioState) {
  const vek::gfx::Image first = MadeFrame(false);
  const vek::gfx::Image second = MadeFrame(true);
  cv::Mat a, b, flow;
  cv::cvtColor(cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(first.GetPixels()), size_t(first.GetStride())), a,
               cv::COLOR_RGB2GRAY);
  cv::cvtColor(cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(second.GetPixels()), size_t(second.GetStride())), b,
               cv::COLOR_RGB2GRAY);
  for (auto _ : ioState) {
    cv::calcOpticalFlowFarneback(a, b, flow, 0.5, 3, 15, 3, 5, 1.2, 0);
    benchmark::DoNotOptimize(flow.data);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  benchmark::RegisterBenchmark("SegmentMotion320x240", Motion)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("SegmentedBackground320x240", Segmented)->Unit(benchmark::kMillisecond)->UseRealTime();
  vek::bench::AddNote("SegmentedBackground320x240: goal 3 ms a frame (no outside reference)");
  vek::bench::RegisterPooledPair("SegmentMotionSized", SizedMotion, {{160, 120}, {320, 180}, {1280, 720}});
#ifdef VEK_HAVE_OPENCV
  benchmark::RegisterBenchmark("Farneback320x240", Farneback)->Unit(benchmark::kMillisecond)->UseRealTime();
  vek::bench::AddRatio("SegmentMotion320x240/real_time", "Farneback320x240/real_time", 0.5);
#else
  vek::bench::AddNote("OpenCV is missing: no reference to compare with");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
