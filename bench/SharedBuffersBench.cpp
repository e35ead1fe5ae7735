// The shared frame buffers in steady state: a 1920x1080 BGRA master frame claimed, written and
// published, then taken by a stream and its token returned, counting allocations, mappings and
// section namings per frame (all should stay at 0 once the buffers exist). And the conversion
// thread's work for a 1280x720 stream against libyuv's ARGBScale (bilinear) followed by its
// packing, for a YUY2 and a BGR stream.
#include "bench/support/BenchData.h"
#include "bench/support/BenchRatio.h"
#include "tests/support/ScopedMachineRoot.h"
#include "unit_webcam_service/gfx/buffers/FrameConverter.h"
#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/gfx/buffers/SharedBuffersImpl.h"

#include "vek/PixelFormat.h"
#include "vek/FrameSections.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_LIBYUV
#include <libyuv.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <sys/mman.h>

namespace {
std::atomic<uint64_t> gAllocations{0};
std::atomic<uint64_t> gMappings{0};
std::atomic<uint64_t> gNamings{0};
}  // namespace

void* operator new(size_t inSize) {
  ++gAllocations;
  if (void* p = std::malloc(inSize ? inSize : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t inSize) { return operator new(inSize); }
void* operator new(size_t inSize, const std::nothrow_t&) noexcept {
  ++gAllocations;
  return std::malloc(inSize ? inSize : 1);
}
void* operator new[](size_t inSize, const std::nothrow_t&) noexcept { return operator new(inSize, std::nothrow); }
void operator delete(void* inPointer) noexcept { std::free(inPointer); }
void operator delete[](void* inPointer) noexcept { std::free(inPointer); }
void operator delete(void* inPointer, size_t) noexcept { std::free(inPointer); }
void operator delete[](void* inPointer, size_t) noexcept { std::free(inPointer); }

// Mappings and section names made by the program pass through these.
extern "C" void* mmap(void* inAddress, size_t inLength, int inProtection, int inFlags, int inFd, off_t inOffset) {
  using Mmap = void* (*)(void*, size_t, int, int, int, off_t);
  static Mmap next = reinterpret_cast<Mmap>(dlsym(RTLD_NEXT, "mmap"));
  ++gMappings;
  return next(inAddress, inLength, inProtection, inFlags, inFd, inOffset);
}
extern "C" int shm_open(const char* inName, int inFlags, mode_t inMode) {
  using ShmOpen = int (*)(const char*, int, mode_t);
  static ShmOpen next = reinterpret_cast<ShmOpen>(dlsym(RTLD_NEXT, "shm_open"));
  ++gNamings;
  return next(inName, inFlags, inMode);
}

namespace {

using namespace vek::gfx;

constexpr int kSrcWidth = 1920, kSrcHeight = 1080;
constexpr int kDstWidth = 1280, kDstHeight = 720;

const Image& Frame() {
  static const Image frame = [] {
    ImageDescriptor descriptor(kSrcWidth, kSrcHeight, PixelFormat_BGRA);
    // Camera frames carry no alpha: the conversion does not flatten them.
    descriptor.mAlphaInvalid = 1;
    Image image(descriptor);
    vek::bench::FillCameraPicture(image.GetWritablePixels(), kSrcWidth, kSrcHeight);
    return image;
  }();
  return frame;
}

struct Counts {
  uint64_t allocations = gAllocations.load();
  uint64_t mappings = gMappings.load();
  uint64_t namings = gNamings.load();
};

void SetCountsPerFrame(benchmark::State& state, const Counts& inStart) {
  const double frames = double(state.iterations());
  state.counters["allocs/frame"] = double(gAllocations.load() - inStart.allocations) / frames;
  state.counters["maps/frame"] = double(gMappings.load() - inStart.mappings) / frames;
  state.counters["names/frame"] = double(gNamings.load() - inStart.namings) / frames;
}

// One frame through the pool: claim, write, publish; a stream takes it and the driver's token
// comes back. The writer draws through the claimed buffer's image kept from GetImage.
void BM_PoolSteadyState(benchmark::State& state) {
  vek::testing::ScopedMachineRoot root;
  SharedBuffersImpl pool(vek::MBString(lumora::kFrameSectionBaseName), true, lumora::kFrameSectionCount,
                         lumora::kFrameSectionDigits, false);
  const ImageDescriptor master = Frame().GetDescriptor();
  pool.SetFormats(master, {master});
  auto frame = [&](int64_t inValue) {
    SharedBuffer* buffer = pool.Acquire(master, -1, 0);
    if (!buffer) return;
    buffer->SetTime(vek::Duration(vek::Duration::kSeconds, double(inValue)));
    pool.Release(buffer);
    SharedBuffer* read = pool.FindNewest(master, 0);
    if (read) pool.ReleaseByIndex(read->GetIndex());
  };
  for (int i = 0; i < 4; ++i) frame(i);  // the buffers are made here
  const Counts start;
  int64_t value = 0;
  for (auto _ : state) frame(++value);
  SetCountsPerFrame(state, start);
  state.counters["buffers"] = double(pool.GetBufferCount());
}
BENCHMARK(BM_PoolSteadyState);

// The writer's GetImage hands out a copy of the buffer's image record.
void BM_PoolSteadyStateWithGetImage(benchmark::State& state) {
  vek::testing::ScopedMachineRoot root;
  SharedBuffersImpl pool(vek::MBString(lumora::kFrameSectionBaseName), true, lumora::kFrameSectionCount,
                         lumora::kFrameSectionDigits, false);
  const ImageDescriptor master = Frame().GetDescriptor();
  pool.SetFormats(master, {master});
  Image image;
  auto frame = [&]() {
    SharedBuffer* buffer = pool.Acquire(master, -1, 0);
    if (!buffer) return;
    if (buffer->GetImage(image)) image.GetWritableRow(0)[0] = 1;
    pool.Release(buffer);
    SharedBuffer* read = pool.FindNewest(master, 0);
    if (read) pool.ReleaseByIndex(read->GetIndex());
  };
  for (int i = 0; i < 4; ++i) frame();
  const Counts start;
  for (auto _ : state) frame();
  SetCountsPerFrame(state, start);
}
BENCHMARK(BM_PoolSteadyStateWithGetImage);

void RunOurs(benchmark::State& state, int32_t inFormat) {
  FrameConverter converter([](uint32_t, uint32_t) { return Image(); });
  Image target(kDstWidth, kDstHeight, inFormat);
  if (!converter.Convert(Frame(), target)) {
    state.SkipWithError("no conversion into this format");
    return;
  }
  const Counts start;
  for (auto _ : state) {
    converter.Convert(Frame(), target);
    benchmark::DoNotOptimize(target.GetPixels());
    benchmark::ClobberMemory();
  }
  SetCountsPerFrame(state, start);
}
void BM_Ours_BGRA1080_To_YUY2720(benchmark::State& s) { RunOurs(s, PixelFormat_YUY2); }
void BM_Ours_BGRA1080_To_BGR720(benchmark::State& s) { RunOurs(s, PixelFormat_BGR); }
BENCHMARK(BM_Ours_BGRA1080_To_YUY2720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_BGRA1080_To_BGR720)->Unit(benchmark::kMillisecond);

// The same YUY2 stream with the fit resampling bilinearly, as the reference does: the conversion
// thread smooths its downscales with the area filter instead, which costs more.
void BM_Ours_BGRA1080_To_YUY2720_BilinearFit(benchmark::State& state) {
  Image fitted(kDstWidth, kDstHeight, PixelFormat_BGRA);
  fitted.SetAlphaInvalid(true);
  Image target(kDstWidth, kDstHeight, PixelFormat_YUY2);
  const Counts start;
  for (auto _ : state) {
    FitImageInto(Frame(), fitted, false, true, true, 0.0);
    fitted.CopyRegion(target, 0, 0, 0, 1);
    benchmark::DoNotOptimize(target.GetPixels());
    benchmark::ClobberMemory();
  }
  SetCountsPerFrame(state, start);
}
BENCHMARK(BM_Ours_BGRA1080_To_YUY2720_BilinearFit)->Unit(benchmark::kMillisecond);

// One master frame with valid alpha (a BGRA client is among the streams) into the three other
// formats of eight clients at 1920x1080: BGR24, YUY2 and I420, as the conversion thread makes them
// for one new frame. Shared: the frame is flattened onto the checkerboard and packed into YUV once
// for all three; on their own, each stream makes its own. The reference converts the three without
// flattening, so it does less.
const Image& FrameWithAlpha() {
  static const Image frame = [] {
    Image image(kSrcWidth, kSrcHeight, PixelFormat_BGRA);
    vek::bench::FillCameraPicture(image.GetWritablePixels(), kSrcWidth, kSrcHeight);
    // Alpha from opaque to clear across the frame, so the flattening has work to do.
    for (int y = 0; y < kSrcHeight; ++y) {
      uint8_t* row = image.GetWritableRow(y);
      for (int x = 0; x < kSrcWidth; ++x) row[4 * x + 3] = uint8_t(255 - x * 255 / (kSrcWidth - 1));
    }
    return image;
  }();
  return frame;
}

// The camera's frame as the master carries it for a BGRA client: alpha valid, every pixel opaque.
const Image& OpaqueFrameWithAlpha() {
  static const Image frame = [] {
    Image image(kSrcWidth, kSrcHeight, PixelFormat_BGRA);
    vek::bench::FillCameraPicture(image.GetWritablePixels(), kSrcWidth, kSrcHeight);
    for (int y = 0; y < kSrcHeight; ++y) {
      uint8_t* row = image.GetWritableRow(y);
      for (int x = 0; x < kSrcWidth; ++x) row[4 * x + 3] = 255;
    }
    return image;
  }();
  return frame;
}

void RunPass(benchmark::State& state, bool inShared, bool inOpaque = false) {
  const Image& master = inOpaque ? OpaqueFrameWithAlpha() : FrameWithAlpha();
  const Image checker = MakeCheckerImage(kSrcWidth, kSrcHeight, kSrcHeight / 36, kSrcHeight / 36,
                                         vek::Colour(0.8f, 0.8f, 0.8f, 1.0f), vek::Colour(0.7f, 0.7f, 0.7f, 1.0f));
  FrameConverter converter([&](uint32_t, uint32_t) { return checker; });
  std::vector<Image> targets;
  for (int32_t format : {PixelFormat_BGR, PixelFormat_YUY2, PixelFormat_I420})
    targets.emplace_back(kSrcWidth, kSrcHeight, format);
  int64_t frame = 0;
  for (Image& target : targets) converter.Convert(master, target, inShared ? frame : -1);
  const Counts start;
  for (auto _ : state) {
    ++frame;
    for (Image& target : targets) converter.Convert(master, target, inShared ? frame : -1);
    benchmark::ClobberMemory();
  }
  SetCountsPerFrame(state, start);
}
void BM_Ours_Pass1080_ThreeFormats_Shared(benchmark::State& s) { RunPass(s, true); }
void BM_Ours_Pass1080_ThreeFormats_EachOnItsOwn(benchmark::State& s) { RunPass(s, false); }
void BM_Ours_Pass1080_ThreeFormats_Shared_Opaque(benchmark::State& s) { RunPass(s, true, true); }
void BM_Ours_Pass1080_ThreeFormats_EachOnItsOwn_Opaque(benchmark::State& s) { RunPass(s, false, true); }
BENCHMARK(BM_Ours_Pass1080_ThreeFormats_Shared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Pass1080_ThreeFormats_EachOnItsOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Pass1080_ThreeFormats_Shared_Opaque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Pass1080_ThreeFormats_EachOnItsOwn_Opaque)->Unit(benchmark::kMillisecond);

#if VEK_HAVE_LIBYUV
void BM_Libyuv_Pass1080_ToRGB24_YUY2_I420(benchmark::State& state) {
  const uint8_t* argb = FrameWithAlpha().GetPixels();
  const int stride = kSrcWidth * 4;
  std::vector<uint8_t> rgb(size_t(kSrcWidth) * kSrcHeight * 3), yuy2(size_t(kSrcWidth) * kSrcHeight * 2);
  std::vector<uint8_t> i420(size_t(kSrcWidth) * kSrcHeight * 3 / 2);
  uint8_t* u = i420.data() + size_t(kSrcWidth) * kSrcHeight;
  uint8_t* v = u + size_t(kSrcWidth) * kSrcHeight / 4;
  for (auto _ : state) {
    libyuv::ARGBToRGB24(argb, stride, rgb.data(), kSrcWidth * 3, kSrcWidth, kSrcHeight);
    libyuv::ARGBToYUY2(argb, stride, yuy2.data(), kSrcWidth * 2, kSrcWidth, kSrcHeight);
    libyuv::ARGBToI420(argb, stride, i420.data(), kSrcWidth, u, kSrcWidth / 2, v, kSrcWidth / 2, kSrcWidth, kSrcHeight);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Libyuv_Pass1080_ToRGB24_YUY2_I420)->Unit(benchmark::kMillisecond);

void RunLibyuv(benchmark::State& state, bool inYUY2, libyuv::FilterMode inFilter = libyuv::kFilterBilinear) {
  std::vector<uint8_t> scaled(size_t(kDstWidth) * kDstHeight * 4);
  std::vector<uint8_t> out(size_t(kDstWidth) * kDstHeight * 3);
  for (auto _ : state) {
    libyuv::ARGBScale(Frame().GetPixels(), kSrcWidth * 4, kSrcWidth, kSrcHeight, scaled.data(), kDstWidth * 4,
                      kDstWidth, kDstHeight, inFilter);
    if (inYUY2) {
      libyuv::ARGBToYUY2(scaled.data(), kDstWidth * 4, out.data(), kDstWidth * 2, kDstWidth, kDstHeight);
    } else {
      libyuv::ARGBToRGB24(scaled.data(), kDstWidth * 4, out.data(), kDstWidth * 3, kDstWidth, kDstHeight);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
void BM_Libyuv_ARGBScale_ARGBToYUY2(benchmark::State& s) { RunLibyuv(s, true); }
void BM_Libyuv_ARGBScale_ARGBToRGB24(benchmark::State& s) { RunLibyuv(s, false); }
// Box filtering: the area average our smoothed downscale makes.
void BM_Libyuv_ARGBScaleBox_ARGBToYUY2(benchmark::State& s) { RunLibyuv(s, true, libyuv::kFilterBox); }
BENCHMARK(BM_Libyuv_ARGBScaleBox_ARGBToYUY2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libyuv_ARGBScale_ARGBToYUY2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libyuv_ARGBScale_ARGBToRGB24)->Unit(benchmark::kMillisecond);
#endif

struct Ratios {
  Ratios() {
    vek::bench::AddRatio("BM_Ours_Pass1080_ThreeFormats_Shared", "BM_Ours_Pass1080_ThreeFormats_EachOnItsOwn", 1.0);
#if VEK_HAVE_LIBYUV
    vek::bench::AddRatio("BM_Ours_BGRA1080_To_YUY2720", "BM_Libyuv_ARGBScale_ARGBToYUY2", 2.0);
    vek::bench::AddRatio("BM_Ours_BGRA1080_To_YUY2720", "BM_Libyuv_ARGBScaleBox_ARGBToYUY2", 2.0);
    vek::bench::AddRatio("BM_Ours_BGRA1080_To_YUY2720_BilinearFit", "BM_Libyuv_ARGBScale_ARGBToYUY2", 2.0);
    vek::bench::AddRatio("BM_Ours_BGRA1080_To_BGR720", "BM_Libyuv_ARGBScale_ARGBToRGB24", 2.0);
    vek::bench::AddRatio("BM_Ours_Pass1080_ThreeFormats_Shared", "BM_Libyuv_Pass1080_ToRGB24_YUY2_I420", 2.0);
    vek::bench::AddRatio("BM_Ours_Pass1080_ThreeFormats_Shared_Opaque", "BM_Libyuv_Pass1080_ToRGB24_YUY2_I420", 1.5);
#else
    vek::bench::AddNote("libyuv: not available");
#endif
  }
} gRatios;

}  // namespace

VEK_BENCH_MAIN()
