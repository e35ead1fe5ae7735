#include "bench/support/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <unistd.h>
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
  explicit CollectingReporter(OutputOptions inOptions) : ConsoleReporter(inOptions) {}

  void ReportRuns(const std::vector<Run>& inRuns) override {
    for (const Run& run : inRuns) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Iteration) {
        mRepetitions[name].push_back(run.GetAdjustedRealTime());
        mCalls[name] = run.iterations;
      } else if (run.aggregate_name == "median")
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

  // The calls of the name's run when its figure is one run of fewer than inCalls calls, else 0.
  benchmark::IterationCount FewCalls(const std::string& inName, benchmark::IterationCount inCalls) const {
    const auto repetitions = mRepetitions.find(inName);
    const auto calls = mCalls.find(inName);
    if (mMedians.count(inName) != 0 || repetitions == mRepetitions.end() || repetitions->second.size() != 1 ||
        calls == mCalls.end() || calls->second >= inCalls)
      return 0;
    return calls->second;
  }
  void Forget(const std::string& inName) {
    mRepetitions.erase(inName);
    mCalls.erase(inName);
  }

private:
  static double Median(std::vector<double> inValues) {
    std::sort(inValues.begin(), inValues.end());
    const size_t n = inValues.size();
    return n % 2 != 0 ? inValues[n / 2] : (inValues[n / 2 - 1] + inValues[n / 2]) / 2.0;
  }

  std::map<std::string, std::vector<double>> mRepetitions;
  std::map<std::string, double> mMedians;
  std::map<std::string, benchmark::IterationCount> mCalls;
};

// A figure from fewer calls of one short run is taken again for longer.
constexpr benchmark::IterationCount kFewCalls = 3;
constexpr double kAgainSeconds = 0.1;

std::string ExactPattern(const std::string& inName) {
  std::string pattern = "^";
  for (const char c : inName) {
    if (std::strchr(".[]{}()*+?^$|\\", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

std::string CallsText(benchmark::IterationCount inCalls) {
  return inCalls == 0 ? std::to_string(kFewCalls) + "+" : std::to_string(inCalls);
}

// The minimum time a run was given on the command line (Google Benchmark's default otherwise).
double MinTime(int inArgc, char** inArgv) {
  double seconds = 0.5;
  for (int i = 1; i < inArgc; ++i)
    if (std::strncmp(inArgv[i], "--benchmark_min_time=", 21) == 0) seconds = std::atof(inArgv[i] + 21);
  return seconds;
}

// Colour as the console reporter Google Benchmark makes itself would have it.
benchmark::ConsoleReporter::OutputOptions ConsoleOptions(int inArgc, char** inArgv) {
  std::string colour = "auto";
  for (int i = 1; i < inArgc; ++i)
    if (std::strncmp(inArgv[i], "--benchmark_color=", 18) == 0) colour = inArgv[i] + 18;
  const bool on = colour == "true" || colour == "yes" || colour == "1" || colour == "force" ||
                  (colour == "auto" && isatty(STDOUT_FILENO) != 0);
  return on ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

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
  CollectingReporter reporter(ConsoleOptions(argc, argv));
  const double minTime = MinTime(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // A short pass reports a slow benchmark from a few calls, the first of which touches fresh memory:
  // on some machines that first touch alone costs more than many warm calls. Each such side of a pair
  // runs again for longer, so that its first call weighs little in the figure the ratio takes. A
  // minimum time of 0 (CI's pass, one call each) only proves that every benchmark runs, so nothing
  // runs again there.
  std::set<std::string> again;
  for (const Ratio& r : Ratios())
    for (const std::string& name : {r.ours, r.reference})
      if (minTime > 0 && minTime < kAgainSeconds && reporter.FewCalls(name, kFewCalls) != 0) again.insert(name);
  if (!again.empty()) {
    std::string spec;
    for (const std::string& name : again) {
      reporter.Forget(name);
      spec += (spec.empty() ? "" : "|") + ExactPattern(name);
    }
    std::printf("Run again for at least %g s each, for the ratios (their first figures came from fewer than %d calls):\n",
                kAgainSeconds, int(kFewCalls));
    std::fflush(stdout);
    std::string longerTime = "--benchmark_min_time=" + std::to_string(kAgainSeconds);
    char* longer[] = {argv[0], longerTime.data(), nullptr};
    int longerCount = 2;
    benchmark::Initialize(&longerCount, longer);
    benchmark::RunSpecifiedBenchmarks(&reporter, spec);
  }
  benchmark::Shutdown();

  const auto times = reporter.Times();
  for (const Ratio& r : Ratios()) {
    std::string differs = r.differs.empty() ? std::string() : " [differs: " + r.differs + "]";
    const auto ours = times.find(r.ours), reference = times.find(r.reference);
    if (ours == times.end() || reference == times.end() || reference->second <= 0) {
      std::printf("ratio %s / %s: not run%s\n", r.ours.c_str(), r.reference.c_str(), differs.c_str());
      continue;
    }
    const double ratio = ours->second / reference->second;
    const benchmark::IterationCount oursCalls = reporter.FewCalls(r.ours, kFewCalls),
                                    referenceCalls = reporter.FewCalls(r.reference, kFewCalls);
    if (oursCalls != 0 || referenceCalls != 0)
      differs += " [from " + CallsText(oursCalls) + " and " + CallsText(referenceCalls) + " calls]";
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
