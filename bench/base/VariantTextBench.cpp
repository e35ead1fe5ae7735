// Reading a settings document of about 1 MB in the value text format, from memory and from a file
// stream; the throughput is reported in MB/s (bytes_per_second).
#include "bench/support/BenchRatio.h"

#include "vek/MBString.h"
#include "vek/Variant.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Sections of settings as the programs keep them: numbers, texts, flags, lists and a small blob.
const std::string& Document() {
  static const std::string text = [] {
    vek::Variant settings(vek::Variant::kStringMap);
    for (int section = 0; section < 2800; ++section) {
      vek::Variant& entry = settings["Section" + std::to_string(section)];
      entry["enabled"] = section % 3 != 0;
      entry["level"] = section * 17;
      entry["gain"] = section * 0.03125;
      entry["label"] = "Camera preset number " + std::to_string(section) + " \xC3\xA9";
      for (int i = 0; i < 8; ++i) entry["curve"][i] = i * 0.5 + section;
      entry["modes"].IntKeyed(section % 5) = "mode";
      uint8_t bytes[24];
      for (int i = 0; i < 24; ++i) bytes[i] = uint8_t(section + i);
      entry["table"].SetBinary(1, vek::ByteBuffer(bytes, sizeof bytes));
    }
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    settings.WriteToFile(file);
    std::fclose(file);
    std::string written(buffer, size);
    std::free(buffer);
    return written;
  }();
  return text;
}

void BM_TextRead_Memory(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    vek::Variant value;
    if (!value.FromText(text, nullptr)) state.SkipWithError("document did not read");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["document_bytes"] = double(text.size());
}
BENCHMARK(BM_TextRead_Memory)->Unit(benchmark::kMillisecond);

void BM_TextRead_File(benchmark::State& state) {
  std::string text = Document();
  for (auto _ : state) {
    FILE* file = fmemopen(text.data(), text.size(), "rb");
    vek::Variant value;
    if (!value.FromFILE(file, nullptr, vek::MBString("."), {})) state.SkipWithError("document did not read");
    std::fclose(file);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TextRead_File)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vek::bench::AddNote("goal: a 1 MB settings document read from memory in under 30 ms (above 33 MB/s); "
                      "no reference library reads this format");
  return vek::bench::RunWithRatios(argc, argv);
}
