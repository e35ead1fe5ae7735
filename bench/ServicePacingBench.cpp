// The camera service's pacing precision and idle cost: one output stream paced at 30 fps for 10 s
// (requests counted and the spread of the periods between them), and the control thread following
// the LumoraVistaro host's camera with no client, as CPU time over wall time. Goals are reported,
// never asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "bench/support/BenchRatio.h"
#include "platform/ks/KsCameraList.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/unit_webcam_service/service/ControlThreadRunner.h"
#include "unit_webcam_service/service/OutputNodeImpl.h"
#include "unit_webcam_service/service/VistaroControl.h"
#include "vek/ServiceMode.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace sync = platform::sync;

constexpr double kFps = 30.0;
constexpr double kSeconds = 10.0;

class TimingObserver : public lumora::OutputNodeObserver {
public:
  void OnNodeFinished(lumora::OutputNode* inNode) override {
    delete inNode;
    mFinished = true;
  }
  int64_t OnFrameRequest(const vek::gfx::ImageDescriptor&, const lumora::ClientEntry&, int64_t,
                         int64_t inLastSequence) override {
    std::lock_guard<std::mutex> lock(mLock);
    mTimes.push_back(Clock::now());
    return inLastSequence;
  }
  std::vector<Clock::time_point> Times() {
    std::lock_guard<std::mutex> lock(mLock);
    return mTimes;
  }
  std::atomic<bool> mFinished{false};

private:
  std::mutex mLock;
  std::vector<Clock::time_point> mTimes;
};

void BM_Pacing30FpsFor10Seconds(benchmark::State& ioState) {
  for (auto _ : ioState) {
    TimingObserver observer;
    lumora::OutputNode* node = lumora::CreateOutputNode(&observer, 1);
    lumora::ClientEntry entry;
    entry.mPinInstanceId = 1;
    entry.mFormat.VideoInfoHeader.AvgTimePerFrame = 333333;
    node->UpdateFormat(entry, 0.0);
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds + 0.2));
    node->Stop();
    while (!observer.mFinished) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::vector<Clock::time_point> times = observer.Times();
    if (times.empty()) {
      ioState.SkipWithError("no frame was requested");
      return;
    }
    const Clock::time_point end = times.front() + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(kSeconds));
    std::vector<double> errors;
    size_t requests = 0;
    for (size_t i = 0; i < times.size() && times[i] < end; ++i) {
      ++requests;
      if (i == 0) continue;
      const double period = std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count();
      errors.push_back(std::fabs(period - 1000.0 / kFps));
    }
    std::sort(errors.begin(), errors.end());
    const double p99 = errors.empty() ? 0.0 : errors[std::min(errors.size() - 1, size_t(errors.size() * 0.99))];
    const double worst = errors.empty() ? 0.0 : errors.back();
    const double median = errors.empty() ? 0.0 : errors[errors.size() / 2];
    ioState.SetIterationTime(kSeconds);
    ioState.counters["requests"] = double(requests);
    ioState.counters["p99_period_error_ms"] = p99;
    ioState.counters["max_period_error_ms"] = worst;
    ioState.counters["median_period_error_ms"] = median;
    char note[256];
    std::snprintf(note, sizeof note,
                  "pacing at 30 fps for 10 s: %zu requests (goal 300 +/- 1: %s), p99 period error %.3f ms "
                  "(goal < 3 ms: %s), median %.3f ms, worst %.3f ms",
                  requests, requests >= 299 && requests <= 301 ? "met" : "NOT met", p99, p99 < 3.0 ? "met" : "NOT met",
                  median, worst);
    vek::bench::AddNote(note);
  }
}
BENCHMARK(BM_Pacing30FpsFor10Seconds)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The control thread with the camera open and no client: it should sleep in its wait.
void BM_ControlIdleCost(benchmark::State& ioState) {
  constexpr double kMeasureSeconds = 5.0;
  for (auto _ : ioState) {
    vek::testing::ScopedMachineRoot root;
    if (!vek::testing::RecordThisProgramAsTheService()) {
      ioState.SkipWithError("the service record could not be written");
      return;
    }
    vek::SetServiceMode(true);
    const pid_t host = vek::testing::SpawnProgram(LUMORA_VISTARO_PROGRAM, {});
    if (host <= 0) {
      ioState.SkipWithError("the camera host did not start");
      return;
    }
    vek::testing::WaitUntil([] { return !platform::ks::ListVideoInputCameras().empty(); }, 10000);
    sync::Handle wake;
    sync::CreateEvent(wake, sync::EventReset::Auto, false);
    std::unique_ptr<lumora::VistaroControl> control = lumora::CreateVistaroControl(wake);
    if (control && control->Init()) {
      vek::testing::ControlThreadRunner runner(*control, wake);
      // Past the first passes (settings, camera list), then idle. A failed open would end the thread
      // within the measurement (after its 5 s wait), which is checked below.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const double cpuStart = ProcessCpuSeconds();
      const Clock::time_point wallStart = Clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
      const double cpu = ProcessCpuSeconds() - cpuStart;
      const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
      const double percent = 100.0 * cpu / wall;
      ioState.SetIterationTime(wall);
      if (runner.Exited()) {
        ioState.SkipWithError("the control thread could not open the camera");
      } else {
        ioState.counters["cpu_percent_of_a_core"] = percent;
        char note[200];
        std::snprintf(note, sizeof note,
                      "idle control thread, camera open, no client: %.3f %% of a core (goal < 1 %%: %s)", percent,
                      percent < 1.0 ? "met" : "NOT met");
        vek::bench::AddNote(note);
      }
      runner.Stop();
    } else {
      ioState.SkipWithError("the control object could not be made");
    }
    control.reset();
    vek::testing::EndProcess(host, 10000);
    vek::SetServiceMode(false);
  }
}
BENCHMARK(BM_ControlIdleCost)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

VEK_BENCH_MAIN()
