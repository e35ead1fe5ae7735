// A settings map of 10,000 entries written to and read from the binary form of Variant, against the
// same content through msgpack-c in the same run. Times are also given per entry.
#include "bench/support/BenchRatio.h"

#include "vek/ByteBuffer.h"
#include "vek/Variant.h"

#include <benchmark/benchmark.h>

#ifdef VEK_HAVE_MSGPACK
#include <msgpack.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 10000;

std::string KeyOf(int inIndex) {
  char key[32];
  std::snprintf(key, sizeof key, "Settings.Entry%05d", inIndex);
  return key;
}

// Ints, doubles, texts and booleans in turn, as a settings document holds them.
const vek::Variant& Settings() {
  static const vek::Variant settings = [] {
    vek::Variant map(vek::Variant::kStringMap);
    for (int i = 0; i < kEntries; ++i) {
      vek::Variant& entry = map[KeyOf(i)];
      switch (i % 4) {
        case 0: entry = i * 37; break;
        case 1: entry = i * 0.125; break;
        case 2: entry = "value text " + std::to_string(i); break;
        default: entry = (i % 8) == 3; break;
      }
    }
    return map;
  }();
  return settings;
}

void PerEntry(benchmark::State& ioState) {
  ioState.counters["per_entry"] =
      benchmark::Counter(kEntries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Variant_Serialize(benchmark::State& state) {
  const vek::Variant& settings = Settings();
  vek::ByteBuffer buffer(0u);
  for (auto _ : state) {
    settings.SerializeToBuffer(buffer);
    benchmark::DoNotOptimize(buffer.GetData());
  }
  PerEntry(state);
}
BENCHMARK(BM_Variant_Serialize);

void BM_Variant_Deserialize(benchmark::State& state) {
  vek::ByteBuffer buffer(0u);
  Settings().SerializeToBuffer(buffer);
  for (auto _ : state) {
    vek::Variant value;
    benchmark::DoNotOptimize(value.Deserialize(buffer.GetData(), int(buffer.GetSize())));
  }
  PerEntry(state);
}
BENCHMARK(BM_Variant_Deserialize);

void BM_Variant_RoundTrip(benchmark::State& state) {
  const vek::Variant& settings = Settings();
  vek::ByteBuffer buffer(0u);
  for (auto _ : state) {
    settings.SerializeToBuffer(buffer);
    vek::Variant value;
    benchmark::DoNotOptimize(value.Deserialize(buffer.GetData(), int(buffer.GetSize())));
  }
  PerEntry(state);
}
BENCHMARK(BM_Variant_RoundTrip);

#ifdef VEK_HAVE_MSGPACK

// msgpack packs from the program's own data, so the keys and texts it writes are made beforehand:
// both sides then only serialise.
class MsgpackSettings {
public:
  MsgpackSettings() {
    for (int i = 0; i < kEntries; ++i) {
      mKeys.push_back(KeyOf(i));
      mTexts.push_back(i % 4 == 2 ? "value text " + std::to_string(i) : std::string());
    }
    msgpack_sbuffer_init(&mBuffer);
    msgpack_packer_init(&mPacker, &mBuffer, msgpack_sbuffer_write);
  }
  ~MsgpackSettings() { msgpack_sbuffer_destroy(&mBuffer); }

  void Pack() {
    mBuffer.size = 0;
    msgpack_pack_map(&mPacker, kEntries);
    for (int i = 0; i < kEntries; ++i) {
      PackText(mKeys[size_t(i)]);
      switch (i % 4) {
        case 0: msgpack_pack_int(&mPacker, i * 37); break;
        case 1: msgpack_pack_double(&mPacker, i * 0.125); break;
        case 2: PackText(mTexts[size_t(i)]); break;
        default:
          if ((i % 8) == 3) msgpack_pack_true(&mPacker);
          else msgpack_pack_false(&mPacker);
          break;
      }
    }
    benchmark::DoNotOptimize(mBuffer.data);
  }

  void Unpack() {
    msgpack_unpacked result;
    msgpack_unpacked_init(&result);
    size_t offset = 0;
    benchmark::DoNotOptimize(msgpack_unpack_next(&result, mBuffer.data, mBuffer.size, &offset));
    msgpack_unpacked_destroy(&result);
  }

private:
  void PackText(const std::string& inText) {
    msgpack_pack_str(&mPacker, inText.size());
    msgpack_pack_str_body(&mPacker, inText.data(), inText.size());
  }

  std::vector<std::string> mKeys, mTexts;
  msgpack_sbuffer mBuffer;
  msgpack_packer mPacker;
};

void BM_Msgpack_Serialize(benchmark::State& state) {
  MsgpackSettings settings;
  for (auto _ : state) settings.Pack();
  PerEntry(state);
}
BENCHMARK(BM_Msgpack_Serialize);

void BM_Msgpack_Deserialize(benchmark::State& state) {
  MsgpackSettings settings;
  settings.Pack();
  for (auto _ : state) settings.Unpack();
  PerEntry(state);
}
BENCHMARK(BM_Msgpack_Deserialize);

void BM_Msgpack_RoundTrip(benchmark::State& state) {
  MsgpackSettings settings;
  for (auto _ : state) {
    settings.Pack();
    settings.Unpack();
  }
  PerEntry(state);
}
BENCHMARK(BM_Msgpack_RoundTrip);

// Reading differs in kind: a Variant owns its map, one sorted tree node and a copy of each key and
// text per entry, where msgpack lays the entries out in one arena and points into the packed bytes.
constexpr const char* kReadDiffers =
    "ours copies every key and text into a sorted map of its own; msgpack points into the packed bytes "
    "from entries laid out in one arena";
const bool kRatios = (vek::bench::AddRatio("BM_Variant_Serialize", "BM_Msgpack_Serialize", 2.0),
                      vek::bench::AddRatio("BM_Variant_Deserialize", "BM_Msgpack_Deserialize", 2.0, kReadDiffers),
                      vek::bench::AddRatio("BM_Variant_RoundTrip", "BM_Msgpack_RoundTrip", 2.0, kReadDiffers), true);

#else

const bool kRatios = (vek::bench::AddNote("msgpack-c (libmsgpack-dev): not available, no reference run"), true);

#endif

}  // namespace

VEK_BENCH_MAIN()
