// Registers our code beside its OpenCV counterpart under the names the image benchmarks share:
// <name>OneThread (the pool held for the benchmark's thread) and <name>Pooled for ours,
// OpenCV<name>OneThread and OpenCV<name>Threaded (as many threads as the pool has workers) for the
// reference, with the ratio of the one-thread pair against the goal and of the pooled pair without
// one; and ours pooled against ours on one thread, which must not be above 1 (run it pinned to 2 or
// 4 cores with taskset: the pool takes a worker per core it may use).
#pragma once

#include "bench/support/BenchRatio.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <initializer_list>
#include <string>

// The reference function when the benchmark is built with OpenCV, else none.
#ifdef VEK_HAVE_OPENCV
#define VEK_OPENCV_REFERENCE(function) function
#else
#define VEK_OPENCV_REFERENCE(function) nullptr
#endif

namespace vek::bench {

struct OpenCVPair {
  const char* mName;
  void (*mOurs)(benchmark::State&, bool inOneThread);
  void (*mTheirs)(benchmark::State&, int inThreads);  // null without OpenCV
  double mGoal;
  const char* mDiffers = nullptr;  // what the two sides do differently, when they do
};

inline void RegisterOpenCVPairs(std::initializer_list<OpenCVPair> inPairs) {
  bool referenced = false;
  for (const OpenCVPair& pair : inPairs) {
    const std::string name = pair.mName;
    auto ours = pair.mOurs;
    benchmark::RegisterBenchmark((name + "OneThread").c_str(), [ours](benchmark::State& s) { ours(s, true); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark((name + "Pooled").c_str(), [ours](benchmark::State& s) { ours(s, false); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    AddRatio(name + "Pooled/real_time", name + "OneThread/real_time", 1.0,
             "our pooled stage against the same stage on one thread, " +
                 std::to_string(std::max(WorkerPool::GetWorkerCount(), 1)) + " workers");
    auto theirs = pair.mTheirs;
    if (theirs == nullptr) continue;
    referenced = true;
    benchmark::RegisterBenchmark(("OpenCV" + name + "OneThread").c_str(), [theirs](benchmark::State& s) { theirs(s, 1); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("OpenCV" + name + "Threaded").c_str(), [theirs](benchmark::State& s) {
      theirs(s, std::max(WorkerPool::GetWorkerCount(), 1));
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    const std::string differs = pair.mDiffers ? pair.mDiffers : "";
    AddRatio(name + "OneThread/real_time", "OpenCV" + name + "OneThread/real_time", pair.mGoal, differs);
    AddRatio(name + "Pooled/real_time", "OpenCV" + name + "Threaded/real_time", 0.0, differs);
  }
  if (!referenced) AddNote("OpenCV is missing: no reference to compare with");
}

}  // namespace vek::bench
