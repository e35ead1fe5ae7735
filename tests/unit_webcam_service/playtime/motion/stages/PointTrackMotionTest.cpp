// The point-track and block-matching motion stages: corner sets of made-up frames whose patches
// are changed by known amounts, the match on the real photo on 1, 2 and 8 workers, the marks
// and colour memory of the stage, and the block-matching stage's blank first image and stretch.
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCubeCells.h"
#include "unit_webcam_service/playtime/motion/stages/BlockMatchingMotionDetector.h"
#include "unit_webcam_service/playtime/motion/points/ImageInfo.h"
#include "unit_webcam_service/playtime/motion/stages/PointTrackMotionDetector.h"

#include "tests/support/TestData.h"
#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

using lumora::ImageInfo;
using lumora::PlayTimeContext;
using lumora::PlayTimeParams;
using lumora::TrackPoint;
using vek::gfx::Image;
using vek::gfx::PixelFormat_RGB;
using vek::gfx::PixelFormat_UInt8;
using vek::testing::MakeImage;

class PointTrackTest : public ::testing::Test {
protected:
  void SetUp() override { vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, 8); }
};

PlayTimeParams Mode(int inMode) {
  PlayTimeParams params;
  params.mMotionDetection = inMode;
  return params;
}

Image Grey(const Image& inColour) {
  Image grey;
  EXPECT_TRUE(inColour.ConvertInto(grey, PixelFormat_UInt8, 1));
  return grey;
}

// 64 x 48, dark with four bright dots, the first at (inX, inY), the others 6 pixels right and down
// of it: each dot is a corner, and the dots are further apart than the match radius of 3 (64 / 20).
Image Dots(int inX, int inY) {
  return MakeImage(64, 48, PixelFormat_RGB, [=](int x, int y, int c) {
    const bool dot = (x == inX || x == inX + 6) && (y == inY || y == inY + 6);
    return uint8_t(dot ? 220 + c : 30 + c);
  });
}

// The corner set of a frame, as the stage builds it.
void Snip(ImageInfo& ioSet, PlayTimeContext& ioContext, const Image& inColour) {
  ioContext.mCurrentImage = inColour;
  ioSet.Init(int(inColour.GetWidth()), int(inColour.GetHeight()));
  ioSet.SnipTemplates(ioContext, Grey(inColour), 10);
}

void ResetBest(ImageInfo& ioSet) {
  for (int i = 0; i < ioSet.GetCount(); ++i) {
    ioSet.GetPoints()[i].mBestScore = INT_MAX;
    ioSet.GetPoints()[i].mMatch = -1;
  }
}

// Raises bytes of a patch (never its padding) by inTotal in all.
void Raise(TrackPoint& ioPoint, int inTotal) {
  for (int i = 0; inTotal > 0; ++i) {
    const int step = std::min(inTotal, 255 - int(ioPoint.mPatch[i]));
    ioPoint.mPatch[i] = uint8_t(ioPoint.mPatch[i] + step);
    inTotal -= step;
  }
}

TEST_F(PointTrackTest, PairsMustChooseEachOtherAndDifferBy2178AtMost) {
  PlayTimeContext context;
  ImageInfo reference, current;
  Snip(reference, context, Dots(20, 20));
  ASSERT_EQ(reference.GetRadius(), 3);
  ASSERT_EQ(reference.GetCount(), 4);
  for (const int raise : {0, 2178, 2179}) {
    SCOPED_TRACE(raise);
    Snip(current, context, Dots(20, 20));
    ASSERT_EQ(current.GetCount(), reference.GetCount());
    Raise(current.GetPoints()[0], raise);
    ResetBest(reference);
    current.Match(reference);
    EXPECT_EQ(current.GetPoints()[0].mMatch, raise <= 2178 ? 0 : -1);
    EXPECT_EQ(reference.GetPoints()[0].mBestScore, raise);
    for (int i = 1; i < current.GetCount(); ++i) {
      EXPECT_EQ(current.GetPoints()[i].mMatch, i);
      EXPECT_EQ(current.GetPoints()[i].mDx, 0);
    }
  }

  // Two points of the current frame beside the same reference point: the closer patch wins, the
  // earlier point on a tie; the loser has no match (its own corner is out of reach).
  struct Case {
    int raise0, raise1;
    int winner;
  };
  for (const Case c : {Case{200, 100, 1}, Case{100, 200, 0}, Case{100, 100, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.raise0 << " " << c.raise1);
    Snip(current, context, Dots(20, 20));
    TrackPoint* q = current.GetPoints();
    q[1] = reference.GetPoints()[0];
    q[1].mX += 1;
    Raise(q[0], c.raise0);
    Raise(q[1], c.raise1);
    ResetBest(reference);
    current.Match(reference);
    EXPECT_EQ(q[c.winner].mMatch, 0);
    EXPECT_EQ(q[1 - c.winner].mMatch, -1);
    EXPECT_EQ(q[1].mDx, c.winner == 1 ? 1 : 0);
    EXPECT_EQ(reference.GetPoints()[0].mMatch, c.winner);
  }
}

TEST_F(PointTrackTest, CornersNearTheBorderAreMovedInside) {
  PlayTimeContext context;
  ImageInfo set;
  // The first dot at (3, 4): its patch cannot reach left or up from there.
  Snip(set, context, Dots(3, 4));
  ASSERT_GT(set.GetCount(), 0);
  for (int i = 0; i < set.GetCount(); ++i) {
    const TrackPoint& p = set.GetPoints()[i];
    EXPECT_GE(p.mX, 5);
    EXPECT_GE(p.mY, 5);
    EXPECT_LE(p.mX, 58);
    EXPECT_LE(p.mY, 42);
    for (int b = TrackPoint::kBytes; b < 16 * TrackPoint::kBlocks; ++b) EXPECT_EQ(p.mPatch[b], 0);
  }
}

// The photo and a copy moved by (3, -2) matched on the pool and on the calling thread alone: the
// same pairs, the same best scores. inFewest is the fewest corners the moved photo must have.
void ExpectSameMatchAsTheCallingThread(const Image& inPhoto, int inFewest) {
  const Image moved = vek::testing::Displaced(inPhoto, 3, -2);
  PlayTimeContext context;
  ImageInfo reference, pooled, alone;
  Snip(reference, context, inPhoto);
  Snip(pooled, context, moved);
  Snip(alone, context, moved);
  ASSERT_GT(pooled.GetCount(), inFewest);
  ResetBest(reference);
  pooled.Match(reference);
  std::vector<std::pair<int, int>> pooledBest;
  for (int i = 0; i < reference.GetCount(); ++i)
    pooledBest.push_back({reference.GetPoints()[i].mBestScore, reference.GetPoints()[i].mMatch});
  ResetBest(reference);
  vek::testing::OnCallingThreadOnly([&] { alone.Match(reference); });
  int moving = 0;
  for (int i = 0; i < pooled.GetCount(); ++i) {
    const TrackPoint& a = pooled.GetPoints()[i];
    const TrackPoint& b = alone.GetPoints()[i];
    ASSERT_EQ(a.mMatch, b.mMatch) << i;
    if (a.mMatch >= 0) {
      EXPECT_EQ(std::make_pair(a.mDx, a.mDy), std::make_pair(b.mDx, b.mDy));
    }
    moving += a.mMatch >= 0 && a.mDx == 3 && a.mDy == -2;
  }
  for (int i = 0; i < reference.GetCount(); ++i)
    ASSERT_EQ(pooledBest[size_t(i)], std::make_pair(reference.GetPoints()[i].mBestScore, reference.GetPoints()[i].mMatch));
  EXPECT_GT(moving, pooled.GetCount() / 2);
}

using PointTrackWorkers = vek::testing::WorkerCountTest;

// The whole photo, whose match takes the pool, and the photo at 80x60, whose match is left to the
// caller.
TEST_P(PointTrackWorkers, MatchAsOnTheCallingThread) {
  const Image photo = vek::testing::LoadPhoto(vek::testing::data::kCamera, PixelFormat_RGB);
  if (!photo.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kCamera);
  {
    SCOPED_TRACE("whole photo");
    ExpectSameMatchAsTheCallingThread(photo, 1000);
  }
  Image small = photo;
  ASSERT_TRUE(small.Resize(80, 60, 1));
  SCOPED_TRACE("80x60");
  ExpectSameMatchAsTheCallingThread(small, 20);
}

INSTANTIATE_TEST_SUITE_P(Pools, PointTrackWorkers, ::testing::Values(1u, 2u, 8u));

// Frame n of the stage: the current image, the reference one before it, a result of 100.
void Frame(PlayTimeContext& ioContext, const Image& inCurrent, uint32_t inId) {
  ioContext.mProcessingWidth = int32_t(inCurrent.GetWidth());
  ioContext.mProcessingHeight = int32_t(inCurrent.GetHeight());
  ioContext.mCurrentImage = inCurrent;
  ioContext.mFullGrey = Grey(inCurrent);
  ioContext.mReferenceFrameId = inId - 1;
  ioContext.mCurrentFrameId = inId;
  ioContext.mMatte = MakeImage(int(inCurrent.GetWidth()), int(inCurrent.GetHeight()), PixelFormat_UInt8,
                               [](int, int, int) { return uint8_t(100); });
}

TEST_F(PointTrackTest, Mode6MarksTheMatchedCorners) {
  lumora::PointTrackMotionDetector detector(Mode(6));
  EXPECT_EQ(detector.GetInputType(vek::gfx::PixelFormat_I420), PixelFormat_RGB);
  PlayTimeContext context;
  // The first frame is compared with itself: every corner matches, without motion.
  Frame(context, Dots(20, 20), 2);
  detector.Process(context);
  const ImageInfo& current = detector.GetCurrentSet();
  ASSERT_GT(current.GetCount(), 0);
  EXPECT_EQ(detector.GetCubeMemory().GetMemoryWeight(), 1275.0);
  // The next frame: the dots moved right by 1.
  Frame(context, Dots(21, 20), 3);
  detector.Process(context);
  int marked = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) marked += context.mMatte.GetRow(y)[x] == 255;
  ASSERT_GT(current.GetCount(), 0);
  int matched = 0;
  for (int i = 0; i < current.GetCount(); ++i) {
    const TrackPoint& p = current.GetPoints()[i];
    if (p.mMatch < 0) continue;
    ++matched;
    EXPECT_EQ(p.mDx, 1);
    EXPECT_EQ(p.mDy, 0);
    EXPECT_EQ(context.mMatte.GetRow(p.mY)[p.mX], 255);
  }
  EXPECT_GT(matched, 0);
  EXPECT_EQ(marked, matched);

  // A frame without corners changes nothing.
  const Image plain = MakeImage(64, 48, PixelFormat_RGB, [](int, int, int) { return uint8_t(80); });
  Frame(context, plain, 4);
  detector.Process(context);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(context.mMatte.GetRow(y)[x], 100);
}

TEST_F(PointTrackTest, Mode7TeachesTheColoursOfMovingCorners) {
  lumora::PointTrackMotionDetector detector(Mode(7));
  PlayTimeContext context;
  Frame(context, Dots(20, 20), 2);
  detector.Process(context);
  EXPECT_EQ(detector.GetCubeMemory().GetTotalWeight(), 0.0);
  Frame(context, Dots(21, 20), 3);
  detector.Process(context);
  // A step of 1 with radius 3: sqrt(1 x 2.5 / 9) x 255 = 134.4, truncated, in the cells of the
  // colours under the matched corners, and nowhere else.
  const float* cells = detector.GetCubeMemory().GetCells();
  const int bright = vek::gfx::ColourCubeCell(220 >> 4, 221 >> 4, 222 >> 4);
  const int dark = vek::gfx::ColourCubeCell(30 >> 4, 31 >> 4, 32 >> 4);
  double total = 0.0;
  for (int i = 0; i < vek::gfx::kColourCubeCells; ++i) {
    if (i != bright && i != dark) EXPECT_EQ(cells[i], 0.0f);
    total += cells[i];
  }
  EXPECT_TRUE(cells[bright] == 134.0f || cells[dark] == 134.0f);
  EXPECT_EQ(detector.GetCubeMemory().GetTotalWeight(), total);
  // The prediction is blended: the result moved away from its flat 100.
  bool changed = false;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) changed |= context.mMatte.GetRow(y)[x] != 100;
  EXPECT_TRUE(changed);
}

TEST_F(PointTrackTest, BlockMatchingShowsNoMotionRightAfterARestart) {
  for (const int mode : {10, 11}) {
    SCOPED_TRACE(mode);
    lumora::BlockMatchingMotionDetector detector(Mode(mode));
    EXPECT_TRUE(detector.NeedsHistory(0));
    EXPECT_FALSE(detector.NeedsHistory(1));
    const Image texture = vek::testing::SmoothTexture(256, 192, PixelFormat_RGB, 7);
    PlayTimeContext context;
    Frame(context, texture, 2);
    detector.Process(context);
    const vek::gfx::SimplifiedMultiCoreRealTimeMacroBlockMatch* matcher = detector.GetMatcher();
    ASSERT_NE(matcher, nullptr);
    // A blank block image blends as (3 x 100 + 127) >> 2 = 106 everywhere.
    for (int y = 0; y < 192; ++y)
      for (int x = 0; x < 256; ++x) ASSERT_EQ(context.mMatte.GetRow(y)[x], 106);
  }
}

TEST_F(PointTrackTest, BlockMotionIsStretchedToTheFrame) {
  lumora::BlockMatchingMotionDetector detector(Mode(10));
  // Frames of 128 x 96: the history copies are 256 x 192, one block image cell per 8 x 8 pixels.
  const Image big = vek::testing::SmoothTexture(256, 192, PixelFormat_RGB, 7);
  PlayTimeContext context;
  auto step = [&](const Image& inFull, uint32_t inId) {
    Frame(context, Image(128, 96, PixelFormat_RGB), inId);
    context.mFullGrey = Grey(inFull);
    detector.Process(context);
  };
  // A textured disc moves right by 6 pixels a frame over the still texture.
  const Image pattern = vek::testing::SmoothTexture(256, 192, PixelFormat_RGB, 11);
  auto disc = [&](int inX) {
    return MakeImage(256, 192, PixelFormat_RGB, [&](int x, int y, int c) {
      const bool inside = (x - inX) * (x - inX) + (y - 96) * (y - 96) < 40 * 40;
      return inside ? uint8_t(255 - pattern.GetRow(y)[(x - inX + 100) * 3 + c]) : big.GetRow(y)[x * 3 + c];
    });
  };
  for (uint32_t frame = 0; frame < 4; ++frame) step(disc(100 + 6 * int(frame)), frame + 2);
  const Image& output = detector.GetOutput();
  ASSERT_EQ(output.GetWidth(), 128u);
  ASSERT_EQ(output.GetHeight(), 96u);
  Image motion = detector.GetMatcher()->GetMotionImage();
  ASSERT_EQ(motion.GetWidth(), 16u);
  ASSERT_EQ(motion.GetHeight(), 12u);
  uint8_t largest = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) largest = std::max(largest, motion.GetRow(y)[x]);
  EXPECT_GT(largest, 0);
  // Where the block image is flat over a block and its neighbours, the stretched image has its
  // value at the block's centre.
  int checked = 0;
  for (int by = 1; by < 11; ++by)
    for (int bx = 1; bx < 15; ++bx) {
      const uint8_t v = motion.GetRow(by)[bx];
      bool flat = true;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) flat &= motion.GetRow(by + j)[bx + i] == v;
      if (!flat) continue;
      ++checked;
      EXPECT_NEAR(output.GetRow(by * 8 + 4)[bx * 8 + 4], v, 1);
    }
  EXPECT_GT(checked, 0);
}

}  // namespace
