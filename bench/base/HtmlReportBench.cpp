// A diagnostic report of about 1 MB of value text written into its page through HTMLFILEStream
// (every unsafe byte as a decimal reference), against the plain FILEStream writing the same
// document to the same kind of file in the same run. Goal: within 3 times the plain stream.
#include "bench/support/BenchRatio.h"

#include "vek/ByteBuffer.h"
#include "vek/FILEStream.h"
#include "vek/HTMLFILEStream.h"
#include "vek/Variant.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Sections of registry trees, device lists and logs, as the system checker gathers them.
const vek::Variant& Report() {
  static const vek::Variant report = [] {
    vek::Variant document;
    for (int section = 0; document.GetCount() < 115; ++section) {
      vek::Variant& entry = document["Section " + std::to_string(section)];
      for (int i = 0; i < 40; ++i) {
        vek::Variant& item = entry["Item" + std::to_string(i)];
        item["Path"] = "HKEY_LOCAL_MACHINE\\Software\\Vek\\Lumora\\Key " + std::to_string(i);
        item["Text"] = "Device \"Camera " + std::to_string(i) + "\" <usb> & driver = 10.0.19041.1";
        item["Number"] = i * 7919 - 20000;
        item["Ready"] = (i & 1) != 0;
      }
      vek::ByteBuffer blob;
      for (int i = 0; i < 256; ++i) blob.Append(uint8_t(i * 13 + section));
      entry["Edid"].SetBinary(2, blob);
    }
    return document;
  }();
  return report;
}

template <typename Stream>
void Write(benchmark::State& state, Stream& inStream, FILE* inFile) {
  std::rewind(inFile);
  if (!inStream.WriteValue(Report(), "", " ", "", vek::TextSyntax(false)) || std::fflush(inFile) != 0)
    state.SkipWithError("write failed");
}

void BM_HTMLFILEStream_Report(benchmark::State& state) {
  FILE* file = std::tmpfile();
  for (auto _ : state) {
    vek::HTMLFILEStream stream(file);
    Write(state, stream, file);
  }
  state.counters["bytes out"] = double(std::ftell(file));
  std::fclose(file);
}
BENCHMARK(BM_HTMLFILEStream_Report)->Unit(benchmark::kMillisecond);

void BM_FILEStream_Report(benchmark::State& state) {
  FILE* file = std::tmpfile();
  for (auto _ : state) {
    vek::FILEStream stream(file, vek::MBString("."), vek::NoIncludeFolders);
    Write(state, stream, file);
  }
  state.counters["bytes out"] = double(std::ftell(file));
  std::fclose(file);
}
BENCHMARK(BM_FILEStream_Report)->Unit(benchmark::kMillisecond);

const bool kRatios = (vek::bench::AddRatio("BM_HTMLFILEStream_Report", "BM_FILEStream_Report", 3.0), true);

}  // namespace

VEK_BENCH_MAIN()
