// The face state with a scripted detector and tracker: candidate choice, the once-per-frame rule,
// the detector's flags, history and smoothing in integer arithmetic, the settings and debug drawing.
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/FaceState.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using lumora::FaceState;
using lumora::PlayTimeContext;
using lumora::PlayTimeParams;
using lumora::PlayTimeRect;
using vek::Variant;
using vek::gfx::FaceCandidate;

// Answers each call with the next scripted list; records the flags and scene change it was given.
struct ScriptedDetector : vek::gfx::FaceDetector {
  struct Answer {
    bool success = true;
    std::vector<FaceCandidate> candidates;
  };
  std::vector<Answer> mAnswers;
  std::vector<std::pair<int, float>> mCalls;

  bool GetFaceCandidates(const vek::gfx::Image&, std::vector<FaceCandidate>& outCandidates, int inFlags,
                         float inSceneChange) override {
    const Answer answer = mCalls.size() < mAnswers.size() ? mAnswers[mCalls.size()] : Answer();
    mCalls.emplace_back(inFlags, inSceneChange);
    outCandidates = answer.candidates;
    return answer.success;
  }
};

// Writes a scripted face through the face state, as the tracking stage does.
struct ScriptedTracker : lumora::PlayTimeProcess {
  PlayTimeRect mNext;
  int mRuns = 0;
  lumora::PlayTimeProcess* Reconfigure(const PlayTimeParams&, int, int) override { return this; }
  void Process(PlayTimeContext& ioContext) override {
    ++mRuns;
    FaceState& state = ioContext.mFaceState.GetFace(ioContext, false);
    state.mFace = mNext;
    state.mFound = mNext.IsValid();
  }
};

struct Fixture : ::testing::Test {
  PlayTimeContext mContext;
  ScriptedDetector* mDetector = nullptr;

  void SetUp() override {
    mContext.mCurrentImage = vek::gfx::Image(100, 80, vek::gfx::PixelFormat_RGB);
    mDetector = new ScriptedDetector;
    mContext.mFaceState.mDetector.reset(mDetector);
  }

  // One full frame whose detector answers with the one rectangle.
  FaceState& Frame(const PlayTimeRect& inFace) {
    mDetector->mAnswers.push_back({true, {{inFace.mLeft, inFace.mTop, inFace.mRight, inFace.mBottom, 100}}});
    mContext.mFaceState.NewFrame();
    return mContext.mFaceState.GetFace(mContext, false);
  }
};

using FaceStateDetection = Fixture;

TEST_F(FaceStateDetection, HighestScoreWinsEarlierOnTiesAndZeroWidthNever) {
  // m = min(100, 80) = 80; score = (80 + height) x strength / 160.
  mDetector->mAnswers.push_back({true,
                                 {
                                     {0, 0, 0, 40, 1000},   // right == left: never chosen
                                     {0, 0, 20, 40, 10},    // 120 x 10 / 160 = 7
                                     {30, 0, 50, 20, 12},   // 100 x 12 / 160 = 7: a tie, the earlier stays
                                     {60, 0, 70, 10, 1},    // 0: not above the best
                                 }});
  mContext.mFaceState.NewFrame();
  FaceState& state = mContext.mFaceState.GetFace(mContext, false);
  EXPECT_TRUE(state.mFound);
  EXPECT_EQ(state.mFace, (PlayTimeRect{0, 0, 20, 40}));
  EXPECT_TRUE(mContext.mPersonValid);
  EXPECT_TRUE(state.mSeen);
}

TEST_F(FaceStateDetection, NoFaceFromFailureLowScoresOrAnEmptyImage) {
  Frame({10, 20, 50, 80});
  ASSERT_EQ(mContext.mFaceState.mHistory.size(), 1u);
  const std::vector<ScriptedDetector::Answer> answers = {
      {false, {{0, 0, 20, 40, 100}}},  // failure: candidates ignored
      {true, {{0, 0, 20, 40, 0}}},     // score 0
      {true, {}},
  };
  for (const auto& answer : answers) {
    mDetector->mAnswers.push_back(answer);
    mContext.mFaceState.NewFrame();
    mContext.mPersonValid = false;
    FaceState& state = mContext.mFaceState.GetFace(mContext, false);
    EXPECT_FALSE(state.mFound);
    EXPECT_EQ(state.mFace, PlayTimeRect());
    EXPECT_FALSE(mContext.mPersonValid);
    EXPECT_EQ(state.mHistory.size(), 1u);
  }
  mContext.mCurrentImage = vek::gfx::Image();
  mDetector->mAnswers.push_back({true, {{0, 0, 20, 40, 100}}});
  mContext.mFaceState.NewFrame();
  EXPECT_FALSE(mContext.mFaceState.GetFace(mContext, false).mFound);
}

TEST_F(FaceStateDetection, DetectsOncePerFrameWithTheFlagsOfTheFrame) {
  mContext.mVideoMode = true;
  mContext.mSceneChange = 0.75;
  mContext.mFaceState.mTemporal = true;
  mContext.mFaceState.NewFrame();
  mContext.mFaceState.GetFace(mContext, true);
  mContext.mFaceState.GetFace(mContext, false);
  ASSERT_EQ(mDetector->mCalls.size(), 1u);
  EXPECT_EQ(mDetector->mCalls[0].first, 3);
  EXPECT_EQ(mDetector->mCalls[0].second, 0.75f);

  // Trying harder before any face was seen gives up the temporal shortcut.
  const struct {
    bool video, temporal, request, seen;
    int tryHarder;
    int flags;
  } cases[] = {
      {true, true, false, false, 0, 1}, {false, true, false, false, 0, 0}, {true, false, true, false, 0, 2},
      {true, true, false, false, 1, 0}, {true, true, false, true, 1, 1},
  };
  for (const auto& c : cases) {
    mDetector->mCalls.clear();
    mDetector->mAnswers.clear();
    mContext.mVideoMode = c.video;
    mContext.mFaceState.mTemporal = c.temporal;
    mContext.mFaceState.mSeen = c.seen;
    mContext.mFaceState.NewFrame();
    mContext.mFaceState.mTryHarder = c.tryHarder;
    mContext.mFaceState.GetFace(mContext, c.request);
    ASSERT_EQ(mDetector->mCalls.size(), 1u);
    EXPECT_EQ(mDetector->mCalls[0].first, c.flags) << c.video << c.temporal << c.request << c.seen << c.tryHarder;
  }
}

TEST_F(FaceStateDetection, SmoothingOfOneAndTwoRectangles) {
  // {10, 20, 50, 80}: centre (30, 50), size 40 x 60.
  FaceState& one = Frame({10, 20, 50, 80});
  EXPECT_EQ(one.mSmoothedFace, (PlayTimeRect{10, 20, 50, 80}));
  // k = 2, half = 1: left (60 - 40 + 1) / 2 = 10, top (100 - 60 - 1) / 2 = 19, size 40 x 60.
  FaceState& two = Frame({10, 20, 50, 80});
  EXPECT_EQ(two.mSmoothedFace, (PlayTimeRect{10, 19, 50, 79}));
}

TEST_F(FaceStateDetection, SmoothingTruncatesTowardsZeroForNegativeCoordinates) {
  // {-30, -20, -10, 0}: centre (-20, -10), size 20 x 20.
  EXPECT_EQ(Frame({-30, -20, -10, 0}).mSmoothedFace, (PlayTimeRect{-30, -20, -10, 0}));
  // k = 2: left (-40 - 20 + 1) / 2 = -29, top (-20 - 20 - 1) / 2 = -20, width (40 + 1) / 2 = 20.
  EXPECT_EQ(Frame({-30, -20, -10, 0}).mSmoothedFace, (PlayTimeRect{-29, -20, -9, 0}));
}

TEST_F(FaceStateDetection, SmallMovesAverageTheRunAndAJumpDropsIt) {
  for (int i = 0; i < 4; ++i) Frame({10, 20, 50, 80});
  // Three pixels right: centre (33, 50), all four earlier faces count. k = 5, half = 2:
  // width (200 + 2) / 5 = 40, height (300 + 2) / 5 = 60, left (153 - 100 + 2) / 5 = 11,
  // top (250 - 150 - 2) / 5 = 19.
  FaceState& moved = Frame({13, 20, 53, 80});
  EXPECT_EQ(moved.mSmoothedFace, (PlayTimeRect{11, 19, 51, 79}));
  EXPECT_EQ(moved.mHistory.size(), 5u);

  // Ten pixels right of the newest: centre (43, 50), nothing of the old run is kept.
  FaceState& jumped = Frame({23, 20, 63, 80});
  EXPECT_EQ(jumped.mSmoothedFace, (PlayTimeRect{23, 20, 63, 80}));
  ASSERT_EQ(jumped.mHistory.size(), 1u);
  EXPECT_EQ(jumped.mHistory[0], (PlayTimeRect{23, 20, 63, 80}));

  // A vertical jump of 10 breaks the run as well; 9 does not.
  EXPECT_EQ(Frame({23, 29, 63, 89}).mHistory.size(), 2u);
  EXPECT_EQ(Frame({23, 39, 63, 99}).mHistory.size(), 1u);
}

TEST_F(FaceStateDetection, AStillFaceKeepsElevenEntries) {
  for (int i = 0; i < 20; ++i) Frame({10, 20, 50, 80});
  EXPECT_EQ(mContext.mFaceState.mHistory.size(), 11u);
  EXPECT_EQ(mContext.mFaceState.mSmoothedFace, (PlayTimeRect{10, 19, 50, 79}));
}

TEST(FaceStateTracking, TheTrackerWritesTheFaceWhenThereIsNoDetector) {
  PlayTimeContext context;
  context.mCurrentImage = vek::gfx::Image(100, 80, vek::gfx::PixelFormat_RGB);
  auto* tracker = new ScriptedTracker;
  tracker->mNext = {10, 20, 50, 80};
  context.mFaceState.mTracker.reset(tracker);
  context.mFaceState.NewFrame();
  FaceState& state = context.mFaceState.GetFace(context, false);
  context.mFaceState.GetFace(context, false);
  EXPECT_EQ(tracker->mRuns, 1);
  EXPECT_TRUE(state.mFound);
  EXPECT_EQ(state.mHistory.size(), 1u);
  EXPECT_TRUE(context.mPersonValid);
  // Fast frames skip NewFrame and so reuse the face without tracking.
  context.mFastFrame = true;
  context.mCurrentImage = vek::gfx::Image(100, 80, vek::gfx::PixelFormat_RGB);
  context.NewInput(context.mCurrentImage, context.mCurrentImage, 0);
  context.mFaceState.GetFace(context, false);
  EXPECT_EQ(tracker->mRuns, 1);
  EXPECT_EQ(context.mFaceState.mFace, (PlayTimeRect{10, 20, 50, 80}));
}

TEST(FaceStateTracking, WithNeitherThereIsNoFace) {
  PlayTimeContext context;
  context.mCurrentImage = vek::gfx::Image(100, 80, vek::gfx::PixelFormat_RGB);
  context.mFaceState.NewFrame();
  FaceState& state = context.mFaceState.GetFace(context, true);
  EXPECT_FALSE(state.mFound);
  EXPECT_EQ(state.mFace, PlayTimeRect());
  EXPECT_FALSE(context.mPersonValid);
}

PlayTimeParams Params(int inEnhanceMode, std::initializer_list<std::pair<const char*, const char*>> inCustom) {
  PlayTimeParams params;
  params.mEnhanceMode = inEnhanceMode;
  params.mCustom = Variant(Variant::kStringMap);
  for (const auto& [key, value] : inCustom) params.mCustom[key] = value;
  return params;
}

TEST(FaceStateSettings, ModeAndDebugAndTryHarderFromTheCustomMap) {
  const struct {
    PlayTimeParams params;
    int mode;
  } modes[] = {
      {Params(12, {}), FaceState::kTracked},
      {Params(13, {}), FaceState::kTracked},
      {Params(9, {}), FaceState::kBest},
      {Params(0, {{"templateEnhanceMode", "WebCamWithPoorDepth"}}), FaceState::kTracked},
      {Params(12, {{"templateEnhanceMode", "Something"}}), FaceState::kBest},
      {Params(12, {{"faceProcess", "Off"}}), FaceState::kOff},
      {Params(12, {{"faceProcess", "Best"}}), FaceState::kBest},
      {Params(0, {{"faceProcess", "Tracked"}}), FaceState::kTracked},
      {Params(0, {{"faceProcess", "tracked"}}), FaceState::kBest},
  };
  // The detector and the tracker come from the makers the engine installs; scripted ones here.
  vek::gfx::SetFaceFactories([]() -> vek::gfx::FaceDetector* { return new ScriptedDetector; },
                             [](const PlayTimeParams&) -> lumora::PlayTimeProcess* { return new ScriptedTracker; });
  for (const auto& c : modes) {
    FaceState state;
    state.Configure(c.params);
    EXPECT_EQ(state.mMode, c.mode) << c.params.mEnhanceMode;
    // The detector is made in the best mode only, the tracker in the tracked mode only.
    EXPECT_EQ(state.mDetector != nullptr, c.mode == FaceState::kBest) << c.params.mEnhanceMode;
    EXPECT_EQ(state.mTracker != nullptr, c.mode == FaceState::kTracked) << c.params.mEnhanceMode;
  }
  vek::gfx::SetFaceFactories(nullptr, nullptr);

  const struct {
    const char* debug;
    bool faces, history;
  } debugs[] = {{"History", true, true}, {"Faces", true, false}, {"faces", false, false}, {"", false, false}};
  for (const auto& d : debugs) {
    FaceState state;
    state.Configure(Params(0, {{"faceDebug", d.debug}}));
    EXPECT_EQ(state.mDrawFaces, d.faces) << d.debug;
    EXPECT_EQ(state.mDrawHistory, d.history) << d.debug;
  }

  FaceState state;
  PlayTimeParams params = Params(0, {{"withoutFace", "Try Harder"}});
  params.mTemporalFaceDetection = false;
  state.Configure(params);
  EXPECT_EQ(state.mTryHarder, 1);
  EXPECT_FALSE(state.mTemporal);
  state.NewFrame();
  EXPECT_EQ(state.mTryHarder, 0);
  state.Configure(Params(0, {{"withoutFace", "try harder"}}));
  EXPECT_EQ(state.mTryHarder, 0);
  EXPECT_TRUE(state.mTemporal);
}

TEST(FaceStateDrawing, RectanglesAreScaledToInputPixelsInTheirColours) {
  struct Recorder : lumora::PlayTimeDebugView {
    std::vector<std::pair<PlayTimeRect, uint32_t>>* mLog;
    explicit Recorder(std::vector<std::pair<PlayTimeRect, uint32_t>>* inLog) : mLog(inLog) {}
    void BeginFrame(int) override {}
    void DrawRect(const PlayTimeRect& inRect, uint32_t inColour) override { mLog->emplace_back(inRect, inColour); }
  };
  std::vector<std::pair<PlayTimeRect, uint32_t>> log;
  PlayTimeContext context;
  context.mDebugView = std::make_unique<Recorder>(&log);
  context.mCurrentImage = vek::gfx::Image(100, 80, vek::gfx::PixelFormat_RGB);
  // 250 / 100 = 2.5 across, 200 / 80 = 2.5 down.
  context.mInputWidth = 250;
  context.mInputHeight = 200;
  context.mFaceState.Configure(Params(0, {{"faceDebug", "History"}, {"faceProcess", "Off"}}));
  auto* detector = new ScriptedDetector;
  detector->mAnswers.push_back({true, {{11, 21, 51, 81, 100}}});
  context.mFaceState.mDetector.reset(detector);
  context.mFaceState.NewFrame();
  context.mFaceState.GetFace(context, false);
  const std::vector<std::pair<PlayTimeRect, uint32_t>> expected = {
      {{27, 52, 127, 202}, 0xFF008080u},  // the history entry
      {{27, 52, 127, 202}, 0xFF00FFFFu},  // the smoothed face
      {{27, 52, 127, 202}, 0xFF0000FFu},  // the face
  };
  EXPECT_EQ(log, expected);
}

}  // namespace
