// SLIC superpixels at the engine's sizes with K = 1000 on a pool of two workers: from scratch and
// continuing at 640x480, continuing at 320x180 (the engine's processing size), and the segment
// graph's neighbourhood build with its "filter" weights over a finished segmentation. OpenCV's SLIC
// lives in its contrib modules, which the project does not take, so the figures are absolute; the
// goals are 20 ms from scratch and 5 ms continuing at 640x480 on two cores. Continuing with a
// segment for every 77 pixels (1000 at 320x240) is also timed on the pool the process was given
// against the calling thread alone, small frames and 720p.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/core/DRgbXyWeighter.h"
#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/Variant.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr int kCount = 1000;

// A camera-like picture: soft gradients, a few discs and stripes, and sensor noise.
vek::gfx::Image Picture(int inWidth, int inHeight) {
  vek::gfx::Image image(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB);
  std::mt19937 random(3);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      const double u = double(x) / inWidth, v = double(y) / inHeight;
      const bool disc = (u - 0.5) * (u - 0.5) + (v - 0.55) * (v - 0.55) < 0.06;
      const bool stripe = int(u * 14) % 3 == 0 && v < 0.3;
      const int noise = int(random() % 9);
      row[3 * x] = uint8_t(disc ? 190 + noise : 60 + 80 * u + noise);
      row[3 * x + 1] = uint8_t(stripe ? 220 : 90 + 60 * std::sin(6 * v) + noise);
      row[3 * x + 2] = uint8_t(disc ? 120 : 40 + 100 * v + noise);
    }
  }
  return image;
}

void Pool() { vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, 2); }

void Slic(benchmark::State& state, int inWidth, int inHeight, bool inContinuous) {
  Pool();
  const vek::gfx::Image image = Picture(inWidth, inHeight);
  std::unique_ptr<vek::gfx::SLICSegmentation> slic(vek::gfx::CreateSLICSegmentation(inWidth, inHeight));
  slic->SetParams(vek::Variant());
  const vek::gfx::ImageView<vek::gfx::vekBGR> view(image);
  slic->Segment(view, kCount, false);
  for (auto _ : state) {
    slic->Segment(view, kCount, inContinuous);
    benchmark::DoNotOptimize(slic->GetSegments());
  }
}

void BM_SlicScratch640x480(benchmark::State& state) { Slic(state, 640, 480, false); }
void BM_SlicContinuous640x480(benchmark::State& state) { Slic(state, 640, 480, true); }
void BM_SlicContinuous320x180(benchmark::State& state) { Slic(state, 320, 180, true); }
void BM_SlicScratch640x480Connected(benchmark::State& state) {
  Pool();
  const vek::gfx::Image image = Picture(640, 480);
  std::unique_ptr<vek::gfx::SLICSegmentation> slic(vek::gfx::CreateSLICSegmentation(640, 480));
  vek::Variant settings(vek::Variant::kStringMap);
  settings["superConnect"] = "4nn";
  slic->SetParams(settings);
  const vek::gfx::ImageView<vek::gfx::vekBGR> view(image);
  for (auto _ : state) {
    slic->Segment(view, kCount, false);
    benchmark::DoNotOptimize(slic->GetSegments());
  }
}

// Hands the graph a finished segmentation, so only the graph's own work is timed.
class Finished : public vek::gfx::Segmentation {
public:
  explicit Finished(vek::gfx::SLICSegmentation* inSlic) : mSlic(inSlic) {}
  void Segment(const vek::gfx::ImageView<vek::gfx::vekBGR>&, int, bool) override {}
  void SetParams(const vek::Variant&) override {}
  int GetSegmentCount() override { return mSlic->GetSegmentCount(); }
  vek::gfx::LabelView& GetLabelView(vek::gfx::LabelView& outView) override { return mSlic->GetLabelView(outView); }
  vek::gfx::Image& GetLabelImage(vek::gfx::Image& outImage) override { return mSlic->GetLabelImage(outImage); }
  vek::gfx::SegmentRecord** GetSegments() override { return mSlic->GetSegments(); }
  void DrawDebug(vek::gfx::Image& ioImage) override { mSlic->DrawDebug(ioImage); }

private:
  vek::gfx::SLICSegmentation* mSlic;
};

void BM_GraphBuild640x480(benchmark::State& state) {
  Pool();
  const vek::gfx::Image image = Picture(640, 480);
  std::unique_ptr<vek::gfx::SLICSegmentation> slic(vek::gfx::CreateSLICSegmentation(640, 480));
  slic->SetParams(vek::Variant());
  slic->Segment(vek::gfx::ImageView<vek::gfx::vekBGR>(image), kCount, false);
  vek::gfx::DRgbXyWeighter weighter;
  std::unique_ptr<vek::gfx::SegmentGraph> graph(vek::gfx::CreateSegmentGraph(new Finished(slic.get()), true));
  graph->SetEdgeWeighter("filter", &weighter);
  graph->SetParams(vek::Variant());
  for (auto _ : state) {
    graph->Segment(vek::gfx::ImageView<vek::gfx::vekBGR>(image), kCount, true);
    benchmark::DoNotOptimize(graph->GetEdgeWeights("filter", true));
  }
  state.counters["edges"] = graph->GetEdgeCount();
}

BENCHMARK(BM_SlicScratch640x480)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlicScratch640x480Connected)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlicContinuous640x480)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlicContinuous320x180)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GraphBuild640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

void SizedSlic(benchmark::State& state, bool inOneThread) {
  const int width = int(state.range(0)), height = int(state.range(1)), count = width * height / 77;
  vek::WorkerPool::Initialise(1);
  const vek::gfx::Image image = Picture(width, height);
  std::unique_ptr<vek::gfx::SLICSegmentation> slic(vek::gfx::CreateSLICSegmentation(width, height));
  slic->SetParams(vek::Variant());
  const vek::gfx::ImageView<vek::gfx::vekBGR> view(image);
  slic->Segment(view, count, false);
  vek::bench::OneThread alone(inOneThread);
  for (auto _ : state) slic->Segment(view, count, true);
}

int main(int argc, char** argv) {
  vek::bench::RegisterPooledPair("SlicSized", SizedSlic, {{160, 120}, {320, 180}, {1280, 720}});
  vek::bench::AddNote("no reference (OpenCV's SLIC is a contrib module); goals on two workers: "
                      "BM_SlicScratch640x480 <= 20 ms, BM_SlicContinuous640x480 <= 5 ms");
  return vek::bench::RunWithRatios(argc, argv);
}
