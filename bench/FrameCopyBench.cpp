// The virtual camera's per-frame copy into a client's buffer: 1920 x 1080 BGR24 with its rows
// reversed (bottom-up RGB) and 1920 x 1080 YUY2 unchanged, against memcpy of the same bytes and
// libyuv's CopyPlane with a negative height (its own row reversal).
#include <benchmark/benchmark.h>

#if VEK_HAVE_LIBYUV
#include <libyuv.h>
#endif

#include <cstdint>
#include <cstring>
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
const bool kLibyuvRatio = (vek::bench::AddRatio("BM_Ours_FlipBGR24", "BM_Libyuv_CopyPlaneFlipBGR24", 1.2), true);
#else
const bool kLibyuvNote = (vek::bench::AddNote("libyuv: not available, no CopyPlane reference for the flip"), true);
#endif

const bool kRatios = (vek::bench::AddRatio("BM_Ours_FlipBGR24", "BM_Memcpy_BGR24", 1.2),
                      vek::bench::AddRatio("BM_Ours_CopyYUY2", "BM_Memcpy_YUY2", 1.2), true);

}  // namespace

VEK_BENCH_MAIN()
