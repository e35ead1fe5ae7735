// The eigen torso template on a 320 x 180 frame with a model of the embedded model's shape (a
// 24 x 24 grid, n = k = m = 8; no library does this job, so its time is reported against a budget),
// and the networks' border fill of 256 x 144 into 256 x 160 against OpenCV's constant border.
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/playtime/torso/templates/EigenTemplate.h"
#include "unit_webcam_service/playtime/core/PaddedFrame.h"
#include "vek/PixelFormat.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

void Put(std::string& ioBytes, const void* inData, size_t inCount) {
  ioBytes.append(static_cast<const char*>(inData), inCount);
}
void Int(std::string& ioBytes, int32_t inValue) { Put(ioBytes, &inValue, 4); }
void Matrix(std::string& ioBytes, int32_t inRows, int32_t inColumns, std::mt19937& ioRandom) {
  Int(ioBytes, inRows);
  Int(ioBytes, inColumns);
  std::uniform_real_distribution<float> value(-0.05f, 0.05f);
  for (int64_t i = 0; i < int64_t(inRows) * inColumns; ++i) {
    const float v = value(ioRandom);
    Put(ioBytes, &v, 4);
  }
}

// "LENT" version 2, flags 2: margins and core of 8, n = k = m = 8, random bases, one Bonsai tree.
std::string Model() {
  std::mt19937 random(5);
  std::string bytes = "LENT";
  for (const int32_t field : {2, 2, 8, 8, 8, 8, 8, 8, 8, 8}) Int(bytes, field);
  const int cells = 24 * 24;
  Matrix(bytes, 1, 3 * cells, random);
  Matrix(bytes, 8, 3 * cells, random);
  Int(bytes, 1);
  Int(bytes, 16);
  for (int i = 0; i < 16; ++i) {
    const float v = 0.5f;
    Put(bytes, &v, 4);
  }
  Matrix(bytes, 8, 16, random);
  Matrix(bytes, 1, cells, random);
  Matrix(bytes, cells, 8, random);
  Matrix(bytes, 8, 16, random);
  for (const int32_t field : {16, 8, 1, 0}) Int(bytes, field);
  bytes += '\0';
  for (int i = 0; i < 8; ++i) {
    const float v = 0.1f;
    Put(bytes, &v, 4);
  }
  return bytes;
}

vek::gfx::Image Frame(int inWidth, int inHeight) {
  vek::gfx::Image image(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB);
  std::mt19937 random(3);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth * 3; ++x) row[x] = static_cast<uint8_t>(random());
  }
  return image;
}

void BM_EigenTemplateApply(benchmark::State& state) {
  const std::string bytes = Model();
  vek::gfx::EigenTemplate model(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
  if (!model.IsValid()) {
    state.SkipWithError("the model does not read");
    return;
  }
  const vek::gfx::Image frame = Frame(320, 180);
  const vek::gfx::ImageView<vek::gfx::vekBGR> view(frame);
  vek::gfx::Image out;
  for (auto _ : state) {
    model.Apply(view, lumora::PlayTimeRect{130, 40, 190, 110}, out, 5);
    benchmark::DoNotOptimize(out.GetRow(0));
  }
}
BENCHMARK(BM_EigenTemplateApply)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BorderFill(benchmark::State& state) {
  const vek::gfx::Image frame = Frame(256, 144);
  vek::gfx::Image padded(256, 160, vek::gfx::PixelFormat_RGB);
  uint8_t* out = padded.GetWritablePixels();
  for (auto _ : state) {
    vek::gfx::FillPaddedFrame(frame.GetRow(0), frame.GetStride(), 256, 144, 0, out, padded.GetStride(), 256, 160);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BorderFill)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef VEK_HAVE_OPENCV
void BM_OpenCVCopyMakeBorder(benchmark::State& state) {
  const vek::gfx::Image frame = Frame(256, 144);
  const cv::Mat in(144, 256, CV_8UC3, const_cast<uint8_t*>(frame.GetRow(0)), size_t(frame.GetStride()));
  cv::Mat out(160, 256, CV_8UC3);
  cv::setNumThreads(1);
  for (auto _ : state) {
    cv::copyMakeBorder(in, out, 16, 0, 0, 0, cv::BORDER_CONSTANT, cv::Scalar(120, 120, 120));
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCVCopyMakeBorder)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::bench::AddNote("BM_EigenTemplateApply: budget 2 ms per frame (no reference library does this job)");
#ifdef VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_BorderFill/real_time", "BM_OpenCVCopyMakeBorder/real_time", 1.5);
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
