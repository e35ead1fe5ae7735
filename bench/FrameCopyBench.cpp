// The virtual camera's per-frame copy into a client's buffer: 1920 x 1080 BGR24 with its rows
// reversed (bottom-up RGB) and 1920 x 1080 YUY2 unchanged, against memcpy of the same bytes and
// libyuv's CopyPlane with a negative height (its own row reversal). Those run warm: the same two
// frames over and over on one thread. Handed over: a 1280 x 720 BGR24 frame just written by another
// thread, as the service writes its section, and read by another thread after each copy, as the
// client reads its buffer; only the copy is timed.
#include <benchmark/benchmark.h>

#if VEK_HAVE_LIBYUV
#include <libyuv.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchRatio.h"
#include "unit_webcam_driver/webcam-driver/FrameCopy.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr uint32_t kYuy2 = 0x32595559;

platform::ks::BITMAPINFOHEADER Header(uint16_t inBitCount, uint32_t inCompression) {
  platform::ks::BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = kWidth;
  header.biHeight = kHeight;
  header.biPlanes = 1;
  header.biBitCount = inBitCount;
  header.biCompression = inCompression;
  header.biSizeImage = uint32_t(lumora::driver::ImageSize(kWidth, kHeight, inBitCount));
  return header;
}

std::vector<uint8_t> Frame(size_t inSize) {
  std::vector<uint8_t> bytes(inSize);
  for (size_t i = 0; i < inSize; ++i) bytes[i] = uint8_t(i * 31 + (i >> 11));
  return bytes;
}

void RunOurs(benchmark::State& state, uint16_t inBitCount, uint32_t inCompression) {
  const platform::ks::BITMAPINFOHEADER header = Header(inBitCount, inCompression);
  const std::vector<uint8_t> source = Frame(header.biSizeImage);
  std::vector<uint8_t> buffer(header.biSizeImage);
  for (auto _ : state) {
    lumora::driver::CopyFrame(source.data(), buffer.data(), header.biSizeImage, header);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * header.biSizeImage);
}

void RunMemcpy(benchmark::State& state, uint16_t inBitCount) {
  const size_t size = size_t(lumora::driver::ImageSize(kWidth, kHeight, inBitCount));
  const std::vector<uint8_t> source = Frame(size);
  std::vector<uint8_t> buffer(size);
  for (auto _ : state) {
    std::memcpy(buffer.data(), source.data(), size);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_Ours_FlipBGR24(benchmark::State& state) { RunOurs(state, 24, platform::ks::BI_RGB); }
void BM_Memcpy_BGR24(benchmark::State& state) { RunMemcpy(state, 24); }
void BM_Ours_CopyYUY2(benchmark::State& state) { RunOurs(state, 16, kYuy2); }
void BM_Memcpy_YUY2(benchmark::State& state) { RunMemcpy(state, 16); }
BENCHMARK(BM_Ours_FlipBGR24);
BENCHMARK(BM_Memcpy_BGR24);
BENCHMARK(BM_Ours_CopyYUY2);
BENCHMARK(BM_Memcpy_YUY2);

// A thread that runs its job whenever it is given the turn, and hands the turn back.
class Helper {
public:
  template <typename Job>
  explicit Helper(Job inJob)
      : mThread([this, inJob] {
          for (;;) {
            int turn;
            while ((turn = mTurn.load(std::memory_order_acquire)) == 0) std::this_thread::yield();
            if (turn < 0) return;
            inJob();
            mTurn.store(0, std::memory_order_release);
          }
        }) {}
  ~Helper() {
    mTurn.store(-1, std::memory_order_release);
    mThread.join();
  }
  void Run() {
    mTurn.store(1, std::memory_order_release);
    while (mTurn.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  }

private:
  std::atomic<int> mTurn{0};
  std::thread mThread;
};

template <typename Copy>
void RunHandedOver(benchmark::State& state, Copy inCopy) {
  constexpr int32_t kHandedWidth = 1280, kHandedHeight = 720;
  platform::ks::BITMAPINFOHEADER header = Header(24, platform::ks::BI_RGB);
  header.biWidth = kHandedWidth;
  header.biHeight = kHandedHeight;
  header.biSizeImage = uint32_t(lumora::driver::ImageSize(kHandedWidth, kHandedHeight, 24));
  std::vector<uint8_t> source = Frame(header.biSizeImage);
  std::vector<uint8_t> buffer(header.biSizeImage);
  uint8_t round = 0;
  Helper service([&] { std::memset(source.data(), ++round, source.size()); });
  uint64_t sum = 0;
  Helper client([&] {
    for (size_t i = 0; i < buffer.size(); i += 64) sum += buffer[i];
  });
  for (auto _ : state) {
    service.Run();
    const auto start = std::chrono::steady_clock::now();
    inCopy(source.data(), buffer.data(), header);
    const auto end = std::chrono::steady_clock::now();
    client.Run();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(int64_t(state.iterations()) * header.biSizeImage);
}

void BM_Ours_FlipBGR24HandedOver(benchmark::State& state) {
  RunHandedOver(state, [](const uint8_t* inSource, uint8_t* outBuffer, const platform::ks::BITMAPINFOHEADER& inHeader) {
    lumora::driver::CopyFrame(inSource, outBuffer, inHeader.biSizeImage, inHeader);
  });
}
void BM_Memcpy_BGR24HandedOver(benchmark::State& state) {
  RunHandedOver(state, [](const uint8_t* inSource, uint8_t* outBuffer, const platform::ks::BITMAPINFOHEADER& inHeader) {
    std::memcpy(outBuffer, inSource, inHeader.biSizeImage);
  });
}
BENCHMARK(BM_Ours_FlipBGR24HandedOver)->UseManualTime();
BENCHMARK(BM_Memcpy_BGR24HandedOver)->UseManualTime();

// The driver writes a frame this large with streaming stores, past the caches, for a client that
// reads it on another core: warm on one thread, that costs what a cached target would save.
constexpr const char* kStreams = "ours writes the target with streaming stores, past the caches";

#if VEK_HAVE_LIBYUV
void BM_Libyuv_CopyPlaneFlipBGR24(benchmark::State& state) {
  const int stride = int(lumora::driver::ImageStride(kWidth, 24));
  const std::vector<uint8_t> source = Frame(size_t(stride) * kHeight);
  std::vector<uint8_t> buffer(source.size());
  for (auto _ : state) {
    libyuv::CopyPlane(source.data(), stride, buffer.data(), stride, stride, -kHeight);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_Libyuv_CopyPlaneFlipBGR24);
const bool kLibyuvRatio =
    (vek::bench::AddRatio("BM_Ours_FlipBGR24", "BM_Libyuv_CopyPlaneFlipBGR24", 1.2, kStreams), true);
#else
const bool kLibyuvNote = (vek::bench::AddNote("libyuv: not available, no CopyPlane reference for the flip"), true);
#endif

const bool kRatios =
    (vek::bench::AddRatio("BM_Ours_FlipBGR24", "BM_Memcpy_BGR24", 1.2, std::string("ours reverses the rows; ") + kStreams),
     vek::bench::AddRatio("BM_Ours_CopyYUY2", "BM_Memcpy_YUY2", 1.2, kStreams),
     vek::bench::AddRatio("BM_Ours_FlipBGR24HandedOver/manual_time", "BM_Memcpy_BGR24HandedOver/manual_time", 1.0,
                          "ours reverses the rows"),
     true);

}  // namespace

VEK_BENCH_MAIN()
