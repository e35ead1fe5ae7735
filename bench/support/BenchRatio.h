// Runs a benchmark program and, after the usual table, prints how our code compares with its
// reference on the same input: the ratio of their real times and whether the goal was met.
// Goals are reported, never asserted.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <string>

namespace vek::bench {

// Compares two benchmarks by name after the run: ours / reference, from the median of each one's
// repetitions. A goal of 0 means none. inDiffers, when the two do not do the same work or do not
// run on the same threads, says how; it is printed on the ratio's line.
void AddRatio(const std::string& inOurs, const std::string& inReference, double inGoal = 0.0,
              const std::string& inDiffers = std::string());

// Prints a line of its own beside the ratios (a goal that cannot be measured here, say).
void AddNote(const std::string& inText);
// The same for a line made from figures the benchmarks gather themselves (CPU time, say): made once
// every benchmark has run; an empty line is left out.
void AddNoteAfterRun(std::function<std::string()> inMake);

// Registers a benchmark timed in real time (pooled work runs on other threads).
inline void RegisterRealTime(const char* inName, void (*inRun)(benchmark::State&),
                             benchmark::TimeUnit inUnit = benchmark::kMicrosecond) {
  benchmark::RegisterBenchmark(inName, inRun)->Unit(inUnit)->UseRealTime();
}

// Registers BM_<inName>Pooled and BM_<inName>OneThread at each size (width and height as the two
// arguments), inRun told which one it runs, and the line of pooled against one thread per size.
void RegisterPooledPair(const std::string& inName, std::function<void(benchmark::State&, bool inOneThread)> inRun,
                        std::initializer_list<std::pair<int, int>> inSizes, double inGoal = 1.0);

// Initialises Google Benchmark, runs what was registered and prints the ratios.
int RunWithRatios(int argc, char** argv);

}  // namespace vek::bench

#define VEK_BENCH_MAIN() \
  int main(int argc, char** argv) { return vek::bench::RunWithRatios(argc, argv); }
