// The dissimilarity costs and correlation measures against the plain references, on one worker
// (the test holds the pool) and on eight, and the cases their rules single out.
#include "tests/unit_webcam_service/playtime/motion/MotionReference.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "unit_webcam_service/playtime/motion/blocks/BasicStereoMatchFuncUtilsMC.h"
#include "unit_webcam_service/playtime/motion/blocks/BoundsChecks.h"

#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::gfx {
namespace {

using testing::MakeFloatImage;
using testing::MakeImage;
using testing::RandomBytes;
using testing::ReferencePass;

class BlockCostTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }

  // The call on this thread alone: the test holds the pool, so the cost's own request gets none.
  template <class F>
  static double Inline(F&& inCall) {
    return vek::testing::OnCallingThreadOnly(std::forward<F>(inCall));
  }

  BasicStereoMatchFuncUtilsMC mContext;
  const Image mNone{};
};

void ExpectClose(double inExpected, double inActual, const char* inWhat) {
  ASSERT_TRUE(IsValidMotionValue(inExpected)) << inWhat;
  EXPECT_NEAR(inExpected, inActual, 1e-12 * std::max(1.0, std::fabs(inExpected))) << inWhat;
}

// Every variant of the three costs, in both forms, on bytes with unusable pixels and on RGB, against
// the reference; the pooled blocks are 40 x 36 at an odd row of A (so the pooled checkerboard,
// counted in A's rows, differs from the inline one, counted from the block's first row).
TEST_F(BlockCostTest, CostsMatchTheReferenceInlineAndPooled) {
  for (const int32_t format : {PixelFormat_UInt8, PixelFormat_RGB}) {
    const Image a = RandomBytes(90, 80, format, 11, true), b = RandomBytes(230, 220, format, 12, true);
    const Image auxA = MakeFloatImage(90, 80, [](int x, int y) { return 0.25f + float((x * 7 + y * 3) % 13) / 7.0f; });
    const Image auxB = MakeFloatImage(230, 220, [](int x, int y) { return 0.5f + float((x * 5 + y) % 11) / 3.0f; });
    const IntPair size{40, 36}, block{5, 7}, candidate{9, 4}, low{3, 6}, high{2, 1};
    const Image cut(a, Rect{block.mX, block.mY, block.mX + size.mX, block.mY + size.mY}, true);
    const Image cutAux(auxA, Rect{block.mX, block.mY, block.mX + size.mX, block.mY + size.mY}, true);
    const Image segment = MakeImage(size.mX, size.mY, PixelFormat_UInt8, [](int x, int y, int) {
      return uint8_t((x / 7 + y / 5) % 3);
    });
    for (const bool aux : {false, true})
      for (const bool centre : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "format " << format << " aux " << aux << " centre " << centre);
        const Image& wa = aux ? auxA : mNone;
        const Image& wb = aux ? auxB : mNone;
        const Image& wCut = aux ? cutAux : mNone;
        ReferencePass pass;
        pass.mBlockImage = &a;
        pass.mOrigin = block;
        pass.mB = &b;
        pass.mAuxA = aux ? &auxA : nullptr;
        pass.mAuxB = aux ? &auxB : nullptr;
        pass.mAuxOrigin = block;
        pass.mSize = size;
        pass.mCandidate = candidate;
        pass.mCentre = centre;
        pass.mLow = low;
        pass.mHigh = high;
        pass.mSegment = &segment;

        // Fast cost: inline counts checkerboard rows from the block, the jobs from A's row 0.
        ExpectClose(testing::ReferenceFastCost(pass, 0, false),
                    Inline([&] { return mContext.BlockDifference(a, b, wa, wb, size, block, candidate, centre); }),
                    "fast inline");
        ExpectClose(testing::ReferenceFastCost(pass, block.mY, true),
                    mContext.BlockDifference(a, b, wa, wb, size, block, candidate, centre), "fast pooled");
        ExpectClose(testing::ReferenceFastCost(pass, 0, true),
                    mContext.CutBlockDifference(cut, b, wCut, wb, size, candidate, centre), "fast cut pooled");
        // Border-safe cost: the stepped rows start again in each worker's band.
        ExpectClose(testing::ReferenceMarginCost(pass, 1), Inline([&] {
                      return mContext.BlockDifferenceInMargins(low, high, a, b, wa, wb, size, block, candidate, centre);
                    }),
                    "margins inline");
        ExpectClose(testing::ReferenceMarginCost(pass, 8),
                    mContext.BlockDifferenceInMargins(low, high, a, b, wa, wb, size, block, candidate, centre),
                    "margins pooled");
        ExpectClose(testing::ReferenceMarginCost(pass, 8),
                    mContext.CutBlockDifferenceInMargins(low, high, cut, b, wCut, wb, size, candidate, centre),
                    "margins cut pooled");
        // Segment cost: aux A is read where the block lies in A, or from the cut aux.
        ExpectClose(testing::ReferenceSegmentCost(pass), Inline([&] {
                      return mContext.SegmentDifference(low, high, a, b, wa, wb, size, block, candidate, segment,
                                                        centre);
                    }),
                    "segment inline");
        ExpectClose(testing::ReferenceSegmentCost(pass),
                    mContext.SegmentDifference(low, high, a, b, wa, wb, size, block, candidate, segment, centre),
                    "segment pooled");
        ExpectClose(testing::ReferenceSegmentCost(pass),
                    mContext.CutSegmentDifference(low, high, cut, b, wCut, wb, size, candidate, segment, centre),
                    "segment cut pooled");
      }
  }
}

TEST_F(BlockCostTest, IdenticalContentCostsNothingInEveryVariant) {
  for (const int32_t format : {PixelFormat_UInt8, PixelFormat_RGB}) {
    const Image a = RandomBytes(64, 48, format, 3, true);
    const Image ones = MakeFloatImage(64, 48, [](int, int) { return 1.0f; });
    const Image labels = MakeImage(20, 40, PixelFormat_UInt8, [](int, int, int) { return uint8_t(4); });
    for (const IntPair size : {IntPair{20, 40}, IntPair{12, 9}})
      for (const bool aux : {false, true})
        for (const bool centre : {false, true}) {
          const Image& w = aux ? ones : mNone;
          const IntPair at{30, 5};
          EXPECT_EQ(0.0, mContext.BlockDifference(a, a, w, w, size, at, at, centre));
          EXPECT_EQ(0.0, mContext.BlockDifferenceInMargins({1, 1}, {1, 1}, a, a, w, w, size, at, at, centre));
          if (size.mX == 20) {
            EXPECT_EQ(0.0, mContext.SegmentDifference({0, 0}, {0, 0}, a, a, w, w, size, at, at, labels, centre));
          }
        }
  }
}

TEST_F(BlockCostTest, RgbFormsCountChannelsOrTakeTheRootMeanSquare) {
  // Brighter by 3 in red only: 1.0 per channel without weights, sqrt(3) in the RMS form.
  const Image a = MakeImage(8, 8, PixelFormat_RGB, [](int x, int y, int c) { return uint8_t(40 + x * 9 + y * 5 + c); });
  const Image b = MakeImage(8, 8, PixelFormat_RGB, [&](int x, int y, int c) {
    return uint8_t(a.GetRow(y)[3 * x + c] + (c == 0 ? 3 : 0));
  });
  const Image ones = MakeFloatImage(8, 8, [](int, int) { return 1.0f; });
  EXPECT_DOUBLE_EQ(1.0, mContext.BlockDifference(a, b, mNone, mNone, {8, 8}, {0, 0}, {0, 0}, false));
  EXPECT_NEAR(std::sqrt(3.0), mContext.BlockDifference(a, b, ones, ones, {8, 8}, {0, 0}, {0, 0}, false), 1e-14);
  EXPECT_DOUBLE_EQ(1.0, mContext.BlockDifferenceInMargins({0, 0}, {0, 0}, a, b, mNone, mNone, {8, 8}, {0, 0}, {0, 0},
                                                          false));
  EXPECT_NEAR(std::sqrt(3.0),
              mContext.BlockDifferenceInMargins({0, 0}, {0, 0}, a, b, ones, ones, {8, 8}, {0, 0}, {0, 0}, false), 1e-14);
  // Aux images that are not both valid Float32 images are ignored.
  const Image notFloat = MakeImage(8, 8, PixelFormat_UInt8, [](int, int, int) { return uint8_t(1); });
  EXPECT_DOUBLE_EQ(1.0, mContext.BlockDifference(a, b, ones, notFloat, {8, 8}, {0, 0}, {0, 0}, false));
  EXPECT_DOUBLE_EQ(1.0, mContext.BlockDifference(a, b, ones, mNone, {8, 8}, {0, 0}, {0, 0}, false));
}

TEST_F(BlockCostTest, UnusableBytesAreSkipped) {
  const Image white = MakeImage(8, 8, PixelFormat_UInt8, [](int, int, int) { return uint8_t(255); });
  const Image grey = MakeImage(8, 8, PixelFormat_UInt8, [](int, int, int) { return uint8_t(100); });
  // Every pair unusable: nothing to measure.
  EXPECT_EQ(kNoMotion, mContext.BlockDifference(white, grey, mNone, mNone, {8, 8}, {0, 0}, {0, 0}, false));
  EXPECT_EQ(kNoMotion, mContext.BlockDifference(grey, white, mNone, mNone, {8, 8}, {0, 0}, {0, 0}, false));
  EXPECT_EQ(kNoMotion,
            mContext.BlockDifferenceInMargins({0, 0}, {0, 0}, white, grey, mNone, mNone, {8, 8}, {0, 0}, {0, 0}, false));
  // A 255 on one side only drops that pair; of the three usable pairs one differs by 9.
  const Image a = MakeImage(2, 2, PixelFormat_UInt8, [](int x, int y, int) { return uint8_t(x == 0 && y == 0 ? 255 : 50); });
  const Image b = MakeImage(2, 2, PixelFormat_UInt8, [](int x, int y, int) { return uint8_t(x == 1 && y == 1 ? 59 : 50); });
  EXPECT_DOUBLE_EQ(3.0, mContext.BlockDifference(a, b, mNone, mNone, {2, 2}, {0, 0}, {0, 0}, false));
}

TEST_F(BlockCostTest, WideBlocksReadACheckerboard) {
  // The window differs only where (x + y) is odd: a block 15 wide reads those pixels, 16 wide
  // reads row 0 from column 0 and row 1 from column 1, so none of them.
  const Image a = MakeImage(16, 4, PixelFormat_UInt8, [](int, int, int) { return uint8_t(60); });
  const Image b = MakeImage(16, 4, PixelFormat_UInt8, [](int x, int y, int) { return uint8_t((x + y) % 2 ? 64 : 60); });
  EXPECT_DOUBLE_EQ(2.0, mContext.CutBlockDifference(a, b, mNone, mNone, {15, 4}, {0, 0}, false));
  EXPECT_DOUBLE_EQ(0.0, mContext.CutBlockDifference(a, b, mNone, mNone, {16, 4}, {0, 0}, false));
}

TEST_F(BlockCostTest, OnlyLargeBlocksAskThePool) {
  // At an odd row of A the pooled checkerboard is the other one: a window that differs only where
  // (x + y) of the block is odd costs 0 inline and 4 pooled.
  const Image a = MakeImage(40, 40, PixelFormat_UInt8, [](int, int, int) { return uint8_t(60); });
  const Image b = MakeImage(40, 40, PixelFormat_UInt8, [](int x, int y, int) {
    return uint8_t((x + y) % 2 ? 64 : 60);  // block at (0, 1), window at (0, 0): block (x, y) meets b(x, y)
  });
  struct Case {
    IntPair mSize;
    bool mPooled;
  };
  for (const Case& c : {Case{{31, 32}, false}, Case{{32, 1}, true}, Case{{16, 33}, true}, Case{{31, 1}, false}}) {
    SCOPED_TRACE(::testing::Message() << c.mSize.mX << " x " << c.mSize.mY);
    EXPECT_DOUBLE_EQ(c.mPooled ? 4.0 : 0.0,
                     mContext.BlockDifference(a, b, mNone, mNone, c.mSize, {0, 1}, {0, 0}, false));
  }
}

TEST_F(BlockCostTest, BorderSafeGridThinsWithTheSizeOfB) {
  // The block is a ramp; B holds it at the window's grid columns (step s), off by one at every
  // other grid column and far off between them. The right step reads only grid columns, half of
  // them off by one; a step twice as large would read none off by one, half as large the far ones.
  struct Case {
    int mWidthB, mLeft, mStep;
  };
  for (const Case& c : {Case{420, 10, 4}, Case{424, 10, 5}, Case{120, 10, 1}, Case{210, 5, 2}}) {
    SCOPED_TRACE(c.mWidthB);
    const Image a = MakeImage(60, 4, PixelFormat_UInt8, [](int x, int, int) { return uint8_t(x); });
    const int px = 20;
    const Image b = MakeImage(c.mWidthB, 4, PixelFormat_UInt8, [&](int u, int, int) {
      const int x = u - px;
      if (x < 0 || x >= 60) return uint8_t(0);
      return uint8_t(x % c.mStep != 0 ? 200 : x + (x / c.mStep) % 2);
    });
    int read = 0, odd = 0;
    for (int x = 0; x < 60; x += c.mStep, ++read) odd += (x / c.mStep) % 2;
    EXPECT_DOUBLE_EQ(double(odd) / read, mContext.CutBlockDifferenceInMargins({c.mLeft, 0}, {0, 0}, a, b, mNone, mNone,
                                                                             {60, 4}, {px, 0}, false));
  }
}

TEST_F(BlockCostTest, MarginsBoundWhatTheWindowReads) {
  const Image a = RandomBytes(16, 16, PixelFormat_UInt8, 5, false);
  const Image b = RandomBytes(64, 64, PixelFormat_UInt8, 6, false);
  // Wholly left of the left margin, or above the top one: nothing read.
  EXPECT_EQ(kNoMotion,
            mContext.CutBlockDifferenceInMargins({20, 0}, {0, 0}, a, b, mNone, mNone, {16, 16}, {2, 10}, false));
  EXPECT_EQ(kNoMotion,
            mContext.CutSegmentDifference({0, 30}, {0, 0}, a, b, mNone, mNone, {16, 16}, {10, 10}, a, false));
  // Partly outside B on every side: only the inside pairs count, as the reference reads them.
  for (const IntPair candidate : {IntPair{-9, -5}, IntPair{55, 58}, IntPair{-15, 60}}) {
    ReferencePass pass;
    pass.mBlockImage = &a;
    pass.mB = &b;
    pass.mSize = {16, 16};
    pass.mCandidate = candidate;
    ExpectClose(testing::ReferenceMarginCost(pass, 1),
                mContext.CutBlockDifferenceInMargins({0, 0}, {0, 0}, a, b, mNone, mNone, {16, 16}, candidate, false),
                "outside B");
  }
}

TEST_F(BlockCostTest, CentreWeightsFallFromOneToAHalf) {
  // 2 x 2 block: weights 0.5 (top-left, D = t), 0.75, 0.75 and 1.0 (the centre pixel (1, 1)).
  const Image a = MakeImage(2, 2, PixelFormat_UInt8, [](int, int, int) { return uint8_t(50); });
  auto differing = [](int inX, int inY) {
    return MakeImage(2, 2, PixelFormat_UInt8, [=](int x, int y, int) { return uint8_t(x == inX && y == inY ? 56 : 50); });
  };
  EXPECT_DOUBLE_EQ(6.0 * 1.0 / 3.0, mContext.CutBlockDifference(a, differing(1, 1), mNone, mNone, {2, 2}, {0, 0}, true));
  EXPECT_DOUBLE_EQ(6.0 * 0.5 / 3.0, mContext.CutBlockDifference(a, differing(0, 0), mNone, mNone, {2, 2}, {0, 0}, true));
  EXPECT_DOUBLE_EQ(6.0 * 0.75 / 3.0,
                   mContext.CutBlockDifferenceInMargins({0, 0}, {0, 0}, a, differing(1, 0), mNone, mNone, {2, 2},
                                                        {0, 0}, true));
  // A 1 x 1 block weighs its pixel 0.5, which cancels.
  EXPECT_DOUBLE_EQ(6.0, mContext.CutBlockDifference(a, differing(0, 0), mNone, mNone, {1, 1}, {0, 0}, true));
}

TEST_F(BlockCostTest, SegmentCostComparesOnlyTheCentresLabel) {
  const Image a = RandomBytes(9, 7, PixelFormat_UInt8, 8, false);
  const Image b = RandomBytes(9, 7, PixelFormat_UInt8, 9, false);
  // The label of the centre (4, 3) occurs nowhere else.
  const Image labels = MakeImage(9, 7, PixelFormat_UInt8, [](int x, int y, int) { return uint8_t(x == 4 && y == 3 ? 1 : 0); });
  const double single = std::fabs(double(a.GetRow(3)[4]) - double(b.GetRow(3)[4]));
  EXPECT_DOUBLE_EQ(single, mContext.CutSegmentDifference({0, 0}, {0, 0}, a, b, mNone, mNone, {9, 7}, {0, 0}, labels,
                                                         false));
  // Labels that do not cover the block give nothing rather than a read past them.
  const Image small = MakeImage(4, 4, PixelFormat_UInt8, [](int, int, int) { return uint8_t(0); });
  EXPECT_EQ(kNoMotion,
            mContext.CutSegmentDifference({0, 0}, {0, 0}, a, b, mNone, mNone, {9, 7}, {0, 0}, small, false));
}

TEST_F(BlockCostTest, InvalidOrMismatchedImagesMeasureNothing) {
  const Image grey = RandomBytes(16, 16, PixelFormat_UInt8, 1, false);
  const Image rgb = RandomBytes(16, 16, PixelFormat_RGB, 2, false);
  EXPECT_EQ(kNoMotion, mContext.BlockDifference(grey, rgb, mNone, mNone, {8, 8}, {0, 0}, {0, 0}, false));
  EXPECT_EQ(kNoMotion, mContext.BlockDifference(mNone, grey, mNone, mNone, {8, 8}, {0, 0}, {0, 0}, false));
  EXPECT_EQ(kNoMotion,
            mContext.BlockDifferenceInMargins({0, 0}, {0, 0}, grey, rgb, mNone, mNone, {8, 8}, {0, 0}, {0, 0}, false));
  EXPECT_EQ(kNoMotion,
            mContext.SegmentDifference({0, 0}, {0, 0}, rgb, grey, mNone, mNone, {8, 8}, {0, 0}, {0, 0}, grey, false));
  EXPECT_EQ(kNoMotion, mContext.BlockCorrelation(grey, rgb, {8, 8}, {0, 0}, {0, 0}));
  EXPECT_EQ(kNoMotion, mContext.BlockCorrelationRatio(grey, mNone, {8, 8}, {0, 0}, {0, 0}));
  // A block of no height measures nothing.
  EXPECT_EQ(kNoMotion, mContext.BlockDifference(grey, grey, mNone, mNone, {8, 0}, {0, 0}, {0, 0}, false));
  EXPECT_EQ(kNoMotion, mContext.BlockCorrelation(grey, grey, {8, 0}, {0, 0}, {0, 0}));
}

TEST_F(BlockCostTest, CorrelationsMatchTheReferenceInlineAndPooled) {
  for (const int32_t format : {PixelFormat_UInt8, PixelFormat_RGB}) {
    const Image a = RandomBytes(80, 80, format, 21, false), b = RandomBytes(80, 80, format, 22, false);
    for (const IntPair size : {IntPair{40, 36}, IntPair{9, 11}}) {
      ReferencePass pass;
      pass.mBlockImage = &a;
      pass.mOrigin = {7, 3};
      pass.mB = &b;
      pass.mSize = size;
      pass.mCandidate = {11, 2};
      const Image cut(a, Rect{7, 3, 7 + size.mX, 3 + size.mY}, true);
      ExpectClose(testing::ReferenceCorrelation(pass), mContext.BlockCorrelation(a, b, size, {7, 3}, {11, 2}), "ncc");
      ExpectClose(testing::ReferenceCorrelation(pass),
                  Inline([&] { return mContext.CutBlockCorrelation(cut, b, size, {11, 2}); }), "ncc inline");
      ExpectClose(testing::ReferenceCorrelationRatio(pass), mContext.BlockCorrelationRatio(a, b, size, {7, 3}, {11, 2}),
                  "ratio");
      ExpectClose(testing::ReferenceCorrelationRatio(pass),
                  Inline([&] { return mContext.CutBlockCorrelationRatio(cut, b, size, {11, 2}); }), "ratio inline");
    }
  }
}

TEST_F(BlockCostTest, CorrelationEdgeValues) {
  const Image a = MakeImage(8, 8, PixelFormat_UInt8, [](int x, int y, int) { return uint8_t(10 + 20 * x + 3 * y); });
  const Image inverse = MakeImage(8, 8, PixelFormat_UInt8, [&](int x, int y, int) { return uint8_t(255 - a.GetRow(y)[x]); });
  const Image flatA = MakeImage(8, 8, PixelFormat_UInt8, [](int, int, int) { return uint8_t(90); });
  const Image flatB = MakeImage(8, 8, PixelFormat_UInt8, [](int, int, int) { return uint8_t(30); });
  const double same = mContext.CutBlockCorrelation(a, a, {8, 8}, {0, 0});
  EXPECT_LT(same, 1.0);
  EXPECT_GT(same, 0.999999);
  const double opposite = mContext.CutBlockCorrelation(a, inverse, {8, 8}, {0, 0});
  EXPECT_GT(opposite, 0.0);
  EXPECT_LT(opposite, 1e-6);
  EXPECT_DOUBLE_EQ(0.5, mContext.CutBlockCorrelation(flatA, flatB, {8, 8}, {0, 0}));

  // Kind 1 takes RGB and UInt8 only; kind 2 reads other formats as bytes.
  const Image bgr = MakeImage(8, 8, PixelFormat_BGR, [](int x, int, int c) { return uint8_t(x * 10 + c); });
  const Image floats = MakeFloatImage(8, 8, [](int x, int y) { return float(x + y); });
  EXPECT_EQ(kNoMotion, mContext.CutBlockCorrelation(bgr, bgr, {8, 8}, {0, 0}));
  EXPECT_EQ(kNoMotion, mContext.CutBlockCorrelation(floats, floats, {8, 8}, {0, 0}));
  EXPECT_GT(mContext.CutBlockCorrelationRatio(bgr, bgr, {8, 8}, {0, 0}), 0.999);

  const double ratio = mContext.CutBlockCorrelationRatio(a, a, {8, 8}, {0, 0});
  EXPECT_LT(ratio, 1.0);
  EXPECT_GT(ratio, 0.999999);
  const Image black = MakeImage(8, 8, PixelFormat_UInt8, [](int, int, int) { return uint8_t(0); });
  EXPECT_EQ(0.0, mContext.CutBlockCorrelationRatio(black, black, {8, 8}, {0, 0}));
  // Two channels match, the third is black in the block: about (1 + 1 + 0.5) / 3.
  const Image colour = MakeImage(8, 8, PixelFormat_RGB, [](int x, int y, int c) { return uint8_t(30 + x * 9 + y * 4 + c * 20); });
  const Image noBlue = MakeImage(8, 8, PixelFormat_RGB, [&](int x, int y, int c) {
    return c == 2 ? uint8_t(0) : colour.GetRow(y)[3 * x + c];
  });
  EXPECT_NEAR(2.5 / 3.0, mContext.CutBlockCorrelationRatio(noBlue, colour, {8, 8}, {0, 0}), 1e-6);
}

TEST_F(BlockCostTest, CorrelationWindowMustLieInsideB) {
  const Image a = RandomBytes(8, 8, PixelFormat_UInt8, 31, false);
  const Image b = RandomBytes(20, 12, PixelFormat_UInt8, 32, false);
  for (auto measure : {&BasicStereoMatchFuncUtilsMC::CutBlockCorrelation,
                       &BasicStereoMatchFuncUtilsMC::CutBlockCorrelationRatio}) {
    EXPECT_TRUE(IsValidMotionValue((mContext.*measure)(a, b, {8, 8}, {12, 4})));  // ends at B's corner
    EXPECT_EQ(kNoMotion, (mContext.*measure)(a, b, {8, 8}, {13, 4}));
    EXPECT_EQ(kNoMotion, (mContext.*measure)(a, b, {8, 8}, {12, 5}));
    EXPECT_EQ(kNoMotion, (mContext.*measure)(a, b, {8, 8}, {-1, 0}));
  }
}

// The fast cost reads unchecked; builds with the checks stop at a window outside B instead.
TEST_F(BlockCostTest, FastCostWindowOutsideBStopsCheckedBuilds) {
  if (!kMotionBoundsChecks) GTEST_SKIP() << "bounds checks are compiled out of this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Image a = RandomBytes(16, 16, PixelFormat_UInt8, 1, false), b = RandomBytes(16, 16, PixelFormat_UInt8, 2, false);
  EXPECT_EXIT(mContext.CutBlockDifference(a, b, mNone, mNone, {16, 16}, {1, 0}, false),
              ::testing::ExitedWithCode(kAssertionExitCode), "Assertion Failure");
}

}  // namespace
}  // namespace vek::gfx
