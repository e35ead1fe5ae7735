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

void Pack(msgpack_packer& ioPacker) {
  msgpack_pack_map(&ioPacker, kEntries);
  for (int i = 0; i < kEntries; ++i) {
    const std::string key = KeyOf(i);
    msgpack_pack_str(&ioPacker, key.size());
    msgpack_pack_str_body(&ioPacker, key.data(), key.size());
    switch (i % 4) {
      case 0: msgpack_pack_int(&ioPacker, i * 37); break;
      case 1: msgpack_pack_double(&ioPacker, i * 0.125); break;
      case 2: {
        const std::string text = "value text " + std::to_string(i);
        msgpack_pack_str(&ioPacker, text.size());
        msgpack_pack_str_body(&ioPacker, text.data(), text.size());
        break;
      }
      default:
        if ((i % 8) == 3) msgpack_pack_true(&ioPacker);
        else msgpack_pack_false(&ioPacker);
        break;
    }
  }
}

// msgpack packs from the program's own data, so the keys and texts it writes are made beforehand
// too: both sides then only serialise.
struct MsgpackContent {
  std::vector<std::string> keys, texts;
  MsgpackContent() {
    for (int i = 0; i < kEntries; ++i) {
      keys.push_back(KeyOf(i));
      texts.push_back(i % 4 == 2 ? "value text " + std::to_string(i) : std::string());
    }
  }
  void Pack(msgpack_packer& ioPacker) const {
    msgpack_pack_map(&ioPacker, kEntries);
    for (int i = 0; i < kEntries; ++i) {
      msgpack_pack_str(&ioPacker, keys[i].size());
      msgpack_pack_str_body(&ioPacker, keys[i].data(), keys[i].size());
      switch (i % 4) {
        case 0: msgpack_pack_int(&ioPacker, i * 37); break;
        case 1: msgpack_pack_double(&ioPacker, i * 0.125); break;
        case 2:
          msgpack_pack_str(&ioPacker, texts[i].size());
          msgpack_pack_str_body(&ioPacker, texts[i].data(), texts[i].size());
          break;
        default:
          if ((i % 8) == 3) msgpack_pack_true(&ioPacker);
          else msgpack_pack_false(&ioPacker);
          break;
      }
    }
  }
};

void BM_Msgpack_Serialize(benchmark::State& state) {
  const MsgpackContent content;
  msgpack_sbuffer buffer;
  msgpack_sbuffer_init(&buffer);
  msgpack_packer packer;
  msgpack_packer_init(&packer, &buffer, msgpack_sbuffer_write);
  for (auto _ : state) {
    buffer.size = 0;
    content.Pack(packer);
    benchmark::DoNotOptimize(buffer.data);
  }
  msgpack_sbuffer_destroy(&buffer);
  PerEntry(state);
}
BENCHMARK(BM_Msgpack_Serialize);

void BM_Msgpack_Deserialize(benchmark::State& state) {
  msgpack_sbuffer buffer;
  msgpack_sbuffer_init(&buffer);
  msgpack_packer packer;
  msgpack_packer_init(&packer, &buffer, msgpack_sbuffer_write);
  Pack(packer);
  for (auto _ : state) {
    msgpack_unpacked result;
    msgpack_unpacked_init(&result);
    size_t offset = 0;
    benchmark::DoNotOptimize(msgpack_unpack_next(&result, buffer.data, buffer.size, &offset));
    msgpack_unpacked_destroy(&result);
  }
  msgpack_sbuffer_destroy(&buffer);
  PerEntry(state);
}
BENCHMARK(BM_Msgpack_Deserialize);

void BM_Msgpack_RoundTrip(benchmark::State& state) {
  const MsgpackContent content;
  msgpack_sbuffer buffer;
  msgpack_sbuffer_init(&buffer);
  msgpack_packer packer;
  msgpack_packer_init(&packer, &buffer, msgpack_sbuffer_write);
  for (auto _ : state) {
    buffer.size = 0;
    content.Pack(packer);
    msgpack_unpacked result;
    msgpack_unpacked_init(&result);
    size_t offset = 0;
    benchmark::DoNotOptimize(msgpack_unpack_next(&result, buffer.data, buffer.size, &offset));
    msgpack_unpacked_destroy(&result);
  }
  msgpack_sbuffer_destroy(&buffer);
  PerEntry(state);
}
BENCHMARK(BM_Msgpack_RoundTrip);

const bool kRatios = (vek::bench::AddRatio("BM_Variant_Serialize", "BM_Msgpack_Serialize", 2.0),
                      vek::bench::AddRatio("BM_Variant_Deserialize", "BM_Msgpack_Deserialize", 2.0),
                      vek::bench::AddRatio("BM_Variant_RoundTrip", "BM_Msgpack_RoundTrip", 2.0), true);

#else

const bool kRatios = (vek::bench::AddNote("msgpack-c (libmsgpack-dev): not available, no reference run"), true);

#endif

}  // namespace

VEK_BENCH_MAIN()
