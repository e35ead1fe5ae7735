// The learned depth models' heavy steps against OpenCV: the linear model's map of 1344 gist values
// to 384 depth values against cv::gemm (a row vector times a single-precision matrix), on all
// workers and on one thread; the feature thumbnails of a 640 x 480 frame (colour and grey 24 x 16,
// and the colour gist's 192 x 112 resize) against cv::resize with INTER_AREA, one thread each.
// The colour table's depth of a frame and the eigen model's coefficients (a model an eighth of the
// frame's sides, 64 components) are timed on the pool against the calling thread alone.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/playtime/depth/estimation/DepthEstimators.h"
#include "unit_webcam_service/playtime/depth/estimation/DepthModelFiles.h"
#include "unit_webcam_service/playtime/depth/estimation/EigenDepth.h"
#include "unit_webcam_service/playtime/depth/estimation/ImageFeatures.h"
#include "unit_webcam_service/playtime/depth/estimation/ZenLinear.h"
#include "vek/PixelFormat.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kFeatures = 1344;
constexpr int kOutputs = 384;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::vector<float> Matrix() {
  std::mt19937 generator(3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> out(size_t(kFeatures) * kOutputs);
  for (float& v : out) v = value(generator);
  return out;
}

std::vector<float> Centred() {
  std::vector<float> out(kFeatures);
  for (int k = 0; k < kFeatures; ++k) out[size_t(k)] = float(std::sin(k * 0.37));
  return out;
}

void Put(std::vector<uint8_t>& ioBytes, const void* inData, size_t inSize) {
  const uint8_t* data = static_cast<const uint8_t*>(inData);
  ioBytes.insert(ioBytes.end(), data, data + inSize);
}

// A linear model over the grey gist, read as the loader reads it.
std::unique_ptr<vek::gfx::ZenLinear> LinearModel() {
  std::vector<uint8_t> bytes;
  Put(bytes, "ZENGLgist-12-7-4-4", 19);
  const int32_t counts[2] = {kFeatures, kOutputs};
  Put(bytes, counts, 8);
  const std::vector<float> zeros(kFeatures, 0.0f), matrix = Matrix();
  Put(bytes, zeros.data(), 4 * size_t(kFeatures));
  Put(bytes, zeros.data(), 4 * size_t(kOutputs));
  Put(bytes, counts, 8);
  Put(bytes, matrix.data(), 4 * matrix.size());
  FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
  auto model = std::make_unique<vek::gfx::ZenLinear>();
  const bool read = stream && model->Read(stream);
  if (stream) std::fclose(stream);
  return read ? std::move(model) : nullptr;
}

vek::gfx::Image Frame() {
  vek::gfx::Image frame(kWidth, kHeight, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = frame.GetWritableRow(y);
    for (int x = 0; x < 3 * kWidth; ++x) row[x] = uint8_t(128 + 100 * std::sin(x * 0.011 + y * 0.023) + (x * y) % 17);
  }
  return frame;
}

void LinearMap(benchmark::State& ioState) {
  const std::unique_ptr<vek::gfx::ZenLinear> model = LinearModel();
  if (!model) {
    ioState.SkipWithError("the model did not read");
    return;
  }
  const std::vector<float> centred = Centred();
  std::vector<float> out;
  for (auto _ : ioState) {
    model->ZenTransform(centred, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void Extractor(benchmark::State& ioState, vek::gfx::ImageFeatureFunc inFunction) {
  const vek::gfx::Image frame = Frame();
  std::vector<double> values;
  for (auto _ : ioState) {
    inFunction(frame, values);
    benchmark::DoNotOptimize(values.data());
  }
}

void GistResize(benchmark::State& ioState) {
  const vek::gfx::Image frame = Frame();
  for (auto _ : ioState) {
    vek::gfx::Image small =
        vek::gfx::RenderToImage(vek::gfx::MakeResizeSource(vek::gfx::MakeImageSource(frame), 192, 112, 2), false);
    benchmark::DoNotOptimize(small.GetPixels());
  }
}

#ifdef VEK_HAVE_OPENCV
void OpenCVGemm(benchmark::State& ioState) {
  cv::setNumThreads(1);
  std::vector<float> matrix = Matrix(), centred = Centred();
  const cv::Mat m(kFeatures, kOutputs, CV_32F, matrix.data());
  const cv::Mat r(1, kFeatures, CV_32F, centred.data());
  cv::Mat out;
  for (auto _ : ioState) {
    cv::gemm(r, m, 1.0, cv::noArray(), 0.0, out);
    benchmark::DoNotOptimize(out.data);
  }
}

cv::Mat FrameMat(const vek::gfx::Image& inFrame) {
  return cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(inFrame.GetPixels()), size_t(inFrame.GetStride()));
}

// The colour thumbnail: an area resize to 24 x 16, then floats of 0..1.
void OpenCVColourThumbnail(benchmark::State& ioState) {
  cv::setNumThreads(1);
  const vek::gfx::Image frame = Frame();
  cv::Mat small, floats;
  for (auto _ : ioState) {
    cv::resize(FrameMat(frame), small, cv::Size(24, 16), 0, 0, cv::INTER_AREA);
    small.convertTo(floats, CV_32F, 1.0 / 255);
    benchmark::DoNotOptimize(floats.data);
  }
}

// The grey thumbnail: an area resize to 24 x 16, then grey floats.
void OpenCVGreyThumbnail(benchmark::State& ioState) {
  cv::setNumThreads(1);
  const vek::gfx::Image frame = Frame();
  cv::Mat small, grey, floats;
  for (auto _ : ioState) {
    cv::resize(FrameMat(frame), small, cv::Size(24, 16), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, grey, cv::COLOR_RGB2GRAY);
    grey.convertTo(floats, CV_32F, 1.0 / 255);
    benchmark::DoNotOptimize(floats.data);
  }
}

void OpenCVGistResize(benchmark::State& ioState) {
  cv::setNumThreads(1);
  const vek::gfx::Image frame = Frame();
  cv::Mat small;
  for (auto _ : ioState) {
    cv::resize(FrameMat(frame), small, cv::Size(192, 112), 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(small.data);
  }
}
#endif

vek::gfx::Image SizedRGB(int inWidth, int inHeight) {
  vek::gfx::Image frame(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB);
  std::mt19937 random(7);
  for (int y = 0; y < inHeight; ++y)
    for (int i = 0; i < 3 * inWidth; ++i)
      frame.GetWritableRow(y)[i] = uint8_t(128 + 90 * std::sin(i * 0.02 + y * 0.03) + random() % 9);
  return frame;
}

// Writes a colour table of made keys to a temporary folder the depth models are read from.
bool MakeColourTable() {
  char folder[] = "/tmp/vek_depth_bench_XXXXXX";
  if (!mkdtemp(folder)) return false;
  const std::string path = std::string(folder) + "/Depth.coly";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::vector<uint8_t> bytes{'C', 'O', 'L', 'Y'};
  for (int i = 0; i < 16 * 4096; ++i) bytes.push_back(uint8_t(i * 7 + i / 4096));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  vek::gfx::SetDepthModelFolderForTesting(folder);
  return written;
}

void ColourTableSized(benchmark::State& ioState, bool inOneThread) {
  static const bool table = MakeColourTable();
  if (!table) {
    ioState.SkipWithError("no colour table");
    return;
  }
  const vek::gfx::Image frame = SizedRGB(int(ioState.range(0)), int(ioState.range(1)));
  vek::gfx::Image out;
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : ioState) benchmark::DoNotOptimize(vek::gfx::DepthFromColourY(frame, out));
}

void EigenSized(benchmark::State& ioState, bool inOneThread) {
  const int width = int(ioState.range(0)) / 8, height = int(ioState.range(1)) / 8, count = 64;
  vek::gfx::EigenDepthModel model;
  model.mKind = '1';
  model.mWidth = width;
  model.mHeight = height;
  model.mComponents = count;
  model.mLength = int64_t(3) * width * height;
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  model.mMean.resize(size_t(width * height));
  model.mColourBasis.resize(size_t(model.mLength) * count);
  model.mDepthBasis.resize(model.mMean.size() * count);
  for (float& v : model.mMean) v = 0.5f + 0.4f * value(random);
  for (float& v : model.mColourBasis) v = value(random);
  for (float& v : model.mDepthBasis) v = 0.01f * value(random);
  const vek::gfx::Image frame = SizedRGB(width, height);
  vek::gfx::Image out;
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : ioState) benchmark::DoNotOptimize(vek::gfx::EstimateEigenDepth(model, frame, out, count));
}

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  using vek::bench::OneThread;
  benchmark::RegisterBenchmark("LinearMap1344To384", [](benchmark::State& s) { LinearMap(s); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("LinearMap1344To384OneThread", [](benchmark::State& s) {
    OneThread hold;
    LinearMap(s);
  })->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("ColourThumbnail24x16OneThread", [](benchmark::State& s) {
    OneThread hold;
    Extractor(s, vek::gfx::ExtractRGB24x16);
  })->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("GreyThumbnail24x16OneThread", [](benchmark::State& s) {
    OneThread hold;
    Extractor(s, vek::gfx::ExtractGrey24x16);
  })->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("GistResize192x112OneThread", [](benchmark::State& s) {
    OneThread hold;
    GistResize(s);
  })->Unit(benchmark::kMicrosecond)->UseRealTime();
#ifdef VEK_HAVE_OPENCV
  benchmark::RegisterBenchmark("OpenCVGemmOneThread", [](benchmark::State& s) { OpenCVGemm(s); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("OpenCVColourThumbnailOneThread", [](benchmark::State& s) { OpenCVColourThumbnail(s); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("OpenCVGreyThumbnailOneThread", [](benchmark::State& s) { OpenCVGreyThumbnail(s); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("OpenCVGistResizeOneThread", [](benchmark::State& s) { OpenCVGistResize(s); })
      ->Unit(benchmark::kMicrosecond)->UseRealTime();
  vek::bench::AddRatio("LinearMap1344To384/real_time", "OpenCVGemmOneThread/real_time", 2.0);
  vek::bench::AddRatio("LinearMap1344To384OneThread/real_time", "OpenCVGemmOneThread/real_time", 2.0);
  vek::bench::AddRatio("ColourThumbnail24x16OneThread/real_time", "OpenCVColourThumbnailOneThread/real_time", 1.5);
  vek::bench::AddRatio("GreyThumbnail24x16OneThread/real_time", "OpenCVGreyThumbnailOneThread/real_time", 1.5);
  vek::bench::AddRatio("GistResize192x112OneThread/real_time", "OpenCVGistResizeOneThread/real_time", 1.5);
#else
  vek::bench::AddNote("OpenCV is missing: no reference to compare with");
#endif
  const std::initializer_list<std::pair<int, int>> sizes = {{160, 120}, {320, 180}, {1280, 720}};
  vek::bench::RegisterPooledPair("ColourTableDepthSized", ColourTableSized, sizes);
  vek::bench::RegisterPooledPair("EigenDepthSized", EigenSized, sizes);
  return vek::bench::RunWithRatios(argc, argv);
}
