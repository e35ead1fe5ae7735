// Resizing a camera frame: BGRA 1920x1080 to 1280x720 with the linear filter and to 960x540 with the
// area filter, through the drawing path's resampler, against libyuv's ARGBScale (bilinear, box) and
// OpenCV's cv::resize (INTER_LINEAR, INTER_AREA) on one thread, on the same frame.
#include "bench/support/BenchData.h"
#include "bench/support/BenchRatio.h"
#include "unit_webcam_service/gfx/draw/ImageBlitter.h"
#include "unit_webcam_service/gfx/image/PixelTypes.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_LIBYUV
#include <libyuv.h>
#endif
#if VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>

namespace {

using namespace vek::gfx;

constexpr int kSrcWidth = 1920, kSrcHeight = 1080;

const Image& Frame() {
  static const Image frame = [] {
    Image image(kSrcWidth, kSrcHeight, PixelFormat_BGRA);
    vek::bench::FillCameraPicture(image.GetWritablePixels(), kSrcWidth, kSrcHeight);
    return image;
  }();
  return frame;
}

void RunOurs(benchmark::State& state, int inWidth, int inHeight, int inKind) {
  Image dst(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_BGRA);
  const auto view = ImageView<vekBGRA>::Writable(dst);
  Frame();  // painted before the clock runs
  for (auto _ : state) {
    ImageBlitter<PixelBGRA, PixelBGRA> blitter(Frame(), vek::Rect{0, 0, kSrcWidth, kSrcHeight});
    blitter.ResampleInto(view, inKind, false, false);
    benchmark::DoNotOptimize(view.GetPixels());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * inWidth * inHeight);
}

void BM_Ours_Linear720p(benchmark::State& s) { RunOurs(s, 1280, 720, 2); }
void BM_Ours_Area540p(benchmark::State& s) { RunOurs(s, 960, 540, 4); }
BENCHMARK(BM_Ours_Linear720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Area540p)->Unit(benchmark::kMillisecond);

#if VEK_HAVE_LIBYUV
void RunLibyuv(benchmark::State& state, int inWidth, int inHeight, libyuv::FilterMode inFilter) {
  Image dst(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_BGRA);
  uint8_t* out = dst.GetWritablePixels();
  for (auto _ : state) {
    libyuv::ARGBScale(Frame().GetPixels(), kSrcWidth * 4, kSrcWidth, kSrcHeight, out, inWidth * 4, inWidth, inHeight,
                      inFilter);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * inWidth * inHeight);
}
void BM_Libyuv_Bilinear720p(benchmark::State& s) { RunLibyuv(s, 1280, 720, libyuv::kFilterBilinear); }
void BM_Libyuv_Box540p(benchmark::State& s) { RunLibyuv(s, 960, 540, libyuv::kFilterBox); }
BENCHMARK(BM_Libyuv_Bilinear720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libyuv_Box540p)->Unit(benchmark::kMillisecond);
#endif

#if VEK_HAVE_OPENCV
void RunOpenCV(benchmark::State& state, int inWidth, int inHeight, int inInterpolation) {
  cv::setNumThreads(1);
  const cv::Mat src(kSrcHeight, kSrcWidth, CV_8UC4, const_cast<uint8_t*>(Frame().GetPixels()));
  cv::Mat dst(inHeight, inWidth, CV_8UC4);
  for (auto _ : state) {
    cv::resize(src, dst, dst.size(), 0, 0, inInterpolation);
    benchmark::DoNotOptimize(dst.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * inWidth * inHeight);
}
void BM_OpenCV_Linear720p(benchmark::State& s) { RunOpenCV(s, 1280, 720, cv::INTER_LINEAR); }
void BM_OpenCV_Area540p(benchmark::State& s) { RunOpenCV(s, 960, 540, cv::INTER_AREA); }
BENCHMARK(BM_OpenCV_Linear720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_Area540p)->Unit(benchmark::kMillisecond);
#endif

const bool kRatios = [] {
#if VEK_HAVE_LIBYUV
  vek::bench::AddRatio("BM_Ours_Linear720p", "BM_Libyuv_Bilinear720p", 2.0);
  vek::bench::AddRatio("BM_Ours_Area540p", "BM_Libyuv_Box540p");
#else
  vek::bench::AddNote("libyuv: not available (goal: linear within 2x of ARGBScale bilinear)");
#endif
#if VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_Ours_Area540p", "BM_OpenCV_Area540p", 2.0);
  vek::bench::AddRatio("BM_Ours_Linear720p", "BM_OpenCV_Linear720p");
#else
  vek::bench::AddNote("OpenCV imgproc: not available (goal: area within 2x of cv::resize INTER_AREA)");
#endif
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
