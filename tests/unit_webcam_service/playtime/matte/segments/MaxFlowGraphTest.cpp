// The max-flow solver: small graphs whose flow and sides follow by hand, the failure texts, growth
// past the first storage, and random and grid graphs against an Edmonds-Karp oracle (equal flow, and
// the cut read from the solver's sides costs exactly the flow), also with the trees reused after
// capacities changed.
#include "unit_webcam_service/playtime/matte/segments/MaxFlowGraph.h"

#include "tests/unit_webcam_service/playtime/matte/segments/MaxFlowOracle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using maxflowtest::CapacityList;
using maxflowtest::CutCapacity;
using maxflowtest::EdmondsKarp;

std::vector<std::string> gErrors;
void RecordError(const char* inMessage) { gErrors.emplace_back(inMessage); }

float Solve(MaxFlowGraph& ioGraph) {
  float flow = -1.0f;
  EXPECT_TRUE(ioGraph.MaxFlow(false, nullptr, flow));
  return flow;
}

void Build(const CapacityList& inList, MaxFlowGraph& outGraph) {
  ASSERT_EQ(outGraph.AddNodes(inList.mNodes), 0);
  for (int i = 0; i < inList.mNodes; ++i) {
    ASSERT_TRUE(outGraph.AddTerminalWeights(i, float(inList.mSource[size_t(i)]), float(inList.mSink[size_t(i)])));
  }
  for (const CapacityList::Pair& pair : inList.mPairs) {
    ASSERT_TRUE(outGraph.AddEdgePair(pair.mI, pair.mJ, float(pair.mCap), float(pair.mRev)));
  }
}

std::vector<bool> SinkSides(const MaxFlowGraph& inGraph, MaxFlowGraph::Side inDefault) {
  std::vector<bool> sink(size_t(inGraph.GetNodeCount()));
  for (int i = 0; i < inGraph.GetNodeCount(); ++i) sink[size_t(i)] = inGraph.GetSegment(i, inDefault) == MaxFlowGraph::Side_Sink;
  return sink;
}

// Our flow equals the oracle's, and the cut of our sides (free nodes on either default) costs it.
void ExpectMinimumCut(const CapacityList& inList, const MaxFlowGraph& inGraph, float inFlow) {
  const double expected = EdmondsKarp(inList);
  const double tolerance = 1e-4 * std::max(1.0, expected);
  EXPECT_NEAR(inFlow, expected, tolerance);
  for (const MaxFlowGraph::Side side : {MaxFlowGraph::Side_Source, MaxFlowGraph::Side_Sink}) {
    EXPECT_NEAR(CutCapacity(inList, SinkSides(inGraph, side)), expected, tolerance);
  }
}

// Float capacities in [0, 10) with some zeros; terminals of either kind, both or none.
CapacityList RandomList(std::mt19937& ioRandom, int inNodes, int inPairs) {
  std::uniform_real_distribution<float> capacity(0.0f, 10.0f);
  CapacityList list(inNodes);
  for (int i = 0; i < inNodes; ++i) {
    const unsigned kind = ioRandom() % 4;
    if (kind == 0 || kind == 2) list.mSource[size_t(i)] = capacity(ioRandom);
    if (kind == 1 || kind == 2) list.mSink[size_t(i)] = capacity(ioRandom);
  }
  for (int k = 0; k < inPairs; ++k) {
    const int i = int(ioRandom() % unsigned(inNodes));
    const int j = int(ioRandom() % unsigned(inNodes));
    if (i == j) continue;
    const bool oneWay = ioRandom() % 3 == 0;
    list.mPairs.push_back({i, j, capacity(ioRandom), oneWay ? 0.0 : double(capacity(ioRandom))});
  }
  return list;
}

TEST(MaxFlowGraph, TerminalsOnly) {
  MaxFlowGraph graph(4, 0, nullptr);
  ASSERT_EQ(graph.AddNodes(4), 0);
  graph.AddTerminalWeights(0, 5.0f, 2.0f);  // residual +3
  graph.AddTerminalWeights(1, 1.0f, 4.5f);  // residual -3.5
  graph.AddTerminalWeights(2, 2.5f, 2.5f);  // all of it flows, the node ends free
  EXPECT_FLOAT_EQ(Solve(graph), 2.0f + 1.0f + 2.5f);
  EXPECT_FLOAT_EQ(graph.GetNode(0).mTerminalResidual, 3.0f);
  EXPECT_FLOAT_EQ(graph.GetNode(1).mTerminalResidual, -3.5f);
  EXPECT_EQ(graph.GetNode(2).mTerminalResidual, 0.0f);
  EXPECT_EQ(graph.GetSegment(0, MaxFlowGraph::Side_Sink), MaxFlowGraph::Side_Source);
  EXPECT_EQ(graph.GetSegment(1, MaxFlowGraph::Side_Source), MaxFlowGraph::Side_Sink);
  for (const int free : {2, 3}) {
    EXPECT_EQ(graph.GetSegment(free, MaxFlowGraph::Side_Source), MaxFlowGraph::Side_Source);
    EXPECT_EQ(graph.GetSegment(free, MaxFlowGraph::Side_Sink), MaxFlowGraph::Side_Sink);
  }
}

TEST(MaxFlowGraph, TerminalWeightsAddUp) {
  MaxFlowGraph graph(1, 0, nullptr);
  graph.AddNodes(1);
  graph.AddTerminalWeights(0, 3.0f, 0.0f);
  graph.AddTerminalWeights(0, 0.0f, 5.0f);
  EXPECT_EQ(graph.GetFlow(), 3.0f);
  EXPECT_EQ(graph.GetNode(0).mTerminalResidual, -2.0f);
  EXPECT_EQ(Solve(graph), 3.0f);
}

TEST(MaxFlowGraph, TwoNodesCarryTheSmallestCapacity) {
  struct Case {
    float mSource, mCap, mSink;
  };
  for (const Case c : {Case{2.0f, 5.0f, 7.0f}, Case{6.0f, 1.5f, 7.0f}, Case{6.0f, 5.0f, 0.25f}, Case{3.0f, 3.0f, 3.0f}}) {
    SCOPED_TRACE(::testing::Message() << c.mSource << " " << c.mCap << " " << c.mSink);
    MaxFlowGraph graph(2, 1, nullptr);
    graph.AddNodes(2);
    graph.AddTerminalWeights(0, c.mSource, 0.0f);
    graph.AddTerminalWeights(1, 0.0f, c.mSink);
    graph.AddEdgePair(0, 1, c.mCap, c.mCap);
    EXPECT_EQ(Solve(graph), std::min({c.mSource, c.mCap, c.mSink}));
  }
}

TEST(MaxFlowGraph, MisuseAndMemoryFailuresReportTheirTexts) {
  gErrors.clear();
  {
    MaxFlowGraph graph(2, 1, RecordError);
    graph.AddNodes(2);
    float flow = 0.0f;
    EXPECT_FALSE(graph.MaxFlow(true, nullptr, flow));
    std::vector<int32_t> changed;
    EXPECT_FALSE(graph.MaxFlow(false, &changed, flow));
    // Misuse leaves the graph usable.
    EXPECT_TRUE(graph.MaxFlow(false, nullptr, flow));
  }
  {
    // More arcs than 32-bit indices reach: the storage cannot be had.
    MaxFlowGraph graph(16, INT_MAX, RecordError);
    EXPECT_FALSE(graph.IsValid());
    EXPECT_EQ(graph.AddNodes(1), -1);
    float flow = 0.0f;
    EXPECT_FALSE(graph.MaxFlow(false, nullptr, flow));
  }
  EXPECT_EQ(gErrors, (std::vector<std::string>{"reuse_trees cannot be used in the first call to maxflow()!",
                                               "changed_list cannot be used without reuse_trees!", "Not enough memory!"}));
}

TEST(MaxFlowGraph, GrowsPastItsFirstStorage) {
  // A chain built one node and one pair at a time from the smallest storage.
  std::mt19937 random(11);
  const int n = 200;
  CapacityList list = RandomList(random, n, 0);
  for (int i = 1; i < n; ++i) list.mPairs.push_back({i - 1, i, 1.0 + i % 7, 0.5 + i % 3});
  MaxFlowGraph graph(0, 0, nullptr);
  EXPECT_EQ(graph.GetNodeCapacity(), 16);
  EXPECT_EQ(graph.GetArcCapacity(), 32);
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(graph.AddNodes(1), i);
    graph.AddTerminalWeights(i, float(list.mSource[size_t(i)]), float(list.mSink[size_t(i)]));
    if (i == 16) {
      EXPECT_EQ(graph.GetNodeCapacity(), 24);
    }
    if (i > 0) {
      const CapacityList::Pair& pair = list.mPairs[size_t(i - 1)];
      ASSERT_TRUE(graph.AddEdgePair(i - 1, i, float(pair.mCap), float(pair.mRev)));
    }
    if (i == 17) {
      EXPECT_EQ(graph.GetArcCapacity(), 48);
    }
  }
  // Every arc still joins the nodes it was made for.
  for (int a = 0; a < graph.GetArcCount(); a += 2) {
    EXPECT_EQ(graph.GetArc(a).mHead, a / 2 + 1);
    EXPECT_EQ(graph.GetArc(a + 1).mHead, a / 2);
    EXPECT_EQ(graph.GetArc(a).mSister, a + 1);
  }
  ExpectMinimumCut(list, graph, Solve(graph));
}

TEST(MaxFlowGraph, RandomGraphsMatchTheOracle) {
  std::mt19937 random(5);
  for (const int n : {2, 3, 5, 10, 30, 80, 150, 300}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(::testing::Message() << n << " nodes, round " << round);
      const CapacityList list = RandomList(random, n, n * (1 + round));
      MaxFlowGraph graph(n, int(list.mPairs.size()), nullptr);
      Build(list, graph);
      ExpectMinimumCut(list, graph, Solve(graph));
    }
  }
}

CapacityList GridList(std::mt19937& ioRandom, int inWidth, int inHeight) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  CapacityList list(inWidth * inHeight);
  for (int y = 0; y < inHeight; ++y) {
    for (int x = 0; x < inWidth; ++x) {
      const int i = y * inWidth + x;
      // A foreground blob in the middle, with noise, as a prior would give.
      const float dx = float(x - inWidth / 2) / float(inWidth), dy = float(y - inHeight / 2) / float(inHeight);
      const float t = (dx * dx + dy * dy < 0.06f ? 1.0f : -1.0f) * (unit(ioRandom) * 4.0f) + (unit(ioRandom) - 0.5f) * 3.0f;
      (t > 0.0f ? list.mSource : list.mSink)[size_t(i)] = std::fabs(t);
      if (x > 0) list.mPairs.push_back({i, i - 1, 0.3 + unit(ioRandom), 0.3 + unit(ioRandom)});
      if (y > 0) list.mPairs.push_back({i, i - inWidth, 0.3 + unit(ioRandom), 0.3 + unit(ioRandom)});
    }
  }
  return list;
}

TEST(MaxFlowGraph, GridGraphsMatchTheOracle) {
  std::mt19937 random(9);
  for (int round = 0; round < 2; ++round) {
    const CapacityList list = GridList(random, 100, 100);
    MaxFlowGraph graph(list.mNodes, int(list.mPairs.size()), nullptr);
    Build(list, graph);
    ExpectMinimumCut(list, graph, Solve(graph));
  }
}

TEST(MaxFlowGraph, ReusedTreesMatchAFreshSolve) {
  std::mt19937 random(21);
  std::uniform_real_distribution<float> capacity(0.0f, 6.0f);
  for (const bool grid : {false, true}) {
    SCOPED_TRACE(grid ? "grid" : "random");
    CapacityList list = grid ? GridList(random, 40, 30) : RandomList(random, 250, 900);
    MaxFlowGraph graph(list.mNodes, int(list.mPairs.size()), RecordError);
    Build(list, graph);
    Solve(graph);
    std::vector<bool> before = SinkSides(graph, MaxFlowGraph::Side_Source);
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(round);
      // More capacity on some terminals, and a few new pairs.
      for (int k = 0; k < list.mNodes / 10; ++k) {
        const int i = int(random() % unsigned(list.mNodes));
        const float s = random() % 2 ? capacity(random) : 0.0f;
        const float t = random() % 2 ? capacity(random) : 0.0f;
        list.mSource[size_t(i)] += s;
        list.mSink[size_t(i)] += t;
        graph.AddTerminalWeights(i, s, t);
      }
      for (int k = 0; k < 5; ++k) {
        const int i = int(random() % unsigned(list.mNodes));
        const int j = int(random() % unsigned(list.mNodes));
        if (i == j) continue;
        list.mPairs.push_back({i, j, capacity(random), capacity(random)});
        graph.AddEdgePair(i, j, float(list.mPairs.back().mCap), float(list.mPairs.back().mRev));
      }
      std::vector<int32_t> changed;
      float flow = 0.0f;
      gErrors.clear();
      ASSERT_TRUE(graph.MaxFlow(true, &changed, flow));
      EXPECT_TRUE(gErrors.empty());
      ExpectMinimumCut(list, graph, flow);
      // Every node that changed sides is listed.
      const std::vector<bool> after = SinkSides(graph, MaxFlowGraph::Side_Source);
      std::vector<bool> listed(static_cast<size_t>(list.mNodes), false);
      for (const int32_t i : changed) listed[size_t(i)] = true;
      for (int i = 0; i < list.mNodes; ++i) {
        if (before[size_t(i)] != after[size_t(i)]) {
          EXPECT_TRUE(listed[size_t(i)]) << "node " << i;
        }
      }
      before = after;
    }
  }
}

}  // namespace
}  // namespace vek::gfx
