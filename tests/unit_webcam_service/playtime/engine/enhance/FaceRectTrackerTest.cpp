// The face rectangle tracker with scripted detectors: settings and detector slots, the detectors'
// flags, merging and association, pruning, the histogram search (against a brute-force count of
// unmatched pixels at every position it visits) and what the stage writes into the face state.
// Expected values are worked out by hand from the rules.
#include "unit_webcam_service/playtime/engine/enhance/FaceRectTrackerImpl.h"

#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using testing::MakeRGB;
using testing::SetPixel;

// Answers each call with the next scripted list (none once the script has run out) and records
// the flags it was asked with.
struct ScriptedDetector : FaceDetector {
  std::deque<std::vector<FaceCandidate>> mAnswers;
  std::vector<int> mFlags;
  bool mFails = false;

  bool GetFaceCandidates(const Image&, std::vector<FaceCandidate>& outCandidates, int inFlags, float) override {
    mFlags.push_back(inFlags);
    outCandidates.clear();
    if (!mAnswers.empty()) {
      outCandidates = mAnswers.front();
      mAnswers.pop_front();
    }
    return !mFails;
  }
};

FaceCandidate Candidate(int32_t inLeft, int32_t inTop, int32_t inRight, int32_t inBottom, int32_t inConfidence,
                        float inYaw = 0.0f) {
  FaceCandidate c;
  c.mLeft = inLeft;
  c.mTop = inTop;
  c.mRight = inRight;
  c.mBottom = inBottom;
  c.mConfidence = inConfidence;
  c.mYaw = inYaw;
  return c;
}

lumora::PlayTimeParams Params(std::initializer_list<std::pair<const char*, const char*>> inCustom) {
  lumora::PlayTimeParams params;
  params.mEnhanceMode = 13;
  params.mCustom = Variant(Variant::kStringMap);
  for (const auto& [key, value] : inCustom) params.mCustom[key] = value;
  return params;
}

// A face stand-in: four quadrants of colours that differ from each other and from the grey
// background in at least one channel each, on either side of the background's value, so the
// adaptive binning keeps them apart.
void DrawFace(Image& ioImage, int inX, int inY, int inSize) {
  static constexpr uint8_t kQuadrants[4][3] = {{10, 10, 128}, {20, 200, 128}, {200, 20, 128}, {240, 240, 10}};
  for (int y = 0; y < inSize; ++y)
    for (int x = 0; x < inSize; ++x) {
      const uint8_t* c = kQuadrants[(y * 2 / inSize) * 2 + x * 2 / inSize];
      SetPixel(ioImage, inX + x, inY + y, c[0], c[1], c[2]);
    }
}

Image Frame(int inWidth = 160, int inHeight = 120) { return MakeRGB(inWidth, inHeight, 128, 128, 128); }

Image FaceFrame(int inX, int inY, int inSize = 40, int inWidth = 160, int inHeight = 120) {
  Image image = Frame(inWidth, inHeight);
  DrawFace(image, inX, inY, inSize);
  return image;
}

// A tracker whose detectors are scripted; the fixture keeps a pointer to each one made, by name.
struct TrackerTest : ::testing::Test {
  std::map<std::string, ScriptedDetector*> mMade;
  int mMadeCount = 0;

  std::unique_ptr<FaceRectTrackerImpl> Make(const lumora::PlayTimeParams& inParams) {
    return std::make_unique<FaceRectTrackerImpl>(inParams, [this](const std::string& inName) -> FaceDetector* {
      if (inName != "Haar" && inName != "Haar2" && inName != "Haar2.1") return nullptr;
      auto* detector = new ScriptedDetector;
      mMade[inName] = detector;
      ++mMadeCount;
      return detector;
    });
  }

  static std::vector<int32_t> Rect(const int32_t inRect[4]) { return {inRect[0], inRect[1], inRect[2], inRect[3]}; }
  static std::vector<int32_t> Outer(const FaceRectTracker& inTracker) {
    int32_t r[4];
    inTracker.GetOuterRect(r);
    return Rect(r);
  }
  static std::vector<int32_t> Detected(const FaceRectTracker& inTracker) {
    int32_t r[4];
    inTracker.GetFaceRect(r);
    return Rect(r);
  }
};

const std::vector<int32_t> kNoFace = {-1, -1, -1, -1};

TEST_F(TrackerTest, SettingsMakeSlotsKeepDetectorsByNameAndRebindHistograms) {
  const struct {
    std::initializer_list<std::pair<const char*, const char*>> custom;
    std::vector<std::string> slots;
    int32_t mode;
  } cases[] = {
      {{}, {"Haar"}, FaceRectTrackerImpl::kOff},
      {{{"faceDetector1", "Haar2"}, {"faceDetector2", "Haar2.1"}, {"useFaceTracking", "Tracked"}},
       {"Haar2", "Haar2.1"},
       FaceRectTrackerImpl::kTracked},
      {{{"faceDetector1", "Haar2"}, {"faceDetector2", "Haar2"}, {"useFaceTracking", "Limited"}},
       {"Haar2"},
       FaceRectTrackerImpl::kLimited},
      {{{"faceDetector1", "Nothing"}, {"faceDetector2", "haar"}, {"useFaceTracking", "Strict"}},
       {"Haar"},
       FaceRectTrackerImpl::kStrict},
  };
  for (const auto& c : cases) {
    mMade.clear();
    auto tracker = Make(Params(c.custom));
    std::vector<std::string> names;
    for (const auto& slot : tracker->GetSlots()) names.push_back(slot.mName);
    EXPECT_EQ(names, c.slots);
    EXPECT_EQ(tracker->GetMode(), c.mode);
    EXPECT_EQ(tracker->IsTracking(), c.mode != FaceRectTrackerImpl::kOff);
    EXPECT_EQ(tracker->GetBinning().GetLevels(), c.mode == FaceRectTrackerImpl::kStrict ? 12 : 16);
  }

  // A kept name keeps its detector; a dropped one is deleted, a new one made; an unknown mode
  // text keeps the mode; rebinding empties every histogram.
  auto tracker = Make(Params({{"faceDetector1", "Haar2"}, {"faceDetector2", "Haar"}, {"useFaceTracking", "Tracked"}}));
  ScriptedDetector* haar = mMade["Haar"];
  haar->mAnswers.push_back({Candidate(40, 30, 80, 70, 100)});
  tracker->Track(FaceFrame(40, 30), nullptr);
  ASSERT_EQ(tracker->GetTracks().size(), 1u);
  EXPECT_EQ(tracker->GetTracks()[0].mHistogram.GetTotal(), 1600);
  const int made = mMadeCount;
  tracker->Configure(Params({{"faceDetector1", "Haar"}, {"faceDetector2", "Haar2.1"}, {"useFaceTracking", "tracked"}}));
  EXPECT_EQ(mMadeCount, made + 1);
  EXPECT_EQ(tracker->GetSlots()[0].mDetector.get(), haar);
  EXPECT_EQ(tracker->GetSlots()[1].mName, "Haar2.1");
  EXPECT_EQ(tracker->GetMode(), FaceRectTrackerImpl::kTracked);
  EXPECT_EQ(tracker->GetTracks()[0].mHistogram.GetTotal(), 0);
  tracker->Configure(Params({{"useFaceTracking", "Strict"}}));
  EXPECT_EQ(tracker->GetTracks()[0].mHistogram.GetSize(), 12 * 12 * 12);
}

TEST_F(TrackerTest, FlagsAreFullScansForTenFramesWithoutTracksThenIncrementalAndEightForTheSecondDetector) {
  auto tracker = Make(Params({{"faceDetector1", "Haar"}, {"faceDetector2", "Haar2"}, {"useFaceTracking", "Tracked"}}));
  ScriptedDetector* haar = mMade["Haar"];
  ScriptedDetector* haar2 = mMade["Haar2"];
  for (int i = 0; i < 12; ++i) tracker->Track(Frame(), nullptr);
  EXPECT_EQ(haar->mFlags, std::vector<int>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(haar2->mFlags, std::vector<int>(12, 8));

  // A track present turns the incremental scan on at once.
  auto early = Make(Params({{"useFaceTracking", "Tracked"}}));
  ScriptedDetector* first = mMade["Haar"];
  first->mAnswers.push_back({Candidate(40, 30, 80, 70, 200)});
  early->Track(FaceFrame(40, 30), nullptr);
  early->Track(FaceFrame(40, 30), nullptr);
  EXPECT_EQ(first->mFlags, std::vector<int>({0, 1}));
}

TEST_F(TrackerTest, ASecondDetectorThatFindsFacesIsAskedFirstFromThenOn) {
  auto tracker = Make(Params({{"faceDetector1", "Haar"}, {"faceDetector2", "Haar2"}, {"useFaceTracking", "Tracked"}}));
  ScriptedDetector* haar = mMade["Haar"];
  ScriptedDetector* haar2 = mMade["Haar2"];
  haar->mFails = true;
  haar->mAnswers.push_back({Candidate(0, 0, 20, 20, 100)});  // ignored: the call failed
  haar2->mAnswers.push_back({Candidate(40, 30, 80, 70, 100)});
  haar2->mAnswers.push_back({Candidate(40, 30, 80, 70, 100)});
  tracker->Track(FaceFrame(40, 30), nullptr);
  EXPECT_EQ(tracker->GetSlots()[0].mName, "Haar2");
  EXPECT_EQ(Detected(*tracker), std::vector<int32_t>({40, 30, 80, 70}));
  tracker->Track(FaceFrame(40, 30), nullptr);
  EXPECT_EQ(haar->mFlags.size(), 1u);  // asked only when the first slot finds nothing
  EXPECT_EQ(haar2->mFlags.size(), 2u);
  tracker->Track(FaceFrame(40, 30), nullptr);
  EXPECT_EQ(haar->mFlags.size(), 2u);
  EXPECT_EQ(tracker->GetSlots()[0].mName, "Haar2");  // no swap back without a find
}

TEST_F(TrackerTest, CandidatesMergeIntoTheStrongestAndJoinTheFirstTrackHoldingTheirCentre) {
  auto tracker = Make(Params({{"useFaceTracking", "Tracked"}}));
  ScriptedDetector* haar = mMade["Haar"];
  lumora::PlayTimeContext context;
  // m = 120: re-weighted confidence = (height + 120) x confidence / 240.
  haar->mAnswers.push_back({
      Candidate(12, 10, 52, 50, 90),   // 40 high: 160 x 90 / 240 = 60; its centre (32, 30) is in the next
      Candidate(10, 10, 50, 50, 120),  // 160 x 120 / 240 = 80, the strongest: absorbs the first
      Candidate(100, 20, 140, 60, 30), // side by side: a second track, 20
  });
  tracker->Track(Frame(), &context);
  EXPECT_EQ(context.mFaceState.mCandidates.size(), 3u);  // as the detector gave them
  const auto& tracks = tracker->GetTracks();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(Rect(tracks[0].mDetected), std::vector<int32_t>({10, 10, 50, 50}));
  EXPECT_DOUBLE_EQ(tracks[0].mConfidence.GetMean(), 80.0);
  EXPECT_EQ(Rect(tracks[1].mDetected), std::vector<int32_t>({100, 20, 140, 60}));
  EXPECT_DOUBLE_EQ(tracks[1].mConfidence.GetMean(), 20.0);

  // Two overlapping tracks, then a detection whose centre (45, 45) lies in both: only the first
  // is refreshed.
  auto overlap = Make(Params({{"useFaceTracking", "Tracked"}}));
  haar = mMade["Haar"];
  haar->mAnswers.push_back({Candidate(10, 10, 50, 50, 240), Candidate(40, 40, 80, 80, 200)});
  haar->mAnswers.push_back({Candidate(25, 25, 65, 65, 120)});
  overlap->Track(Frame(), nullptr);
  ASSERT_EQ(overlap->GetTracks().size(), 2u);
  overlap->Track(Frame(), nullptr);
  ASSERT_GE(overlap->GetTracks().size(), 1u);
  EXPECT_TRUE(overlap->GetTracks()[0].mSeen);
  EXPECT_EQ(Rect(overlap->GetTracks()[0].mTracked), std::vector<int32_t>({25, 25, 65, 65}));
  EXPECT_EQ(overlap->GetTracks()[0].mConfidence.GetCount(), 2);
}

TEST_F(TrackerTest, TheBestTrackIsNearTheCentreConfidentAndLarge) {
  auto tracker = Make(Params({{"useFaceTracking", "Tracked"}}));
  ScriptedDetector* haar = mMade["Haar"];
  // Centre (80, 60), dmax = 100. Left: d = 40, value 307.2 + 60 + 1024 x 1600 / 19200 = 452.5.
  // Centre: d = 0, value 512 + 20 + 85.3 = 617.3 despite its lower confidence.
  haar->mAnswers.push_back({Candidate(20, 40, 60, 80, 90), Candidate(60, 40, 100, 80, 30)});
  tracker->Track(Frame(), nullptr);
  EXPECT_EQ(tracker->GetBestIndex(), 1);
  EXPECT_EQ(Detected(*tracker), std::vector<int32_t>({60, 40, 100, 80}));
}

TEST_F(TrackerTest, WithoutTrackingNoTrackOutlivesItsFrameAndASizeChangeDropsThem) {
  auto tracker = Make(Params({}));
  ScriptedDetector* haar = mMade["Haar"];
  lumora::PlayTimeContext context;
  context.mCurrentImage = FaceFrame(40, 30);
  haar->mAnswers.push_back({Candidate(40, 30, 80, 70, 100)});
  tracker->Process(context);
  EXPECT_TRUE(tracker->HasFace());
  EXPECT_EQ(context.mFaceState.mFace, (lumora::PlayTimeRect{40, 30, 80, 70}));
  EXPECT_TRUE(context.mFaceState.mFound);
  context.mFaceState.NewFrame();
  tracker->Process(context);
  EXPECT_TRUE(tracker->GetTracks().empty());
  EXPECT_FALSE(tracker->HasFaceOrRecent());
  EXPECT_EQ(context.mFaceState.mFace, (lumora::PlayTimeRect{0, 0, -1, -1}));
  EXPECT_FALSE(context.mFaceState.mFound);

  // Track turns tracking on; a new frame size starts afresh.
  haar->mAnswers.push_back({Candidate(40, 30, 80, 70, 100)});
  tracker->Track(FaceFrame(40, 30), nullptr);
  EXPECT_TRUE(tracker->IsTracking());
  tracker->Track(FaceFrame(40, 30), nullptr);
  EXPECT_EQ(tracker->GetTracks().size(), 1u);
  tracker->Track(FaceFrame(40, 30, 40, 161, 120), nullptr);
  EXPECT_TRUE(tracker->GetTracks().empty());
  EXPECT_EQ(Outer(*tracker), kNoFace);
}

TEST_F(TrackerTest, UndetectedTracksArePrunedByMeanConfidenceOrInStrictModeByCost) {
  // Mean of the confidence window: 80 / (k + 1) after k frames without a detection. The best
  // track (threshold 16) survives 4 such frames; any other (64) none.
  auto tracker = Make(Params({{"useFaceTracking", "Tracked"}}));
  ScriptedDetector* haar = mMade["Haar"];
  haar->mAnswers.push_back({Candidate(60, 40, 100, 80, 120), Candidate(0, 0, 40, 40, 120)});
  tracker->Track(FaceFrame(60, 40), nullptr);
  ASSERT_EQ(tracker->GetTracks().size(), 2u);
  for (int k = 1; k <= 5; ++k) {
    tracker->Track(FaceFrame(60, 40), nullptr);
    EXPECT_EQ(tracker->GetTracks().size(), k < 5 ? 1u : 0u) << k;
    if (k < 5) {
      EXPECT_FALSE(tracker->HasFace());
      EXPECT_TRUE(tracker->HasFaceOrRecent());
      EXPECT_EQ(Outer(*tracker), std::vector<int32_t>({60, 40, 100, 80}));
      EXPECT_EQ(Detected(*tracker), kNoFace);
    }
  }

  // Strict: a face that stays keeps a low cost and its track; one that vanishes costs more
  // than 0.5 and is dropped at once.
  auto strict = Make(Params({{"useFaceTracking", "Strict"}}));
  haar = mMade["Haar"];
  haar->mAnswers.push_back({Candidate(60, 40, 100, 80, 120)});
  strict->Track(FaceFrame(60, 40), nullptr);
  for (int k = 0; k < 20; ++k) strict->Track(FaceFrame(60, 40), nullptr);
  ASSERT_EQ(strict->GetTracks().size(), 1u);
  EXPECT_LT(strict->GetTracks()[0].mCost, 0.35f);
  strict->Track(Frame(), nullptr);
  EXPECT_TRUE(strict->GetTracks().empty());
}

TEST_F(TrackerTest, AnUndetectedFaceIsFollowedWithinTheSearchRadius) {
  const struct {
    const char* mode;
    int dx, dy;
    bool followed;
  } cases[] = {
      {"Tracked", 6, -5, true}, {"Tracked", 12, 0, false}, {"Strict", 12, 10, true}, {"Strict", -14, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.dx) + "," + std::to_string(c.dy));
    auto tracker = Make(Params({{"useFaceTracking", c.mode}}));
    mMade["Haar"]->mAnswers.push_back({Candidate(60, 40, 100, 80, 240)});
    tracker->Track(FaceFrame(60, 40), nullptr);
    tracker->Track(FaceFrame(60 + c.dx, 40 + c.dy), nullptr);
    ASSERT_EQ(tracker->GetTracks().size(), 1u);
    const std::vector<int32_t> moved = {60 + c.dx, 40 + c.dy, 100 + c.dx, 80 + c.dy};
    EXPECT_EQ(Rect(tracker->GetTracks()[0].mTracked) == moved, c.followed);
    if (c.followed) {
      EXPECT_EQ(Outer(*tracker), moved);
      EXPECT_LT(tracker->GetTracks()[0].mCost, 0.8f);
    }
  }
}

TEST_F(TrackerTest, AnEmptyHistogramIsNotSearchedAndPruningGoesOn) {
  auto tracker = Make(Params({{"useFaceTracking", "Strict"}}));
  mMade["Haar"]->mAnswers.push_back({Candidate(60, 40, 100, 80, 240)});
  tracker->Track(FaceFrame(60, 40), nullptr);
  tracker->Configure(Params({{"useFaceTracking", "Tracked"}}));  // empties the histogram
  tracker->Track(FaceFrame(66, 40), nullptr);
  ASSERT_EQ(tracker->GetTracks().size(), 1u);
  EXPECT_EQ(Rect(tracker->GetTracks()[0].mTracked), std::vector<int32_t>({60, 40, 100, 80}));
  EXPECT_EQ(tracker->GetTracks()[0].mCost, 1000.0f);
  EXPECT_FALSE(tracker->HasFaceOrRecent());
}

// The search's unmatched count kept up move by move equals one counted afresh at each position,
// over windows near and at the frame's edges, with and without a margin.
TEST(FaceRectSearch, IncrementalUnmatchedCountMatchesABruteForceCountEverywhere) {
  std::mt19937 random(7);
  Image image(97, 71, PixelFormat_RGB);
  for (int y = 0; y < 71; ++y)
    for (int x = 0; x < 97; ++x) {
      // Blocks of colour with noise: many bins, some repeated.
      const int block = (x / 6 + 3 * (y / 5)) % 7;
      SetPixel(image, x, y, uint8_t(block * 36 + random() % 20), uint8_t(255 - block * 30 - random() % 20),
               uint8_t(random() % 256));
    }
  TorsoQuantizer binning(16, 8, TorsoQuantizer::Kind_RGB);
  binning.Accumulate(image, false);
  binning.Equalise();
  auto bin = [&](int x, int y) {
    const uint8_t* p = image.GetRow(y) + 3 * x;
    return binning.GetChannelTable(p[0], 0) + binning.GetChannelTable(p[1], 1) + binning.GetChannelTable(p[2], 2);
  };
  const struct {
    int32_t window[4];
    int32_t margin, radius;
    int32_t source[4];  // where the histogram was taken
  } cases[] = {
      {{30, 20, 52, 41}, 0, 8, {33, 24, 55, 45}},
      {{2, 1, 20, 30}, 0, 8, {0, 0, 18, 29}},
      {{70, 40, 95, 70}, 0, 8, {60, 30, 90, 60}},   // against the right and bottom edges
      {{40, 30, 60, 50}, 5, 16, {10, 10, 40, 30}},  // a margin and a wider radius
  };
  for (const auto& c : cases) {
    TorsoHistogram histogram(&binning);
    for (int y = c.source[1]; y < c.source[3]; ++y)
      for (int x = c.source[0]; x < c.source[2]; ++x) histogram.Add(bin(x, y));
    const int32_t w = c.window[2] - c.window[0], h = c.window[3] - c.window[1];
    const float scale = float(w * h) / float(histogram.GetTotal());
    int visits = 0;
    FaceRectTrackerImpl::SearchVisitor visitor = [&](int inX, int inY, int32_t inUnmatched) {
      std::vector<int32_t> window(size_t(histogram.GetSize()), 0);
      for (int y = inY; y < inY + h; ++y)
        for (int x = inX; x < inX + w; ++x) ++window[size_t(bin(x, y))];
      int32_t matched = 0;
      for (size_t b = 0; b < window.size(); ++b)
        matched += std::min(window[b], int32_t(float(histogram.GetCounts()[b]) * scale));
      ASSERT_EQ(inUnmatched, w * h - matched) << inX << "," << inY;
      ++visits;
    };
    int32_t window[4] = {c.window[0], c.window[1], c.window[2], c.window[3]};
    FaceRectTrackerImpl::SearchWindow(image, binning, histogram, window, c.margin, c.radius, &visitor);
    // Every position of the clipped square is visited once.
    const int32_t maxLeft = 97 - w - c.margin - 1, maxTop = 71 - h - c.margin - 1;
    const int32_t xs = std::min(maxLeft, c.window[0] + c.radius) - std::max(c.margin, c.window[0] - c.radius) + 1;
    const int32_t ys = std::min(maxTop, c.window[1] + c.radius) - std::max(c.margin, c.window[1] - c.radius) + 1;
    EXPECT_EQ(visits, xs * ys);
  }
}

TEST(FaceRectSearch, AWindowThatCannotMoveKeepsItsPlaceAtCostAThousand) {
  TorsoQuantizer binning(16, 8, TorsoQuantizer::Kind_RGB);
  TorsoHistogram histogram(&binning);
  histogram.Add(0);
  const Image image = MakeRGB(40, 30, 0, 0, 0);
  const int32_t cases[][4] = {{0, 0, 40, 20}, {5, 5, 45, 25}, {10, 0, 20, 30}, {-30, -30, 30, 30}};
  for (const auto& c : cases) {
    int32_t window[4] = {c[0], c[1], c[2], c[3]};
    EXPECT_EQ(FaceRectTrackerImpl::SearchWindow(image, binning, histogram, window, 0, 8), 1000.0f);
    EXPECT_EQ(std::vector<int32_t>(window, window + 4), std::vector<int32_t>(c, c + 4));
  }
}

TEST_F(TrackerTest, TheStageWritesTheRectangleOfItsModeWithTheStrictYawShift) {
  // Strict: the outer rectangle moves sideways by int(sin(30 x 3.14 / 180) x 40 x -0.35) = -6.
  const struct {
    const char* mode;
    bool detected;
    lumora::PlayTimeRect face;
    bool found;
  } cases[] = {
      {"Tracked", false, {60, 40, 100, 80}, false}, {"Limited", false, {0, 0, -1, -1}, false},
      {"Limited", true, {60, 40, 100, 80}, true},   {"Strict", true, {54, 40, 94, 80}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto tracker = Make(Params({{"useFaceTracking", c.mode}}));
    ScriptedDetector* haar = mMade["Haar"];
    lumora::PlayTimeContext context;
    context.mCurrentImage = FaceFrame(60, 40);
    haar->mAnswers.push_back({Candidate(60, 40, 100, 80, 240, 30.0f)});
    if (c.detected) haar->mAnswers.push_back({Candidate(60, 40, 100, 80, 240, 30.0f)});
    tracker->Process(context);
    context.mFaceState.NewFrame();
    tracker->Process(context);
    EXPECT_EQ(context.mFaceState.mFace, c.face);
    EXPECT_EQ(context.mFaceState.mFound, c.found);
    EXPECT_DOUBLE_EQ(context.mFaceState.mAngle, 30.0);
  }
}

struct Recorder : lumora::PlayTimeDebugView {
  std::vector<std::pair<lumora::PlayTimeRect, uint32_t>> mRects;
  int mLines = 0;
  void BeginFrame(int) override {}
  void DrawRect(const lumora::PlayTimeRect& inRect, uint32_t inColour) override { mRects.emplace_back(inRect, inColour); }
  void DrawLine(const float*, const float*, float, float, float) override { ++mLines; }
};

TEST_F(TrackerTest, TheOverlayDrawsEveryTrackScaledToTheOutputInItsColour) {
  auto tracker = Make(Params({{"useFaceTracking", "Tracked"}}));
  ScriptedDetector* haar = mMade["Haar"];
  lumora::PlayTimeContext context;
  auto* recorder = new Recorder;
  context.mDebugView.reset(recorder);
  context.mDisplayWidth = 320;
  context.mDisplayHeight = 240;
  haar->mAnswers.push_back({Candidate(60, 40, 100, 80, 240), Candidate(0, 0, 40, 40, 240)});
  tracker->Track(FaceFrame(60, 40), &context);
  EXPECT_TRUE(recorder->mRects.empty());  // drawn only with the face flag
  context.mDebugFlags = FaceRectTrackerImpl::kDrawFaceFlag;
  haar->mAnswers.push_back({Candidate(60, 40, 100, 80, 240)});
  tracker->Track(FaceFrame(60, 40), &context);
  ASSERT_EQ(recorder->mRects.size(), 2u);
  EXPECT_EQ(recorder->mRects[0].first, (lumora::PlayTimeRect{120, 80, 200, 160}));
  EXPECT_EQ(recorder->mRects[0].second, FaceRectTrackerImpl::kBestSeenColour);
  EXPECT_EQ(recorder->mRects[1].second, FaceRectTrackerImpl::kOtherColour);
  EXPECT_EQ(recorder->mLines, 4);
  recorder->mRects.clear();
  tracker->Track(FaceFrame(60, 40), &context);
  ASSERT_FALSE(recorder->mRects.empty());
  EXPECT_EQ(recorder->mRects[0].second, FaceRectTrackerImpl::kBestUnseenColour);
}

TEST(FaceRectTrackerStage, ReconfigureKeepsItselfForModeThirteenAndHandsOtherModesBack) {
  lumora::PlayTimeParams params = Params({{"useFaceTracking", "Tracked"}});
  lumora::PlayTimeProcess* stage = CreateFaceRectTracker(params);
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->GetInputType(0), int(PixelFormat_RGB));
  EXPECT_EQ(stage->Reconfigure(params, 160, 120), stage);
  params.mEnhanceMode = 0;
  lumora::PlayTimeProcess* next = stage->Reconfigure(params, 160, 120);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(dynamic_cast<FaceRectTracker*>(next), nullptr);
  delete next;
}

}  // namespace
}  // namespace vek::gfx
