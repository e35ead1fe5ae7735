// A report date from a fourteen-digit timestamp through the pattern formatter, against the C
// library's strftime of the same fields from the same text (read into a calendar time first, as the
// formatter has to) in the same run. Goal: within 2x.
#include "bench/support/BenchRatio.h"

#include "vek/Timestamp.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

const std::string kTimestamp = "20240305140709";

void BM_FormatTimestamp(benchmark::State& state) {
  std::setlocale(LC_ALL, "C");
  const vek::MBString pattern("l, jS F Y, H:i:s D w W z M U");
  for (auto _ : state) {
    vek::MBString text = vek::FormatTimestamp(kTimestamp, pattern);
    benchmark::DoNotOptimize(text.c_str());
  }
}
BENCHMARK(BM_FormatTimestamp);

void BM_Strftime(benchmark::State& state) {
  std::setlocale(LC_ALL, "C");
  for (auto _ : state) {
    std::tm time{};
    std::sscanf(kTimestamp.c_str(), "%4d%2d%2d%2d%2d%2d", &time.tm_year, &time.tm_mon, &time.tm_mday,
                &time.tm_hour, &time.tm_min, &time.tm_sec);
    time.tm_year -= 1900;
    time.tm_mon -= 1;
    time.tm_isdst = 0;
    const time_t seconds = std::mktime(&time);
    char text[128];
    std::strftime(text, sizeof text, "%A, %e %B %Y, %H:%M:%S %a %w %W %j %b ", &time);
    std::string out(text);
    out += std::to_string(static_cast<unsigned>(seconds));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Strftime);

const bool kRatios = (vek::bench::AddRatio("BM_FormatTimestamp", "BM_Strftime", 2.0,
                                           "ours also writes the ordinal suffix and gives UTF-16 text"),
                      true);

}  // namespace

VEK_BENCH_MAIN()
