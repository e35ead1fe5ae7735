#include "bench/support/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace vek::bench {

namespace {

struct Ratio {
  std::string ours, reference;
  double goal;
  std::string differs;
};

std::vector<Ratio>& Ratios() {
  static std::vector<Ratio> ratios;
  return ratios;
}

std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}

std::vector<std::function<std::string()>>& LateNotes() {
  static std::vector<std::function<std::string()>> notes;
  return notes;
}

// Keeps the console output and remembers each benchmark's real time per iteration: the median of
// its repetitions (the reported median when only aggregates are reported, else the median of the
// repetitions it saw), so one slow or fast repetition does not decide a ratio.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& inRuns) override {
    for (const Run& run : inRuns) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Iteration)
        mRepetitions[name].push_back(run.GetAdjustedRealTime());
      else if (run.aggregate_name == "median")
        mMedians[name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(inRuns);
  }
  std::map<std::string, double> Times() const {
    std::map<std::string, double> times;
    for (const auto& [name, values] : mRepetitions) times[name] = Median(values);
    for (const auto& [name, value] : mMedians) times[name] = value;
    return times;
  }

private:
  static double Median(std::vector<double> inValues) {
    std::sort(inValues.begin(), inValues.end());
    const size_t n = inValues.size();
    return n % 2 != 0 ? inValues[n / 2] : (inValues[n / 2 - 1] + inValues[n / 2]) / 2.0;
  }

  std::map<std::string, std::vector<double>> mRepetitions;
  std::map<std::string, double> mMedians;
};

}  // namespace

void AddRatio(const std::string& inOurs, const std::string& inReference, double inGoal, const std::string& inDiffers) {
  Ratios().push_back({inOurs, inReference, inGoal, inDiffers});
}

void AddNote(const std::string& inText) { Notes().push_back(inText); }

void AddNoteAfterRun(std::function<std::string()> inMake) { LateNotes().push_back(std::move(inMake)); }

void RegisterPooledPair(const std::string& inName, std::function<void(benchmark::State&, bool inOneThread)> inRun,
                        std::initializer_list<std::pair<int, int>> inSizes, double inGoal) {
  for (const bool oneThread : {false, true}) {
    const std::string name = "BM_" + inName + (oneThread ? "OneThread" : "Pooled");
    auto* bench = benchmark::RegisterBenchmark(name.c_str(), [inRun, oneThread](benchmark::State& s) { inRun(s, oneThread); });
    for (const auto& [width, height] : inSizes) bench->Args({width, height});
    bench->Unit(benchmark::kMicrosecond)->UseRealTime();
  }
  for (const auto& [width, height] : inSizes) {
    const std::string size = "/" + std::to_string(width) + "/" + std::to_string(height) + "/real_time";
    AddRatio("BM_" + inName + "Pooled" + size, "BM_" + inName + "OneThread" + size, inGoal);
  }
}

int RunWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto times = reporter.Times();
  for (const Ratio& r : Ratios()) {
    const std::string differs = r.differs.empty() ? std::string() : " [differs: " + r.differs + "]";
    const auto ours = times.find(r.ours), reference = times.find(r.reference);
    if (ours == times.end() || reference == times.end() || reference->second <= 0) {
      std::printf("ratio %s / %s: not run%s\n", r.ours.c_str(), r.reference.c_str(), differs.c_str());
      continue;
    }
    const double ratio = ours->second / reference->second;
    if (r.goal > 0)
      std::printf("ratio %s / %s = %.3f (goal <= %.2f: %s)%s\n", r.ours.c_str(), r.reference.c_str(), ratio, r.goal,
                  ratio <= r.goal ? "met" : "not met", differs.c_str());
    else
      std::printf("ratio %s / %s = %.3f%s\n", r.ours.c_str(), r.reference.c_str(), ratio, differs.c_str());
  }
  for (const std::string& note : Notes()) std::printf("%s\n", note.c_str());
  for (const auto& make : LateNotes())
    if (const std::string note = make(); !note.empty()) std::printf("%s\n", note.c_str());
  return 0;
}

}  // namespace vek::bench
