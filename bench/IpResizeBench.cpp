// The integer resizers, 1280x720 to 320x180 on 16-bit grey and 8-bit RGB, against OpenCV's
// cv::resize on one thread with the matching interpolation: code 3 against INTER_LINEAR, 9 against
// INTER_AREA, 1 against INTER_CUBIC, 5 against INTER_NEAREST (goal 2x, the RGB linear one 1.5x). Then the coarse map network from a
// 1280x720 frame to 24x16, and the network alone on a 24x16 frame.
#include "bench/support/BenchData.h"
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/gfx/ip/CreateResizer.h"
#include "unit_webcam_service/gfx/ip/Zen.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace vek::ip;

constexpr int kSrcWidth = 1280, kSrcHeight = 720, kDstWidth = 320, kDstHeight = 180;

// The camera picture's first three bytes of each pixel as RGB, and its green scaled to 16 bits.
const std::vector<uint8_t>& Picture() {
  static const std::vector<uint8_t> picture = [] {
    std::vector<uint8_t> bgra(size_t(kSrcWidth) * kSrcHeight * 4);
    vek::bench::FillCameraPicture(bgra.data(), kSrcWidth, kSrcHeight);
    return bgra;
  }();
  return picture;
}

const RGBImage& ColourFrame() {
  static const RGBImage* frame = [] {
    auto* image = new RGBImage(kSrcWidth, kSrcHeight);
    uint8_t* out = reinterpret_cast<uint8_t*>(image->GetPixels());
    for (size_t i = 0; i < size_t(kSrcWidth) * kSrcHeight; ++i) std::memcpy(out + 3 * i, &Picture()[4 * i], 3);
    return image;
  }();
  return *frame;
}

const GreyImage& GreyFrame() {
  static const GreyImage* frame = [] {
    auto* image = new GreyImage(kSrcWidth, kSrcHeight);
    for (size_t i = 0; i < size_t(kSrcWidth) * kSrcHeight; ++i)
      image->GetPixels()[i] = static_cast<unsigned short>(Picture()[4 * i + 1] * 257);
    return image;
  }();
  return *frame;
}

template <class I>
void RunOurs(benchmark::State& state, const I& inFrame, int inCode) {
  auto resizer = CreateResizer<I>(kSrcWidth, kSrcHeight, kDstWidth, kDstHeight, inCode);
  I out(kDstWidth, kDstHeight);
  for (auto _ : state) {
    benchmark::DoNotOptimize(resizer->Resize(inFrame, out));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDstWidth * kDstHeight);
}

#define VEK_OURS(name, image, code)                                              \
  void BM_Ours_##name(benchmark::State& s) { RunOurs(s, image(), code); }        \
  BENCHMARK(BM_Ours_##name)->Unit(benchmark::kMicrosecond);

VEK_OURS(Grey_Linear, GreyFrame, 3)
VEK_OURS(Grey_Area, GreyFrame, 9)
VEK_OURS(Grey_Cubic, GreyFrame, 1)
VEK_OURS(Grey_Nearest, GreyFrame, 5)
VEK_OURS(RGB_Linear, ColourFrame, 3)
VEK_OURS(RGB_Area, ColourFrame, 9)
VEK_OURS(RGB_Cubic, ColourFrame, 1)
VEK_OURS(RGB_Nearest, ColourFrame, 5)

#if VEK_HAVE_OPENCV
void RunOpenCV(benchmark::State& state, bool inColour, int inInterpolation) {
  cv::setNumThreads(1);
  const cv::Mat in = inColour ? cv::Mat(kSrcHeight, kSrcWidth, CV_8UC3, const_cast<TRGB<unsigned char>*>(ColourFrame().GetPixels()))
                              : cv::Mat(kSrcHeight, kSrcWidth, CV_16UC1, const_cast<unsigned short*>(GreyFrame().GetPixels()));
  cv::Mat out(kDstHeight, kDstWidth, inColour ? CV_8UC3 : CV_16UC1);
  for (auto _ : state) {
    cv::resize(in, out, cv::Size(kDstWidth, kDstHeight), 0, 0, inInterpolation);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDstWidth * kDstHeight);
}

#define VEK_OPENCV(name, colour, interpolation)                                        \
  void BM_OpenCV_##name(benchmark::State& s) { RunOpenCV(s, colour, interpolation); } \
  BENCHMARK(BM_OpenCV_##name)->Unit(benchmark::kMicrosecond);

VEK_OPENCV(Grey_Linear, false, cv::INTER_LINEAR)
VEK_OPENCV(Grey_Area, false, cv::INTER_AREA)
VEK_OPENCV(Grey_Cubic, false, cv::INTER_CUBIC)
VEK_OPENCV(Grey_Nearest, false, cv::INTER_NEAREST)
VEK_OPENCV(RGB_Linear, true, cv::INTER_LINEAR)
VEK_OPENCV(RGB_Area, true, cv::INTER_AREA)
VEK_OPENCV(RGB_Cubic, true, cv::INTER_CUBIC)
VEK_OPENCV(RGB_Nearest, true, cv::INTER_NEAREST)
#endif

// Tables of small weights in place of trained ones: the work per frame does not depend on them.
ZenTables BenchTables() {
  ZenTables tables = ZenTables::BuiltIn();
  auto random = vek::bench::RandomBytes(tables.mFirstLayer.size() + tables.mSecondLayer.size() + tables.mBiases.size());
  size_t next = 0;
  for (int8_t& w : tables.mFirstLayer) w = int8_t(random[next++]);
  for (int8_t& w : tables.mSecondLayer) w = int8_t(random[next++]);
  for (uint8_t& b : tables.mBiases) b = random[next++];
  return tables;
}

void BM_Zen_720pTo24x16(benchmark::State& state) {
  auto zen = Zen<RGBImage>::Create(ZenSize(kSrcWidth, kSrcHeight, false), ZenSize(24, 16, false), 0, 0, BenchTables());
  GreyImage result(24, 16);
  for (auto _ : state) benchmark::DoNotOptimize(zen->Process(ColourFrame(), result, nullptr));
}
BENCHMARK(BM_Zen_720pTo24x16)->Unit(benchmark::kMicrosecond);

void BM_Zen_NetworkOnly(benchmark::State& state) {
  auto zen = Zen<RGBImage>::Create(ZenSize(24, 16, false), ZenSize(24, 16, false), 0, 0, BenchTables());
  RGBImage frame(24, 16);
  std::memcpy(static_cast<void*>(frame.GetPixels()), Picture().data(), 24 * 16 * 3);
  GreyImage result(24, 16);
  for (auto _ : state) benchmark::DoNotOptimize(zen->Process(frame, result, nullptr));
}
BENCHMARK(BM_Zen_NetworkOnly)->Unit(benchmark::kMicrosecond);

const bool kRatios = [] {
#if VEK_HAVE_OPENCV
  for (const char* kind : {"Grey", "RGB"})
    for (const char* filter : {"Linear", "Area", "Cubic", "Nearest"}) {
      const std::string name = std::string(kind) + "_" + filter;
      // The RGB linear resizer is the one the pipeline runs every frame: held to 1.5x.
      vek::bench::AddRatio("BM_Ours_" + name, "BM_OpenCV_" + name, name == "RGB_Linear" ? 1.5 : 2.0);
    }
#else
  vek::bench::AddNote("OpenCV imgproc: not available (goal: each resizer within 2x of cv::resize)");
#endif
  vek::bench::AddNote("Zen: budget 0.2 ms for the network (BM_Zen_NetworkOnly)");
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
