// The Media Foundation source playing a 1280x720, 30 fps movie at real time while a consumer thread
// reads every frame it announces, as the service does: the frames that became current and were
// replaced before the consumer read them (goal: under 1 % of the frames received), and the read
// itself (ReadViews and ReleaseFrame) against a memcpy of the same frame in the same run (goal:
// under 0.1x: the read hands out the decoded sample's own pixels, never a copy).
//
// The movie (Motion JPEG in Matroska, a test pattern) is written once per run;
// VEK_BENCH_MF_SOURCE_SECONDS sets its length (default 20 s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "bench/support/BenchRatio.h"
#include "tests/platform/mf/session/SessionTestSupport.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "unit_webcam_service/win/MediaFoundationSource.h"
#include "vek/VirtualCallback.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kNotShownGoal = 0.01;
constexpr double kReadGoal = 0.1;

int Seconds() {
  const char* text = std::getenv("VEK_BENCH_MF_SOURCE_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 20;
  return seconds > 0 ? seconds : 20;
}

const std::string& Movie() {
  static vek::testing::ScopedTempFolder folder;
  static const std::string path = []() -> std::string {
    const std::string file = folder.Path() + "/bench-720p30.mkv";
    const std::string description = "videotestsrc num-buffers=" + std::to_string(30 * Seconds()) +
                                    " pattern=smpte ! video/x-raw,format=I420,width=1280,height=720,framerate=30/1 ! "
                                    "jpegenc ! matroskamux ! filesink location=" + file;
    return mfsession::RunPipeline(description) ? file : std::string();
  }();
  return path;
}

// Wakes the consumer at every frame the source announces.
class FrameSignal {
public:
  void OnFrame() {
    std::lock_guard lock(mMutex);
    ++mCount;
    mChanged.notify_all();
  }
  // Waits for an announcement after inSeen; the new count.
  long WaitAfter(long inSeen) {
    std::unique_lock lock(mMutex);
    mChanged.wait_for(lock, std::chrono::milliseconds(200), [&] { return mCount > inSeen; });
    return mCount;
  }

private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  long mCount = 0;
};

void BM_MovieReadByConsumer(benchmark::State& ioState) {
  if (Movie().empty()) {
    ioState.SkipWithError("GStreamer could not write the movie");
    return;
  }
  vek::testing::ScopedMachineRoot root;
  for (auto _ : ioState) {
    FrameSignal signal;
    lumora::MediaFoundationSource source{lumora::SourceURI(vek::Path(vek::MBString(Movie())))};
    source.SetFrameCallback(vek::NewMemberCallback(&signal, &FrameSignal::OnFrame));
    const auto openBy = Clock::now() + std::chrono::seconds(60);
    while (source.GetState() != lumora::kSourceRunning && source.GetState() != lumora::kSourceFailed &&
           Clock::now() < openBy)
      signal.WaitAfter(0);
    if (source.GetState() != lumora::kSourceRunning) {
      ioState.SkipWithError("the movie did not open");
      return;
    }
    source.Play();

    std::vector<uint8_t> copy;
    double readSeconds = 0, copySeconds = 0;
    long reads = 0, seen = 0;
    int lastSequence = -1;
    const auto endBy = Clock::now() + std::chrono::seconds(Seconds() * 3 + 30);
    while (!source.IsAtEnd() && Clock::now() < endBy) {
      seen = signal.WaitAfter(seen);
      std::vector<vek::gfx::Image> views;
      const auto readBegan = Clock::now();
      const int sequence = source.ReadViews(views);
      const auto readEnded = Clock::now();
      if (sequence >= 0 && sequence != lastSequence && views.size() == 1) {
        lastSequence = sequence;
        const vek::gfx::Image& frame = views[0];
        const size_t bytes = size_t(frame.GetStride()) * frame.GetHeight();
        copy.resize(bytes);
        const auto copyBegan = Clock::now();
        std::memcpy(copy.data(), frame.GetRow(0), bytes);
        benchmark::DoNotOptimize(copy.data());
        const auto copyEnded = Clock::now();
        source.ReleaseFrame();
        const auto releaseEnded = Clock::now();
        readSeconds += std::chrono::duration<double>(readEnded - readBegan).count() +
                       std::chrono::duration<double>(releaseEnded - copyEnded).count();
        copySeconds += std::chrono::duration<double>(copyEnded - copyBegan).count();
        ++reads;
      } else {
        source.ReleaseFrame();
      }
    }
    lumora::FrameStatistics statistics;
    source.GetMovieInfo(statistics);
    source.Shutdown();
    const auto stopBy = Clock::now() + std::chrono::seconds(30);
    while (source.GetState() != lumora::kSourceStopped && Clock::now() < stopBy) signal.WaitAfter(seen);

    const double received = std::max(statistics.mReceived, 1);
    const double notShown = statistics.mSkippedByReader / received;
    const double ratio = copySeconds > 0 ? readSeconds / copySeconds : 0.0;
    ioState.counters["received"] = statistics.mReceived;
    ioState.counters["shown"] = statistics.mRead;
    ioState.counters["not_shown"] = statistics.mSkippedByReader;
    ioState.counters["read_us"] = reads > 0 ? 1e6 * readSeconds / double(reads) : 0.0;
    ioState.counters["memcpy_us"] = reads > 0 ? 1e6 * copySeconds / double(reads) : 0.0;
    char note[240];
    std::snprintf(note, sizeof note, "frames not shown: %d of %d received = %.2f %% (goal under %.0f %%: %s)",
                  statistics.mSkippedByReader, statistics.mReceived, 100.0 * notShown, 100.0 * kNotShownGoal,
                  notShown < kNotShownGoal ? "met" : "not met");
    vek::bench::AddNote(note);
    std::snprintf(note, sizeof note,
                  "read of a 1280x720 frame / memcpy of it = %.4f (goal under %.1fx: %s; %ld reads)", ratio, kReadGoal,
                  ratio < kReadGoal ? "met" : "not met", reads);
    vek::bench::AddNote(note);
  }
}

}  // namespace

BENCHMARK(BM_MovieReadByConsumer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

VEK_BENCH_MAIN()
