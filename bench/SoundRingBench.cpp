// One second of 48 kHz 16-bit stereo (192000 bytes) written into the Windows Media source's sound
// ring where it crosses the ring's end (the sound buffer hands it out in two parts), against one
// memcpy of the same bytes into a plain block. The ring plays to the null output, so the device
// takes no time of its own; the goal is within 1.2x.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/win/WMSSound.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kBytes = 48000 * 4;

class Host final : public lumora::WMSSoundHost {
public:
  bool IsOpened() override { return true; }
  bool IsRateNonZero() override { return true; }
  bool IsOnCommandThread() override { return true; }
  void PostStartSound() override {}
};

void BM_SoundRingWrite(benchmark::State& state) {
  setenv("VEK_AUDIO_OUTPUT", "null", 1);
  Host host;
  lumora::WMSSound sound(host);
  platform::dsound::WAVEFORMATEX format{platform::dsound::WAVE_FORMAT_PCM, 2, 48000, kBytes, 4, 16, 0};
  sound.SetAudioFormat(&format, sizeof format);
  sound.Setup();
  if (!sound.HasBuffer()) {
    state.SkipWithError("no sound buffer");
    return;
  }
  const std::vector<uint8_t> source(kBytes, 7);
  // Half of it before the end of the three-second ring, half after.
  const int64_t at = int64_t(sound.GetRingSize()) - kBytes / 2;
  for (auto _ : state) {
    if (!sound.WriteAudio(at, kBytes, source.data())) state.SkipWithError("the ring did not lock");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_SoundRingWrite);

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t> source(kBytes, 7);
  std::vector<uint8_t> target(kBytes * 3);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), kBytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_Memcpy);

const bool kRatios = (vek::bench::AddRatio("BM_SoundRingWrite", "BM_Memcpy", 1.2), true);

}  // namespace

VEK_BENCH_MAIN()
