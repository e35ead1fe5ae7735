// Decoding live MJPG frames (speed 100: fast DCT, no fancy upsampling) against tjDecompress2 with
// the same switches, encoding at quality 95 against tjCompress2, and PNG decoding against OpenCV's
// imdecode, each on the same bytes.
#include "unit_webcam_service/io/JPEGFile.h"
#include "unit_webcam_service/io/PNGFile.h"

#include "bench/support/BenchRatio.h"
#include "bench/support/CameraLikePicture.h"
#include "vek/PixelFormat.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif
#if VEK_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using vek::ByteBuffer;
using vek::gfx::Image;

struct Frame {
  Image mPicture;
  ByteBuffer mJPEG;
  ByteBuffer mPNG;
};

const Frame& GetFrame(uint32_t inWidth, uint32_t inHeight) {
  static Frame frames[2];
  Frame& frame = frames[inWidth == 1280 ? 0 : 1];
  if (!frame.mPicture.IsValid()) {
    frame.mPicture = vek::bench::CameraLikePicture(inWidth, inHeight);
    const vek::gfx::ImageSaveOptions options{90, nullptr};
    vek::gfx::EncodeJPEG(frame.mJPEG, frame.mPicture, &options);
    vek::gfx::EncodePNG(frame.mPNG, frame.mPicture);
  }
  return frame;
}

void OursDecode(benchmark::State& ioState, uint32_t inWidth, uint32_t inHeight) {
  const Frame& frame = GetFrame(inWidth, inHeight);
  for (auto _ : ioState) {
    Image image = vek::gfx::DecodeJPEG(frame.mJPEG, {vek::gfx::PixelFormat_RGB, 100, false}, nullptr);
    benchmark::DoNotOptimize(image.GetPixels());
  }
}
void BM_Ours_DecodeJPEG720p(benchmark::State& ioState) { OursDecode(ioState, 1280, 720); }
void BM_Ours_DecodeJPEG1080p(benchmark::State& ioState) { OursDecode(ioState, 1920, 1080); }
BENCHMARK(BM_Ours_DecodeJPEG720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_DecodeJPEG1080p)->Unit(benchmark::kMillisecond);

void BM_Ours_EncodeJPEG1080p(benchmark::State& ioState) {
  const Frame& frame = GetFrame(1920, 1080);
  const vek::gfx::ImageSaveOptions options{95, nullptr};
  for (auto _ : ioState) {
    ByteBuffer out;
    vek::gfx::EncodeJPEG(out, frame.mPicture, &options);
    benchmark::DoNotOptimize(out.GetData());
  }
}
BENCHMARK(BM_Ours_EncodeJPEG1080p)->Unit(benchmark::kMillisecond);

void BM_Ours_DecodePNG720p(benchmark::State& ioState) {
  const Frame& frame = GetFrame(1280, 720);
  for (auto _ : ioState) {
    Image image = vek::gfx::DecodePNG(frame.mPNG, 0);
    benchmark::DoNotOptimize(image.GetPixels());
  }
}
BENCHMARK(BM_Ours_DecodePNG720p)->Unit(benchmark::kMillisecond);

#if VEK_HAVE_TURBOJPEG
void TurboDecode(benchmark::State& ioState, uint32_t inWidth, uint32_t inHeight) {
  const Frame& frame = GetFrame(inWidth, inHeight);
  tjhandle handle = tjInitDecompress();
  std::vector<unsigned char> pixels(size_t(inWidth) * inHeight * 3);
  for (auto _ : ioState) {
    tjDecompress2(handle, frame.mJPEG.GetData(), frame.mJPEG.GetSize(), pixels.data(), int(inWidth), 0,
                  int(inHeight), TJPF_RGB, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
    benchmark::DoNotOptimize(pixels.data());
  }
  tjDestroy(handle);
}
void BM_Turbo_DecodeJPEG720p(benchmark::State& ioState) { TurboDecode(ioState, 1280, 720); }
void BM_Turbo_DecodeJPEG1080p(benchmark::State& ioState) { TurboDecode(ioState, 1920, 1080); }
BENCHMARK(BM_Turbo_DecodeJPEG720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Turbo_DecodeJPEG1080p)->Unit(benchmark::kMillisecond);

void BM_Turbo_EncodeJPEG1080p(benchmark::State& ioState) {
  const Frame& frame = GetFrame(1920, 1080);
  tjhandle handle = tjInitCompress();
  for (auto _ : ioState) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, frame.mPicture.GetPixels(), 1920, 0, 1080, TJPF_RGB, &out, &size, TJSAMP_420, 95, 0);
    benchmark::DoNotOptimize(out);
    tjFree(out);
  }
  tjDestroy(handle);
}
BENCHMARK(BM_Turbo_EncodeJPEG1080p)->Unit(benchmark::kMillisecond);
#endif

#if VEK_HAVE_OPENCV
void BM_OpenCV_DecodePNG720p(benchmark::State& ioState) {
  const Frame& frame = GetFrame(1280, 720);
  const cv::Mat bytes(1, int(frame.mPNG.GetSize()), CV_8UC1, const_cast<uint8_t*>(frame.mPNG.GetData()));
  for (auto _ : ioState) {
    cv::Mat image = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    benchmark::DoNotOptimize(image.data);
  }
}
BENCHMARK(BM_OpenCV_DecodePNG720p)->Unit(benchmark::kMillisecond);
#endif

const bool kRatios = [] {
#if VEK_HAVE_TURBOJPEG
  vek::bench::AddRatio("BM_Ours_DecodeJPEG720p", "BM_Turbo_DecodeJPEG720p", 1.15);
  vek::bench::AddRatio("BM_Ours_DecodeJPEG1080p", "BM_Turbo_DecodeJPEG1080p", 1.15);
  vek::bench::AddRatio("BM_Ours_EncodeJPEG1080p", "BM_Turbo_EncodeJPEG1080p", 1.15);
#else
  vek::bench::AddNote("TurboJPEG: not available (goals: decode and encode within 1.15x of tjDecompress2/tjCompress2)");
#endif
#if VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_Ours_DecodePNG720p", "BM_OpenCV_DecodePNG720p", 1.2);
#else
  vek::bench::AddNote("OpenCV imgcodecs: not available (goal: PNG decode within 1.2x of cv::imdecode)");
#endif
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
