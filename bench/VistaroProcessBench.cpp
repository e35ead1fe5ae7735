// The processing step's pass-through: a new 1280x720 YUY2 camera frame per step, normalised,
// conformed to a 1280x720 BGR master and published into the pool, on the calling thread alone;
// against OpenCV's cvtColor (YUY2 to BGR) plus resize to the same size and a copy into an output
// buffer, on one thread. Also how often the processing thread wakes while no frame comes, and a
// step with a blurred background (engine and blur composite; reported).
#include "bench/support/BenchData.h"
#include "bench/support/BenchRatio.h"
#include "platform/sync/Events.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/unit_webcam_service/sources/ScriptedSource.h"
#include "unit_webcam_service/gfx/buffers/SharedBuffers.h"
#include "unit_webcam_service/service/VistaroProcessImpl.h"

#include <benchmark/benchmark.h>

#if VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace sync = platform::sync;
using lumora::VistaroProcessImpl;
using lumora::testing::ScriptedSource;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

vek::gfx::Image CameraFrame() {
  vek::gfx::Image frame(kWidth, kHeight, vek::gfx::PixelFormat_YUY2);
  const std::vector<uint8_t> bytes = vek::bench::RandomBytes(size_t(kWidth) * 2 * kHeight);
  std::memcpy(frame.GetWritablePixels(), bytes.data(), bytes.size());
  return frame;
}

vek::gfx::ImageDescriptor Master() {
  vek::gfx::ImageDescriptor master(kWidth, kHeight, vek::gfx::PixelFormat_BGR);
  master.mAlphaInvalid = 1;
  return master;
}

// A processing object over a pool of its own with one scripted camera that runs from the start.
struct Rig {
  // With inBlur the background is blurred: the engine and the blur composite run on every frame.
  explicit Rig(bool inBlur = false) {
    sync::CreateEvent(mWake, sync::EventReset::Auto, false);
    mPool = vek::gfx::SharedBuffers::Create(vek::MBString("V6ProcessBench"), false, 8, 2, true);
    VistaroProcessImpl::Environment environment;
    environment.mOpenSource = [this](const lumora::SourceURI& inURI) -> std::unique_ptr<lumora::FrameSource> {
      auto source = std::make_unique<ScriptedSource>(inURI);
      source->SetState(lumora::kSourceRunning);
      source->mFrameNumber = 1;
      source->mViews = {mFrame};
      mCamera = source.get();
      return source;
    };
    environment.mStampLastActive = [] {};
    mProcess = std::make_unique<VistaroProcessImpl>(mPool.get(), mWake, 50, environment);
    const vek::gfx::ImageDescriptor master = Master();
    mPool->SetFormats(master, {master});
    mProcess->SetOutputFormat(master, 30.0);
    lumora::WebcamSettings settings;
    settings.mForegroundURI = vek::MBString("capture://Bench Camera");
    settings.mReplaceBackground = false;
    settings.mFilterBackground = false;
    settings.mBlurBackground = inBlur;
    mProcess->SetSettings(settings);
    mProcess->Step();
  }

  vek::testing::ScopedMachineRoot mRoot;
  sync::Handle mWake;
  std::unique_ptr<vek::gfx::SharedBuffers> mPool;
  std::unique_ptr<VistaroProcessImpl> mProcess;
  vek::gfx::Image mFrame = CameraFrame();
  ScriptedSource* mCamera = nullptr;
};

void BM_Ours_PassThroughStep(benchmark::State& state) {
  Rig rig;
  int frame = 1;
  for (auto _ : state) {
    rig.mCamera->mFrameNumber = ++frame;
    rig.mProcess->Step();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ours_PassThroughStep)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same with a blurred background: the per-frame engine at 160x90 and the blur composite, with
// the worker pool.
void BM_Ours_BlurStep(benchmark::State& state) {
  Rig rig(true);
  int frame = 1;
  for (auto _ : state) {
    rig.mCamera->mFrameNumber = ++frame;
    rig.mProcess->Step();
  }
  if (!rig.mProcess->HasEngine()) state.SkipWithError("no engine");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ours_BlurStep)->UseRealTime()->Unit(benchmark::kMillisecond);

#if VEK_HAVE_OPENCV
void BM_OpenCV_CvtColorResize(benchmark::State& state) {
  cv::setNumThreads(1);
  const vek::gfx::Image frame = CameraFrame();
  const cv::Mat yuy2(kHeight, kWidth, CV_8UC2, const_cast<uint8_t*>(frame.GetPixels()));
  cv::Mat bgr;
  cv::Mat fitted;
  std::vector<uint8_t> output(size_t(kWidth) * 3 * kHeight);
  for (auto _ : state) {
    cv::cvtColor(yuy2, bgr, cv::COLOR_YUV2BGR_YUY2);
    cv::resize(bgr, fitted, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_NEAREST);
    std::memcpy(output.data(), fitted.data, output.size());
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenCV_CvtColorResize)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

// The processing thread with a camera that runs but sends nothing new: steps per second.
void BM_Ours_IdleWakesPerSecond(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    class StopTest : public vek::VirtualCallback<bool> {
    public:
      explicit StopTest(std::atomic<bool>& inStop) : mStop(inStop) {}
      std::unique_ptr<vek::VirtualCallback<bool>> Clone() const override { return std::make_unique<StopTest>(mStop); }
      bool Invoke() override { return mStop; }
      std::atomic<bool>& mStop;
    };
    vek::ThreadCallbacks callbacks;
    callbacks.mShouldStop = std::make_shared<StopTest>(stop);
    std::thread thread([&] { rig.mProcess->ProcessThreadMain(callbacks); });
    // Counted in the steady state, after the thread's first step.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int32_t before = rig.mProcess->GetStepCount();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int32_t steps = rig.mProcess->GetStepCount();
    stop = true;
    sync::SetEvent(rig.mWake);
    thread.join();
    state.counters["wakes_per_s"] = double(steps - before) / 2.0;
  }
}
BENCHMARK(BM_Ours_IdleWakesPerSecond)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
#if VEK_HAVE_OPENCV
  vek::bench::AddRatio("BM_Ours_PassThroughStep/real_time", "BM_OpenCV_CvtColorResize/real_time", 2.0);
#else
  vek::bench::AddNote("OpenCV: not available");
#endif
  vek::bench::AddNote("goals: pass-through under 5 ms per frame on one core; idle wakes_per_s at most 5");
  return vek::bench::RunWithRatios(argc, argv);
}
