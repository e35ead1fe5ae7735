// The codec library against its references on the same input: DecodeRGBNew of a 1920x1080 JPEG
// against tjDecompress2 (both with libjpeg's default accurate DCT and fancy upsampling), lossless
// ReadRaw of a 12-megapixel JPEG file against reading the same file and tjTransform without copying
// markers, and the PNG codec's decode of the astronaut photo against cv::imdecode.
#include "unit_webcam_service/io/JPEGCodec.h"
#include "unit_webcam_service/io/PNGCodec.h"

#include "bench/support/BenchRatio.h"
#include "tests/support/TestData.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif
#if VEK_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace vek::image;

// A camera-like picture: smooth gradients with fine texture, so the entropy data is realistic.
RGBImage Picture(uint32_t inWidth, uint32_t inHeight) {
  RGBImage image(inWidth, inHeight);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < inHeight; ++y) {
    for (uint32_t x = 0; x < inWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 28) - 8;
      image.At(x, y) = {uint8_t(std::clamp(int(x * 255 / inWidth) + noise, 0, 255)),
                        uint8_t(std::clamp(int(y * 255 / inHeight) + noise, 0, 255)),
                        uint8_t(std::clamp(int((x + y) % 256) + noise, 0, 255))};
    }
  }
  return image;
}

const RawImageData& Frame1080p() {
  static const RawImageData frame = [] {
    std::unique_ptr<RawImageData> encoded;
    JPEGCodec::Create()->EncodeRGB(Picture(1920, 1080), &encoded);
    return *encoded;
  }();
  return frame;
}

// A 4000 x 3000 photo in a file of its own, removed at exit.
const std::string& File12MP() {
  static const struct File {
    std::string mPath = "/tmp/vek-codec-bench-" + std::to_string(getpid()) + ".jpg";
    File() { JPEGCodec::Create()->WriteRGB(vek::Path(mPath), Picture(4000, 3000), nullptr, nullptr); }
    ~File() { std::remove(mPath.c_str()); }
  } file;
  return file.mPath;
}

void BM_Ours_JPEGDecodeRGBNew1080p(benchmark::State& ioState) {
  const RawImageData& frame = Frame1080p();
  const std::unique_ptr<ImageCodec> codec = JPEGCodec::Create();
  std::unique_ptr<RGBImage> image;
  for (auto _ : ioState) {
    image.reset();
    if (!codec->DecodeRGBNew(&frame, &image)) ioState.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image->GetPixels());
  }
}
BENCHMARK(BM_Ours_JPEGDecodeRGBNew1080p)->Unit(benchmark::kMillisecond);

void BM_Ours_JPEGReadRaw12MP(benchmark::State& ioState) {
  const vek::Path path(File12MP());
  const std::unique_ptr<ImageCodec> codec = JPEGCodec::Create();
  for (auto _ : ioState) {
    RawImageData raw;
    uint32_t width = 0, height = 0;
    if (!codec->ReadRaw(path, &raw, nullptr, width, height, nullptr)) ioState.SkipWithError("read failed");
    benchmark::DoNotOptimize(raw.GetBytes().GetData());
  }
}
BENCHMARK(BM_Ours_JPEGReadRaw12MP)->Unit(benchmark::kMillisecond);

std::vector<unsigned char> Astronaut() {
  const auto found = vek::testing::FindTestData(vek::testing::data::kAstronaut);
  if (!found) return {};
  std::ifstream in(*found, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_Ours_PNGDecodeAstronaut(benchmark::State& ioState) {
  static const std::vector<unsigned char> bytes = Astronaut();
  if (bytes.empty()) {
    ioState.SkipWithError("astronaut.png is missing (scripts/install-deps fetches it)");
    return;
  }
  const RawImageData raw(vek::ByteBuffer(bytes.data(), unsigned(bytes.size())), kImageFormatPNG);
  const std::unique_ptr<ImageCodec> codec = PNGCodec::Create();
  std::unique_ptr<RGBImage> image;
  for (auto _ : ioState) {
    image.reset();
    if (!codec->DecodeRGBNew(&raw, &image)) ioState.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image->GetPixels());
  }
}
BENCHMARK(BM_Ours_PNGDecodeAstronaut)->Unit(benchmark::kMillisecond);

#if VEK_HAVE_TURBOJPEG
void BM_Turbo_Decompress1080p(benchmark::State& ioState) {
  const RawImageData& frame = Frame1080p();
  tjhandle handle = tjInitDecompress();
  for (auto _ : ioState) {
    std::vector<unsigned char> pixels(size_t(1920) * 1080 * 3);
    tjDecompress2(handle, frame.GetBytes().GetData(), frame.GetSize(), pixels.data(), 1920, 0, 1080, TJPF_RGB, 0);
    benchmark::DoNotOptimize(pixels.data());
  }
  tjDestroy(handle);
}
BENCHMARK(BM_Turbo_Decompress1080p)->Unit(benchmark::kMillisecond);

void BM_Turbo_Transform12MP(benchmark::State& ioState) {
  const std::string& path = File12MP();
  tjhandle handle = tjInitTransform();
  tjtransform transform = {};
  transform.op = TJXOP_NONE;
  transform.options = TJXOPT_COPYNONE;
  for (auto _ : ioState) {
    // The whole file in one read, as the codec's own source reads it in large blocks.
    std::vector<unsigned char> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
      std::fseek(file, 0, SEEK_END);
      bytes.resize(size_t(std::ftell(file)));
      std::fseek(file, 0, SEEK_SET);
      if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
      std::fclose(file);
    }
    if (bytes.empty()) ioState.SkipWithError("the 12-megapixel file did not read");
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjTransform(handle, bytes.data(), bytes.size(), 1, &out, &size, &transform, 0);
    benchmark::DoNotOptimize(out);
    tjFree(out);
  }
  tjDestroy(handle);
}
BENCHMARK(BM_Turbo_Transform12MP)->Unit(benchmark::kMillisecond);
#endif

#if VEK_HAVE_OPENCV
void BM_OpenCV_PNGDecodeAstronaut(benchmark::State& ioState) {
  static const std::vector<unsigned char> bytes = Astronaut();
  if (bytes.empty()) {
    ioState.SkipWithError("astronaut.png is missing (scripts/install-deps fetches it)");
    return;
  }
  const cv::Mat input(1, int(bytes.size()), CV_8UC1, const_cast<unsigned char*>(bytes.data()));
  for (auto _ : ioState) {
    cv::Mat image = cv::imdecode(input, cv::IMREAD_UNCHANGED);
    benchmark::DoNotOptimize(image.data);
  }
}
BENCHMARK(BM_OpenCV_PNGDecodeAstronaut)->Unit(benchmark::kMillisecond);
#endif

const bool kRatios = [] {
#if VEK_HAVE_TURBOJPEG
  vek::bench::AddRatio("BM_Ours_JPEGDecodeRGBNew1080p", "BM_Turbo_Decompress1080p", 1.2);
  vek::bench::AddRatio("BM_Ours_JPEGReadRaw12MP", "BM_Turbo_Transform12MP", 1.1);
#else
  vek::bench::AddNote("TurboJPEG: not available (goals: decode within 1.2x of tjDecompress2, raw read within 1.1x of tjTransform)");
#endif
#if VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_Ours_PNGDecodeAstronaut", "BM_OpenCV_PNGDecodeAstronaut", 1.2);
#else
  vek::bench::AddNote("OpenCV imgcodecs: not available (goal: PNG decode within 1.2x of cv::imdecode)");
#endif
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
