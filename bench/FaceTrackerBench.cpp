// The face rectangle tracker's two costs: the first Haar detector's full scan of a 640x480 frame
// with the model converted from Debian's frontal XML cascade, against OpenCV's cascade classifier
// on the same XML (scale 1.104, no grouping, smallest window 20); and the histogram search of an
// undetected 64x64 face (radius 8 and 16) against OpenCV's back projection plus mean shift over
// the same window. Both sides run on one thread: the pool is held and OpenCV is told one thread.
#include "bench/support/BenchRatio.h"
#include "bench/support/OneThread.h"
#include "bench/support/RoomFrame.h"
#include "tools/haar-convert/ConvertedModels.h"
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaarImpl.h"
#include "unit_webcam_service/playtime/engine/enhance/FaceRectTrackerImpl.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV_VIDEO
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/video/tracking.hpp>
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The face window, and where its search starts: off by a few pixels, as after a move.
constexpr int32_t kFace[4] = {300, 200, 364, 264};
constexpr int kStartDx = 5, kStartDy = -4;

const vek::gfx::Image& Frame() {
  static const vek::gfx::Image frame = vek::bench::RoomFrame(kWidth, kHeight);
  return frame;
}

const std::vector<uint8_t>& Model() {
  static const std::vector<uint8_t> model = [] {
    const auto files = vek::tools::ConvertFaceModels(VEK_HAAR_CONVERT, {vek::gfx::fdetector::kFaceModelFileName});
    return files.empty() ? std::vector<uint8_t>() : files[0];
  }();
  return model;
}

void FullScan(benchmark::State& ioState) {
  vek::gfx::fdetector::FaceDetectorHaarImpl detector(Model().data(), Model().size());
  if (!detector.IsUsable()) {
    ioState.SkipWithError("no converted model (opencv-data missing)");
    return;
  }
  std::vector<vek::gfx::FaceCandidate> found;
  // The detector scans its scales on the pool: held here, so it runs on this thread as OpenCV does.
  vek::bench::OneThread hold;
  for (auto _ : ioState) {
    detector.GetFaceCandidates(Frame(), found, 0, 0.0f);
    benchmark::DoNotOptimize(found.data());
  }
}

void Search(benchmark::State& ioState) {
  const int radius = int(ioState.range(0));
  vek::gfx::TorsoQuantizer binning(16, 8, vek::gfx::TorsoQuantizer::Kind_RGB);
  binning.Accumulate(Frame(), false);
  binning.Equalise();
  vek::gfx::TorsoHistogram histogram(&binning);
  for (int y = kFace[1]; y < kFace[3]; ++y) {
    const uint8_t* p = Frame().GetRow(y) + 3 * kFace[0];
    for (int x = kFace[0]; x < kFace[2]; ++x, p += 3)
      histogram.Add(binning.GetChannelTable(p[0], 0) + binning.GetChannelTable(p[1], 1) +
                    binning.GetChannelTable(p[2], 2));
  }
  vek::bench::OneThread hold;
  for (auto _ : ioState) {
    int32_t window[4] = {kFace[0] + kStartDx, kFace[1] + kStartDy, kFace[2] + kStartDx, kFace[3] + kStartDy};
    benchmark::DoNotOptimize(
        vek::gfx::FaceRectTrackerImpl::SearchWindow(Frame(), binning, histogram, window, 0, radius));
    benchmark::DoNotOptimize(window);
  }
}

#ifdef VEK_HAVE_OPENCV_VIDEO
cv::Mat FrameMat() {
  return cv::Mat(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(Frame().GetPixels()), size_t(Frame().GetStride()));
}

void OpenCVScan(benchmark::State& ioState) {
  cv::CascadeClassifier classifier;
  if (!classifier.load(vek::tools::kFrontalCascade)) {
    ioState.SkipWithError("no XML cascade");
    return;
  }
  const cv::Mat rgb = FrameMat();
  cv::Mat grey;
  std::vector<cv::Rect> found;
  cv::setNumThreads(1);
  for (auto _ : ioState) {
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    classifier.detectMultiScale(grey, found, 1.104, 0, 0, cv::Size(20, 20));
    benchmark::DoNotOptimize(found.data());
  }
}

// The same window's 16 x 16 x 16 colour histogram projected back over the search square, then
// mean shift from the displaced window.
void OpenCVMeanShift(benchmark::State& ioState) {
  const int radius = int(ioState.range(0));
  const cv::Mat rgb = FrameMat();
  const int channels[] = {0, 1, 2};
  const int bins[] = {16, 16, 16};
  const float range[] = {0, 256};
  const float* ranges[] = {range, range, range};
  cv::Mat hist;
  const cv::Mat face = rgb(cv::Rect(kFace[0], kFace[1], kFace[2] - kFace[0], kFace[3] - kFace[1]));
  cv::calcHist(&face, 1, channels, cv::Mat(), hist, 3, bins, ranges);
  cv::normalize(hist, hist, 0, 255, cv::NORM_MINMAX);
  const cv::Rect area(kFace[0] + kStartDx - radius, kFace[1] + kStartDy - radius, 64 + 2 * radius, 64 + 2 * radius);
  cv::Mat back;
  cv::setNumThreads(1);
  for (auto _ : ioState) {
    const cv::Mat square = rgb(area);
    cv::calcBackProject(&square, 1, channels, hist, back, ranges);
    cv::Rect window(radius, radius, 64, 64);
    cv::meanShift(back, window, cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT, 10, 1));
    benchmark::DoNotOptimize(window);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::Initialise(1);
  benchmark::RegisterBenchmark("FirstDetectorFullScan", FullScan)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("TrackSearch", Search)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime();
#ifdef VEK_HAVE_OPENCV_VIDEO
  cv::setNumThreads(1);
  benchmark::RegisterBenchmark("OpenCVCascadeScan", OpenCVScan)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("OpenCVBackProjectMeanShift", OpenCVMeanShift)
      ->Arg(8)
      ->Arg(16)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  vek::bench::AddRatio("FirstDetectorFullScan/real_time", "OpenCVCascadeScan/real_time", 1.5);
  // The search scores every window position within the radius, which mean shift does not visit.
  vek::bench::AddRatio("TrackSearch/8/real_time", "OpenCVBackProjectMeanShift/8/real_time", 1.0,
                       "ours scores all 289 window positions within 8 pixels (sliding the window's bins), mean "
                       "shift climbs from the start in at most 10 centroid steps");
  vek::bench::AddRatio("TrackSearch/16/real_time", "OpenCVBackProjectMeanShift/16/real_time", 1.0,
                       "ours scores all 1089 window positions within 16 pixels (sliding the window's bins), mean "
                       "shift climbs from the start in at most 10 centroid steps");
#else
  vek::bench::AddNote("OpenCV's object detection or video module is missing: no reference to compare with");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
