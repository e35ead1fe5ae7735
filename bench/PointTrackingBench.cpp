// The blob point source at 320x180 (integral image, three octaves of responses, extrema and
// descriptors) against OpenCV's AKAZE detection and description of the same frame (the nearest
// detector-with-descriptor in Debian's build); and the point tracker's frame step with 2,000
// matched points, reported against its budget of 1 ms.
#include "bench/support/BenchRatio.h"
#include "bench/support/MotionFrames.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/motion/points/SURFPoint.h"
#include "unit_webcam_service/playtime/motion/points/SURFPointSource.h"
#include "unit_webcam_service/playtime/motion/points/Tracker.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <benchmark/benchmark.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#endif

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using vek::gfx::FeaturePoint;
using vek::gfx::Image;

constexpr int kWidth = 320;
constexpr int kHeight = 180;

Image Frame() { return vek::bench::ShapesFrame(kWidth, kHeight, 0, {0.05, 0.07, 24, 30}); }

void Surf(benchmark::State& ioState, bool inOneThread) {
  const Image frame = Frame();
  std::unique_ptr<vek::gfx::SURFPointSource> source = vek::gfx::CreateSURFPointSource();
  std::vector<FeaturePoint*> previous, tracked, found;
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : ioState) {
    source->FindPoints(frame, previous, tracked, found, nullptr);
    benchmark::DoNotOptimize(found.data());
  }
  ioState.counters["points"] = double(found.size());
  for (FeaturePoint* point : found) delete point;
}

// 2,000 points on a lattice 8 x 3.5 pixels apart (beyond a quarter cell of each other), each with
// its own descriptor; every frame they come back moved by up to a pixel with their descriptors
// slightly changed, so every track finds its point among its neighbours.
std::vector<FeaturePoint*> LatticePoints(int inFrame, const std::vector<std::vector<float>>& inDescriptors) {
  std::vector<FeaturePoint*> points;
  std::mt19937 random{uint32_t(inFrame)};
  std::uniform_real_distribution<float> jitter(-0.5f, 0.5f), change(-0.01f, 0.01f);
  for (size_t k = 0; k < inDescriptors.size(); ++k) {
    const float x = 4.0f + 8.0f * float(k % 40) + jitter(random), y = 4.0f + 3.5f * float(k / 40) + jitter(random);
    auto* point = new vek::gfx::SURFPoint(x, y, 2.0, 100.0);
    point->mDescriptor = inDescriptors[k];
    for (float& v : point->mDescriptor) v += change(random);
    points.push_back(point);
  }
  return points;
}

void TrackerAddFrame(benchmark::State& ioState) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-0.3f, 0.3f);
  std::vector<std::vector<float>> descriptors(2000, std::vector<float>(36));
  for (auto& descriptor : descriptors)
    for (float& v : descriptor) v = value(random);
  std::unique_ptr<vek::gfx::PointTracker> tracker = vek::gfx::CreateTracker(kWidth, kHeight);
  std::vector<FeaturePoint*> tracked, found = LatticePoints(0, descriptors);
  tracker->AddFrame(tracked, found);
  int frame = 1;
  size_t live = 0;
  for (auto _ : ioState) {
    ioState.PauseTiming();
    found = LatticePoints(frame++, descriptors);
    ioState.ResumeTiming();
    tracker->AddFrame(tracked, found);
    ioState.PauseTiming();
    std::vector<vek::gfx::TrackInfo> infos;
    std::vector<int32_t> ended;
    tracker->GetTracks(infos, ended);
    live = infos.size();
    ioState.ResumeTiming();
  }
  ioState.counters["reported"] = double(live);
}

#ifdef VEK_HAVE_OPENCV
void OpenCVAkaze(benchmark::State& ioState, int inThreads) {
  cv::setNumThreads(inThreads);
  const Image frame = Frame();
  const cv::Mat mat(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(frame.GetPixels()), size_t(frame.GetStride()));
  cv::Ptr<cv::AKAZE> akaze = cv::AKAZE::create();
  std::vector<cv::KeyPoint> points;
  cv::Mat descriptors;
  for (auto _ : ioState) {
    akaze->detectAndCompute(mat, cv::noArray(), points, descriptors);
    benchmark::DoNotOptimize(descriptors.data);
  }
  ioState.counters["points"] = double(points.size());
}
#endif

}  // namespace

int main(int argc, char** argv) {
  vek::WorkerPool::InitialiseWithCount(3, vek::GetProcessorCount());
  using vek::bench::RegisterRealTime;
  RegisterRealTime("SurfOneThread", [](benchmark::State& s) { Surf(s, true); });
  RegisterRealTime("SurfPooled", [](benchmark::State& s) { Surf(s, false); });
  RegisterRealTime("TrackerAddFrame2000", TrackerAddFrame);
  vek::bench::AddNote("TrackerAddFrame2000: budget 1 ms per frame (pooled)");
#ifdef VEK_HAVE_OPENCV
  RegisterRealTime("OpenCVAkazeOneThread", [](benchmark::State& s) { OpenCVAkaze(s, 1); });
  RegisterRealTime("OpenCVAkazeThreaded", [](benchmark::State& s) { OpenCVAkaze(s, -1); });
  vek::bench::AddRatio("SurfPooled/real_time", "OpenCVAkazeThreaded/real_time", 1.0 / 3.0);
  vek::bench::AddRatio("SurfOneThread/real_time", "OpenCVAkazeOneThread/real_time");
#else
  vek::bench::AddNote("OpenCV is missing: no reference to compare with");
#endif
  return vek::bench::RunWithRatios(argc, argv);
}
