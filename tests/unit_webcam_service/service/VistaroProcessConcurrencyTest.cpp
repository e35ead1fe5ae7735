// The processing thread against sources that run on threads of their own (frames, failures and
// their end all reported from there), while the control side changes settings and formats and asks
// for the state report; some sources end only after the processing object is gone. Also run under
// ThreadSanitizer.
#include "unit_webcam_service/service/VistaroProcessImpl.h"

#include "platform/sync/Events.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/unit_webcam_service/sources/ScriptedSource.h"
#include "unit_webcam_service/gfx/buffers/SharedBuffers.h"
#include "tests/unit_webcam_service/service/QuietAnalytics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace lumora {
namespace {

namespace sync = platform::sync;
using vek::gfx::Image;
using vek::gfx::ImageDescriptor;

// Every live source, so the test can end the ones the processing object left behind.
struct SourceRegistry {
  std::mutex mLock;
  std::set<class ThreadedSource*> mLive;
  std::atomic<int> mMade{0};
  // While set, a source does not end after its shutdown until told to.
  std::atomic<bool> mHoldEnds{false};
};

// Delivers a frame every 2 ms from its own thread, fails now and then, and ends on that thread
// after a shutdown (late when asked to).
class ThreadedSource : public testing::ScriptedSource {
public:
  ThreadedSource(const SourceURI& inURI, SourceRegistry& ioRegistry, int inSerial)
      : FrameSourceImpl(inURI),
        ScriptedSource(inURI),
        mRegistry(ioRegistry),
        mSerial(inSerial),
        mLocator(inURI.mPath.GetText().GetUTF8()) {
    {
      std::lock_guard<std::mutex> lock(mRegistry.mLock);
      mRegistry.mLive.insert(this);
    }
    mFrame = Image(40, 30, vek::gfx::PixelFormat_RGB);
    mFrame.FillRect(0.2f, 0.6f, 0.9f, 1.0f);
    SetState(kSourceRunning);
    mThread = std::thread([this] { Run(); });
  }
  ~ThreadedSource() override {
    mQuit = true;
    mThread.join();
    std::lock_guard<std::mutex> lock(mRegistry.mLock);
    mRegistry.mLive.erase(this);
  }

  void Shutdown() override { mShutdown = true; }
  int GetLatestFrameNumber() override { return mNumber; }
  int ReadViews(std::vector<Image>& outViews) override {
    outViews = {mFrame};
    return mNumber;
  }
  void ReleaseFrame() override {}
  // Lets a source that was told to end late finish now.
  void EndNow() { mLate = false; }
  // Held open by the processing object for the locator (which it may have given a size and rate):
  // not shut down. One that failed while running stays so until it is replaced.
  bool IsOpenFor(const std::string& inLocator) { return mLocator.rfind(inLocator, 0) == 0 && !mShutdown; }

private:
  void Run() {
    int tick = 0;
    while (!mQuit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (mEnded) continue;
      if (mShutdown) {
        if (mLate && mRegistry.mHoldEnds) continue;  // ends only when told to
        SetState(kSourceStopping);
        mEnded = true;
        SetState(kSourceStopped);
        continue;
      }
      ++tick;
      if (mSerial % 7 == 3 && tick == 20) {
        Fail(0x80004005);
        continue;
      }
      mNumber = tick;
      InvokeFrameCallback();
    }
  }

  SourceRegistry& mRegistry;
  const int mSerial;
  const std::string mLocator;
  Image mFrame;
  std::atomic<int> mNumber{-1};
  std::atomic<bool> mShutdown{false};
  std::atomic<bool> mQuit{false};
  std::atomic<bool> mLate{true};
  bool mEnded = false;
  std::thread mThread;
};

class CountingAnalytics : public testing::QuietAnalytics {
public:
  int mReports = 0;
  void SetSource(const vek::MBString&) override { ++mReports; }
};

class StopFlag : public vek::VirtualCallback<bool> {
public:
  explicit StopFlag(std::atomic<bool>& inStop) : mStop(inStop) {}
  std::unique_ptr<vek::VirtualCallback<bool>> Clone() const override { return std::make_unique<StopFlag>(mStop); }
  bool Invoke() override { return mStop; }

private:
  std::atomic<bool>& mStop;
};

// A live source of the locator is open.
bool IsOpen(SourceRegistry& ioRegistry, const std::string& inLocator) {
  std::lock_guard<std::mutex> lock(ioRegistry.mLock);
  for (ThreadedSource* source : ioRegistry.mLive)
    if (source->IsOpenFor(inLocator)) return true;
  return false;
}

ImageDescriptor Master(uint32_t inWidth, uint32_t inHeight) {
  ImageDescriptor descriptor(inWidth, inHeight, vek::gfx::PixelFormat_BGR);
  descriptor.mAlphaInvalid = 1;
  return descriptor;
}

TEST(VistaroProcessConcurrencyTest, SourcesOnTheirOwnThreadsAndTheControlSideMeetNoRaceAndNoLateCallback) {
  vek::testing::ScopedMachineRoot root;
  sync::Handle wake;
  ASSERT_EQ(sync::CreateEvent(wake, sync::EventReset::Auto, false), 0u);
  auto pool = vek::gfx::SharedBuffers::Create(vek::MBString("V6ProcessRace"), false, 16, 2, true);
  ASSERT_TRUE(pool);
  SourceRegistry registry;
  VistaroProcessImpl::Environment environment;
  environment.mOpenSource = [&registry](const SourceURI& inURI) -> std::unique_ptr<FrameSource> {
    if (inURI.mPath.IsEmpty()) return nullptr;
    return std::make_unique<ThreadedSource>(inURI, registry, registry.mMade++);
  };
  environment.mRenderCard = [](Image& ioImage, const vek::MBString&, const vek::MBString&, int) {
    ioImage.FillRect(1.0f, 1.0f, 1.0f, 1.0f);
  };
  environment.mStampLastActive = [] {};
  auto process = std::make_unique<VistaroProcessImpl>(pool.get(), wake, 50, environment);

  std::atomic<bool> stop{false};
  std::atomic<bool> exited{false};
  vek::ThreadCallbacks callbacks;
  callbacks.mShouldStop = std::make_shared<StopFlag>(stop);
  class Exit : public vek::VirtualCallback<void> {
  public:
    explicit Exit(std::atomic<bool>& inDone) : mDone(inDone) {}
    std::unique_ptr<vek::VirtualCallback<void>> Clone() const override { return std::make_unique<Exit>(mDone); }
    void Invoke() override { mDone = true; }
    std::atomic<bool>& mDone;
  };
  callbacks.mOnExit = std::make_shared<Exit>(exited);
  std::thread thread([&] { process->ProcessThreadMain(callbacks); });

  // The control side: settings, formats, restart requests and state reports.
  CountingAnalytics analytics;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
    const ImageDescriptor master = Master(round % 2 ? 64 : 48, round % 2 ? 48 : 36);
    if (round % 4 == 0) {
      pool->SetFormats(master, {master});
      process->SetOutputFormat(master, 30.0);
    }
    WebcamSettings settings;
    settings.mForegroundURI = vek::MBString(round % 3 ? "capture://Cam" : "capture://Other");
    settings.mBackgroundURI = vek::MBString("bg://Picture");
    settings.mReplaceBackground = round % 2 == 0;
    settings.mFilterBackground = false;
    process->SetSettings(settings);
    if (round % 5 == 0) process->RestartCamera();
    process->ReportState(&analytics);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  // With a camera and a replaced background set last, both sources open again before the thread
  // stops: the wait ends as soon as they have (its bound is for a loaded machine).
  WebcamSettings last;
  last.mForegroundURI = vek::MBString("capture://Cam");
  last.mBackgroundURI = vek::MBString("bg://Picture");
  last.mReplaceBackground = true;
  last.mFilterBackground = false;
  process->SetSettings(last);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool reopened = false;
  while (!reopened && std::chrono::steady_clock::now() < deadline) {
    sync::SetEvent(wake);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    reopened = IsOpen(registry, "capture://Cam") && IsOpen(registry, "bg://Picture");
  }
  EXPECT_TRUE(reopened) << "the camera and the background did not both open again";
  registry.mHoldEnds = true;
  stop = true;
  sync::SetEvent(wake);
  thread.join();
  EXPECT_TRUE(exited);
  EXPECT_GT(analytics.mReports, 10);
  EXPECT_GT(registry.mMade.load(), 4);
  EXPECT_GT(process->GetStepCount(), 10);

  // Gone with sources still running; their ends come later and must reach nothing.
  process.reset();
  std::vector<ThreadedSource*> left;
  {
    std::lock_guard<std::mutex> lock(registry.mLock);
    left.assign(registry.mLive.begin(), registry.mLive.end());
  }
  // The camera and the background, never ended (one of them may be between a failure and its
  // reopening when the thread stops).
  EXPECT_GE(left.size(), 1u);
  EXPECT_LE(left.size(), 2u);
  for (ThreadedSource* source : left) source->EndNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (ThreadedSource* source : left) delete source;
}

}  // namespace
}  // namespace lumora
