// The blob point source at 320x180 (integral image, three octaves of responses, extrema and
// descriptors) against OpenCV's AKAZE detection and description of the same frame (the nearest
// detector-with-descriptor in Debian's build); and the point tracker's frame step with 2,000
// matched points, reported against its budget of 1 ms. The point source, the tracker's frame step
// and the corner sets' match of the point-track stage also run on the pool against the calling
// thread at 160x120, 320x180 and 720p.
#include "bench/support/BenchRatio.h"
#include "bench/support/MotionFrames.h"
#include "bench/support/OneThread.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/points/ImageInfo.h"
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

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using vek::gfx::FeaturePoint;
using vek::gfx::Image;

constexpr int kWidth = 320;
constexpr int kHeight = 180;

Image Frame(int inWidth = kWidth, int inHeight = kHeight, int inShift = 0) {
  return vek::bench::ShapesFrame(inWidth, inHeight, inShift, {0.05, 0.07, 24, 30});
}

void RunSurf(benchmark::State& ioState, bool inOneThread, const Image& inFrame) {
  const Image& frame = inFrame;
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

void Surf(benchmark::State& ioState, bool inOneThread) { RunSurf(ioState, inOneThread, Frame()); }

void SizedSurf(benchmark::State& ioState, bool inOneThread) {
  RunSurf(ioState, inOneThread, Frame(int(ioState.range(0)), int(ioState.range(1))));
}

// 2,000 points on a lattice 8 x 3.5 pixels apart (beyond a quarter cell of each other), each with
// its own descriptor; every frame they come back moved by up to a pixel with their descriptors
// slightly changed, so every track finds its point among its neighbours.
std::vector<FeaturePoint*> LatticePoints(int inFrame, const std::vector<std::vector<float>>& inDescriptors,
                                         size_t inColumns = 40) {
  std::vector<FeaturePoint*> points;
  std::mt19937 random{uint32_t(inFrame)};
  std::uniform_real_distribution<float> jitter(-0.5f, 0.5f), change(-0.01f, 0.01f);
  for (size_t k = 0; k < inDescriptors.size(); ++k) {
    const float x = 4.0f + 8.0f * float(k % inColumns) + jitter(random);
    const float y = 4.0f + 3.5f * float(k / inColumns) + jitter(random);
    auto* point = new vek::gfx::SURFPoint(x, y, 2.0, 100.0);
    point->mDescriptor = inDescriptors[k];
    for (float& v : point->mDescriptor) v += change(random);
    points.push_back(point);
  }
  return points;
}

void RunTracker(benchmark::State& ioState, int inWidth, int inHeight) {
  // The lattice fills the frame, up to the tracker's 5,000 live tracks.
  const size_t columns = size_t(inWidth / 8), rows = size_t(double(inHeight) / 3.5);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-0.3f, 0.3f);
  std::vector<std::vector<float>> descriptors(std::min<size_t>(columns * rows, 5000), std::vector<float>(36));
  for (auto& descriptor : descriptors)
    for (float& v : descriptor) v = value(random);
  std::unique_ptr<vek::gfx::PointTracker> tracker = vek::gfx::CreateTracker(inWidth, inHeight);
  std::vector<FeaturePoint*> tracked, found = LatticePoints(0, descriptors, columns);
  tracker->AddFrame(tracked, found);
  int frame = 1;
  size_t live = 0;
  for (auto _ : ioState) {
    ioState.PauseTiming();
    found = LatticePoints(frame++, descriptors, columns);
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

void TrackerAddFrame(benchmark::State& ioState) { RunTracker(ioState, kWidth, kHeight); }

void SizedTracker(benchmark::State& ioState, bool inOneThread) {
  vek::bench::OneThread hold(inOneThread);
  RunTracker(ioState, int(ioState.range(0)), int(ioState.range(1)));
}

// The point-track stage's corner sets of a frame and of the frame moved 2 pixels, matched.
void CornerSetMatch(benchmark::State& ioState, bool inOneThread) {
  const int width = int(ioState.range(0)), height = int(ioState.range(1));
  lumora::PlayTimeContext context;
  lumora::ImageInfo sets[2];
  for (int k = 0; k < 2; ++k) {
    const Image grey = Frame(width, height, 2 * k);
    grey.ConvertInto(context.mCurrentImage, vek::gfx::PixelFormat_RGB, 1);
    sets[k].Init(width, height);
    sets[k].SnipTemplates(context, grey, 10);
  }
  vek::bench::OneThread hold(inOneThread);
  for (auto _ : ioState) {
    ioState.PauseTiming();
    for (int i = 0; i < sets[0].GetCount(); ++i) {
      sets[0].GetPoints()[i].mBestScore = INT_MAX;
      sets[0].GetPoints()[i].mMatch = -1;
    }
    ioState.ResumeTiming();
    sets[1].Match(sets[0]);
  }
  ioState.counters["corners"] = double(sets[1].GetCount());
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
  vek::bench::RegisterPooledPair("Surf", SizedSurf, {{160, 120}, {320, 180}, {1280, 720}});
  vek::bench::RegisterPooledPair("TrackerAddFrame", SizedTracker, {{160, 120}, {320, 180}, {1280, 720}});
  vek::bench::RegisterPooledPair("CornerSetMatch", CornerSetMatch, {{160, 120}, {320, 180}, {1280, 720}});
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
