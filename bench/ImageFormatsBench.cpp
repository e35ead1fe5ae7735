// BMP and TIFF against OpenCV's imdecode and imencode on the same bytes (a 1920 x 1080 picture:
// 24-bit BMP, PackBits RGB TIFF), and the raw format's pooled write and read of 1080p RGBA against
// zlib at level 1 on one thread over the same bytes.
#include "unit_webcam_service/io/BMPFile.h"
#include "unit_webcam_service/io/RawImageFile.h"
#include "unit_webcam_service/io/TIFFIO.h"

#include "bench/support/BenchRatio.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#if VEK_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#endif

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using vek::ByteBuffer;
using vek::gfx::Image;

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// A camera-like picture: smooth gradients with fine texture.
Image Picture(int inFormat) {
  Image image(kWidth, kHeight, inFormat);
  const int bytes = image.GetBytesPerPixel();
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (uint32_t x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 29) - 4;
      row[bytes * x] = uint8_t(std::clamp(int(x * 255 / kWidth) + noise, 0, 255));
      row[bytes * x + 1] = uint8_t(std::clamp(int(y * 255 / kHeight) + noise, 0, 255));
      row[bytes * x + 2] = uint8_t(std::clamp(int((x / 8 + y / 8) % 256) + noise, 0, 255));
      if (bytes == 4) row[bytes * x + 3] = 255;
    }
  }
  return image;
}

struct Files {
  Image mRGB = Picture(vek::gfx::PixelFormat_RGB);
  Image mRGBA = Picture(vek::gfx::PixelFormat_RGBA);
  ByteBuffer mBMP, mTIFF, mRaw;
  Files() {
    vek::gfx::EncodeBMP(mBMP, mRGB);
    vek::gfx::EncodeTIFF(mTIFF, mRGB);
    Image a = vek::gfx::DecodeBMP(mBMP, 0), b = vek::gfx::DecodeTIFF(mTIFF, 0);
    std::printf("DEBUG bmp %u tif %u ours %d %d\n", mBMP.GetSize(), mTIFF.GetSize(), a.IsValid(), b.IsValid());
#if VEK_HAVE_OPENCV
    cv::Mat m1 = cv::imdecode(cv::Mat(1, int(mBMP.GetSize()), CV_8UC1, mBMP.GetData()), cv::IMREAD_UNCHANGED);
    cv::Mat m2 = cv::imdecode(cv::Mat(1, int(mTIFF.GetSize()), CV_8UC1, mTIFF.GetData()), cv::IMREAD_UNCHANGED);
    std::printf("DEBUG cv %dx%d %dx%d\n", m1.cols, m1.rows, m2.cols, m2.rows);
#endif
  }
};

const Files& GetFiles() {
  static const Files files;
  return files;
}

void PoolOnce() {
  static const bool started = (vek::WorkerPool::InitialiseWithCount(1, vek::GetProcessorCount()), true);
  (void)started;
}

void BM_Ours_DecodeBMP(benchmark::State& ioState) {
  const Files& files = GetFiles();
  for (auto _ : ioState) {
    Image image = vek::gfx::DecodeBMP(files.mBMP, 0);
    benchmark::DoNotOptimize(image.GetPixels());
  }
}
BENCHMARK(BM_Ours_DecodeBMP)->Unit(benchmark::kMillisecond);

void BM_Ours_DecodeTIFF(benchmark::State& ioState) {
  const Files& files = GetFiles();
  for (auto _ : ioState) {
    Image image = vek::gfx::DecodeTIFF(files.mTIFF, 0);
    benchmark::DoNotOptimize(image.GetPixels());
  }
}
BENCHMARK(BM_Ours_DecodeTIFF)->Unit(benchmark::kMillisecond);

void BM_Ours_EncodeTIFF(benchmark::State& ioState) {
  const Files& files = GetFiles();
  for (auto _ : ioState) {
    ByteBuffer out;
    vek::gfx::EncodeTIFF(out, files.mRGB);
    benchmark::DoNotOptimize(out.GetData());
  }
}
BENCHMARK(BM_Ours_EncodeTIFF)->Unit(benchmark::kMillisecond);

void BM_Ours_WriteRawPooled(benchmark::State& ioState) {
  PoolOnce();
  const Files& files = GetFiles();
  ByteBuffer out;
  for (auto _ : ioState) {
    vek::gfx::EncodeRawImage(out, files.mRGBA);
    benchmark::DoNotOptimize(out.GetData());
  }
}
BENCHMARK(BM_Ours_WriteRawPooled)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ours_ReadRawPooled(benchmark::State& ioState) {
  PoolOnce();
  const Files& files = GetFiles();
  ByteBuffer encoded;
  vek::gfx::EncodeRawImage(encoded, files.mRGBA);
  for (auto _ : ioState) {
    FILE* stream = fmemopen(encoded.GetData(), encoded.GetSize(), "rb");
    Image image;
    vek::gfx::ReadRawImage(stream, image);
    std::fclose(stream);
    benchmark::DoNotOptimize(image.GetPixels());
  }
}
BENCHMARK(BM_Ours_ReadRawPooled)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the whole picture as one zlib stream at level 1, on this thread.
void BM_Zlib_DeflateOneThread(benchmark::State& ioState) {
  const Files& files = GetFiles();
  const uLong size = uLong(kWidth) * kHeight * 4;
  std::vector<Bytef> out(compressBound(size));
  for (auto _ : ioState) {
    uLongf length = uLongf(out.size());
    compress2(out.data(), &length, files.mRGBA.GetPixels(), size, 1);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Zlib_DeflateOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Zlib_InflateOneThread(benchmark::State& ioState) {
  const Files& files = GetFiles();
  const uLong size = uLong(kWidth) * kHeight * 4;
  std::vector<Bytef> packed(compressBound(size)), back(size);
  uLongf length = uLongf(packed.size());
  compress2(packed.data(), &length, files.mRGBA.GetPixels(), size, 1);
  for (auto _ : ioState) {
    uLongf produced = size;
    uncompress(back.data(), &produced, packed.data(), length);
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_Zlib_InflateOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

#if VEK_HAVE_OPENCV
cv::Mat Wrap(const ByteBuffer& inBytes) {
  return cv::Mat(1, int(inBytes.GetSize()), CV_8UC1, const_cast<uint8_t*>(inBytes.GetData()));
}

void BM_OpenCV_DecodeBMP(benchmark::State& ioState) {
  const cv::Mat bytes = Wrap(GetFiles().mBMP);
  for (auto _ : ioState) {
    cv::Mat image = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    benchmark::DoNotOptimize(image.data);
  }
}
BENCHMARK(BM_OpenCV_DecodeBMP)->Unit(benchmark::kMillisecond);

void BM_OpenCV_DecodeTIFF(benchmark::State& ioState) {
  const cv::Mat bytes = Wrap(GetFiles().mTIFF);
  for (auto _ : ioState) {
    cv::Mat image = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    benchmark::DoNotOptimize(image.data);
  }
}
BENCHMARK(BM_OpenCV_DecodeTIFF)->Unit(benchmark::kMillisecond);

void BM_OpenCV_EncodeTIFF(benchmark::State& ioState) {
  const Image& rgb = GetFiles().mRGB;
  const cv::Mat picture(int(kHeight), int(kWidth), CV_8UC3, const_cast<uint8_t*>(rgb.GetPixels()));
  const std::vector<int> packBits = {cv::IMWRITE_TIFF_COMPRESSION, 32773};
  for (auto _ : ioState) {
    std::vector<uchar> out;
    cv::imencode(".tif", picture, out, packBits);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_OpenCV_EncodeTIFF)->Unit(benchmark::kMillisecond);
#endif

const bool kRatios = [] {
#if VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_Ours_DecodeBMP", "BM_OpenCV_DecodeBMP", 1.5);
  vek::bench::AddRatio("BM_Ours_DecodeTIFF", "BM_OpenCV_DecodeTIFF", 1.2);
  vek::bench::AddRatio("BM_Ours_EncodeTIFF", "BM_OpenCV_EncodeTIFF", 1.2);
#else
  vek::bench::AddNote("OpenCV imgcodecs: not available (goals: BMP decode within 1.5x, TIFF within 1.2x)");
#endif
  const int workers = int(vek::GetProcessorCount());
  if (workers < 2) {
    vek::bench::AddNote("raw format pooled speed-up: not measurable (fewer than 2 processors)");
  } else {
    // A speed-up of at least 0.6 x workers: pooled / one thread at most 1 / (0.6 x workers).
    vek::bench::AddNote("raw format on the pool against one-thread zlib level 1, goal speed-up >= 0.6 x " +
                        std::to_string(workers) + " workers");
    vek::bench::AddRatio("BM_Ours_WriteRawPooled/real_time", "BM_Zlib_DeflateOneThread/real_time",
                         1.0 / (0.6 * workers));
    vek::bench::AddRatio("BM_Ours_ReadRawPooled/real_time", "BM_Zlib_InflateOneThread/real_time",
                         1.0 / (0.6 * workers));
  }
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
