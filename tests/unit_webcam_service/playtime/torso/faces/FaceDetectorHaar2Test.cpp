// The second Haar face detector on blocks made here: the pose cascades and their mirror images,
// the scale tables, the scan positions, gates and parents, the best pick, tracking and the
// refusal of a block it cannot read.
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaar2.h"

#include "tests/support/WorkerCountTest.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

namespace vek::gfx::fdetector2 {
namespace {

// One kind-0 feature: left half of the window dark and right half bright when polarity 1 and
// threshold 160 (the value is 128 + (right - left) / 2).
HaarFeature Edge(int32_t inWindow, float inReject) {
  HaarFeature f;
  f.mKind = 0;
  f.mCellWidth = inWindow / 2;
  f.mCellHeight = inWindow;
  f.mThreshold = 160;
  f.mPolarity = 1;
  f.mVote = 1.0f;
  f.mRejectThreshold = inReject;
  f.mTrackingRejectThreshold = inReject;
  f.mSecondThreshold = inReject;
  return f;
}

std::vector<uint8_t> Block(int32_t inVersion, const std::vector<HaarCascade>& inCascades, int32_t inWindow = 16) {
  const std::vector<uint8_t> table(kCascadeColourTableSize, 100);
  return WriteCascades(inVersion, inWindow, inWindow, inCascades, table.data());
}

HaarCascade Cascade(std::vector<HaarFeature> inFeatures, int32_t inParent = -1, int32_t inFlags = 0, float inB0 = -90,
                    float inB1 = 90) {
  HaarCascade c;
  c.mFeatures = std::move(inFeatures);
  c.mParent = inParent;
  c.mFlags = inFlags;
  c.mAngleBMin = inB0;
  c.mAngleBMax = inB1;
  return c;
}

Image Grey(int inWidth, int inHeight, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth * 3; ++x) row[x] = inValue;
  }
  return image;
}

// A bright square of side inSide at (inX, inY) whose right half is brighter than its left.
void Plant(Image& ioImage, int inX, int inY, int inSide, bool inMirror = false) {
  for (int y = inY; y < inY + inSide; ++y) {
    uint8_t* row = ioImage.GetWritableRow(y);
    for (int x = inX; x < inX + inSide; ++x) {
      const bool right = (x - inX) >= inSide / 2;
      const uint8_t v = (right != inMirror) ? 250 : 20;
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = v;
    }
  }
}

TEST(FaceDetectorHaar2, PoseCascadesGetMirrorImagesWithTheirParents) {
  const std::vector<HaarCascade> cascades = {
      Cascade({Edge(16, -10)}, -1, kGateCascade), Cascade({Edge(16, -10)}, 0, 0, -15, 15),
      Cascade({Edge(16, -10)}, 0, 0, 15, 30), Cascade({Edge(16, -10)}, 0, 0, 30, 85),
      Cascade({Edge(16, -10)}, 0, 0, 85, 120)};
  const std::vector<uint8_t> block = Block(9, cascades);
  FaceDetectorHaarImpl detector(1, block.data(), block.size());
  ASSERT_TRUE(detector.IsLoaded());
  ASSERT_EQ(detector.GetCascadeCount(), 8);
  FaceCascadeInfo info;
  ASSERT_TRUE(detector.GetCascadeInfo(6, info));
  EXPECT_EQ(info.mIdentifier, 0);
  EXPECT_EQ(info.mYawLower, -85.0f);
  EXPECT_EQ(info.mYawUpper, -30.0f);
  ASSERT_TRUE(detector.GetCascadeInfo(7, info));
  EXPECT_EQ(info.mYawLower, -90.0f);  // 85..120 clamped to 85..90 first
  EXPECT_EQ(info.mYawUpper, -85.0f);
  info.mRollLower = info.mYawUpper = 3.0f;
  info.mIdentifier = 77;
  EXPECT_FALSE(detector.GetCascadeInfo(-1, info));
  EXPECT_EQ(info.mRollLower, -90.0f);
  EXPECT_EQ(info.mYawUpper, 90.0f);
  EXPECT_EQ(info.mIdentifier, 77);
  EXPECT_FALSE(detector.GetCascadeInfo(8, info));
  // The mirrored kind-0 feature keeps its kind, flips polarity and takes 256 minus the threshold.
  const HaarFeature& mirrored = detector.GetCascades()[5].mFeatures[0][0];
  EXPECT_EQ(mirrored.mKind, 0);
  EXPECT_EQ(mirrored.mPolarity, 0);
  EXPECT_EQ(mirrored.mThreshold, 96);
}

TEST(FaceDetectorHaar2, MirrorAndScaleRules) {
  HaarCascade c;
  HaarFeature f;
  f.mKind = 9;  // mirror kind 10
  f.mCellWidth = 2;
  f.mCellHeight = 3;
  f.mX = 1;
  f.mThreshold = 90;
  f.mAngleAVote = 4.0f;
  f.mAngleBVote = -6.0f;
  c.mFeatures = {f};
  c.mAngleAMin = -10.0f;
  c.mAngleAMax = 20.0f;
  const HaarCascade m = FaceDetectorHaarImpl::MirrorCascade(c, 15);
  EXPECT_EQ(m.mAngleAMin, -20.0f);
  EXPECT_EQ(m.mAngleAMax, 10.0f);
  EXPECT_EQ(m.mFeatures[0].mKind, 10);
  EXPECT_EQ(m.mFeatures[0].mX, 15 - 3 * 2 - 1);
  EXPECT_EQ(m.mFeatures[0].mThreshold, 90);
  EXPECT_EQ(m.mFeatures[0].mAngleAVote, -4.0f);
  EXPECT_EQ(m.mFeatures[0].mAngleBVote, 6.0f);

  // Scaling by 1.1 in a 15 x 15 window: a 3 x 1 grid of 5 x 3 cells at (0, 12).
  // Ws = trunc(16.5 + 0.5) = 17; w' = trunc(5.5 + 0.5) = 6 but 3 x 6 > 17 so 5; h' = trunc(3.3 + 0.5) = 3.
  // Centre 7.5 x 1.1 = 8.25, 13.5 x 1.1 = 14.85; x' = trunc(8.25 - 7.5 + 0.5) = 1,
  // y' = trunc(14.85 - 1.5 + 0.5) = 13.
  HaarFeature g;
  g.mKind = 2;
  g.mCellWidth = 5;
  g.mCellHeight = 3;
  g.mX = 0;
  g.mY = 12;
  std::vector<HaarFeature> scaled;
  int32_t ws = 0, hs = 0;
  FaceDetectorHaarImpl::ScaleCascade({g}, 15, 15, 1.1, scaled, ws, hs);
  EXPECT_EQ(ws, 17);
  EXPECT_EQ(hs, 17);
  EXPECT_EQ(scaled[0].mCellWidth, 5);
  EXPECT_EQ(scaled[0].mCellHeight, 3);
  EXPECT_EQ(scaled[0].mX, 1);
  EXPECT_EQ(scaled[0].mY, 13);
}

TEST(FaceDetectorHaar2, ScaleTablesOfBothKinds) {
  const int kind0[32] = {15, 16, 17, 19, 20, 22, 24, 26, 28, 30, 32, 35, 38, 41, 44, 48,
                         51, 56, 60, 65, 70, 76, 82, 88, 95, 103, 111, 120, 130, 140, 151, 163};
  const int kind1[32] = {15, 18, 22, 26, 30, 35, 40, 45, 51, 57, 64, 71, 79, 87, 96, 106,
                         117, 128, 141, 154, 169, 185, 202, 220, 240, 261, 284, 309, 336, 365, 396, 430};
  const int steps[32] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 7, 7, 8, 9, 9, 10, 11};
  const std::vector<uint8_t> block = Block(3, {Cascade({Edge(14, -10)})}, 15);
  for (int kind : {0, 1}) {
    FaceDetectorHaarImpl detector(kind, block.data(), block.size());
    ASSERT_TRUE(detector.IsLoaded());
    const ScaledCascade& c = detector.GetCascades()[0];
    for (int n = 0; n < 32; ++n) {
      EXPECT_EQ(c.mWidth[size_t(n)], kind == 0 ? kind0[n] : kind1[n]) << kind << " " << n;
      EXPECT_EQ(c.mStep[size_t(n)], steps[n]) << n;
      const HaarFeature& f = c.mFeatures[size_t(n)][0];
      EXPECT_LE(f.mX + 2 * f.mCellWidth, c.mWidth[size_t(n)]);
      EXPECT_LE(f.mY + f.mCellHeight, c.mHeight[size_t(n)]);
    }
  }
}

TEST(FaceDetectorHaar2, ScansEveryPositionOfTheScalesThatFit) {
  // A cascade that accepts every window: a 20 x 20 frame with 15 x 15 windows of kind 0 is scanned
  // at scales 0..4 (windows 15, 16, 17, 19, 20) at positions 0..19 - Ws.
  const std::vector<uint8_t> block = Block(3, {Cascade({Edge(14, -1000)})}, 15);
  FaceDetectorHaarImpl detector(0, block.data(), block.size());
  std::vector<FaceCandidate> found;
  ASSERT_TRUE(detector.GetFaceCandidates(Grey(20, 20, 90), found, 0, 0.0f));
  const int widths[5] = {15, 16, 17, 19, 20};
  int perScale[32] = {};
  for (const FaceCandidate& c : found) {
    ++perScale[c.mLevel];
    ASSERT_LT(c.mLevel, 4);
    EXPECT_EQ(c.mRight - c.mLeft, widths[c.mLevel]);
    EXPECT_EQ(c.mSpare, 0);
  }
  EXPECT_EQ(perScale[0], 25);
  EXPECT_EQ(perScale[1], 16);
  EXPECT_EQ(perScale[2], 9);
  EXPECT_EQ(perScale[3], 1);
  EXPECT_EQ(found.size(), 51u);
  // A frame smaller than the window: scanned, nothing found.
  EXPECT_TRUE(detector.GetFaceCandidates(Grey(14, 30, 90), found, 0, 0.0f));
  EXPECT_TRUE(found.empty());
  // Other pixel types are refused.
  EXPECT_FALSE(detector.GetFaceCandidates(Image(20, 20, PixelFormat_UInt8), found, 0, 0.0f));
}

TEST(FaceDetectorHaar2, FindsAPlantedPatternAndItsMirrorImageThroughTheMirroredCascade) {
  // Gate accepts everything; the pose cascade answers for angle B 20..40 and votes +30 for it.
  HaarFeature pose = Edge(16, 0.5f);
  pose.mAngleBVote = 30.0f;
  const std::vector<uint8_t> block =
      Block(9, {Cascade({Edge(16, -1000)}, -1, kGateCascade), Cascade({pose}, 0, 0, 20, 40)});
  FaceDetectorHaarImpl detector(1, block.data(), block.size());
  ASSERT_EQ(detector.GetCascadeCount(), 3);
  for (bool mirror : {false, true}) {
    SCOPED_TRACE(mirror);
    Image frame = Grey(64, 48, 20);
    Plant(frame, 21, 13, 16, mirror);
    std::vector<FaceCandidate> found;
    ASSERT_TRUE(detector.GetFaceCandidates(frame, found, 0, 0.0f));
    bool exact = false;
    for (const FaceCandidate& c : found) {
      EXPECT_NE(c.mSpare, 0);  // never the gate
      EXPECT_EQ(c.mYaw, c.mSpare == 2 ? -30.0f : 30.0f);
      if (c.mLeft == 21 && c.mTop == 13 && c.mLevel == 0) {
        EXPECT_EQ(c.mSpare, mirror ? 2 : 1);
        exact = true;
        // Sum 1 against the acceptance level 0.5: margin 0.5, confidence 32.
        EXPECT_EQ(c.mScore, 0.5f);
        EXPECT_EQ(c.mConfidence, 32);
      }
    }
    EXPECT_TRUE(exact);
  }
  // A gate that rejects everything: its children are not tried, nothing is found.
  const std::vector<uint8_t> closed =
      Block(9, {Cascade({Edge(16, 1000)}, -1, kGateCascade), Cascade({Edge(16, -1000)}, 0)});
  FaceDetectorHaarImpl gated(1, closed.data(), closed.size());
  Image frame = Grey(40, 40, 20);
  std::vector<FaceCandidate> found;
  ASSERT_TRUE(gated.GetFaceCandidates(frame, found, 0, 0.0f));
  EXPECT_TRUE(found.empty());
}

TEST(FaceDetectorHaar2, BestOnlyKeepsTheEarlierOfEqualsAndTrackingFallsBackToTheFullScan) {
  const std::vector<uint8_t> block = Block(3, {Cascade({Edge(16, 0.5f)})});
  FaceDetectorHaarImpl detector(0, block.data(), block.size());
  Image frame = Grey(80, 60, 20);
  Plant(frame, 10, 10, 16);
  Plant(frame, 50, 30, 16);
  std::vector<FaceCandidate> found;
  ASSERT_TRUE(detector.GetFaceCandidates(frame, found, FaceDetectorHaarImpl::kBestOnly, 0.0f));
  ASSERT_EQ(found.size(), 1u);
  // Every window has the same height at scale 0 and the same confidence: the first in the list,
  // the full scan's first row with a find.
  std::vector<FaceCandidate> all;
  ASSERT_TRUE(detector.GetFaceCandidates(frame, all, 0, 0.0f));
  ASSERT_FALSE(all.empty());
  int bestHeight = 0;
  for (const FaceCandidate& c : all) bestHeight = std::max(bestHeight, c.mBottom - c.mTop);
  for (const FaceCandidate& c : all)
    if (c.mBottom - c.mTop == bestHeight && c.mConfidence == found[0].mConfidence) {
      EXPECT_EQ(c.mLeft, found[0].mLeft);
      EXPECT_EQ(c.mTop, found[0].mTop);
      break;
    }

  // Tracking finds the face, then loses it: misses count up while the search near it runs.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(detector.GetFaceCandidates(frame, found, FaceDetectorHaarImpl::kTracking, 0));
  EXPECT_FALSE(found.empty());
  EXPECT_EQ(detector.GetMisses(), 0);
  const Image empty = Grey(80, 60, 20);
  for (int i = 1; i <= 4; ++i) {
    ASSERT_TRUE(detector.GetFaceCandidates(empty, found, FaceDetectorHaarImpl::kTracking, 0));
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(detector.GetMisses(), i);
  }
  ASSERT_TRUE(detector.GetFaceCandidates(frame, found, FaceDetectorHaarImpl::kTracking, 0));
  EXPECT_EQ(detector.GetMisses(), found.empty() ? 5 : 0);
}

TEST(FaceDetectorHaar2, RefinementRemembersCandidatesAndYUVTableIsBuiltOnce) {
  const std::vector<uint8_t> block = Block(3, {Cascade({Edge(16, 0.5f)})});
  FaceDetectorHaarImpl detector(0, block.data(), block.size());
  Image frame = Grey(64, 48, 20);
  Plant(frame, 20, 10, 16);
  std::vector<FaceCandidate> found;
  ASSERT_TRUE(detector.GetFaceCandidates(frame, found, FaceDetectorHaarImpl::kRefine, 0.0f));
  EXPECT_FALSE(detector.GetEarlier().empty());
  EXPECT_LE(detector.GetEarlier().size(), FaceDetectorHaarImpl::kEarlierLimit);
  // At a scene change the memory is dropped.
  ASSERT_TRUE(detector.GetFaceCandidates(frame, found, FaceDetectorHaarImpl::kRefine, 0.7f));
  EXPECT_TRUE(detector.GetEarlier().empty());
  Image yuv(64, 48, PixelFormat_YUV);
  for (int y = 0; y < 48; ++y) std::copy(frame.GetRow(y), frame.GetRow(y) + 64 * 3, yuv.GetWritableRow(y));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(detector.GetFaceCandidates(yuv, found, 0, 0.0f));
  EXPECT_EQ(detector.GetYUVTableBuilds(), 1);
}

TEST(FaceDetectorHaar2, AnUnreadableBlockLeavesTheDetectorUnusable) {
  std::vector<uint8_t> block = Block(3, {Cascade({Edge(16, 0.5f)})});
  block.pop_back();
  FaceDetectorHaarImpl detector(0, block.data(), block.size());
  EXPECT_FALSE(detector.IsLoaded());
  std::vector<FaceCandidate> found(3);
  EXPECT_FALSE(detector.GetFaceCandidates(Grey(40, 40, 9), found, 0, 0.0f));
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(detector.GetCascadeCount(), 0);
}

// Workers take rows and listed positions in whatever order they come; the candidates must still
// come out as one thread scanning alone finds them, since the best pick and the tracking update
// keep the first of equals.
class PooledFaceDetector2 : public vek::testing::WorkerCountTest {};

TEST_P(PooledFaceDetector2, CandidatesComeInTheOrderOfOneThreadsScan) {
  // Two cascades that accept every window: each window gives two candidates, cascade 0 first.
  const std::vector<uint8_t> block = Block(3, {Cascade({Edge(16, -1000)}), Cascade({Edge(16, -1000)})});
  FaceDetectorHaarImpl detector(0, block.data(), block.size());
  const Image frame = Grey(97, 71, 90);
  using Key = std::tuple<int, int32_t, int32_t, int32_t>;
  auto expectAscending = [](const std::vector<FaceCandidate>& inFound, auto inRank, const char* inWhat) {
    ASSERT_GT(inFound.size(), 2u) << inWhat;
    for (size_t i = 1; i < inFound.size(); ++i) {
      const FaceCandidate& a = inFound[i - 1];
      const FaceCandidate& b = inFound[i];
      ASSERT_LT(Key(inRank(a.mLevel), a.mTop, a.mLeft, a.mSpare), Key(inRank(b.mLevel), b.mTop, b.mLeft, b.mSpare))
          << inWhat << " at " << i;
    }
  };
  // The full scan: scale by scale, row by row, left to right.
  std::vector<FaceCandidate> found;
  ASSERT_TRUE(detector.GetFaceCandidates(frame, found, 0, 0.0f));
  expectAscending(found, [](int inLevel) { return inLevel; }, "full scan");

  // Tracking: the first call scans everything and keeps the first candidate (all margins are equal);
  // the second scans the listed positions around it, its scale k, then k + 1, then k - 1.
  ASSERT_TRUE(detector.GetFaceCandidates(frame, found, FaceDetectorHaarImpl::kTracking, 0.0f));
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].mLeft, 0);
  EXPECT_EQ(found[0].mTop, 0);
  const int k = found[0].mLevel;
  ASSERT_TRUE(detector.GetFaceCandidates(frame, found, FaceDetectorHaarImpl::kTracking, 0.0f));
  expectAscending(found, [k](int inLevel) { return inLevel == k ? 0 : inLevel == k + 1 ? 1 : 2; }, "listed scan");
}

INSTANTIATE_TEST_SUITE_P(Workers, PooledFaceDetector2, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx::fdetector2
