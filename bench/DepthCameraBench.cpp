// The depth camera's per-frame work on its capture thread: a 1280 x 720 BGR colour frame copied
// from the SDK's image into its triple-buffer slot (against memcpy of the same bytes into three
// slots in turn), and a frame set of that colour frame with 640 x 480 depth projected to a
// 320 x 180 view (milliseconds per frame). The SDK side is a small in-process stand-in that hands
// out fixed images.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/support/BenchRatio.h"
#include "platform/realsense/RealSenseSdk.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/sources/IntelRealSenseStream.h"
#include "vek/PixelFormat.h"

namespace {

namespace rs = platform::realsense;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kDepthWidth = 640;
constexpr int kDepthHeight = 480;

class FixedImage : public rs::Image {
public:
  FixedImage(int inWidth, int inHeight, int32_t inFormat, int inBytesPerPixel)
      : mInfo{inWidth, inHeight, inFormat}, mPitch(inWidth * inBytesPerPixel), mPixels(size_t(mPitch) * inHeight) {
    for (size_t i = 0; i < mPixels.size(); ++i) mPixels[i] = uint8_t(i * 31 + (i >> 11));
  }
  void Release() override {}
  rs::ImageInfo QueryInfo() override { return mInfo; }
  rs::pxcStatus AcquireAccess(int32_t, int32_t inFormat, rs::ImageData* outData) override {
    *outData = rs::ImageData{};
    outData->format = inFormat;
    outData->planes[0] = mPixels.data();
    outData->pitches[0] = mPitch;
    return rs::PXC_STATUS_NO_ERROR;
  }
  rs::pxcStatus ReleaseAccess(rs::ImageData*) override { return rs::PXC_STATUS_NO_ERROR; }
  const uint8_t* Pixels() const { return mPixels.data(); }
  size_t Size() const { return mPixels.size(); }

private:
  rs::ImageInfo mInfo;
  int mPitch;
  std::vector<uint8_t> mPixels;
};

class FixedProjection : public rs::Projection {
public:
  void Release() override {}
  rs::pxcStatus QueryUVMap(rs::Image*, float* outUVMap) override {
    for (int y = 0; y < kDepthHeight; ++y)
      for (int x = 0; x < kDepthWidth; ++x) {
        *outUVMap++ = 0.05f + 0.9f * float(x) / float(kDepthWidth - 1);
        *outUVMap++ = 0.05f + 0.9f * float(y) / float(kDepthHeight - 1);
      }
    return rs::PXC_STATUS_NO_ERROR;
  }
};

class FixedDevice : public rs::Device {
public:
  void Release() override {}
  int32_t QueryStreamProfileCount(int32_t) override { return 0; }
  rs::pxcStatus QueryStreamProfile(int32_t, int32_t, rs::StreamProfile*) override { return rs::PXC_STATUS_ITEM_UNAVAILABLE; }
  rs::pxcStatus QueryProperty(int32_t, float* outValue) override {
    *outValue = 0.0f;
    return rs::PXC_STATUS_NO_ERROR;
  }
  rs::pxcStatus SetProperty(int32_t, float) override { return rs::PXC_STATUS_NO_ERROR; }
  rs::Projection* CreateProjection() override { return &mProjection; }

private:
  FixedProjection mProjection;
};

class FixedSenseManager : public rs::SenseManager, private rs::CaptureManager {
public:
  FixedSenseManager() {
    // Depth from 300 to 1800 mm across the picture.
    auto* depth = const_cast<uint16_t*>(reinterpret_cast<const uint16_t*>(mDepth.Pixels()));
    for (int i = 0; i < kDepthWidth * kDepthHeight; ++i) depth[i] = uint16_t(300 + (i % kDepthWidth) * 1500 / kDepthWidth);
    mSample = {&mColour, &mDepth};
  }
  void Release() override {}
  rs::pxcStatus EnableModule(int32_t) override { return rs::PXC_STATUS_ITEM_UNAVAILABLE; }
  void* QueryModule(int32_t) override { return nullptr; }
  rs::pxcStatus EnableStreams(const rs::StreamRequest*) override { return rs::PXC_STATUS_NO_ERROR; }
  rs::pxcStatus Init() override { return rs::PXC_STATUS_NO_ERROR; }
  rs::pxcStatus AcquireFrame(bool, int32_t) override { return rs::PXC_STATUS_NO_ERROR; }
  void ReleaseFrame() override {}
  rs::Sample* QuerySample() override { return &mSample; }
  rs::CaptureManager* QueryCaptureManager() override { return this; }
  void Close() override {}
  const FixedImage& Colour() const { return mColour; }

private:
  rs::Device* QueryDevice() override { return &mDevice; }

  FixedImage mColour{kWidth, kHeight, rs::kPixelFormatRgb24, 3};
  FixedImage mDepth{kDepthWidth, kDepthHeight, rs::kPixelFormatDepth, 2};
  FixedDevice mDevice;
  rs::Sample mSample{};
};

// Writes one frame set and lets the reader take it, so that the next one has a slot.
void WriteAndTake(lumora::IntelRealSenseStream& ioStream, FixedSenseManager& ioManager) {
  ioStream.ProcessFrame(&ioManager, nullptr);
  vek::gfx::Image image;
  int frame = 0;
  ioStream.ReadNewest(image, frame);
  benchmark::DoNotOptimize(image.GetPixels());
  ioStream.ReleaseRead();
}

void BM_Ours_ColourFrameIntoSlot(benchmark::State& state) {
  FixedSenseManager manager;
  lumora::IntelRealSenseStream colour(lumora::IntelRealSenseStream::kColour, rs::kPixelFormatRgb24, kWidth, kHeight,
                                      false, 0, 0);
  for (auto _ : state) WriteAndTake(colour, manager);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}

// The same bytes into three slots in turn, as the stream's triple buffer takes them: one warm
// destination would keep in cache what three of them cannot. The slots are pictures of the stream's
// layout from the same allocator, so both sides write to equally placed memory.
void BM_Memcpy_ColourFrame(benchmark::State& state) {
  FixedSenseManager manager;
  const vek::gfx::ImageDescriptor layout(kWidth, kHeight, vek::gfx::PixelFormat_BGR);
  vek::gfx::Image slots[3];
  for (vek::gfx::Image& slot : slots) slot = vek::gfx::Image(layout, nullptr, vek::gfx::ImageDataKind_Shared);
  const size_t bytes = size_t(slots[0].GetStride()) * kHeight;
  size_t next = 0;
  for (auto _ : state) {
    uint8_t* slot = slots[next].GetWritablePixels();
    next = (next + 1) % 3;
    std::memcpy(slot, manager.Colour().Pixels(), bytes);
    benchmark::DoNotOptimize(slot);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
}

void BM_Ours_ColourAndDepthTo320x180(benchmark::State& state) {
  FixedSenseManager manager;
  lumora::IntelRealSenseStream colour(lumora::IntelRealSenseStream::kColour, rs::kPixelFormatRgb24, kWidth, kHeight,
                                      false, 0, 0);
  lumora::IntelRealSenseStream depth(lumora::IntelRealSenseStream::kDepth, rs::kPixelFormatDepth, kDepthWidth,
                                     kDepthHeight, false, 320, 180);
  depth.Configure(&manager);
  for (auto _ : state) {
    WriteAndTake(colour, manager);
    WriteAndTake(depth, manager);
  }
}

BENCHMARK(BM_Ours_ColourFrameIntoSlot)->UseRealTime();
BENCHMARK(BM_Memcpy_ColourFrame)->UseRealTime();
BENCHMARK(BM_Ours_ColourAndDepthTo320x180)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool kRatios = (vek::bench::AddRatio("BM_Ours_ColourFrameIntoSlot/real_time", "BM_Memcpy_ColourFrame/real_time", 1.1,
                                           "ours also hands the slot to a reader and takes it back"),
                      vek::bench::AddNote("BM_Ours_ColourAndDepthTo320x180: the milliseconds of one frame set (colour "
                                          "copy, UV map, depth projection on the worker pool)"),
                      true);

}  // namespace

VEK_BENCH_MAIN()
