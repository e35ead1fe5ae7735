// The max-flow solver against Boost.Graph's augmenting-path solver of the same two-tree kind, on the
// same capacities: a 4-connected grid of about 100k nodes (a foreground blob with noise as the
// terminal weights), and the segment graph of the coffee photo at 320 x 240 with K = 1000 under a
// drawn prior. Both sides build their graph and solve it inside the timed loop, as the segment
// graph's cut does each frame. Goal 1.0x for both. The segment graph's whole cut
// and the masked colour histogram at 320 x 240 on one thread (goal 2 ms) are reported on their own.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "tests/unit_webcam_service/playtime/matte/PhotoPrior.h"
#include "unit_webcam_service/playtime/core/DRgbXyWeighter.h"
#include "unit_webcam_service/playtime/matte/background/MaskedGlobalHistogram.h"
#include "unit_webcam_service/playtime/matte/segments/MaxFlowGraph.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"
#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"
#include "vek/Thread.h"
#include "vek/Variant.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using vek::gfx::Image;
using vek::gfx::MaxFlowGraph;

// Terminal capacities per node (source, sink) and arc pairs with both directions' capacities.
struct Capacities {
  struct Pair {
    int mI, mJ;
    float mCap, mRev;
  };
  int mNodes = 0;
  std::vector<float> mSource, mSink;
  std::vector<Pair> mPairs;
};

Capacities Grid(int inWidth, int inHeight) {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Capacities c;
  c.mNodes = inWidth * inHeight;
  c.mSource.assign(size_t(c.mNodes), 0.0f);
  c.mSink.assign(size_t(c.mNodes), 0.0f);
  for (int y = 0; y < inHeight; ++y) {
    for (int x = 0; x < inWidth; ++x) {
      const int i = y * inWidth + x;
      const float dx = float(x - inWidth / 2) / float(inWidth), dy = float(y - inHeight / 2) / float(inHeight);
      const float t = (dx * dx + dy * dy < 0.06f ? 1.0f : -1.0f) * unit(random) * 4.0f + (unit(random) - 0.5f) * 3.0f;
      (t > 0.0f ? c.mSource : c.mSink)[size_t(i)] = std::fabs(t);
      if (x > 0) c.mPairs.push_back({i, i - 1, 0.3f + unit(random), 0.3f + unit(random)});
      if (y > 0) c.mPairs.push_back({i, i - inWidth, 0.3f + unit(random), 0.3f + unit(random)});
    }
  }
  return c;
}

// A camera-like stand-in when the photo is absent.
Image Picture() {
  if (const auto path = vek::testing::FindTestData(vek::testing::data::kCoffee)) {
    Image photo = vek::gfx::phototest::LoadScaled(*path);
    if (photo.IsValid()) return photo;
  }
  Image image(vek::gfx::phototest::kWidth, vek::gfx::phototest::kHeight, vek::gfx::PixelFormat_RGB);
  std::mt19937 random(3);
  for (int y = 0; y < int(image.GetHeight()); ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < int(image.GetWidth()); ++x) {
      const bool disc = (x - 160) * (x - 160) + (y - 120) * (y - 120) < 4000;
      for (int k = 0; k < 3; ++k) row[3 * x + k] = uint8_t((disc ? 180 : 60) + k * 20 + int(random() % 9));
    }
  }
  return image;
}

struct SegmentCase {
  SegmentCase() {
    vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, 2);
    picture = Picture();
    graph.reset(static_cast<vek::gfx::MySegmentGraph*>(
        vek::gfx::CreateSegmentGraph(vek::gfx::CreateSLICSegmentation(int(picture.GetWidth()), int(picture.GetHeight())), true)));
    graph->SetParams(vek::Variant());
    graph->SetEdgeWeighter("filter", &weighter);
    graph->Segment(vek::gfx::ImageView<vek::gfx::vekBGR>(picture), 1000, false);
    prior = vek::gfx::phototest::DrawPrior(true);
    // The cut's capacities as it makes them (d = 1 at this size).
    const int count = graph->GetSegmentCount();
    const float* weights = graph->GetEdgeWeights("filter", true);
    vek::gfx::SegmentRecord** records = graph->GetSegments();
    std::vector<float> means;
    graph->SegmentMeans(prior, means);
    capacities.mNodes = count;
    capacities.mSource.assign(size_t(count), 0.0f);
    capacities.mSink.assign(size_t(count), 0.0f);
    for (int i = 0; i < count; ++i) {
      const double t = (double(means[size_t(i)]) - 128.0) * 0.0078125 * records[i]->mPixelCount;
      (t > 0 ? capacities.mSource : capacities.mSink)[size_t(i)] = float(std::fabs(t));
      for (const vek::gfx::SegmentNeighbour& entry : graph->GetNeighbours()[size_t(i)]) {
        if (entry.mNeighbour >= i) continue;
        const float w = weights[entry.mEdge];
        capacities.mPairs.push_back({i, entry.mNeighbour, w * float(records[i]->mPixelCount),
                                     w * float(records[entry.mNeighbour]->mPixelCount)});
      }
    }
  }
  static SegmentCase& Get() {
    static SegmentCase instance;
    return instance;
  }

  Image picture;
  Image prior;
  vek::gfx::DRgbXyWeighter weighter;
  std::unique_ptr<vek::gfx::MySegmentGraph> graph;
  Capacities capacities;
};

const Capacities& GridCase() {
  static const Capacities grid = Grid(316, 316);
  return grid;
}

float SolveOurs(const Capacities& inCapacities) {
  MaxFlowGraph graph(inCapacities.mNodes, int(inCapacities.mPairs.size()), nullptr);
  graph.AddNodes(inCapacities.mNodes);
  for (int i = 0; i < inCapacities.mNodes; ++i) {
    graph.AddTerminalWeights(i, inCapacities.mSource[size_t(i)], inCapacities.mSink[size_t(i)]);
  }
  for (const Capacities::Pair& pair : inCapacities.mPairs) graph.AddEdgePair(pair.mI, pair.mJ, pair.mCap, pair.mRev);
  float flow = 0.0f;
  graph.MaxFlow(false, nullptr, flow);
  return flow;
}

using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
using BoostGraph = boost::adjacency_list<
    boost::vecS, boost::vecS, boost::directedS,
    boost::property<boost::vertex_color_t, boost::default_color_type,
                    boost::property<boost::vertex_distance_t, long,
                                    boost::property<boost::vertex_predecessor_t, Traits::edge_descriptor>>>,
    boost::property<boost::edge_capacity_t, float,
                    boost::property<boost::edge_residual_capacity_t, float,
                                    boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>;

struct BoostCase {
  explicit BoostCase(const Capacities& inCapacities) : graph(size_t(inCapacities.mNodes + 2)) {
    source = Traits::vertex_descriptor(inCapacities.mNodes);
    sink = Traits::vertex_descriptor(inCapacities.mNodes + 1);
    auto capacity = boost::get(boost::edge_capacity, graph);
    auto reverse = boost::get(boost::edge_reverse, graph);
    const auto add = [&](Traits::vertex_descriptor inI, Traits::vertex_descriptor inJ, float inCap, float inRev) {
      const auto forward = boost::add_edge(inI, inJ, graph).first;
      const auto backward = boost::add_edge(inJ, inI, graph).first;
      capacity[forward] = inCap;
      capacity[backward] = inRev;
      reverse[forward] = backward;
      reverse[backward] = forward;
    };
    for (int i = 0; i < inCapacities.mNodes; ++i) {
      if (inCapacities.mSource[size_t(i)] > 0.0f) add(source, Traits::vertex_descriptor(i), inCapacities.mSource[size_t(i)], 0.0f);
      if (inCapacities.mSink[size_t(i)] > 0.0f) add(Traits::vertex_descriptor(i), sink, inCapacities.mSink[size_t(i)], 0.0f);
    }
    for (const Capacities::Pair& pair : inCapacities.mPairs) {
      add(Traits::vertex_descriptor(pair.mI), Traits::vertex_descriptor(pair.mJ), pair.mCap, pair.mRev);
    }
  }
  float Solve() { return boost::boykov_kolmogorov_max_flow(graph, source, sink); }

  BoostGraph graph;
  Traits::vertex_descriptor source{};
  Traits::vertex_descriptor sink{};
};

void Ours(benchmark::State& state, const Capacities& inCapacities) {
  float flow = 0.0f;
  for (auto _ : state) {
    flow = SolveOurs(inCapacities);
    benchmark::DoNotOptimize(flow);
  }
  state.counters["flow"] = flow;
}

void Boost(benchmark::State& state, const Capacities& inCapacities) {
  float flow = 0.0f;
  for (auto _ : state) {
    // Built and solved each time, as our side is.
    BoostCase reference(inCapacities);
    flow = reference.Solve();
    benchmark::DoNotOptimize(flow);
  }
  state.counters["flow"] = flow;
}

void BM_MaxFlowGrid(benchmark::State& state) { Ours(state, GridCase()); }
void BM_BoostGrid(benchmark::State& state) { Boost(state, GridCase()); }
void BM_MaxFlowSegments(benchmark::State& state) { Ours(state, SegmentCase::Get().capacities); }
void BM_BoostSegments(benchmark::State& state) { Boost(state, SegmentCase::Get().capacities); }
BENCHMARK(BM_MaxFlowGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoostGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MaxFlowSegments)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BoostSegments)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole cut: means, capacities, the flow and the paint.
void BM_GraphCutSegments(benchmark::State& state) {
  SegmentCase& c = SegmentCase::Get();
  for (auto _ : state) {
    Image image = c.prior;
    c.graph->GraphCut(image, "filter", nullptr, 0);
    benchmark::DoNotOptimize(image.GetRow(0));
  }
}
BENCHMARK(BM_GraphCutSegments)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MaskedHistogram320x240(benchmark::State& state) {
  const vek::bench::OneThread one;
  SegmentCase& c = SegmentCase::Get();
  std::unique_ptr<vek::gfx::MaskedGlobalHistogram> histogram(
      vek::gfx::CreateMaskedGlobalHistogram(vek::gfx::phototest::kWidth, vek::gfx::phototest::kHeight, 20, 0));
  for (auto _ : state) {
    Image matte = c.prior;
    histogram->Process(vek::gfx::ImageView<vek::gfx::vekBGR>(c.picture), vek::gfx::ImageView<vek::gfx::vekA>::Writable(matte));
    benchmark::DoNotOptimize(matte.GetRow(0));
  }
}
BENCHMARK(BM_MaskedHistogram320x240)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!vek::testing::FindTestData(vek::testing::data::kCoffee)) {
    vek::bench::AddNote("coffee photo absent: a synthetic picture stands in");
  }
  vek::bench::AddRatio("BM_MaxFlowGrid/real_time", "BM_BoostGrid/real_time", 1.0);
  vek::bench::AddRatio("BM_MaxFlowSegments/real_time", "BM_BoostSegments/real_time", 1.0);
  vek::bench::AddNote("masked histogram at 320x240 on one thread: goal 2 ms (BM_MaskedHistogram320x240)");
  return vek::bench::RunWithRatios(argc, argv);
}
