// The DirectShow source's renderer on the camera path: a 1920x1080 NV12 sample copied into the
// frame exchange against memcpy of the same bytes; the same sample viewed in place from the
// renderer's own allocator (no byte copied, counted); and one 1280x720 MJPG sample decoded per
// tick of the delivery thread against tjDecompress2 on the same bytes with the same switches.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "bench/support/BenchRatio.h"
#include "platform/dshow/CMediaSample.h"
#include "platform/ks/KsMedia.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/win/DSSVideoRenderer.h"
#include "vek/ByteBuffer.h"

#if VEK_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace {

using namespace platform::com;
using namespace platform::dshow;
using namespace platform::ks;
using lumora::DSSVideoRenderer;
using vek::gfx::Image;
using Renderer = DSSVideoRenderer<CBaseVideoRenderer>;

class CountingObserver : public lumora::DSSVideoRendererObserver {
public:
  void OnNewFrame() override {
    {
      std::lock_guard lock(mMutex);
      ++mFrames;
    }
    mChanged.notify_all();
  }
  bool MayDropField() override { return false; }
  void OnPinPropertySet() override {}
  void WaitFor(long inCount) {
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [&] { return mFrames >= inCount; });
  }
  long Frames() {
    std::lock_guard lock(mMutex);
    return mFrames;
  }

private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  long mFrames = 0;
};

CMediaType VideoType(const GUID& inSubtype, uint32_t inFourCC, int inWidth, int inHeight, int inBits, uint32_t inSize,
                     int64_t inPerFrame) {
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&inSubtype);
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = inPerFrame;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = inWidth;
  info.bmiHeader.biHeight = inHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = WORD(inBits);
  info.bmiHeader.biCompression = inFourCC;
  info.bmiHeader.biSizeImage = inSize;
  type.SetFormatType(&FORMAT_VideoInfo);
  type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  return type;
}

constexpr uint32_t kNV12 = 0x3231564E;
constexpr uint32_t kMJPG = 0x47504A4D;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr long kNV12Bytes = kWidth * kHeight * 3 / 2;

// A sample over the caller's bytes (no allocator: deleted with its last reference).
CMediaSample* MakeSample(std::vector<uint8_t>& inBytes) {
  HRESULT hr = S_OK;
  auto* sample = new CMediaSample("bench", nullptr, &hr, inBytes.data(), long(inBytes.size()));
  sample->AddRef();
  return sample;
}

// Renders one sample a frame period after the one before.
void RenderNext(Renderer* inRenderer, IMediaSample* inSample, REFERENCE_TIME& ioStart) {
  REFERENCE_TIME end = ioStart + 333333;
  inSample->SetTime(&ioStart, &end);
  inRenderer->DoRenderSample(inSample);
  ioStart = end;
}

Renderer* MakeRenderer(lumora::DSSVideoRendererObserver* inObserver, bool inZeroCopy) {
  HRESULT hr = S_OK;
  auto* renderer = new Renderer(inObserver, inZeroCopy, &hr);
  renderer->NonDelegatingAddRef();
  return renderer;
}

void BM_Ours_CopyNV12_1080p(benchmark::State& ioState) {
  Renderer* renderer = MakeRenderer(nullptr, false);
  const CMediaType type = VideoType(MEDIASUBTYPE_NV12, kNV12, kWidth, kHeight, 12, kNV12Bytes, 333333);
  renderer->SetMediaType(&type);
  std::vector<uint8_t> bytes(kNV12Bytes, 128);
  CMediaSample* sample = MakeSample(bytes);
  REFERENCE_TIME start = 0;
  for (auto _ : ioState) RenderNext(renderer, sample, start);
  ioState.SetBytesProcessed(int64_t(ioState.iterations()) * kNV12Bytes);
  sample->Release();
  renderer->NonDelegatingRelease();
}
BENCHMARK(BM_Ours_CopyNV12_1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Memcpy_NV12_1080p(benchmark::State& ioState) {
  std::vector<uint8_t> from(kNV12Bytes, 128), to(kNV12Bytes);
  for (auto _ : ioState) {
    std::memcpy(to.data(), from.data(), kNV12Bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  ioState.SetBytesProcessed(int64_t(ioState.iterations()) * kNV12Bytes);
}
BENCHMARK(BM_Memcpy_NV12_1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

// In place: samples from the renderer's own allocator, as a decoder that accepted it sends them.
// "copied_bytes" counts the bytes of every frame that did not view its sample's buffer.
void BM_Ours_InPlaceNV12_1080p(benchmark::State& ioState) {
  Renderer* renderer = MakeRenderer(nullptr, true);
  const CMediaType type = VideoType(MEDIASUBTYPE_NV12, kNV12, kWidth, kHeight, 12, kNV12Bytes, 333333);
  renderer->SetMediaType(&type);
  IMemAllocator* allocator = renderer->GetOwnAllocator();
  ALLOCATOR_PROPERTIES request{4, kNV12Bytes, 1, 0}, actual{};
  allocator->SetProperties(&request, &actual);
  allocator->Commit();
  renderer->SetAllocatorInUse(allocator);
  double copied = 0;
  REFERENCE_TIME start = 0;
  for (auto _ : ioState) {
    IMediaSample* sample = nullptr;
    if (allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) {
      ioState.SkipWithError("no buffer");
      break;
    }
    REFERENCE_TIME end = start + 333333;
    sample->SetTime(&start, &end);
    sample->SetActualDataLength(kNV12Bytes);
    renderer->DoRenderSample(sample);
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    Image frame;
    renderer->AcquireLatestFrame(frame);
    if (frame.GetPixels() != buffer) copied += kNV12Bytes;
    renderer->ReleaseLastAcquired();
    sample->Release();
    start = end;
  }
  ioState.counters["copied_bytes"] = copied;
  allocator->Decommit();
  renderer->NonDelegatingRelease();
}
BENCHMARK(BM_Ours_InPlaceNV12_1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A camera-like 1280x720 picture as an MJPG camera would send it (quality 90).
const vek::ByteBuffer& Jpeg720p() {
  static vek::ByteBuffer bytes;
  if (bytes.GetSize() == 0) {
    Image picture(1280, 720, vek::gfx::PixelFormat_RGB);
    uint32_t seed = 12345;
    for (int y = 0; y < 720; ++y) {
      uint8_t* row = picture.GetWritableRow(y);
      for (int x = 0; x < 1280; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = int(seed >> 28) - 8;
        row[3 * x] = uint8_t(std::clamp(x * 255 / 1280 + noise, 0, 255));
        row[3 * x + 1] = uint8_t(std::clamp(y * 255 / 720 + noise, 0, 255));
        row[3 * x + 2] = uint8_t(std::clamp((x + y) % 256 + noise, 0, 255));
      }
    }
    const vek::gfx::ImageSaveOptions options{90, nullptr};
    vek::gfx::EncodeImage(bytes, picture, 1, &options);
  }
  return bytes;
}

// One sample handed to the renderer, then one tick of its delivery clock, which decodes the sample
// into the frame exchange and publishes it. The tick runs on the benchmark's thread: the type
// states no frame duration, so the renderer starts no delivery thread of its own.
void BM_Ours_DecodeMJPGTick720p(benchmark::State& ioState) {
  const vek::ByteBuffer& jpeg = Jpeg720p();
  CountingObserver observer;
  Renderer* renderer = MakeRenderer(&observer, true);
  const CMediaType type = VideoType(MEDIASUBTYPE_MJPG, kMJPG, 1280, 720, 24, 1280 * 720 * 3, 0);
  renderer->SetMediaType(&type);
  std::vector<uint8_t> bytes(jpeg.GetData(), jpeg.GetData() + jpeg.GetSize());
  CMediaSample* sample = MakeSample(bytes);
  REFERENCE_TIME start = 0;
  for (auto _ : ioState) {
    RenderNext(renderer, sample, start);
    renderer->DeliveryTick(30.0);
  }
  Image frame;
  renderer->AcquireLatestFrame(frame);
  if (frame.GetWidth() != 1280 || renderer->IsDeliveryThreadRunning()) ioState.SkipWithError("not decoded on the tick");
  renderer->ReleaseLastAcquired();
  sample->Release();
  renderer->NonDelegatingRelease();
}
BENCHMARK(BM_Ours_DecodeMJPGTick720p)->Unit(benchmark::kMillisecond)->UseRealTime();

#if VEK_HAVE_TURBOJPEG
void BM_Turbo_DecodeMJPG720p(benchmark::State& ioState) {
  const vek::ByteBuffer& jpeg = Jpeg720p();
  tjhandle handle = tjInitDecompress();
  std::vector<unsigned char> pixels(size_t(1280) * 720 * 3);
  for (auto _ : ioState) {
    tjDecompress2(handle, jpeg.GetData(), jpeg.GetSize(), pixels.data(), 1280, 0, 720, TJPF_RGB,
                  TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
    benchmark::DoNotOptimize(pixels.data());
  }
  tjDestroy(handle);
}
BENCHMARK(BM_Turbo_DecodeMJPG720p)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::bench::AddRatio("BM_Ours_CopyNV12_1080p/real_time", "BM_Memcpy_NV12_1080p/real_time", 1.2);
#if VEK_HAVE_TURBOJPEG
  vek::bench::AddRatio("BM_Ours_DecodeMJPGTick720p/real_time", "BM_Turbo_DecodeMJPG720p/real_time", 1.1);
#else
  vek::bench::AddNote("TurboJPEG: not available (goal: one MJPG sample per tick within 1.1x of tjDecompress2)");
#endif
  vek::bench::AddNote("In place: copied_bytes of BM_Ours_InPlaceNV12_1080p must be 0");
  return vek::bench::RunWithRatios(argc, argv);
}
