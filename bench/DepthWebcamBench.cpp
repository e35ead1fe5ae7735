// The webcam depth family at 320 x 180: the depth camera filter against OpenCV's box filter of the
// zero mask plus a compare (goal: within 1.5 times), the tri-map interpolator on one thread beside
// OpenCV's distance transform of the same band as an order of magnitude (budget 2 ms), and the
// webcam stage without a depth camera for a whole frame on every worker (budget 8 ms).
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/core/FaceDetector.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/depth/cleanup/DepthCameraFilter.h"
#include "unit_webcam_service/playtime/depth/cleanup/TriMapInterpolator.h"
#include "unit_webcam_service/playtime/engine/enhance/WebCamWithPoorDepth.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>

#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// Depth of a person in front of a wall with speckled holes and holes along the person's edge.
vek::gfx::Image Depth() {
  vek::gfx::Image depth(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      const double r = std::hypot(x - 160.0, (y - 100.0) * 1.3);
      const bool hole = (noise >> 24) < 20 || std::abs(r - 70.0) < 1.5;
      depth.GetWritableRow(y)[x] = hole ? 0 : r < 70.0 ? uint8_t(200 + (x + y) % 50) : uint8_t(60 + x % 30);
    }
  return depth;
}

// A textured frame with a person disc and its tri-map: a band 8 pixels either side of the outline.
void Frame(vek::gfx::Image& outColour, vek::gfx::Image& outTriMap) {
  outColour = vek::gfx::Image(kWidth, kHeight, vek::gfx::PixelFormat_RGB);
  outTriMap = vek::gfx::Image(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double r = std::hypot(x - 160.0, (y - 110.0) * 1.2);
      const int t = int(30 * std::sin(x * 0.21) * std::cos(y * 0.17));
      uint8_t* pixel = outColour.GetWritableRow(y) + 3 * x;
      pixel[0] = uint8_t(r < 60 ? 70 + t : 180 + t);
      pixel[1] = uint8_t(r < 60 ? 60 - t : 150 + t);
      pixel[2] = uint8_t(r < 60 ? 90 : 80 - t);
      outTriMap.GetWritableRow(y)[x] = r < 52 ? 255 : r > 68 ? 0 : 128;
    }
}

void FilterDepth(benchmark::State& ioState, bool inOneThread) {
  const vek::gfx::Image depth = Depth();
  vek::gfx::Image out(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  auto filter = vek::gfx::CreateDepthCameraFilter();
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : ioState) {
    filter->FilterDepth(depth, out);
    benchmark::DoNotOptimize(out.GetPixels());
  }
}

void Interpolate(benchmark::State& ioState) {
  vek::gfx::Image colour, triMap, work(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  Frame(colour, triMap);
  auto interpolator = vek::gfx::CreateTriMapInterpolator();
  for (auto _ : ioState) {
    std::memcpy(work.GetWritablePixels(), triMap.GetPixels(), size_t(kWidth) * kHeight);
    interpolator->Interpolate(vek::gfx::ImageView<vek::gfx::vekBGR>(colour),
                              vek::gfx::ImageView<vek::gfx::vekA>::Writable(work));
    benchmark::DoNotOptimize(work.GetPixels());
  }
}

// A face that stays where the frame's head is.
class FixedFace : public vek::gfx::FaceRectTracker {
public:
  void Configure(const lumora::PlayTimeParams&) override {}
  bool Track(const vek::gfx::Image&, lumora::PlayTimeContext*) override { return true; }
  bool HasFace() const override { return true; }
  bool HasFaceOrRecent() const override { return true; }
  void GetFaceRect(int32_t outRect[4]) const override { GetOuterRect(outRect); }
  void GetOuterRect(int32_t outRect[4]) const override {
    const int32_t rect[4] = {135, 40, 185, 100};
    std::copy_n(rect, 4, outRect);
  }
};

void Stage(benchmark::State& ioState) {
  vek::gfx::Image colour, triMap;
  Frame(colour, triMap);
  vek::gfx::WebCamWithPoorDepthFactories factories;
  factories.mFaceTracker = [](const lumora::PlayTimeParams&) {
    return std::unique_ptr<vek::gfx::FaceRectTracker>(new FixedFace());
  };
  lumora::PlayTimeParams params;
  params.mEnhanceMode = 12;
  std::unique_ptr<vek::gfx::WebCamWithPoorDepth> stage(vek::gfx::WebCamWithPoorDepth::Create(params, factories));
  lumora::PlayTimeContext context;
  context.mProcessingWidth = kWidth;
  context.mProcessingHeight = kHeight;
  context.mCurrentImage = colour;
  context.mReferenceImage = colour;
  context.mMatte = vek::gfx::Image(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  stage->Process(context);  // sizes everything and learns
  for (auto _ : ioState) {
    stage->Process(context);
    benchmark::DoNotOptimize(context.mMatte.GetPixels());
  }
}

#ifdef VEK_HAVE_OPENCV
cv::Mat AsMat(const vek::gfx::Image& inImage) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), CV_8UC1, const_cast<uint8_t*>(inImage.GetPixels()),
                 size_t(inImage.GetStride()));
}

void OpenCVZeroCount(benchmark::State& ioState) {
  cv::setNumThreads(1);
  const vek::gfx::Image depthImage = Depth();
  const cv::Mat depth = AsMat(depthImage);
  cv::Mat zeros, counts, removed, out;
  for (auto _ : ioState) {
    cv::compare(depth, 0, zeros, cv::CMP_EQ);
    cv::boxFilter(zeros, counts, CV_16U, cv::Size(5, 5), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::compare(counts, 14 * 255, removed, cv::CMP_GE);
    depth.copyTo(out);
    out.setTo(0, removed);
    benchmark::DoNotOptimize(out.data);
  }
}

void OpenCVDistanceTransform(benchmark::State& ioState) {
  cv::setNumThreads(1);
  vek::gfx::Image colour, triMap;
  Frame(colour, triMap);
  cv::Mat notForeground = AsMat(triMap) != 255, notBackground = AsMat(triMap) != 0, toF, toB;
  for (auto _ : ioState) {
    cv::distanceTransform(notForeground, toF, cv::DIST_L1, 3);
    cv::distanceTransform(notBackground, toB, cv::DIST_L1, 3);
    benchmark::DoNotOptimize(toF.data);
    benchmark::DoNotOptimize(toB.data);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  benchmark::RegisterBenchmark("FilterDepthOneThread", FilterDepth, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("FilterDepthPooled", FilterDepth, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("TriMapInterpolate", Interpolate)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("WebCamWithPoorDepthFrame", Stage)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef VEK_HAVE_OPENCV
  benchmark::RegisterBenchmark("OpenCVZeroCount", OpenCVZeroCount)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("OpenCVDistanceTransform", OpenCVDistanceTransform)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  vek::bench::AddRatio("FilterDepthOneThread/real_time", "OpenCVZeroCount/real_time", 1.5);
  vek::bench::AddRatio("TriMapInterpolate/real_time", "OpenCVDistanceTransform/real_time");
#endif
  vek::bench::AddNote("TriMapInterpolate runs on one thread; budget 2 ms a frame at 320 x 180. The distance "
                      "transform beside it is an order of magnitude, not the same job.");
  const int workers = vek::WorkerPool::GetWorkerCount();
  std::string note = "WebCamWithPoorDepthFrame: budget 8 ms a frame on 8 workers; this run has " +
                     std::to_string(workers) + " workers";
  if (workers < 8) note += ", so the budget is not measurable here";
  vek::bench::AddNote(note + ".");
  return vek::bench::RunWithRatios(argc, argv);
}
