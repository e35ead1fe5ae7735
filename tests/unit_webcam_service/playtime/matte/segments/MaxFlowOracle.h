// A plain Edmonds-Karp maximum flow in double precision over a capacity list, and the capacity of a
// given cut over the same list: the oracle the max-flow and graph-cut tests compare with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <queue>
#include <vector>

namespace vek::gfx::maxflowtest {

struct CapacityList {
  struct Pair {
    int mI;
    int mJ;
    double mCap;  // i -> j
    double mRev;  // j -> i
  };
  int mNodes = 0;
  std::vector<double> mSource;  // per node
  std::vector<double> mSink;
  std::vector<Pair> mPairs;

  explicit CapacityList(int inNodes) : mNodes(inNodes), mSource(size_t(inNodes), 0.0), mSink(size_t(inNodes), 0.0) {}
};

inline double EdmondsKarp(const CapacityList& inList) {
  struct Edge {
    int mTo;
    double mResidual;
  };
  const int source = inList.mNodes;
  const int sink = inList.mNodes + 1;
  const int count = inList.mNodes + 2;
  std::vector<Edge> edges;
  std::vector<std::vector<int>> out(static_cast<size_t>(count));
  const auto add = [&](int inFrom, int inTo, double inCap, double inRev) {
    out[size_t(inFrom)].push_back(int(edges.size()));
    edges.push_back(Edge{inTo, inCap});
    out[size_t(inTo)].push_back(int(edges.size()));
    edges.push_back(Edge{inFrom, inRev});
  };
  for (int i = 0; i < inList.mNodes; ++i) {
    if (inList.mSource[size_t(i)] > 0.0) add(source, i, inList.mSource[size_t(i)], 0.0);
    if (inList.mSink[size_t(i)] > 0.0) add(i, sink, inList.mSink[size_t(i)], 0.0);
  }
  for (const CapacityList::Pair& pair : inList.mPairs) add(pair.mI, pair.mJ, std::max(pair.mCap, 0.0), std::max(pair.mRev, 0.0));

  double flow = 0.0;
  std::vector<int> via(static_cast<size_t>(count));
  for (;;) {
    std::fill(via.begin(), via.end(), -1);
    std::queue<int> queue;
    queue.push(source);
    via[size_t(source)] = -2;
    while (!queue.empty() && via[size_t(sink)] == -1) {
      const int node = queue.front();
      queue.pop();
      for (const int e : out[size_t(node)]) {
        const Edge& edge = edges[size_t(e)];
        if (edge.mResidual > 0.0 && via[size_t(edge.mTo)] == -1) {
          via[size_t(edge.mTo)] = e;
          queue.push(edge.mTo);
        }
      }
    }
    if (via[size_t(sink)] == -1) return flow;
    double bottleneck = std::numeric_limits<double>::infinity();
    for (int node = sink; node != source; node = edges[size_t(via[size_t(node)] ^ 1)].mTo) {
      bottleneck = std::min(bottleneck, edges[size_t(via[size_t(node)])].mResidual);
    }
    for (int node = sink; node != source; node = edges[size_t(via[size_t(node)] ^ 1)].mTo) {
      edges[size_t(via[size_t(node)])].mResidual -= bottleneck;
      edges[size_t(via[size_t(node)] ^ 1)].mResidual += bottleneck;
    }
    flow += bottleneck;
  }
}

// The capacity of the cut that puts the nodes with inSink set on the sink side.
inline double CutCapacity(const CapacityList& inList, const std::vector<bool>& inSink) {
  double cut = 0.0;
  for (int i = 0; i < inList.mNodes; ++i) cut += inSink[size_t(i)] ? inList.mSource[size_t(i)] : inList.mSink[size_t(i)];
  for (const CapacityList::Pair& pair : inList.mPairs) {
    const bool sinkI = inSink[size_t(pair.mI)];
    const bool sinkJ = inSink[size_t(pair.mJ)];
    if (!sinkI && sinkJ) cut += std::max(pair.mCap, 0.0);
    if (sinkI && !sinkJ) cut += std::max(pair.mRev, 0.0);
  }
  return cut;
}

}  // namespace vek::gfx::maxflowtest
