#include "bench/support/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

namespace vek::bench {

namespace {

struct Ratio {
  std::string ours, reference;
  double goal;
};

std::vector<Ratio>& Ratios() {
  static std::vector<Ratio> ratios;
  return ratios;
}

std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}

// Keeps the console output and remembers each run's real time per iteration.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& inRuns) override {
    for (const Run& run : inRuns) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        mTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(inRuns);
  }
  const std::map<std::string, double>& Times() const { return mTimes; }

private:
  std::map<std::string, double> mTimes;
};

}  // namespace

void AddRatio(const std::string& inOurs, const std::string& inReference, double inGoal) {
  Ratios().push_back({inOurs, inReference, inGoal});
}

void AddNote(const std::string& inText) { Notes().push_back(inText); }

int RunWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& times = reporter.Times();
  for (const Ratio& r : Ratios()) {
    const auto ours = times.find(r.ours), reference = times.find(r.reference);
    if (ours == times.end() || reference == times.end() || reference->second <= 0) {
      std::printf("ratio %s / %s: not run\n", r.ours.c_str(), r.reference.c_str());
      continue;
    }
    const double ratio = ours->second / reference->second;
    if (r.goal > 0)
      std::printf("ratio %s / %s = %.3f (goal <= %.2f: %s)\n", r.ours.c_str(), r.reference.c_str(), ratio,
                  r.goal, ratio <= r.goal ? "met" : "not met");
    else
      std::printf("ratio %s / %s = %.3f\n", r.ours.c_str(), r.reference.c_str(), ratio);
  }
  for (const std::string& note : Notes()) std::printf("%s\n", note.c_str());
  return 0;
}

}  // namespace vek::bench
