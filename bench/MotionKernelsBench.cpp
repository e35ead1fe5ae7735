// The motion kernels on a 640x480 frame against OpenCV: the gradient with magnitude against two
// Sobel derivatives and their magnitude; the detection integral against cv::integral; corners with
// suppression against cv::FAST; the back/foreground probability against an absolute difference, a
// 5 x 5 box filter and the smallest eigenvalue of 5 x 5 gradient blocks. Goals compare one thread
// with one thread; the pooled forms are reported beside them. Both sides of the gradient and the
// probability run once before the clock, as every frame after the first finds its images made.
// The probability is also timed on the pool against the calling thread alone, small frames and 720p.
#include "bench/support/BenchRatio.h"
#include "bench/support/MotionFrames.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/motion/cues/CalcBackForegroundProb.h"
#include "unit_webcam_service/playtime/torso/faces/DetectionIntegrals.h"
#include "unit_webcam_service/playtime/motion/points/FastCorners.h"
#include "unit_webcam_service/playtime/motion/cues/ImageGradient1D.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using vek::gfx::Image;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The second frame has the shapes moved.
Image Frame(int inShift) { return vek::bench::ShapesFrame(kWidth, kHeight, inShift, {0.03, 0.045, 40, 90}); }

using vek::bench::OneThread;

void Gradient(benchmark::State& ioState, bool inOneThread) {
  const Image frame = Frame(0);
  vek::gfx::ImageGradient1D gradient;
  Image out;
  // Warm, as from the second frame on: the destination and the working rows are kept.
  gradient.Compute(frame, out, 1);
  OneThread* hold = inOneThread ? new OneThread : nullptr;
  for (auto _ : ioState) {
    gradient.Compute(frame, out, 1);
    benchmark::DoNotOptimize(out.GetPixels());
  }
  delete hold;
}

void Integral(benchmark::State& ioState) {
  Image bordered, integral;
  const Image frame = Frame(0);
  bordered = Image(kWidth + 1, kHeight + 1, vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y <= kHeight; ++y)
    for (int x = 0; x <= kWidth; ++x)
      bordered.GetWritableRow(y)[x] = frame.GetRow(std::max(y - 1, 0))[std::max(x - 1, 0)];
  for (auto _ : ioState) {
    vek::gfx::IntegralImage(bordered, integral);
    benchmark::DoNotOptimize(integral.GetPixels());
  }
}

void Corners(benchmark::State& ioState) {
  const Image frame = Frame(0);
  int count = 0;
  for (auto _ : ioState) {
    vek::gfx::FastCorner* corners =
        vek::gfx::FastDetectCorners(frame.GetPixels(), kWidth, kHeight, frame.GetStride(), 10, &count);
    benchmark::DoNotOptimize(corners);
    std::free(corners);
  }
  ioState.counters["corners"] = count;
}

void Probability(benchmark::State& ioState, bool inOneThread) {
  const Image a = Frame(0), b = Frame(6);
  vek::gfx::ImageGradient1D gradient;
  Image aGradient, out(kWidth, kHeight, vek::gfx::PixelFormat_UInt8);
  gradient.Compute(a, aGradient, 0);
  vek::gfx::CalcBackForegroundProb prob;
  prob.Analyse(a, b, aGradient, out);
  OneThread* hold = inOneThread ? new OneThread : nullptr;
  for (auto _ : ioState) {
    prob.Analyse(a, b, aGradient, out);
    benchmark::DoNotOptimize(out.GetPixels());
  }
  delete hold;
}

// The probability at other sizes on the pool and on the calling thread alone.
void SizedProbability(benchmark::State& ioState, bool inOneThread) {
  const int width = int(ioState.range(0)), height = int(ioState.range(1));
  const vek::bench::ShapesLayout layout{0.03, 0.045, 40, 90};
  const Image a = vek::bench::ShapesFrame(width, height, 0, layout);
  const Image b = vek::bench::ShapesFrame(width, height, 6, layout);
  vek::gfx::ImageGradient1D gradient;
  Image aGradient, out(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  gradient.Compute(a, aGradient, 0);
  vek::gfx::CalcBackForegroundProb prob;
  prob.Analyse(a, b, aGradient, out);
  OneThread alone(inOneThread);
  for (auto _ : ioState) prob.Analyse(a, b, aGradient, out);
}

#ifdef VEK_HAVE_OPENCV
cv::Mat AsMat(const Image& inImage) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), CV_8UC1, const_cast<uint8_t*>(inImage.GetPixels()),
                 size_t(inImage.GetStride()));
}

void OpenCVGradient(benchmark::State& ioState, int inThreads) {
  cv::setNumThreads(inThreads);
  const Image frame = Frame(0);
  cv::Mat dx, dy, magnitude;
  auto run = [&] {
    cv::Sobel(AsMat(frame), dx, CV_32F, 1, 0, 3);
    cv::Sobel(AsMat(frame), dy, CV_32F, 0, 1, 3);
    cv::magnitude(dx, dy, magnitude);
  };
  run();
  for (auto _ : ioState) {
    run();
    benchmark::DoNotOptimize(magnitude.data);
  }
}

void OpenCVIntegral(benchmark::State& ioState) {
  cv::setNumThreads(1);
  const Image frame = Frame(0);
  cv::Mat sum;
  for (auto _ : ioState) {
    cv::integral(AsMat(frame), sum, CV_32S);
    benchmark::DoNotOptimize(sum.data);
  }
}

void OpenCVCorners(benchmark::State& ioState) {
  cv::setNumThreads(1);
  const Image frame = Frame(0);
  std::vector<cv::KeyPoint> points;
  for (auto _ : ioState) {
    cv::FAST(AsMat(frame), points, 10, true, cv::FastFeatureDetector::TYPE_9_16);
    benchmark::DoNotOptimize(points.data());
  }
  ioState.counters["corners"] = double(points.size());
}

void OpenCVProbability(benchmark::State& ioState, int inThreads) {
  cv::setNumThreads(inThreads);
  const Image a = Frame(0), b = Frame(6);
  cv::Mat difference, mean, eigen;
  auto run = [&] {
    cv::absdiff(AsMat(a), AsMat(b), difference);
    cv::boxFilter(difference, mean, CV_32F, cv::Size(5, 5));
    cv::cornerMinEigenVal(AsMat(a), eigen, 5);
  };
  run();
  for (auto _ : ioState) {
    run();
    benchmark::DoNotOptimize(eigen.data);
  }
}
#endif

using vek::bench::RegisterRealTime;

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  RegisterRealTime("GradientOneThread", [](benchmark::State& s) { Gradient(s, true); });
  RegisterRealTime("GradientPooled", [](benchmark::State& s) { Gradient(s, false); });
  RegisterRealTime("Integral", Integral);
  RegisterRealTime("Corners", Corners);
  RegisterRealTime("ProbabilityOneThread", [](benchmark::State& s) { Probability(s, true); });
  RegisterRealTime("ProbabilityPooled", [](benchmark::State& s) { Probability(s, false); });
  vek::bench::RegisterPooledPair("ProbabilitySized", SizedProbability, {{160, 120}, {320, 180}, {1280, 720}});
#ifdef VEK_HAVE_OPENCV
  RegisterRealTime("OpenCVGradientOneThread", [](benchmark::State& s) { OpenCVGradient(s, 1); });
  RegisterRealTime("OpenCVGradientThreaded", [](benchmark::State& s) { OpenCVGradient(s, -1); });
  RegisterRealTime("OpenCVIntegral", OpenCVIntegral);
  RegisterRealTime("OpenCVCorners", OpenCVCorners);
  RegisterRealTime("OpenCVProbabilityOneThread", [](benchmark::State& s) { OpenCVProbability(s, 1); });
  RegisterRealTime("OpenCVProbabilityThreaded", [](benchmark::State& s) { OpenCVProbability(s, -1); });
  const std::string gradientDiffers =
      "ours also scales the magnitude by the frame's largest in a second pass over the output and writes the "
      "three channels interleaved in one image; the reference writes three float planes";
  vek::bench::AddRatio("GradientOneThread/real_time", "OpenCVGradientOneThread/real_time", 1.5, gradientDiffers);
  vek::bench::AddRatio("GradientPooled/real_time", "OpenCVGradientThreaded/real_time", 0.0, gradientDiffers);
  vek::bench::AddRatio("Integral/real_time", "OpenCVIntegral/real_time", 1.5);
  vek::bench::AddRatio("Corners/real_time", "OpenCVCorners/real_time", 2.0);
  const std::string probabilityDiffers =
      "ours sums five per-pixel terms over each 5 x 5 window, 25 float adds in the window's order, and maps "
      "the measures to a probability; the reference box-filters one difference and three tensor products with "
      "running sums, and takes the Sobel derivatives that ours is given";
  vek::bench::AddRatio("ProbabilityOneThread/real_time", "OpenCVProbabilityOneThread/real_time", 1.5,
                       probabilityDiffers);
  vek::bench::AddRatio("ProbabilityPooled/real_time", "OpenCVProbabilityThreaded/real_time", 0.0, probabilityDiffers);
#else
  vek::bench::AddNote("OpenCV is missing: no reference to compare with");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
