// The depth camera over the scripted SDK runtime of tests/support: profile choice, the ways it
// fails, the colour and depth frames it copies, depth requests while running, pausing, dropping,
// the device settings it writes, and how it ends (on its own, by Shutdown, deleted from within its
// own last notification).
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedRealSenseRuntime.h"
#include "tests/support/ScopedTempFolder.h"
#include "unit_webcam_service/sources/IntelRealSenseSource.h"
#include "unit_webcam_service/sources/DepthCameraNames.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "unit_webcam_service/sources/SourcePropertyIds.h"
#include "vek/Registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace lumora::testing {
namespace {

using vek::gfx::Image;

constexpr auto kCap = std::chrono::seconds(60);

// Waits for a condition another thread makes true, up to a generous cap.
bool Eventually(const std::function<bool()>& inCondition) {
  const auto end = std::chrono::steady_clock::now() + kCap;
  while (!inCondition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Counts frame callbacks and lets the test wait for the next ones.
struct FrameCounter {
  std::mutex mLock;
  std::condition_variable mChanged;
  int mCalls = 0;
  void Hit() {
    std::lock_guard lock(mLock);
    ++mCalls;
    mChanged.notify_all();
  }
  int Calls() {
    std::lock_guard lock(mLock);
    return mCalls;
  }
  bool WaitFor(int inCalls) {
    std::unique_lock lock(mLock);
    return mChanged.wait_for(lock, kCap, [&] { return mCalls >= inCalls; });
  }
};

// Records the states the observer is told of.
struct StateLog {
  FrameSource* mSource = nullptr;
  std::mutex mLock;
  std::vector<int> mStates;
  void Hit() {
    std::lock_guard lock(mLock);
    mStates.push_back(mSource->GetState());
  }
  std::vector<int> States() {
    std::lock_guard lock(mLock);
    return mStates;
  }
  bool EndsWith(int inState) {
    std::lock_guard lock(mLock);
    return !mStates.empty() && mStates.back() == inState;
  }
};

SourceURI Locator(const std::string& inText) { return SourceURI(vek::Path(vek::MBString(inText))); }

class IntelRealSenseSourceTest : public ::testing::Test {
protected:
  std::unique_ptr<IntelRealSenseSource> Open(const std::string& inScript,
                                             const std::string& inLocator = "IntelPXC://camera?width=64&height=48&fps=60") {
    mRuntime.Script(inScript);
    auto source = std::make_unique<IntelRealSenseSource>(Locator(inLocator), 9, true, false, false);
    source->SetFrameCallback(vek::NewMemberCallback(&mFrames, &FrameCounter::Hit));
    return source;
  }

  // Opens, waits for state 4 and plays.
  std::unique_ptr<IntelRealSenseSource> Play(const std::string& inScript,
                                             const std::string& inLocator = "IntelPXC://camera?width=64&height=48&fps=60") {
    auto source = Open(inScript, inLocator);
    EXPECT_TRUE(Eventually([&] { return source->GetState() == kSourceRunning; }));
    source->SetRate(1.0);
    return source;
  }

  // Reads a frame whose every view is there; -1 when none came within the cap.
  int ReadFrame(IntelRealSenseSource& inSource, std::vector<Image>& outViews) {
    int frame = -1;
    Eventually([&] {
      frame = inSource.ReadViews(outViews);
      if (frame < 0) inSource.ReleaseFrame();
      return frame >= 0;
    });
    return frame;
  }

  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedRealSenseRuntime mRuntime{VEK_TEST_REALSENSE_RUNTIME};
  FrameCounter mFrames;
};

TEST_F(IntelRealSenseSourceTest, ChoosesTheNearestColourProfile) {
  ASSERT_TRUE(mRuntime.IsLoaded());
  const struct {
    const char* name;
    const char* script;
    const char* locator;
    int width, height, rate;
  } cases[] = {
      {"the requested size before a larger one, and the nearer rate", "3:1280x720@30;640x480@30;640x480@60",
       "IntelPXC://camera?width=640&height=480&fps=60", 640, 480, 60},
      {"1280 x 720 at 30 by default", "3:640x480@30;1280x720@60;1280x720@30", "IntelPXC://camera", 1280, 720, 30},
      {"equal distance and rate difference: the first", "3:640x480@30;640x480@60", "IntelPXC://c?width=640&height=480&fps=45",
       640, 480, 30},
      {"only 24-bit and 32-bit RGB profiles count", "3:640x480@30/20000;1280x720@30/10002",
       "IntelPXC://c?width=640&height=480", 1280, 720, 30},
      {"devices without depth are passed over", "1:640x480@30,3:1280x720@30", "IntelPXC://c?width=640&height=480", 1280,
       720, 30},
      {"the first implementation with a profile ends the search", "3:1280x720@30\n3:640x480@30",
       "IntelPXC://c?width=640&height=480", 1280, 720, 30},
      {"an implementation without a capture object is skipped", "nocapture\n3:320x240@15",
       "IntelPXC://c?width=640&height=480", 320, 240, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = Open(c.script, c.locator);
    ASSERT_TRUE(Eventually([&] { return source->GetState() != kSourceStarting; }));
    ASSERT_EQ(source->GetState(), kSourceRunning);
    int width = 0, height = 0;
    double rate = 0;
    ASSERT_TRUE(source->GetColourProfile(width, height, rate));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(rate, c.rate);
    // What the sense manager was asked for: that profile, depth 640 x 480 at the same rate.
    EXPECT_EQ(mRuntime.Counter("colourWidth"), c.width);
    EXPECT_EQ(mRuntime.Counter("colourHeight"), c.height);
    EXPECT_EQ(mRuntime.Counter("colourRate"), c.rate);
    EXPECT_EQ(mRuntime.Counter("depthWidth"), 640);
    EXPECT_EQ(mRuntime.Counter("depthHeight"), 480);
    EXPECT_EQ(source->GetFrameRate(), c.rate);
    vek::gfx::ImageDescriptor format;
    ASSERT_TRUE(source->GetFormat(format));
    EXPECT_EQ(format.mFormat, vek::gfx::PixelFormat_BGR);
    EXPECT_EQ(format.mWidth, uint32_t(c.width));
    EXPECT_EQ(format.mStride, 3 * c.width);
    EXPECT_EQ(source->GetMode(), 9);
    source.reset();
    EXPECT_EQ(mRuntime.LiveObjects(), 0);
  }
}

TEST_F(IntelRealSenseSourceTest, FailuresEndInStateThreeWithTheLocator) {
  const struct {
    const char* name;
    const char* script;
    bool runtime;
    uint32_t code;
  } cases[] = {
      {"no runtime registered", "", false, 0},
      {"no session", "nosession", true, 0},
      {"no device with depth", "1", true, 0},
      {"no RGB colour profile", "3:640x480@30/20000", true, 0},
      {"initialisation fails", "3:64x48@30\ninitfail", true, ecKSDepthCameraInit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.runtime) mRuntime.Unregister();
    auto source = Open(c.script, "IntelPXC://camera");
    ASSERT_TRUE(Eventually([&] { return source->GetState() != kSourceStarting; }));
    vek::Status status;
    ASSERT_EQ(source->GetState(&status), kSourceFailed);
    EXPECT_EQ(status.GetCode(), c.code);
    EXPECT_EQ(status.GetDetails()["FILE"].AsString(""), "IntelPXC://camera");
    EXPECT_EQ(source->GetLatestFrameNumber(), -1);
    std::vector<Image> views;
    EXPECT_EQ(source->ReadViews(views), -1);
    StateLog log;
    log.mSource = source.get();
    source->SetObserver(vek::NewMemberCallback(&log, &StateLog::Hit));
    source->Shutdown();
    // The state changes before its notification runs: wait for the notification.
    ASSERT_TRUE(Eventually([&] { return log.EndsWith(kSourceStopped); }));
    // The failure's own notification may still have been on its way when the observer was set.
    std::vector<int> states = log.States();
    if (!states.empty() && states.front() == kSourceFailed) states.erase(states.begin());
    EXPECT_EQ(states, (std::vector<int>{kSourceStopping, kSourceStopped}));
    source.reset();
    if (!c.runtime) mRuntime.Register();
    EXPECT_EQ(mRuntime.LiveObjects(), 0);
  }
}

// The locator's address names the depth camera as capture:// names a camera: a part of its name in
// any case; a name that no depth camera has opens none.
TEST_F(IntelRealSenseSourceTest, OpensOnlyADepthCameraWhoseNameHoldsTheLocatorsName) {
  const struct {
    const char* locator;
    bool opens;
  } cases[] = {
      {"IntelPXC://Desk Depth?width=64&height=48", true},
      {"IntelPXC://desk?width=64&height=48", true},
      {"IntelPXC://?width=64&height=48", true},
      {"IntelPXC://Garden?width=64&height=48", false},
      {"IntelPXC://Desk Depth 2?width=64&height=48", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locator);
    auto source = Open("name Desk Depth\n1:64x48@30,3:64x48@30", c.locator);
    ASSERT_TRUE(Eventually([&] { return source->GetState() != kSourceStarting; }));
    vek::Status status;
    const int state = source->GetState(&status);
    if (c.opens) {
      EXPECT_EQ(state, kSourceRunning);
    } else {
      EXPECT_EQ(state, kSourceFailed);
      EXPECT_EQ(status.GetCode(), ecSourceNoSuchDepthCamera);
      EXPECT_EQ(status.GetDetails()["FILE"].AsString(""), c.locator);
    }
    source->Shutdown();
    source.reset();
  }
  // The names a list of depth cameras shows: only devices with a depth stream.
  mRuntime.Script("name Desk Depth\n1:64x48@30,3:64x48@30\n3:64x48@30");
  auto session = platform::realsense::SdkSession::Create();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(ListDepthCameraNames(session->Get()), (std::vector<std::string>{"Desk Depth", "Desk Depth"}));
}

TEST_F(IntelRealSenseSourceTest, AFilePathFailsAtOnceWithoutThreads) {
  IntelRealSenseSource source(Locator("/tmp/no-camera.png"), 9, true, false, false);
  vek::Status status;
  EXPECT_EQ(source.GetState(&status), kSourceFailed);
  EXPECT_EQ(status.GetCode(), ecKSFilenameNotURL);
  EXPECT_EQ(status.GetDetails()["FILE"].AsString(""), vek::Path(vek::MBString("/tmp/no-camera.png")).GetText().GetUTF8());
  // Nothing runs that Shutdown could reach; the owner deletes it directly.
  source.Shutdown();
  EXPECT_EQ(source.GetState(), kSourceFailed);
}

TEST_F(IntelRealSenseSourceTest, ColourAndProjectedDepthViews) {
  // Depth 40 mm is nearer than the near limit (brightest); the top 8 depth rows have no value.
  auto source = Play("3:64x48@60\nproperty 201 0\ndepth 40");
  ASSERT_TRUE(mFrames.WaitFor(1));
  std::vector<Image> views;
  const int frame = ReadFrame(*source, views);
  ASSERT_GE(frame, 1);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(source->GetViewKind(0), kViewKindColour);
  EXPECT_EQ(source->GetViewKind(1), kViewKindDepthCamera);

  const Image& colour = views[0];
  ASSERT_EQ(colour.GetFormat(), vek::gfx::PixelFormat_BGR);
  ASSERT_EQ(colour.GetWidth(), 64u);
  ASSERT_EQ(colour.GetHeight(), 48u);
  // One frame set: blue is its index everywhere, green the column, red the row.
  const uint8_t index = colour.GetRow(0)[0];
  bool same = true;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* p = colour.GetRow(y) + 3 * x;
      same = same && p[0] == index && p[1] == x && p[2] == y;
    }
  EXPECT_TRUE(same);

  const Image& depth = views[1];
  ASSERT_EQ(depth.GetFormat(), vek::gfx::PixelFormat_UInt8);
  ASSERT_EQ(depth.GetWidth(), 320u);
  ASSERT_EQ(depth.GetHeight(), 180u);
  // Row 0 only gathers depth rows 0..2 (v x 179 < 1), which have no value; from row 3 on every
  // view pixel gets a near pixel: 255.
  int zeros = 0, brightest = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint8_t value = depth.GetRow(y)[x];
      if (y == 0) zeros += value == 0;
      if (y >= 3) brightest += value == 255;
    }
  EXPECT_EQ(zeros, 320);
  EXPECT_EQ(brightest, 320 * 177);

  Image copy;
  ASSERT_TRUE(source->GetFrame(copy));
  EXPECT_EQ(copy.GetRow(47)[2], 47);
  EXPECT_EQ(copy.GetRow(0)[0], index);
  source->ReleaseFrame();

  FrameStatistics statistics;
  EXPECT_TRUE(source->GetMovieInfo(statistics));
  EXPECT_GE(statistics.mReceived, frame);
  EXPECT_EQ(statistics.mRead, 0);
  EXPECT_EQ(statistics.mReadFrameNumber, statistics.mReceived + statistics.mDropped);
}

TEST_F(IntelRealSenseSourceTest, DepthBeyondFarIsDimmestAndColourRowsComeThroughEveryPitch) {
  const struct {
    const char* pitch;
    bool white;
  } cases[] = {{"natural", false}, {"bottomup", false}, {"padded", false}, {"short", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pitch);
    auto source = Play(std::string("3:64x48@60\nproperty 201 0\ndepth 2500\npitch ") + c.pitch);
    std::vector<Image> views;
    ASSERT_GE(ReadFrame(*source, views), 1);
    const Image& colour = views[0];
    bool right = true;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint8_t* p = colour.GetRow(y) + 3 * x;
        right = right && (c.white ? p[0] == 255 && p[1] == 255 && p[2] == 255 : p[1] == x && p[2] == y);
      }
    EXPECT_TRUE(right);
    // At or beyond the far limit: 1.
    EXPECT_EQ(views[1].GetRow(90)[160], 1);
    source->ReleaseFrame();
  }
}

TEST_F(IntelRealSenseSourceTest, SegmentationGivesBGRAWithTheMaskInAlpha) {
  const struct {
    const char* name;
    const char* script;
    bool masked;
  } cases[] = {{"with the module", "3:64x48@60;64x48@60/10002\nsegmentation", true},
               {"without it: the plain picture as BGRA", "3:64x48@60/10002", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = Play(c.script, "IntelPXC://camera?width=64&height=48&fps=60&3dseg=true");
    EXPECT_TRUE(source->IsSegmentation());
    EXPECT_EQ(source->GetMode(), 8);
    std::vector<Image> views;
    ASSERT_GE(ReadFrame(*source, views), 1);
    ASSERT_EQ(views[0].GetFormat(), vek::gfx::PixelFormat_BGRA);
    const uint8_t* row = views[0].GetRow(20);
    EXPECT_EQ(row[4 * 10 + 1], 10);
    EXPECT_EQ(row[4 * 10 + 3], 255);
    EXPECT_EQ(row[4 * 50 + 3], c.masked ? 0 : 255);
    source->ReleaseFrame();
  }
  // "3dseg=true" is case-sensitive.
  auto plain = Open("3:64x48@60", "IntelPXC://camera?width=64&height=48&3DSEG=TRUE");
  EXPECT_FALSE(plain->IsSegmentation());
}

TEST_F(IntelRealSenseSourceTest, DepthRequestsWhileRunning) {
  auto source = Play("3:64x48@60\nproperty 201 0");
  std::vector<Image> views;
  ASSERT_GE(ReadFrame(*source, views), 1);
  source->ReleaseFrame();
  EXPECT_EQ(mRuntime.Counter("inits"), 1);

  // A size with no area is ignored; another size is taken without opening the camera again.
  EXPECT_TRUE(source->SetProperty(kPropDepthWidth, vek::Variant(0)));
  EXPECT_TRUE(source->SetProperty(kPropDepthHeight, vek::Variant(180)));
  const int acquired = mRuntime.Counter("acquired");
  ASSERT_TRUE(Eventually([&] { return mRuntime.Counter("acquired") >= acquired + 3; }));
  int width = 0, height = 0;
  source->GetDepthViewSize(width, height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 180);
  source->SetProperty(kPropDepthWidth, vek::Variant(160));
  source->SetProperty(kPropDepthHeight, vek::Variant(90));
  ASSERT_TRUE(Eventually([&] {
    const bool resized = source->ReadViews(views) >= 0 && views[1].GetWidth() == 160 && views[1].GetHeight() == 90;
    source->ReleaseFrame();
    return resized;
  }));
  EXPECT_EQ(mRuntime.Counter("inits"), 1);
  EXPECT_EQ(source->GetProperty(kPropDepthWidth).AsInt(0), 160);

  // Depth off: the camera opens again with the colour stream alone.
  const int changes = source->GetChangeCount();
  source->SetProperty(kPropDepthWanted, vek::Variant(false));
  source->SetProperty(kPropDepthWanted, vek::Variant(false));
  EXPECT_EQ(source->GetChangeCount(), changes + 1);
  ASSERT_TRUE(Eventually([&] { return source->GetStreamCount() == 1 && mRuntime.Counter("inits") == 2; }));
  EXPECT_EQ(mRuntime.Counter("depthWidth"), 0);
  ASSERT_GE(ReadFrame(*source, views), 0);
  EXPECT_EQ(views.size(), 1u);
  source->ReleaseFrame();
  EXPECT_EQ(source->GetState(), kSourceRunning);
  EXPECT_EQ(source->GetViewKind(1), kViewKindColour);

  // The second depth kind, still without depth.
  source->SetProperty(kPropSecondDepthWanted, vek::Variant(true));
  ASSERT_TRUE(Eventually([&] { return mRuntime.Counter("inits") == 3 && source->GetStreamCount() == 1; }));
  EXPECT_EQ(source->GetViewKind(1), kViewKindDepthSecond);
  EXPECT_EQ(source->GetViewKind(2), kViewKindColour);
  source->SetProperty(kPropDepthWanted, vek::Variant(true));
  ASSERT_TRUE(Eventually([&] { return mRuntime.Counter("inits") == 4 && source->GetStreamCount() == 2; }));
  EXPECT_EQ(source->GetViewKind(1), kViewKindDepthCamera);
  EXPECT_EQ(source->GetViewKind(2), kViewKindDepthSecond);
  // The view size asked for last holds in the new depth stream.
  ASSERT_GE(ReadFrame(*source, views), 0);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1].GetWidth(), 160u);
  source->ReleaseFrame();
}

TEST_F(IntelRealSenseSourceTest, PausedFrameSetsAreAcquiredAndDropped) {
  auto source = Play("3:64x48@60");
  ASSERT_TRUE(mFrames.WaitFor(1));
  source->SetRate(0.0);
  ASSERT_TRUE(Eventually([&] { return !source->IsPlaying(); }));
  const int latest = source->GetLatestFrameNumber();
  const int acquired = mRuntime.Counter("acquired");
  ASSERT_TRUE(Eventually([&] { return mRuntime.Counter("acquired") >= acquired + 4; }));
  EXPECT_EQ(source->GetLatestFrameNumber(), latest);
  EXPECT_EQ(source->GetState(), kSourceRunning);
  source->SetRate(1.0);
  std::vector<Image> views;
  ASSERT_TRUE(Eventually([&] {
    const int frame = source->ReadViews(views);
    source->ReleaseFrame();
    return frame > latest;
  }));
}

TEST_F(IntelRealSenseSourceTest, UnreadFramesAreDroppedAndCounted) {
  auto source = Play("3:64x48@60");
  ASSERT_TRUE(mFrames.WaitFor(1));
  // Nobody reads: the newest frame is kept and the later ones dropped.
  ASSERT_TRUE(Eventually([&] {
    FrameStatistics statistics;
    source->GetMovieInfo(statistics);
    return statistics.mDropped >= 3;
  }));
  FrameStatistics statistics;
  source->GetMovieInfo(statistics);
  EXPECT_EQ(statistics.mReceived, 1);
  EXPECT_EQ(statistics.mDropEvents, statistics.mDropped);
  EXPECT_GE(statistics.mReadFrameNumber, statistics.mReceived + 3);
  EXPECT_EQ(source->GetLatestFrameNumber(), 1);
  EXPECT_EQ(mFrames.Calls(), 1);
  // Once read, frames come again.
  std::vector<Image> views;
  EXPECT_EQ(source->ReadViews(views), 1);
  source->ReleaseFrame();
  ASSERT_TRUE(mFrames.WaitFor(2));
}

TEST_F(IntelRealSenseSourceTest, ImagesOfTheWrongSizeAreDroppedNotRead) {
  auto source = Play("3:64x48@60\nmisfit");
  ASSERT_TRUE(Eventually([&] { return source->GetMisfitFrames() >= 3; }));
  FrameStatistics statistics;
  source->GetMovieInfo(statistics);
  EXPECT_EQ(statistics.mReceived, 0);
  EXPECT_GE(statistics.mDropped, 3);
  std::vector<Image> views;
  EXPECT_EQ(source->ReadViews(views), -1);
  source->ReleaseFrame();
  EXPECT_EQ(mFrames.Calls(), 0);
}

TEST_F(IntelRealSenseSourceTest, DeviceDepthSettingsAreWrittenOnlyWhereTheyDiffer) {
  auto source = Open("3:64x48@60\nproperty 201 0\nproperty 202 65537\nproperty 0x10000 16\nproperty 0x10001 5");
  ASSERT_TRUE(Eventually([&] { return source->GetState() == kSourceRunning; }));
  const struct {
    int32_t id;
    float value;
  } expected[] = {{202, 0.0f}, {0x10000, 16.0f}, {0x10001, 3.0f}, {0x10004, 21.0f}, {0x10003, 7.0f}};
  for (const auto& e : expected) {
    float value = -1;
    ASSERT_TRUE(mRuntime.Property(e.id, value)) << e.id;
    EXPECT_EQ(value, e.value) << e.id;
  }
  // 0x10000 already had its value.
  EXPECT_EQ(mRuntime.Counter("writes"), 4);
}

TEST_F(IntelRealSenseSourceTest, AnAcquisitionErrorEndsTheSource) {
  auto source = Open("3:64x48@60\nacquirefail 3");
  StateLog log;
  log.mSource = source.get();
  source->SetObserver(vek::NewMemberCallback(&log, &StateLog::Hit));
  ASSERT_TRUE(Eventually([&] { return log.EndsWith(kSourceStopped); }));
  const std::vector<int> states = log.States();
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(std::vector<int>(states.end() - 2, states.end()), (std::vector<int>{kSourceStopping, kSourceStopped}));
  EXPECT_EQ(source->GetLatestFrameNumber(), -1);
  source.reset();
  EXPECT_EQ(mRuntime.LiveObjects(), 0);
}

// The consumer deletes the source from within its state-6 notification, on the command thread.
struct SelfDeleting {
  std::unique_ptr<IntelRealSenseSource> mSource;
  std::mutex mLock;
  std::condition_variable mDone;
  bool mDeleted = false;
  void Hit() {
    if (mSource->GetState() != kSourceStopped) return;
    mSource.reset();
    std::lock_guard lock(mLock);
    mDeleted = true;
    mDone.notify_all();
  }
};

TEST_F(IntelRealSenseSourceTest, DeletedFromWithinItsLastNotification) {
  SelfDeleting owner;
  owner.mSource = Play("3:64x48@60");
  ASSERT_TRUE(mFrames.WaitFor(1));
  IntelRealSenseSource* source = owner.mSource.get();
  source->SetObserver(vek::NewMemberCallback(&owner, &SelfDeleting::Hit));
  source->Shutdown();
  source->Shutdown();
  std::unique_lock lock(owner.mLock);
  ASSERT_TRUE(owner.mDone.wait_for(lock, kCap, [&] { return owner.mDeleted; }));
  lock.unlock();
  ASSERT_TRUE(Eventually([&] { return mRuntime.LiveObjects() == 0; }));
}

// Three threads at once: the consumer reads and changes requests while the camera restarts and
// captures (for ThreadSanitizer).
TEST_F(IntelRealSenseSourceTest, ConsumerCommandAndCaptureThreadsTogether) {
  auto source = Play("3:64x48@120\nproperty 201 0");
  std::vector<Image> views;
  for (int i = 0; i < 40; ++i) {
    if (source->ReadViews(views) >= 0) {
      EXPECT_EQ(views[0].GetWidth(), 64u);
    }
    source->ReleaseFrame();
    source->GetLatestFrameNumber();
    source->GetViewKind(1);
    vek::gfx::ImageDescriptor format;
    source->GetFormat(format);
    if (i % 10 == 0) source->SetProperty(kPropDepthWanted, vek::Variant(i % 20 == 0));
    if (i % 7 == 0) source->SetProperty(kPropDepthWidth, vek::Variant(100 + i));
    if (i % 13 == 0) source->SetRate(i % 26 == 0 ? 0.0 : 1.0);
    // The next frame set, playing or not.
    const int acquired = mRuntime.Counter("acquired");
    ASSERT_TRUE(Eventually([&] { return mRuntime.Counter("acquired") > acquired; }));
  }
  source->Shutdown();
  ASSERT_TRUE(Eventually([&] { return source->GetState() == kSourceStopped; }));
}

TEST_F(IntelRealSenseSourceTest, TheShippedHandlerFileMakesTheFactoryPickIt) {
  vek::testing::ScopedTempFolder handlers;
  std::ifstream in(LUMORA_SOURCE_HANDLERS_DIR "/intelpxc.lmav");
  std::stringstream text;
  text << in.rdbuf();
  handlers.Write("intelpxc.lmav", text.str());
  vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\FileTypesDir"), vek::MBString(handlers.Path()), 1);
  mRuntime.Script("3:64x48@30");
  RegisterIntelRealSenseSource();
  auto source = CreateFrameSource(Locator("IntelPXC://camera?width=64&height=48"));
  ASSERT_NE(source, nullptr);
  auto* camera = dynamic_cast<IntelRealSenseSource*>(source.get());
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetMode(), 9);
  EXPECT_TRUE(IsDepthSource(vek::MBString("IntelPXC://camera")));
  ASSERT_TRUE(Eventually([&] { return source->GetState() == kSourceRunning; }));
  source.reset();
  RegisterSourceClass("IntelPXC", nullptr);
}

}  // namespace
}  // namespace lumora::testing
