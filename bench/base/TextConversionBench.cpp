// UTF-8 to UTF-16 and back through MBString on 1 MB of mixed text, against glibc's iconv on the same
// text in the same run. Every text boundary of the system pays for this conversion.
#include "bench/support/BenchRatio.h"

#include "vek/MBString.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <random>
#include <string>

namespace {

// Mostly ASCII words with accented Latin, Cyrillic, CJK and the odd emoji, as settings, paths and
// translated messages are.
const std::string& MixedText() {
  static const std::string text = [] {
    static const char* const kWords[] = {"camera ", "settings ", "Vistaro ", "/usr/share/lumora ", "caf\xC3\xA9 ",
                                         "\xD0\xBA\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x80\xD0\xB0 ",
                                         "\xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4 ", "\xF0\x9F\x8E\xA5 ", "Stra\xC3\x9F" "e ",
                                         "background blur 0.75\n"};
    std::mt19937 random(7);
    std::string out;
    while (out.size() < (1u << 20)) out += kWords[random() % (sizeof kWords / sizeof *kWords)];
    return out;
  }();
  return text;
}

void BM_MBString_Utf8ToUtf16(benchmark::State& state) {
  const std::string& text = MixedText();
  vek::MBString string;
  for (auto _ : state) {
    string.AssignUTF8(text.data(), text.size());
    benchmark::DoNotOptimize(string.c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_MBString_Utf8ToUtf16);

void BM_MBString_Utf16ToUtf8(benchmark::State& state) {
  const std::string& text = MixedText();
  vek::MBString string;
  string.AssignUTF8(text.data(), text.size());
  for (auto _ : state) {
    string.Erase(string.GetLength());  // marks the narrow forms stale without changing the text
    benchmark::DoNotOptimize(string.GetUTF8().data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_MBString_Utf16ToUtf8);

void BM_MBString_RoundTrip(benchmark::State& state) {
  const std::string& text = MixedText();
  vek::MBString string;
  for (auto _ : state) {
    string.AssignUTF8(text.data(), text.size());
    benchmark::DoNotOptimize(string.GetUTF8().data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_MBString_RoundTrip);

struct Iconv {
  Iconv(const char* inTo, const char* inFrom) : mHandle(iconv_open(inTo, inFrom)) {}
  ~Iconv() { iconv_close(mHandle); }
  // Converts into a buffer made large enough beforehand; returns the bytes written.
  size_t Run(const char* inData, size_t inSize, char* outData, size_t inCapacity) {
    iconv(mHandle, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(inData);
    char* out = outData;
    size_t left = inSize, room = inCapacity;
    iconv(mHandle, &in, &left, &out, &room);
    return inCapacity - room;
  }
  iconv_t mHandle;
};

void BM_Iconv_Utf8ToUtf16(benchmark::State& state) {
  const std::string& text = MixedText();
  Iconv toWide("UTF-16LE", "UTF-8");
  std::string wide(text.size() * 2, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(toWide.Run(text.data(), text.size(), wide.data(), wide.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Iconv_Utf8ToUtf16);

void BM_Iconv_Utf16ToUtf8(benchmark::State& state) {
  const std::string& text = MixedText();
  Iconv toWide("UTF-16LE", "UTF-8"), toNarrow("UTF-8", "UTF-16LE");
  std::string wide(text.size() * 2, '\0'), narrow(text.size() * 2, '\0');
  const size_t wideBytes = toWide.Run(text.data(), text.size(), wide.data(), wide.size());
  for (auto _ : state) benchmark::DoNotOptimize(toNarrow.Run(wide.data(), wideBytes, narrow.data(), narrow.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Iconv_Utf16ToUtf8);

void BM_Iconv_RoundTrip(benchmark::State& state) {
  const std::string& text = MixedText();
  Iconv toWide("UTF-16LE", "UTF-8"), toNarrow("UTF-8", "UTF-16LE");
  std::string wide(text.size() * 2, '\0'), narrow(text.size() * 2, '\0');
  for (auto _ : state) {
    const size_t wideBytes = toWide.Run(text.data(), text.size(), wide.data(), wide.size());
    benchmark::DoNotOptimize(toNarrow.Run(wide.data(), wideBytes, narrow.data(), narrow.size()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Iconv_RoundTrip);

const bool kRatios = (vek::bench::AddRatio("BM_MBString_Utf8ToUtf16", "BM_Iconv_Utf8ToUtf16", 1.0),
                      vek::bench::AddRatio("BM_MBString_Utf16ToUtf8", "BM_Iconv_Utf16ToUtf8", 1.0),
                      vek::bench::AddRatio("BM_MBString_RoundTrip", "BM_Iconv_RoundTrip", 1.0), true);

}  // namespace

VEK_BENCH_MAIN()
