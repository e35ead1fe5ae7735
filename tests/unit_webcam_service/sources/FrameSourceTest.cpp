#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/sources/ScriptedSource.h"
#include "unit_webcam_service/io/FormatSupport.h"
#include "unit_webcam_service/sources/SourcePropertyIds.h"
#include "vek/PixelFormat.h"
#include "vek/TimerQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <thread>

namespace lumora::testing {
namespace {

using vek::gfx::Image;
using vek::gfx::StereoLayout;

SourceURI Locator(const char* inText) { return SourceURI(vek::Path(vek::MBString(inText))); }

// An 8-bit image of the format whose pixel (x, y) has every byte x * 16 + y + c.
Image Pattern(uint32_t inWidth, uint32_t inHeight, int inFormat) {
  Image image(inWidth, inHeight, inFormat);
  const int bytes = image.GetBytesPerPixel();
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x)
      for (int c = 0; c < bytes; ++c) image.GetWritableRow(int(y))[x * bytes + c] = uint8_t(x * 16 + y + c * 100);
  return image;
}

class FrameSourceTest : public ::testing::Test {
protected:
  void SetUp() override { vek::ResetOEMFullFormatSupportForTesting(); }
  void TearDown() override { vek::ResetOEMFullFormatSupportForTesting(); }

  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(FrameSourceTest, RotationComesFromTheNameInTheOrder90Then270Then180) {
  const struct {
    const char* path;
    int rotation;
  } cases[] = {
      {"/media/clip-rot90.avi", 90},   {"/media/clip-rot270-rot90.avi", 90}, {"/media/clip-ROT90.avi", 0},
      {"/media/clip-rot180.mp4", 180}, {"/media/clip-rot270", 270},           {"/media-rot90/clip.avi", 0},
      {"/media/clip.avi", 0},
  };
  for (const auto& c : cases) {
    ScriptedSource source(Locator(c.path));
    EXPECT_EQ(source.GetRotation(), c.rotation) << c.path;
  }
}

TEST_F(FrameSourceTest, GetViewsTurnsASingleViewAndLeavesSeveralViewsAlone) {
  ScriptedSource rot90(Locator("/m/a-rot90.avi"));
  rot90.mFrameNumber = 7;
  rot90.mViews = {Pattern(2, 1, vek::gfx::PixelFormat_UInt8)};  // pixels 0 | 16
  std::vector<Image> views;
  ASSERT_EQ(rot90.GetViews(views), 7);
  ASSERT_EQ(views.size(), 1u);
  // A quarter turn clockwise puts the left pixel on top.
  ASSERT_EQ(views[0].GetWidth(), 1u);
  ASSERT_EQ(views[0].GetHeight(), 2u);
  EXPECT_EQ(views[0].GetRow(0)[0], 0);
  EXPECT_EQ(views[0].GetRow(1)[0], 16);

  ScriptedSource rot270(Locator("/m/a-rot270.avi"));
  rot270.mFrameNumber = 1;
  rot270.mViews = {Pattern(2, 1, vek::gfx::PixelFormat_UInt8)};
  ASSERT_EQ(rot270.GetViews(views), 1);
  EXPECT_EQ(views[0].GetRow(0)[0], 16);
  EXPECT_EQ(views[0].GetRow(1)[0], 0);

  ScriptedSource rot180(Locator("/m/a-rot180.avi"));
  rot180.mFrameNumber = 1;
  rot180.mViews = {Pattern(2, 2, vek::gfx::PixelFormat_BGR)};
  ASSERT_EQ(rot180.GetViews(views), 1);
  EXPECT_EQ(views[0].GetRow(0)[0], 16 + 1);  // pixel (1, 1) now first
  EXPECT_EQ(views[0].GetRow(0)[3 + 2], 1 + 200);

  rot90.mViews = {Pattern(2, 1, vek::gfx::PixelFormat_UInt8), Pattern(2, 1, vek::gfx::PixelFormat_UInt8)};
  ASSERT_EQ(rot90.GetViews(views), 7);
  EXPECT_EQ(views[0].GetWidth(), 2u);
  EXPECT_EQ(views[1].GetWidth(), 2u);

  rot90.mFrameNumber = -1;
  rot90.mViews = {Pattern(2, 1, vek::gfx::PixelFormat_UInt8)};
  EXPECT_EQ(rot90.GetViews(views), -1);
  EXPECT_EQ(views[0].GetWidth(), 2u);
}

TEST_F(FrameSourceTest, GetFrameRGBGivesTheFirstViewOfAPackedFrame) {
  ScriptedSource source(Locator("/m/pair.avi"));
  source.mFrame = Pattern(4, 2, vek::gfx::PixelFormat_BGR);
  StereoLayout sideBySide = StereoLayout::Invalid();
  sideBySide.mColumns = 2;
  sideBySide.mRows = 1;
  source.SetLayout(sideBySide, true);
  Image rgb;
  ASSERT_TRUE(source.GetFrameRGB(rgb));
  EXPECT_EQ(rgb.GetFormat(), vek::gfx::PixelFormat_RGB);
  ASSERT_EQ(rgb.GetWidth(), 2u);
  ASSERT_EQ(rgb.GetHeight(), 2u);
  // BGR (b, g, r) = (v, v + 100, v + 200) becomes RGB (v + 200, v + 100, v).
  EXPECT_EQ(rgb.GetRow(1)[3 * 1 + 0], 16 + 1 + 200);
  EXPECT_EQ(rgb.GetRow(1)[3 * 1 + 2], 16 + 1);

  StereoLayout depthPair = StereoLayout::Invalid();
  depthPair.mColumns = 2;
  depthPair.mRows = 1;
  depthPair.mImagePlusDepth = true;
  depthPair.mImageShare = 3;
  depthPair.mDepthShare = 1;
  source.SetLayout(depthPair, true);
  ASSERT_TRUE(source.GetFrameRGB(rgb));
  EXPECT_EQ(rgb.GetWidth(), 3u);  // 4 x 3 / (3 + 1)

  source.SetViewInfo(false, 1);
  ASSERT_TRUE(source.GetFrameRGB(rgb));
  EXPECT_EQ(rgb.GetWidth(), 4u);

  source.SetLayout(StereoLayout::Invalid(), true);  // no columns: no view to give
  EXPECT_FALSE(source.GetFrameRGB(rgb));
  source.mFrame = Image();
  EXPECT_FALSE(source.GetFrameRGB(rgb));
}

TEST_F(FrameSourceTest, SingleViewInfoSetsTheOneByOneLayout) {
  ScriptedSource source(Locator("/m/a.avi"));
  StereoLayout layout;
  bool known = true, depth = true;
  int views = -1;
  source.GetLayout(layout, known, depth, views);
  EXPECT_EQ(layout, StereoLayout::Invalid());
  EXPECT_FALSE(known);
  EXPECT_EQ(views, 0);
  source.SetViewInfo(false, 1);
  source.GetLayout(layout, known, depth, views);
  EXPECT_EQ(layout, StereoLayout());
  EXPECT_TRUE(known);
  EXPECT_FALSE(depth);
  EXPECT_EQ(views, 1);
  source.SetViewInfo(true, 2);
  source.GetLayout(layout, known, depth, views);
  EXPECT_FALSE(known);
  EXPECT_TRUE(depth);
  EXPECT_EQ(source.GetViewKind(1), kViewKindDeclaredDepth);
  EXPECT_EQ(source.GetViewKind(0), kViewKindColour);
  EXPECT_DEATH(source.SetViewInfo(true, 3), "inNumViews == 2");
}

TEST_F(FrameSourceTest, GetStateCopiesTheLastErrorOnlyIntoAnEmptyStatus) {
  ScriptedSource source(Locator("/m/a.avi"));
  vek::Status status;
  EXPECT_EQ(source.GetState(&status), kSourceStopped);
  source.Fail(0x40370608);
  EXPECT_EQ(source.GetState(&status), kSourceFailed);
  EXPECT_EQ(status.GetCode(), 0x40370608u);
  vek::Status other;
  other.SetError(vek::StatusCode(0x1234));
  source.GetState(&other);
  EXPECT_EQ(other.GetCode(), 0x1234u);
  EXPECT_EQ(source.GetState(), kSourceFailed);
}

struct StateWatcher {
  FrameSource* source = nullptr;
  std::unique_ptr<FrameSource> owned;
  std::vector<int> seen;
  void OnState() {
    const int state = source->GetState();
    seen.push_back(state);
    if (state == kSourceStopped) owned.reset();  // the owner may delete it here
  }
};

TEST_F(FrameSourceTest, ObserverSeesEachNewStateAndMayDeleteTheSourceOnStopped) {
  StateWatcher watcher;
  auto source = std::make_unique<ScriptedSource>(Locator("/m/a.avi"));
  watcher.source = source.get();
  source->SetObserver(vek::NewMemberCallback(&watcher, &StateWatcher::OnState));
  source->SetState(kSourceStarting);
  source->SetState(kSourceRunning);
  ScriptedSource* raw = source.get();
  watcher.owned = std::move(source);
  raw->Shutdown();
  EXPECT_EQ(watcher.seen, (std::vector<int>{1, 4, 5, 6}));
  EXPECT_EQ(watcher.owned, nullptr);
}

struct Counter {
  std::atomic<int> calls{0};
  void Hit() { ++calls; }
};

TEST_F(FrameSourceTest, QueuedFrameCallbackRunsOnceUnlessReplaced) {
  Counter first, second;
  ScriptedSource source(Locator("/m/a.avi"));
  source.ScheduleFrameCallback(0.04);  // no callback yet: nothing queued
  EXPECT_EQ(vek::TimerQueue::DueTimeOf(source.GetTimerKey()), vek::TimerQueue::kNever);

  source.SetFrameCallback(vek::NewMemberCallback(&first, &Counter::Hit));
  source.ScheduleFrameCallback(0.005);  // due after at least 1 ms
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (first.calls == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(first.calls, 1);

  const double before = vek::TimerQueue::Now();
  source.ScheduleFrameCallback(60.0);
  EXPECT_GE(vek::TimerQueue::DueTimeOf(source.GetTimerKey()), before + 60000.0 - 10.0 - 1.0);
  source.SetFrameCallback(vek::NewMemberCallback(&second, &Counter::Hit));
  EXPECT_EQ(vek::TimerQueue::DueTimeOf(source.GetTimerKey()), vek::TimerQueue::kNever);
  source.InvokeFrameCallback();
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
}

// A frame callback that holds its call open until the test lets it go, or until it sees its
// replacement finish (which must not happen while it runs).
struct HeldCall {
  std::atomic<bool> entered{false};
  std::atomic<bool> replaced{false};
  std::atomic<bool> sawReplacement{false};
  std::atomic<int> calls{0};
  void Hit() {
    ++calls;
    entered = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!replaced && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawReplacement = replaced.load();
  }
};

TEST_F(FrameSourceTest, ReplacingTheFrameCallbackWaitsForARunningCall) {
  ScriptedSource source(Locator("/m/a.avi"));
  HeldCall held;
  Counter next;
  source.SetFrameCallback(vek::NewMemberCallback(&held, &HeldCall::Hit));
  std::thread deliverer([&] { source.InvokeFrameCallback(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!held.entered && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(held.entered.load());
  // The call is running: the replacement returns only once it has ended.
  source.SetFrameCallback(vek::NewMemberCallback(&next, &Counter::Hit));
  held.replaced = true;
  deliverer.join();
  EXPECT_FALSE(held.sawReplacement.load()) << "the callback was replaced while its call ran";
  EXPECT_EQ(held.calls.load(), 1);
  source.InvokeFrameCallback();
  EXPECT_EQ(next.calls.load(), 1);
  EXPECT_EQ(held.calls.load(), 1);

  // Replaced over and over while a deliverer keeps calling: each callback object dies when
  // replaced, so a call still running on it would touch freed memory (seen by the sanitizers).
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop) {
      source.InvokeFrameCallback();
      source.ScheduleFrameCallback(0.002);
    }
  });
  for (int i = 0; i < 200; ++i) {
    auto* counter = new Counter;
    source.SetFrameCallback(vek::NewMemberCallback(counter, &Counter::Hit));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    source.SetFrameCallback(nullptr);
    delete counter;
  }
  stop = true;
  busy.join();
}

TEST_F(FrameSourceTest, PropertyStoreKindsAndRefusedDepthRequests) {
  ScriptedSource source(Locator("/m/a.avi"));
  EXPECT_TRUE(source.GetPropertyIds(3).empty());
  EXPECT_EQ(source.GetPropertyIds(1).size(), 17u);
  EXPECT_EQ(source.GetPropertyIds(2).size(), 14u);
  EXPECT_EQ(source.GetPropertyIds(4).size(), 3u);
  EXPECT_FALSE(source.HasProperty(kPropDepthWanted, 1));
  EXPECT_TRUE(source.HasProperty(kPropDepthWanted, 2));
  EXPECT_TRUE(source.HasProperty(kPropMediaInfoUndo, 4));

  for (uint32_t id : {kPropDepthWanted, kPropSecondDepthWanted, kPropDepthWidth, kPropDepthHeight}) {
    EXPECT_FALSE(source.SetProperty(id, vek::Variant(true)));
    EXPECT_FALSE(source.IsPropertySet(id, 2));
    EXPECT_EQ(source.GetProperty(id).GetType(), vek::Variant::kInvalid);
  }
  EXPECT_EQ(source.GetChangeCount(), 0);

  EXPECT_TRUE(source.SetProperty(0x1234, vek::Variant(5)));
  EXPECT_TRUE(source.SetProperty(0x1234, vek::Variant(5)));
  EXPECT_EQ(source.GetChangeCount(), 1);
  EXPECT_TRUE(source.SetProperty(0x1234, vek::Variant(6)));
  EXPECT_EQ(source.GetChangeCount(), 2);
  EXPECT_EQ(source.GetProperty(0x1234).AsInt(), 6);
  EXPECT_TRUE(source.IsPropertySet(0x1234, 7));
  EXPECT_FALSE(source.IsPropertySet(0x4321, 7));
  // Without a media-info record the bound ids use the store too.
  EXPECT_TRUE(source.SetProperty(kPropFrameSceneDepth, vek::Variant(0.3)));
  EXPECT_DOUBLE_EQ(source.GetProperty(kPropFrameSceneDepth).AsDouble(), 0.3);
  EXPECT_EQ(source.GetPropertyValue(kPropMediaInfoUndo, vek::Variant()).GetType(), vek::Variant::kInvalid);
}

class MediaInfoPropertyTest : public FrameSourceTest {
protected:
  void SetUp() override {
    FrameSourceTest::SetUp();
    mSource = std::make_unique<ScriptedSource>(Locator((mMedia.Path() + "/clip.avi").c_str()));
    auto record = std::make_unique<MediaSidecar>();
    record->Reset(mSource->GetPath(), false);
    mSource->SetMediaInfo(std::move(record));
  }
  MediaSidecar& Info() { return *mSource->GetMediaInfo(); }

  vek::testing::ScopedTempFolder mMedia;
  std::unique_ptr<ScriptedSource> mSource;
};

TEST_F(MediaInfoPropertyTest, PairModeWithoutFramesWritesPresetZero) {
  Info().SetDepthMode();
  EXPECT_TRUE(mSource->SetProperty(kPropFrameSceneDepth, vek::Variant(0.7)));
  EXPECT_EQ(mSource->GetChangeCount(), 1);
  EXPECT_DOUBLE_EQ(Info().GetPresetSceneDepth(0), 0.7);
  EXPECT_DOUBLE_EQ(mSource->GetProperty(kPropFrameSceneDepth).AsDouble(), 0.7);
  EXPECT_DOUBLE_EQ(mSource->GetProperty(kPropFrameInFront).AsDouble(), 0.5);
  EXPECT_TRUE(mSource->IsPropertySet(kPropFrameSceneDepth, 1));
  EXPECT_FALSE(mSource->IsPropertySet(kPropFrameParallax, 1));
  EXPECT_FALSE(mSource->IsPropertySet(kPropScenes, 1));
}

TEST_F(MediaInfoPropertyTest, ParallaxSwitchesARecordWithoutAMode) {
  EXPECT_EQ(Info().GetState(), MediaSidecar::kStateNone);
  EXPECT_TRUE(mSource->SetProperty(kPropFrameParallax, vek::Variant(0.02)));
  EXPECT_EQ(Info().GetState(), MediaSidecar::kStateParallax);
  EXPECT_DOUBLE_EQ(Info().GetPresetParallax(0), 0.02);
  EXPECT_DOUBLE_EQ(mSource->GetProperty(kPropFrameParallax).AsDouble(), 0.02);
}

TEST_F(MediaInfoPropertyTest, PresetTextsNeedOneOrThreeParts) {
  Info().SetDepthMode();
  EXPECT_FALSE(mSource->SetProperty(kPropFramePreset, vek::Variant("1,2")));
  EXPECT_EQ(mSource->GetChangeCount(), 1);
  EXPECT_FALSE(mSource->SetProperty(kPropFramePreset, vek::Variant("x")));
  EXPECT_TRUE(mSource->SetProperty(kPropFramePreset, vek::Variant("3")));
  EXPECT_EQ(mSource->GetProperty(kPropFramePreset).AsInt(), 3);
  EXPECT_FALSE(mSource->SetProperty(kPropFramePreset, vek::Variant("2,0,x")));
  EXPECT_TRUE(mSource->SetProperty(kPropFramePreset, vek::Variant("2,0,1")));
  EXPECT_EQ(mSource->GetProperty(kPropFramePreset).AsInt(), 2);
  EXPECT_FALSE(mSource->SetProperty(kPropEraseScenes, vek::Variant("1")));
  EXPECT_EQ(mSource->GetChangeCount(), 2);
}

TEST_F(MediaInfoPropertyTest, CutsAndScenesFollowTheReadFrame) {
  mSource->mIsMovie = true;
  Info().SetDepthMode();
  Info().AddKeyFrame(0);  // per-frame data from now on
  mSource->mReadFrame = -1;
  EXPECT_EQ(mSource->GetProperty(kPropCutAfter).AsInt(), -1);
  EXPECT_EQ(mSource->GetProperty(kPropSceneEnd).AsInt(), -1);
  mSource->mReadFrame = 30;
  EXPECT_TRUE(mSource->SetProperty(kPropAddCut, vek::Variant(1)));
  mSource->mReadFrame = 10;
  EXPECT_EQ(mSource->GetProperty(kPropCutAfter).AsInt(), 30);
  EXPECT_EQ(mSource->GetProperty(kPropCutBefore).AsInt(), 10);
  EXPECT_EQ(mSource->GetProperty(kPropCuts).GetCount(), 1);
  EXPECT_TRUE(mSource->IsPropertySet(kPropScenes, 1));
  EXPECT_TRUE(mSource->IsPropertySet(kPropCuts, 1));  // the source has a timeline
  const int version = mSource->GetProperty(kPropPresetsVersion).AsInt();
  EXPECT_TRUE(mSource->SetProperty(kPropFrameSceneDepth, vek::Variant(0.9)));
  EXPECT_NE(mSource->GetProperty(kPropPresetsVersion).AsInt(), version);
  // The edit went to the key frame that holds frame 10; the table covers frame 0 only.
  EXPECT_DOUBLE_EQ(mSource->GetProperty(kPropFrameSceneDepth).AsDouble(), 0.5);
  mSource->mReadFrame = 0;
  EXPECT_DOUBLE_EQ(mSource->GetProperty(kPropFrameSceneDepth).AsDouble(), 0.9);
  EXPECT_TRUE(mSource->GetPropertyValue(kPropMediaInfoUndo, vek::Variant()).AsBool());
}

TEST_F(MediaInfoPropertyTest, TheThumbnailActionSavesTheRGBFrameOfTheReadFrame) {
  mSource->mIsMovie = true;
  mSource->mFrame = Pattern(96, 64, vek::gfx::PixelFormat_BGR);
  mSource->SetViewInfo(false, 1);
  Info().SetDepthMode();
  Info().AddKeyFrame(0);
  mSource->mReadFrame = 4;
  EXPECT_TRUE(mSource->GetPropertyOrDefault(kPropSaveThumbnail).AsBool());
  EXPECT_TRUE(std::filesystem::exists(mMedia.Path() + "/.Lumora/Thumbs/clip.avi/thumb_000004.jpg"));
  EXPECT_FALSE(mSource->GetPropertyOrDefault(kPropSaveThumbnail).AsBool());  // frame 4 has its key frame now
}

TEST_F(MediaInfoPropertyTest, LayoutTagsReplaceTheSourceLayout) {
  mSource->SetViewInfo(false, 1);
  EXPECT_FALSE(mSource->IsPropertySet(kPropLayout, 1));
  EXPECT_TRUE(mSource->SetProperty(kPropLayout, vek::Variant("lr")));
  EXPECT_TRUE(mSource->SetProperty(kPropStoredLayout, vek::Variant("ab")));
  EXPECT_EQ(mSource->GetChangeCount(), 2);
  EXPECT_EQ(mSource->GetProperty(kPropLayout).AsString(), "lr");
  EXPECT_EQ(mSource->GetProperty(kPropStoredLayout).AsString(), "ab");
  StereoLayout layout;
  bool known = false, depth = false;
  int views = 0;
  mSource->GetLayout(layout, known, depth, views);
  EXPECT_EQ(layout.mColumns, 2);
  EXPECT_FALSE(layout.mGuessed);
  EXPECT_TRUE(mSource->IsLayoutEnabled());
  EXPECT_TRUE(mSource->IsPropertySet(kPropLayout, 1));
  EXPECT_TRUE(mSource->SaveMediaInfo());
}

}  // namespace
}  // namespace lumora::testing
