// The photo loader against libjpeg-turbo on the same input: loading a two-view 1920x1080 MPO file
// into a Photo (reading the file, its MP index and both views, decoding them) against two
// tjDecompress2 calls on the same two views already in memory (both with libjpeg's default accurate
// DCT and fancy upsampling, into RGB, both views held at once as in a loaded photo: freeing them
// together is what makes the allocator hand their memory back, so each run touches fresh pages). The views are the aloe stereo pair of the test data scaled
// to 1920x1080, or a synthetic camera-like picture when the test data is absent.
#include "unit_webcam_service/io/JPEGCodec.h"
#include "unit_webcam_service/render/Photo.h"

#include "bench/support/BenchRatio.h"
#include "tests/support/StereoPhotoFiles.h"
#include "tests/support/TestData.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace vek::image;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// One view: the test data's picture scaled by nearest neighbour, or a gradient with noise.
RGBImage View(std::string_view inName, uint32_t inSeed) {
  RGBImage image(kWidth, kHeight);
  const auto found = vek::testing::FindTestData(inName);
  std::unique_ptr<RGBImage> source;
  if (found) {
    const vek::testing::Bytes bytes = vek::testing::ReadFileBytes(found->string());
    const RawImageData raw(vek::ByteBuffer(bytes.data(), unsigned(bytes.size())), kImageFormatJPEG);
    JPEGCodec::Create()->DecodeRGBNew(&raw, &source);
  }
  uint32_t seed = inSeed;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (source != nullptr) {
        image.At(x, y) = source->At(x * source->GetWidth() / kWidth, y * source->GetHeight() / kHeight);
        continue;
      }
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 28) - 8;
      image.At(x, y) = {uint8_t(std::clamp(int(x * 255 / kWidth) + noise, 0, 255)),
                        uint8_t(std::clamp(int(y * 255 / kHeight) + noise, 0, 255)),
                        uint8_t(std::clamp(int((x + y) % 256) + noise, 0, 255))};
    }
  }
  return image;
}

vek::testing::Bytes Encoded(const RGBImage& inImage) {
  std::unique_ptr<RawImageData> raw;
  JPEGCodec::Create()->EncodeRGB(inImage, &raw);
  return vek::testing::Bytes(raw->GetBytes().GetData(), raw->GetBytes().GetData() + raw->GetSize());
}

struct Input {
  vek::testing::MPOFile mpo;
  std::string path = "/tmp/vek-photo-bench-" + std::to_string(getpid()) + ".mpo";
  Input() {
    mpo = vek::testing::MakeMPOFile(Encoded(View(vek::testing::data::kAloeLeft, 1)),
                                    Encoded(View(vek::testing::data::kAloeRight, 2)), true);
    vek::testing::WriteFileBytes(path, mpo.bytes);
  }
  ~Input() { std::remove(path.c_str()); }
};

const Input& TheInput() {
  static const Input input;
  return input;
}

void BM_Ours_PhotoLoadMPO1080p(benchmark::State& ioState) {
  const vek::Path path{vek::MBString(TheInput().path)};
  for (auto _ : ioState) {
    Photo photo;
    if (!photo.Load(path, true, false, vek::gfx::kViewImage2D, false, false) || photo.mViews.size() != 2)
      ioState.SkipWithError("the MPO file did not load");
    benchmark::DoNotOptimize(photo.mViews.data());
  }
}
BENCHMARK(BM_Ours_PhotoLoadMPO1080p)->Unit(benchmark::kMillisecond);

#if VEK_HAVE_TURBOJPEG
void BM_Turbo_DecompressTwoViews1080p(benchmark::State& ioState) {
  const vek::testing::MPOFile& mpo = TheInput().mpo;
  const unsigned char* views[2] = {mpo.bytes.data(), mpo.bytes.data() + mpo.secondStart};
  const unsigned long sizes[2] = {mpo.firstSize, mpo.secondSize};
  tjhandle handle = tjInitDecompress();
  for (auto _ : ioState) {
    // Both views stay in memory together, as in a loaded photo.
    std::vector<unsigned char> pixels[2];
    for (int i = 0; i < 2; ++i) {
      pixels[i].resize(size_t(kWidth) * kHeight * 3);
      if (tjDecompress2(handle, views[i], sizes[i], pixels[i].data(), kWidth, 0, kHeight, TJPF_RGB, 0) != 0)
        ioState.SkipWithError("tjDecompress2 failed");
      benchmark::DoNotOptimize(pixels[i].data());
    }
  }
  tjDestroy(handle);
}
BENCHMARK(BM_Turbo_DecompressTwoViews1080p)->Unit(benchmark::kMillisecond);
#endif

const bool kRatios = [] {
#if VEK_HAVE_TURBOJPEG
  vek::bench::AddRatio("BM_Ours_PhotoLoadMPO1080p", "BM_Turbo_DecompressTwoViews1080p", 1.3,
                       "ours also reads the file and its MP index");
#else
  vek::bench::AddNote("TurboJPEG: not available (goal: a two-view MPO loads within 1.3x of two tjDecompress2 calls)");
#endif
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
