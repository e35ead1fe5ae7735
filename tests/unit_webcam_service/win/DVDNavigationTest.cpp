// The DVD side against the simulated navigator: the subpicture list, title time, bookmarks with the
// resume point, the rules of DVD seeking and stepping on an injected clock, navigator errors, and
// the per-disc settings in the console user's hive.
#include "unit_webcam_service/win/DVDNavigation.h"

#include "platform/com/ClassTable.h"
#include "platform/com/ComPtr.h"
#include "platform/session/Sessions.h"
#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/SimulatedDvdNavigator.h"
#include "unit_webcam_service/io/FormatSupport.h"
#include "unit_webcam_service/win/DSSErrorCodes.h"
#include "unit_webcam_service/win/DVDSettingsStore.h"
#include "vek/Registry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace lumora {
namespace {

using namespace platform::dshow;
using platform::com::ComPtr;
using vek::MBString;
using vek::test::DvdScript;
using vek::test::SimulatedDvdNavigator;

constexpr LCID kEnglish = 0x0409;
constexpr LCID kFrench = 0x040C;
constexpr LCID kGerman = 0x0407;

class DVDNavigationTest : public ::testing::Test {
protected:
  void SetUp() override { Make(DvdScript()); }
  void TearDown() override {
    mNavigation.Detach();
    mNavigator = nullptr;
    SimulatedDvdNavigator::Unregister();
  }

  void Make(const DvdScript& inScript) {
    mNavigation.Detach();
    SimulatedDvdNavigator::Register(inScript);
    HRESULT hr = S_OK;
    auto* navigator = new SimulatedDvdNavigator(&hr);
    navigator->NonDelegatingAddRef();
    mNavigator = ComPtr<SimulatedDvdNavigator>::Adopt(navigator);
    mNavigation.Attach(navigator, inScript.mAnswerInfo ? static_cast<IDvdInfo2*>(navigator) : nullptr);
    mNavigation.SetClock([this] { return mNow; });
  }

  void SetStateNumber(uint32_t inNumber) {
    std::lock_guard lock(mNavigator->Lock());
    mNavigator->Script().mStateNumber = inNumber;
  }

  // The SetState lines the navigator saw since the last call.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls = mNavigator->Calls();
    mNavigator->ClearCalls();
    return calls;
  }

  vek::testing::ScopedMachineRoot mRoot;
  ComPtr<SimulatedDvdNavigator> mNavigator;
  DVDNavigation mNavigation;
  double mNow = 10000.0;
};

TEST_F(DVDNavigationTest, SubpictureListNamesLanguagesOffFirst) {
  DvdScript script;
  script.mSubpictures = {{kEnglish, true}, {kFrench, true}, {kGerman, false}, {kFrench, true}};
  script.mCurrentSubpicture = 3;
  Make(script);
  mNavigation.RefreshSubpictures();
  const std::vector<DVDSubpictureEntry> list = mNavigation.GetSubpictures();
  ASSERT_EQ(list.size(), 4u);
  const std::pair<const char*, int> expected[] = {
      {"Off", -1}, {"English", 0}, {"French - fran\u00E7ais", 1}, {"French - fran\u00E7ais (2)", 3}};
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].mName.ToUTF8(), expected[i].first);
    EXPECT_EQ(list[i].mStream, expected[i].second);
  }
  EXPECT_EQ(mNavigation.GetCurrentSubpicture(), 4);

  // Turned off: the "Off" entry is current.
  {
    std::lock_guard lock(mNavigator->Lock());
    mNavigator->Script().mSubpicturesDisabled = TRUE;
  }
  mNavigation.RefreshSubpictures();
  EXPECT_EQ(mNavigation.GetCurrentSubpicture(), 0);

  // A failed query keeps a list it has; a new one starts with "Off" alone.
  {
    std::lock_guard lock(mNavigator->Lock());
    mNavigator->Script().mSubpictureFails = true;
  }
  mNavigation.RefreshSubpictures();
  EXPECT_EQ(mNavigation.GetSubpictures().size(), 4u);
  script.mSubpictureFails = true;
  Make(script);
  mNavigation.RefreshSubpictures();
  ASSERT_EQ(mNavigation.GetSubpictures().size(), 1u);
  EXPECT_EQ(mNavigation.GetSubpictures()[0].mName.ToUTF8(), "Off");
  EXPECT_EQ(mNavigation.GetSubpictures()[0].mStream, -1);
}

TEST_F(DVDNavigationTest, NavigatorWithoutInformationChangesNothingAndCannotBookmark) {
  DvdScript script;
  script.mAnswerInfo = false;
  script.mSubpictures = {{kEnglish, true}};
  Make(script);
  mNavigation.RefreshSubpictures();
  EXPECT_TRUE(mNavigation.GetSubpictures().empty());
  vek::MediaPosition duration;
  double rate = 0.0;
  EXPECT_FALSE(mNavigation.ReadTitleTime(duration, rate));
  EXPECT_FALSE(mNavigation.AddBookmark());
  EXPECT_FALSE(mNavigation.SaveResumePoint());
}

TEST_F(DVDNavigationTest, TitleTimeFromTheNavigatorOrUnknown) {
  vek::MediaPosition duration;
  double rate = 0.0;
  // 1:30:00 at 25 frames per second.
  ASSERT_TRUE(mNavigation.ReadTitleTime(duration, rate));
  EXPECT_DOUBLE_EQ(duration.GetSeconds(), 5400.0);
  EXPECT_EQ(duration.mFrame, 135000);
  EXPECT_DOUBLE_EQ(rate, 25.0);
  {
    std::lock_guard lock(mNavigator->Lock());
    mNavigator->Script().mTitleTimeKnown = false;
  }
  EXPECT_FALSE(mNavigation.ReadTitleTime(duration, rate));
}

TEST_F(DVDNavigationTest, BookmarksCountAndRestoreAroundTheResumePoint) {
  {
    std::lock_guard lock(mNavigator->Lock());
    // Title 2, chapter 3, at 0:01:02 and 5 frames of 25.
    mNavigator->Script().mLocation = {2, 3, {0, 1, 2, 5}, DVD_TC_FLAG_25fps};
  }
  SetStateNumber(11);
  ASSERT_TRUE(mNavigation.AddBookmark());
  SetStateNumber(12);
  ASSERT_TRUE(mNavigation.AddBookmark());
  // [empty resume point, b1, b2]
  EXPECT_EQ(mNavigation.GetBookmarkCount(), 2);
  const DVDBookmark& first = mNavigation.GetSettings().mBookmarks[1];
  EXPECT_DOUBLE_EQ(first.mLocation.GetSeconds(), 62.2);
  EXPECT_EQ(first.mLocation.mFrame, 1555);
  EXPECT_EQ(first.mLocation.mValue1, 2);
  EXPECT_EQ(first.mLocation.mValue2, 3);

  TakeCalls();
  EXPECT_TRUE(mNavigation.RestoreBookmark(0));
  EXPECT_TRUE(mNavigation.RestoreBookmark(1));
  EXPECT_FALSE(mNavigation.RestoreBookmark(2));
  EXPECT_FALSE(mNavigation.RestoreBookmark(-1));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetState 11 flags 4", "SetState 12 flags 4"}));

  // With a valid resume point it counts and comes first.
  SetStateNumber(10);
  ASSERT_TRUE(mNavigation.SaveResumePoint());
  EXPECT_EQ(mNavigation.GetBookmarkCount(), 3);
  EXPECT_TRUE(mNavigation.RestoreBookmark(0));
  EXPECT_TRUE(mNavigation.RestoreBookmark(2));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetState 10 flags 4", "SetState 12 flags 4"}));

  // Saved bytes of another class are never made into an object.
  const platform::com::CLSID foreign = platform::com::MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E60");
  static bool made = false;
  platform::com::RegisterClass(foreign, [](REFIID, void**) {
    made = true;
    return E_NOINTERFACE;
  });
  vek::ByteBuffer& stored = mNavigation.GetSettings().mBookmarks[1].mState;
  std::memcpy(stored.GetData(), &foreign, sizeof(foreign));
  EXPECT_FALSE(mNavigation.RestoreBookmark(1));
  EXPECT_FALSE(made);
  EXPECT_TRUE(TakeCalls().empty());
  platform::com::UnregisterClass(foreign);

  // A state that cannot be saved still leaves its (empty) bookmark, which cannot be restored.
  SetStateNumber(0);
  EXPECT_FALSE(mNavigation.AddBookmark());
  EXPECT_EQ(mNavigation.GetBookmarkCount(), 4);
  EXPECT_FALSE(mNavigation.RestoreBookmark(3));
}

TEST_F(DVDNavigationTest, SeeksWhilePausedWidenAndStepFourFrames) {
  const double kRate = 25.0;
  vek::MediaPosition target;
  target.SetSeconds(11.0);
  // Paused at 10 s: 1 s ahead becomes 3 s ahead, played from a run graph.
  int stepping = -1;
  DVDNavigation::SeekPlan plan = mNavigation.PlanSeek(target, 10.0, kRate, 0.0, stepping);
  ASSERT_EQ(plan.mKind, DVDNavigation::SeekPlan::kPlayNow);
  EXPECT_DOUBLE_EQ(plan.mTarget.GetSeconds(), 13.0);
  EXPECT_TRUE(plan.mFromPause);
  EXPECT_EQ(plan.mTimecode.bSeconds, 13);
  EXPECT_EQ(stepping, 0);
  // The fourth new frame pauses again.
  for (int frame = 1; frame <= 3; ++frame) EXPECT_FALSE(DVDNavigation::CountSteppedFrame(stepping)) << frame;
  EXPECT_TRUE(DVDNavigation::CountSteppedFrame(stepping));
  EXPECT_EQ(stepping, -1);
  EXPECT_FALSE(DVDNavigation::CountSteppedFrame(stepping));

  struct Case {
    double target;
    bool byFrame, relative;
    double position, rate;
    DVDNavigation::SeekPlan::Kind kind;
    int hours, minutes, seconds, frames;
  } cases[] = {
      // Playing: a small step is ignored, a large one played as given.
      {11.0, false, false, 10.0, 1.0, DVDNavigation::SeekPlan::kIgnore, 0, 0, 0, 0},
      {1.0, false, true, 10.0, 1.0, DVDNavigation::SeekPlan::kIgnore, 0, 0, 0, 0},
      {3725.52, false, false, 10.0, 1.0, DVDNavigation::SeekPlan::kPlayNow, 1, 2, 5, 13},
      // Frame 1500 at 25 per second is 60 s.
      {1500, true, false, 10.0, 1.0, DVDNavigation::SeekPlan::kPlayNow, 0, 1, 0, 0},
      // Paused: a small step back goes 5 s back, never before the start.
      {9.5, false, false, 10.0, 0.0, DVDNavigation::SeekPlan::kPlayNow, 0, 0, 5, 0},
      {1.0, false, false, 2.0, 0.0, DVDNavigation::SeekPlan::kPlayNow, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    mNow += 1000.0;
    stepping = -1;
    vek::MediaPosition position;
    if (c.byFrame)
      position.mFrame = int(c.target);
    else
      position.SetSeconds(c.target);
    position.mByFrame = c.byFrame;
    position.mRelative = c.relative;
    plan = mNavigation.PlanSeek(position, c.position, kRate, c.rate, stepping);
    ASSERT_EQ(plan.mKind, c.kind);
    if (c.kind != DVDNavigation::SeekPlan::kPlayNow) continue;
    EXPECT_EQ(plan.mTimecode.bHours, c.hours);
    EXPECT_EQ(plan.mTimecode.bMinutes, c.minutes);
    EXPECT_EQ(plan.mTimecode.bSeconds, c.seconds);
    EXPECT_EQ(plan.mTimecode.bFrames, c.frames);
    EXPECT_FALSE(plan.mTarget.mByFrame);
    EXPECT_FALSE(plan.mTarget.mRelative);
  }
}

TEST_F(DVDNavigationTest, SeeksComeAtMostEvery200MsAndWaitForStepping) {
  vek::MediaPosition target;
  target.SetSeconds(100.0);
  int stepping = -1;
  ASSERT_EQ(mNavigation.PlanSeek(target, 10.0, 25.0, 1.0, stepping).mKind, DVDNavigation::SeekPlan::kPlayNow);
  const double first = mNow;
  mNow += 50.0;
  target.SetSeconds(200.0);
  DVDNavigation::SeekPlan plan = mNavigation.PlanSeek(target, 10.0, 25.0, 1.0, stepping);
  ASSERT_EQ(plan.mKind, DVDNavigation::SeekPlan::kDefer);
  EXPECT_DOUBLE_EQ(plan.mDue, first + 200.0);
  EXPECT_DOUBLE_EQ(plan.mTarget.GetSeconds(), 200.0);
  mNow = first + 200.0;
  EXPECT_EQ(mNavigation.PlanSeek(target, 10.0, 25.0, 1.0, stepping).mKind, DVDNavigation::SeekPlan::kPlayNow);

  // While the frames after a paused seek are counted, a seek waits 200 ms from now.
  mNow += 1000.0;
  ASSERT_EQ(mNavigation.PlanSeek(target, 10.0, 25.0, 0.0, stepping).mKind, DVDNavigation::SeekPlan::kPlayNow);
  mNow += 1000.0;
  plan = mNavigation.PlanSeek(target, 200.0 + 30.0, 25.0, 0.0, stepping);
  ASSERT_EQ(plan.mKind, DVDNavigation::SeekPlan::kDefer);
  EXPECT_DOUBLE_EQ(plan.mDue, mNow + 200.0);
}

TEST(DVDNavigationErrors, NavigatorErrorsMapToTheirCodes) {
  const std::pair<long, uint32_t> cases[] = {
      {1, 0x4037011F}, {2, 0x40370120}, {3, 0x40370121}, {4, 0x40370122}, {5, 0x40370123},
      {6, 0x40370124}, {7, 0x40370125}, {8, 0x40370126}, {0, 0x4037011E}, {99, 0x4037011E}};
  for (const auto& [error, code] : cases) EXPECT_EQ(DVDNavigation::ErrorStatusCode(error), code) << error;
}

// ---- Per-disc settings ---------------------------------------------------------------------------

class DVDSettingsStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    // User 4242 at the console: its hive holds the settings.
    ASSERT_EQ(platform::session::WriteSimulatedSessions({{3, 4242, true, {}}}), 0);
    mKey = MBString("4242\\Software\\Vek\\LumoraMediaPlayer\\18446744073709551615");
  }
  double RawDouble(const char* inName) {
    double value = -1.0;
    uint32_t size = sizeof(value);
    EXPECT_TRUE(vek::RegistryQueryValue(mKey, MBString(inName), 5, &value, size, true, false)) << inName;
    EXPECT_EQ(size, 8u);
    return value;
  }
  int Dword(const char* inName) { return vek::RegistryRead(5, mKey, MBString(inName)).AsInt(-1); }

  vek::testing::ScopedMachineRoot mRoot;
  MBString mKey;
  static constexpr uint64_t kDisc = 0xFFFFFFFFFFFFFFFFull;
};

TEST_F(DVDSettingsStoreTest, RoundTripThroughTheConsoleUsersHive) {
  DVDSettings settings;
  settings.mDiscId = kDisc;
  settings.mInputSettings = 2;
  settings.mSceneDepth = 0.25;
  settings.mFocalPointInterleaved = 0.75;
  settings.mFocalPointPacked = 0.4;
  settings.mBookmarks.resize(2);
  settings.mBookmarks[0].mState = vek::ByteBuffer(reinterpret_cast<const uint8_t*>("resume"), 6);
  settings.mBookmarks[0].mLocation.SetSeconds(62.2);
  settings.mBookmarks[0].mLocation.mFrame = 1555;
  settings.mBookmarks[0].mLocation.mValue1 = 2;
  settings.mBookmarks[0].mLocation.mValue2 = 3;
  settings.mBookmarks[1].mState = vek::ByteBuffer(reinterpret_cast<const uint8_t*>("mark"), 4);
  ASSERT_TRUE(SaveDVDSettings(settings));
  {
    // The settings fuzzer's input: an input-settings number, then the bookmark tree's binary form.
    int size = 0;
    uint8_t* tree = DVDBookmarksToVariant(settings.mBookmarks).SerializeToArray(&size);
    vek::testing::Bytes seed = {2, 0, 0, 0};
    seed.insert(seed.end(), tree, tree + size);
    delete[] tree;
    vek::testing::AddFuzzSeed("dvdsettings", "bookmarks", seed);
  }

  // Interleaved layouts store (0.75 - 0.5) x 2; doubles are their 8 raw bytes.
  EXPECT_EQ(Dword("InputSettings"), 2);
  EXPECT_EQ(Dword("MenuButton"), 1);
  EXPECT_DOUBLE_EQ(RawDouble("SceneDepth"), 0.25);
  EXPECT_DOUBLE_EQ(RawDouble("FocalPoint"), 0.5);

  DVDSettings loaded;
  loaded.mDiscId = kDisc;
  LoadDVDSettings(loaded);
  EXPECT_EQ(loaded.mInputSettings, 2);
  EXPECT_DOUBLE_EQ(loaded.mSceneDepth, 0.25);
  EXPECT_DOUBLE_EQ(loaded.mFocalPointInterleaved, 0.75);
  EXPECT_DOUBLE_EQ(loaded.mFocalPointPacked, 0.33);
  ASSERT_EQ(loaded.mBookmarks.size(), 2u);
  EXPECT_TRUE(loaded.mResumeValid);
  EXPECT_TRUE(loaded.mBookmarks[0].mState == settings.mBookmarks[0].mState);
  EXPECT_TRUE(loaded.mBookmarks[1].mState == settings.mBookmarks[1].mState);
  EXPECT_DOUBLE_EQ(loaded.mBookmarks[0].mLocation.GetSeconds(), 62.2);
  EXPECT_EQ(loaded.mBookmarks[0].mLocation.mFrame, 1555);
  EXPECT_EQ(loaded.mBookmarks[0].mLocation.mValue1, 2);
  EXPECT_EQ(loaded.mBookmarks[0].mLocation.mValue2, 3);

  // Packed layouts store 1 - focal point; fewer bookmarks replace the old tree.
  settings.mInputSettings = 0;
  settings.mBookmarks.resize(1);
  settings.mBookmarks[0].mState = vek::ByteBuffer();
  ASSERT_TRUE(SaveDVDSettings(settings));
  EXPECT_DOUBLE_EQ(RawDouble("FocalPoint"), 0.6);
  DVDSettings again;
  again.mDiscId = kDisc;
  LoadDVDSettings(again);
  EXPECT_DOUBLE_EQ(again.mFocalPointPacked, 0.4);
  ASSERT_EQ(again.mBookmarks.size(), 1u);
  EXPECT_FALSE(again.mResumeValid);
}

TEST_F(DVDSettingsStoreTest, MissingValuesKeepDefaultsAndUnknownLayoutsLoadAsPlain) {
  DVDSettings settings;
  settings.mDiscId = kDisc;
  LoadDVDSettings(settings);
  EXPECT_EQ(settings.mInputSettings, 0);
  EXPECT_DOUBLE_EQ(settings.mSceneDepth, 0.5);
  EXPECT_DOUBLE_EQ(settings.mFocalPointPacked, 0.33);
  EXPECT_DOUBLE_EQ(settings.mFocalPointInterleaved, 0.5);
  EXPECT_TRUE(settings.mBookmarks.empty());
  EXPECT_FALSE(settings.mResumeValid);

  for (int stored : {9, -1, 7}) {
    ASSERT_TRUE(vek::RegistryWriteValue(5, mKey, MBString("InputSettings"), vek::Variant(stored)));
    settings.mInputSettings = 3;
    LoadDVDSettings(settings);
    EXPECT_EQ(settings.mInputSettings, stored == 7 ? 7 : 0) << stored;
  }
}

TEST(DVDInputLayouts, EachSettingSelectsItsLayout) {
  vek::testing::ScopedMachineRoot root;
  using vek::gfx::StereoLayout;
  auto tag = [](const char* inTag) { return StereoLayout::FromLocator(MBString(inTag), false, false); };
  EXPECT_EQ(DVDInputLayout(0), StereoLayout());
  EXPECT_EQ(DVDInputLayout(1), tag("3di"));
  EXPECT_EQ(DVDInputLayout(2), tag("3dir"));
  EXPECT_TRUE(DVDInputLayout(1).mRowInterleaved);
  vek::ResetOEMFullFormatSupportForTesting();
  EXPECT_EQ(DVDInputLayout(3), tag("lrq"));
  EXPECT_EQ(DVDInputLayout(4), tag("rlq"));
  vek::RegistryWriteValue(0, MBString("Software\\Vek"), MBString("OEMFullFormatSupport"), vek::Variant(0));
  vek::ResetOEMFullFormatSupportForTesting();
  for (int settings : {3, 4}) {
    StereoLayout plain;
    plain.mSingleViewFallback = true;
    EXPECT_EQ(DVDInputLayout(settings), plain) << settings;
  }
  vek::ResetOEMFullFormatSupportForTesting();
  for (int settings : {5, 6, 7}) {
    const StereoLayout layout = DVDInputLayout(settings);
    EXPECT_EQ(layout.mAnaglyphMode, 0x101 + (settings - 5) * 0x100) << settings;
    EXPECT_EQ(layout.GetViewCount(), 1u);
  }
}

}  // namespace
}  // namespace lumora
