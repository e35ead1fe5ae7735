// The point tracker: starting tracks away from stronger ones, ending tracks and reusing their
// records a frame later, the cap on active tracks, matching found points to tracks on the pool
// (the lower score wins, its lock under contention), the motion histogram, and the motion groups
// worked out by hand.
#include "unit_webcam_service/playtime/motion/points/FeaturePoint.h"
#include "unit_webcam_service/playtime/motion/points/Tracker.h"

#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace vek::gfx {
namespace {

// A point with a strength and a one-number descriptor; counts the live instances, so a test sees
// which points the tracker deleted.
class TestPoint : public FeaturePoint {
public:
  TestPoint(float inX, float inY, double inStrength = 1.0, double inCode = 0.0) : mStrength(inStrength), mCode(inCode) {
    mX = inX;
    mY = inY;
    sLive.fetch_add(1);
  }
  ~TestPoint() override { sLive.fetch_sub(1); }
  bool Match(const FeaturePoint& inOther, double& ioBest) const override {
    const double d = (mCode - static_cast<const TestPoint&>(inOther).mCode);
    if (d * d < ioBest) {
      ioBest = d * d;
      return true;
    }
    return false;
  }
  bool IsStrongerThan(const FeaturePoint& inOther) const override {
    return mStrength > static_cast<const TestPoint&>(inOther).mStrength;
  }
  double mStrength;
  double mCode;
  static std::atomic<int> sLive;
};
std::atomic<int> TestPoint::sLive{0};

class TrackerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }
  void TearDown() override { EXPECT_EQ(TestPoint::sLive.load(), 0) << "points leaked or lost"; }
};

using List = std::vector<FeaturePoint*>;

std::vector<std::pair<float, float>> Positions(PointTracker& inTracker) {
  List points;
  inTracker.GetPoints(points);
  std::vector<std::pair<float, float>> positions;
  for (FeaturePoint* point : points) positions.emplace_back(point->mX, point->mY);
  return positions;
}

TEST_F(TrackerTest, FirstFrameStartsTracksAwayFromStrongerPoints) {
  // 200 x 100: cells of 10, so points within 2.5 of a stronger one are dropped.
  std::unique_ptr<PointTracker> tracker = CreateTracker(200, 100);
  List tracked, found = {new TestPoint(50, 50, 5), new TestPoint(51, 51, 9), new TestPoint(52.5f, 50, 7),
                         new TestPoint(60, 50, 1), new TestPoint(200, 10, 9), new TestPoint(-0.5f, 10, 9),
                         new TestPoint(53, 51, 3)};
  tracker->AddFrame(tracked, found);
  EXPECT_TRUE(found.empty());
  // Strongest first: (51, 51); (52.5, 50), (50, 50) and (53, 51) lie at squared distances 3.25, 2
  // and 4 from it, below 6.25; (60, 50) is free; the two outside the frame are deleted.
  using P = std::pair<float, float>;
  EXPECT_EQ(Positions(*tracker), (std::vector<P>{{51, 51}, {60, 50}}));
  EXPECT_EQ(TestPoint::sLive.load(), 2);
}

TEST_F(TrackerTest, EndedTracksAreReportedAndTheirRecordsReusedOneFrameLater) {
  std::unique_ptr<Tracker> tracker = std::make_unique<Tracker>(200, 100);
  List tracked, found = {new TestPoint(20, 20), new TestPoint(80, 20), new TestPoint(140, 20)};
  tracker->AddFrame(tracked, found);
  // Frame 2: the middle track is lost; a new point starts a track in a new record.
  tracked = {new TestPoint(21, 20), nullptr, new TestPoint(141, 21)};
  found = {new TestPoint(100, 80)};
  tracker->AddFrame(tracked, found);
  std::vector<TrackInfo> infos;
  std::vector<int32_t> ended;
  tracker->GetTracks(infos, ended);
  EXPECT_EQ(ended, std::vector<int32_t>{1});
  ASSERT_EQ(tracker->GetTrackRecords().size(), 4u);
  EXPECT_EQ(tracker->GetTrackRecords()[3].mPoint->mX, 100.0f);
  EXPECT_EQ(tracker->GetTrackRecords()[0].mDx, 1.0f);
  EXPECT_EQ(tracker->GetTrackRecords()[2].mDy, 1.0f);
  using P = std::pair<float, float>;
  EXPECT_EQ(tracker->GetFrameMotions(), (std::vector<P>{{1.0f, 0.0f}, {1.0f, 1.0f}}));
  // Frame 3: record 1 is free now and takes the new point; nothing ended in this frame.
  tracked = {new TestPoint(22, 20), new TestPoint(142, 22), new TestPoint(100, 81)};
  found = {new TestPoint(180, 80)};
  tracker->AddFrame(tracked, found);
  tracker->GetTracks(infos, ended);
  EXPECT_TRUE(ended.empty());
  EXPECT_EQ(tracker->GetTrackRecords().size(), 4u);
  EXPECT_EQ(tracker->GetTrackRecords()[1].mPoint->mX, 180.0f);
  EXPECT_EQ(tracker->GetTrackRecords()[1].mState, TrackRecord::kNew);
  EXPECT_EQ(Positions(*tracker), (std::vector<P>{{22, 20}, {180, 80}, {142, 22}, {100, 81}}));
}

TEST_F(TrackerTest, AtMost5000TracksAreActive) {
  std::unique_ptr<PointTracker> tracker = CreateTracker(2000, 2000);
  // Cells of 100: points 25 apart are just far enough from each other (25^2 is not below 625).
  List tracked, found;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x) found.push_back(new TestPoint(float(25 * x), float(25 * y)));
  tracker->AddFrame(tracked, found);
  EXPECT_EQ(TestPoint::sLive.load(), 5000);
  List points;
  tracker->GetPoints(points);
  ASSERT_EQ(points.size(), 5000u);
  // Equally strong points keep their order: the first 5000.
  EXPECT_EQ(points.back()->mX, float(25 * (4999 % 80)));
  EXPECT_EQ(points.back()->mY, float(25 * (4999 / 80)));
}

TEST_F(TrackerTest, LowerScoreWinsATrackAndTheLoserStartsOneOnlyWhenFarEnough) {
  struct Case {
    float loserX;
    bool loserStarts;
  } cases[] = {{53.0f, true}, {48.0f, false}};
  for (const Case& c : cases) {
    std::unique_ptr<Tracker> tracker = std::make_unique<Tracker>(200, 100);
    List tracked, found = {new TestPoint(50, 50, 1, 0.0)};
    tracker->AddFrame(tracked, found);
    // Both choose the only track; the second offers the lower score (0.04 against 0.09).
    found = {new TestPoint(c.loserX, 50, 1, 0.3), new TestPoint(47, 50, 1, 0.2)};
    tracker->AddFrame(tracked, found);
    const auto& tracks = tracker->GetTrackRecords();
    EXPECT_EQ(tracks[0].mPoint->mX, 47.0f);
    EXPECT_EQ(tracks[0].mDx, -3.0f);
    EXPECT_EQ(tracks[0].mState, TrackRecord::kTracked);
    EXPECT_EQ(TestPoint::sLive.load(), c.loserStarts ? 2 : 1) << c.loserX;
  }
}

TEST_F(TrackerTest, AmbiguousOrDistantCandidatesMatchNothing) {
  // 100 wide: the search radius is 10.
  std::unique_ptr<Tracker> tracker = std::make_unique<Tracker>(100, 100);
  List tracked, found = {new TestPoint(20, 20, 1, 0.0), new TestPoint(24, 20, 1, 1.0), new TestPoint(60, 60, 1, 5.0)};
  tracker->AddFrame(tracked, found);
  // Scores 0.25 and 0.25: not distinct. Score 0 but 10 away: outside the radius.
  found = {new TestPoint(22, 21, 1, 0.5), new TestPoint(70, 60, 1, 5.0)};
  tracker->AddFrame(tracked, found);
  // Every track ended; the two points start new ones.
  std::vector<TrackInfo> infos;
  std::vector<int32_t> ended;
  tracker->GetTracks(infos, ended);
  EXPECT_EQ(ended, (std::vector<int32_t>{0, 1, 2}));
  using P = std::pair<float, float>;
  EXPECT_EQ(Positions(*tracker), (std::vector<P>{{22, 21}, {70, 60}}));
}

TEST_F(TrackerTest, MatchLockKeepsTheBestOfManyContenders) {
  // 40 tracks, each offered by 50 points with distinct scores spread over all workers; the point
  // of lowest score must win every track, on every round.
  for (int round = 0; round < 30; ++round) {
    std::unique_ptr<Tracker> tracker = std::make_unique<Tracker>(4000, 100);
    List tracked, found;
    for (int t = 0; t < 40; ++t) found.push_back(new TestPoint(float(100 * t + 50), 50, 1, 1000.0 * t));
    tracker->AddFrame(tracked, found);
    for (int k = 0; k < 50; ++k)
      for (int t = 0; t < 40; ++t) {
        // Code offset (k * 7919 + round) % 50 gives each track a permutation of scores; offset 0 wins.
        const int offset = (k * 7919 + round * 13 + t) % 50;
        found.push_back(new TestPoint(float(100 * t + 50), 50.0f + float(k % 5), 1, 1000.0 * t + 0.01 * offset));
      }
    tracker->AddFrame(tracked, found);
    const auto& tracks = tracker->GetTrackRecords();
    for (int t = 0; t < 40; ++t) {
      ASSERT_EQ(tracks[size_t(t)].mState, TrackRecord::kTracked) << round << " " << t;
      EXPECT_EQ(static_cast<TestPoint*>(tracks[size_t(t)].mPoint)->mCode, 1000.0 * t) << round << " " << t;
    }
  }
}

// Points 8 x 3.5 pixels apart over the frame, whose codes repeat every 101 points with a small
// offset of their own, so that each point meets near-alike codes among the tracks in its radius;
// later frames move each point by up to a quarter pixel and shift its code a little.
List LatticeFrame(int inWidth, int inHeight, int inFrame) {
  List points;
  uint32_t state = 17u + uint32_t(inFrame);
  int k = 0;
  for (float y = 4.0f; y < float(inHeight) - 4.0f; y += 3.5f) {
    for (float x = 4.0f; x < float(inWidth) - 4.0f; x += 8.0f, ++k) {
      state = state * 1664525u + 1013904223u;
      const float jitter = inFrame == 0 ? 0.0f : float(state >> 24) / 512.0f - 0.25f;
      const double code = double((k * 37) % 101) + 0.001 * k + 0.03 * inFrame * double(state >> 28) / 16.0;
      points.push_back(new TestPoint(x + jitter, y - jitter, 1.0 + 0.001 * ((k * 13) % 17), code));
    }
  }
  return points;
}

using TrackerWorkers = testing::WorkerCountTest;

// Three frames of the lattice on a tracker on the pool and on one on the calling thread alone: at
// 320x180 the matching takes the pool, at 64x48 it is left to the caller. Both keep the same
// points in the same records.
TEST_P(TrackerWorkers, SameTracksAsTheCallingThread) {
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{320, 180}, Case{64, 48}}) {
    SCOPED_TRACE(c.width);
    std::unique_ptr<Tracker> pooled = std::make_unique<Tracker>(c.width, c.height);
    std::unique_ptr<Tracker> alone = std::make_unique<Tracker>(c.width, c.height);
    size_t kept = 0;
    for (int frame = 0; frame < 3; ++frame) {
      List tracked, found = LatticeFrame(c.width, c.height, frame);
      pooled->AddFrame(tracked, found);
      found = LatticeFrame(c.width, c.height, frame);
      testing::OnCallingThreadOnly([&] { alone->AddFrame(tracked, found); });
      const auto& a = pooled->GetTrackRecords();
      const auto& b = alone->GetTrackRecords();
      ASSERT_EQ(a.size(), b.size()) << frame;
      kept = 0;
      for (size_t t = 0; t < a.size(); ++t) {
        ASSERT_EQ(a[t].mState, b[t].mState) << frame << " " << t;
        ASSERT_EQ(a[t].mPoint == nullptr, b[t].mPoint == nullptr) << frame << " " << t;
        if (a[t].mPoint == nullptr) continue;
        EXPECT_EQ(static_cast<TestPoint*>(a[t].mPoint)->mCode, static_cast<TestPoint*>(b[t].mPoint)->mCode)
            << frame << " " << t;
        kept += a[t].mState == TrackRecord::kTracked;
      }
    }
    // Most tracks found their point again.
    EXPECT_GT(kept, pooled->GetTrackRecords().size() / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, TrackerWorkers, ::testing::Values(1u, 2u, 8u));

TEST_F(TrackerTest, HistogramPlacesEachMotionAndSpreadsItOverItsWindow) {
  struct Case {
    int width, height, m;
  } cases[] = {{60, 40, 1}, {180, 130, 3}};
  constexpr int kTracks = 200;
  // Motions of exact binary fractions, so the expected cells do not hang on rounding.
  constexpr float kDx = 2.625f, kDy = -1.3125f;
  for (const Case& c : cases) {
    std::unique_ptr<Tracker> tracker = std::make_unique<Tracker>(c.width, c.height);
    const auto at = [](int k) { return std::pair<float, float>(float(1 + 3 * (k % 20)), float(1 + 3 * (k / 20))); };
    List tracked, found;
    for (int k = 0; k < kTracks; ++k) found.push_back(new TestPoint(at(k).first, at(k).second));
    tracker->AddFrame(tracked, found);
    // Frame 2: every track found again in place except the first, which moves by (kDx, kDy).
    for (int k = 0; k < kTracks; ++k)
      tracked.push_back(new TestPoint(at(k).first + (k == 0 ? kDx : 0.0f), at(k).second + (k == 0 ? kDy : 0.0f)));
    tracker->AddFrame(tracked, found);
    Image out = testing::MakeImage(c.width, c.height, PixelFormat_UInt8, [](int, int, int) { return uint8_t(7); });
    tracker->DrawMotionHistogram(Image(), out);
    // Each motion weighs (2m + 1)^2 x 10 / n at its cell; with the box mean (m > 1) that becomes
    // 10 / n over the cell's window.
    const int cx = c.width / 2, cy = c.height / 2;
    const int mx = int(double(kDx) * c.height / 21.0) + cx, my = int(double(kDy) * c.height / 21.0) + cy;
    const float unit = c.m > 1 ? 10.0f / kTracks : float((2 * c.m + 1) * (2 * c.m + 1)) * 10.0f / kTracks;
    const Image expected = testing::MakeFloatImage(c.width, c.height, [&](int x, int y) {
      const auto near = [&](int inX, int inY) {
        return c.m > 1 ? std::abs(x - inX) <= c.m && std::abs(y - inY) <= c.m : x == inX && y == inY;
      };
      return (near(cx, cy) ? float(kTracks - 1) * unit : 0.0f) + (near(mx, my) ? unit : 0.0f);
    });
    Image expectedBytes = testing::MakeImage(c.width, c.height, PixelFormat_UInt8, [](int, int, int) { return uint8_t(0); });
    ASSERT_TRUE(expected.CopyRegion(expectedBytes, 0, 0, 0, 1));
    EXPECT_GT(expectedBytes.GetRow(my)[mx], 0);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        ASSERT_NEAR(out.GetRow(y)[x], expectedBytes.GetRow(y)[x], 1) << c.width << " at " << x << ", " << y;
    // The matching path records no frame motions: the histogram is only cleared.
    found = {new TestPoint(5, 5)};
    tracker->AddFrame(tracked, found);
    out.FillRect(1.0f, 1.0f, 1.0f, 1.0f);
    tracker->DrawMotionHistogram(Image(), out);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(out.GetRow(y)[x], 0);
  }
}

// Track records made by hand for the group operations: live (tracked in frame 0) at a position
// with a motion and an age.
struct HandTracks {
  TrackRecord& Add(Tracker& ioTracker, float inX, float inY, float inDx, float inDy, int inAge, int inLabel = -1) {
    TrackRecord record;
    record.mPoint = new TestPoint(inX, inY);
    record.mDx = inDx;
    record.mDy = inDy;
    record.mAge = inAge;
    record.mState = TrackRecord::kTracked;
    record.mLastFrame = 0;
    record.mLabel = inLabel;
    ioTracker.GetTrackRecords().push_back(record);
    return ioTracker.GetTrackRecords().back();
  }
};

TEST_F(TrackerTest, FitGroupWeighsMembersByAge) {
  Tracker tracker(200, 100);
  HandTracks hand;
  hand.Add(tracker, 10, 20, 1, 0, 1);
  hand.Add(tracker, 16, 20, 3, 0, 2);
  hand.Add(tracker, 10, 26, 1, 2, 3);
  hand.Add(tracker, 90, 90, 9, 9, 0);
  std::vector<TrackRecord*> members;
  for (TrackRecord& track : tracker.GetTrackRecords()) members.push_back(&track);
  MotionGroup group;
  ASSERT_TRUE(tracker.FitGroup(group, members));
  // W = 6 (the age-0 member takes no part): mean x = (10 + 32 + 30) / 6 = 12, mean y = (20 + 40 +
  // 78) / 6 = 23, mean dx = (1 + 6 + 3) / 6 = 5/3, mean dy = 6 / 6 = 1. Variances: x (4 + 32 + 12)
  // / 6 = 8, y (9 + 18 + 27) / 6 = 9, dx (4/9 + 2 x 16/9 + 3 x 4/9) / 6 = 48/54 = 8/9, dy (1 + 2 +
  // 3) / 6 = 1.
  const double sx = 3.0 * std::sqrt(8.0) + 1.0, sy = 3.0 * 3.0 + 1.0;
  const double sdx = std::min(2.0, 3.0 * std::sqrt(8.0 / 9.0) + 0.25), sdy = std::min(2.0, 3.0 + 0.25);
  EXPECT_NEAR(group.mMeanX, 12.0, 1e-12);
  EXPECT_NEAR(group.mMeanY, 23.0, 1e-12);
  EXPECT_NEAR(group.mMeanDx, 5.0 / 3.0, 1e-12);
  EXPECT_NEAR(group.mMeanDy, 1.0, 1e-12);
  EXPECT_NEAR(group.mInverseSpreadX, 1.0 / sx, 1e-12);
  EXPECT_NEAR(group.mInverseSpreadY, 1.0 / sy, 1e-12);
  EXPECT_NEAR(group.mInverseSpreadDx, 0.5, 1e-12);
  EXPECT_NEAR(group.mInverseSpreadDy, 0.5, 1e-12);
  EXPECT_NEAR(group.mNormaliser, 1.0 / (sx * sy * sdx * sdy), 1e-15);
  // Two members of nonzero age are not enough.
  members.erase(members.begin());
  EXPECT_FALSE(tracker.FitGroup(group, members));
}

TEST_F(TrackerTest, NewGroupNeedsTenInliersNearTheDensestCell) {
  // 200 x 100: cells of 10, a 20 x 10 grid; the motion histogram is 2 x 20 + 1 cells wide.
  struct Case {
    int inliers;
    bool found;
  } cases[] = {{9, false}, {10, true}};
  for (const Case& c : cases) {
    Tracker tracker(200, 100);
    HandTracks hand;
    // Inliers share the motion (3.5, -1.5) (its cell's centre) and lie around (105, 45); two
    // outliers move otherwise.
    for (int k = 0; k < c.inliers; ++k) hand.Add(tracker, 100.0f + float(k % 4) * 3.0f, 42.0f + float(k / 4) * 3.0f, 3.5f, -1.5f, 1);
    hand.Add(tracker, 100, 45, -5, 2, 1);
    hand.Add(tracker, 120, 45, 0, 6, 1);
    std::vector<TrackRecord*> unassigned;
    for (TrackRecord& track : tracker.GetTrackRecords()) unassigned.push_back(&track);
    MotionGroup group;
    ASSERT_EQ(tracker.FindNewGroup(unassigned, 7, 20, 10, 10, group), c.found) << c.inliers;
    const auto& tracks = tracker.GetTrackRecords();
    for (size_t i = 0; i < tracks.size(); ++i) {
      const bool member = c.found && i < size_t(c.inliers);
      EXPECT_EQ(tracks[i].mLabel, member ? 7 : -1) << c.inliers << " " << i;
    }
    if (c.found) {
      EXPECT_NEAR(group.mMeanDx, 3.5, 1e-9);
      EXPECT_NEAR(group.mMeanDy, -1.5, 1e-9);
    }
  }
}

TEST_F(TrackerTest, GroupIdsTakeTheSmallestFree) {
  Tracker tracker(200, 100);
  EXPECT_EQ(tracker.NextGroupId(), 0);
  for (int id : {0, 2, 3}) {
    MotionGroup group;
    group.mId = id;
    tracker.GetGroups().push_back(group);
  }
  EXPECT_EQ(tracker.NextGroupId(), 1);
  tracker.GetGroups()[1].mId = 1;
  EXPECT_EQ(tracker.NextGroupId(), 2);
}

// Twelve tracks of one motion on a 4 x 3 lattice 4 pixels apart from (x, y); live in frame 0 or not.
void AddCluster(Tracker& ioTracker, float inX, float inY, float inDx, float inDy, bool inLive) {
  HandTracks hand;
  for (int k = 0; k < 12; ++k) {
    TrackRecord& track = hand.Add(ioTracker, inX + float(k % 4) * 4.0f, inY + float(k / 4) * 4.0f, inDx, inDy, 2);
    track.mLastFrame = inLive ? 0 : -1;
  }
}

void SetLive(Tracker& ioTracker, size_t inFirst, size_t inEnd, bool inLive) {
  for (size_t i = inFirst; i < inEnd; ++i) ioTracker.GetTrackRecords()[i].mLastFrame = inLive ? 0 : -1;
}

TEST_F(TrackerTest, GroupsFormDissolveAndReuseIds) {
  Tracker tracker(200, 100);
  AddCluster(tracker, 50, 50, 2.5f, 0.5f, true);     // tracks 0..11
  AddCluster(tracker, 150, 40, -3.5f, 1.5f, true);   // 12..23
  AddCluster(tracker, 100, 80, 0.5f, -2.5f, false);  // 24..35
  // The first search finds the motion of the first row-major histogram peak: (2.5, 0.5) in row
  // 20 before (-3.5, 1.5) in row 21. The second pass finds the other cluster.
  tracker.UpdateGroups();
  ASSERT_EQ(tracker.GetGroups().size(), 2u);
  std::vector<TrackInfo> infos;
  std::vector<int32_t> ended;
  tracker.GetTracks(infos, ended);
  ASSERT_EQ(infos.size(), 24u);
  for (const TrackInfo& info : infos) EXPECT_EQ(info.mGroupId, info.mTrackIndex < 12 ? 0 : 1) << info.mTrackIndex;
  // The first cluster disappears and the third appears: group 0 dissolves, the second group moves
  // to index 0 keeping id 1, and the new group takes the free id 0.
  SetLive(tracker, 0, 12, false);
  SetLive(tracker, 12, 36, true);
  tracker.UpdateGroups();
  ASSERT_EQ(tracker.GetGroups().size(), 2u);
  EXPECT_EQ(tracker.GetGroups()[0].mId, 1);
  EXPECT_EQ(tracker.GetGroups()[1].mId, 0);
  tracker.GetTracks(infos, ended);
  ASSERT_EQ(infos.size(), 24u);
  for (const TrackInfo& info : infos) EXPECT_EQ(info.mGroupId, info.mTrackIndex < 24 ? 1 : 0) << info.mTrackIndex;
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(tracker.GetTrackRecords()[i].mLabel, -1) << i;
}

TEST_F(TrackerTest, OwnGroupBonusKeepsATrackBetweenEqualGroups) {
  Tracker tracker(200, 100);
  HandTracks hand;
  // Two identical sets, labelled 0 and 1: both groups fit alike and every track is explained
  // equally by both; the bonus keeps each in its own.
  for (int label = 0; label < 2; ++label)
    for (int k = 0; k < 4; ++k) hand.Add(tracker, 40.0f + 3.0f * float(k), 40.0f + float(k % 2), 1.0f, 0.0f, 3, label);
  tracker.GetGroups().resize(2);
  tracker.GetGroups()[1].mId = 1;
  tracker.UpdateGroups();
  ASSERT_EQ(tracker.GetGroups().size(), 2u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(tracker.GetTrackRecords()[i].mLabel, int(i / 4)) << i;
}

}  // namespace
}  // namespace vek::gfx
