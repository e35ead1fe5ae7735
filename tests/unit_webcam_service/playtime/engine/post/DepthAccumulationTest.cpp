// The accumulation stage: the mode table, the blends' rounding and where they stop, the smart
// blend, the weighted 5 x 5 vote and the 8-frame history filter against plain per-pixel
// references (on pools of 1, 2 and 8 workers), the weighted alpha accumulation's copy, restarts, and
// the pixels of other holders left alone.
#include "unit_webcam_service/playtime/engine/post/DepthAccumulator.h"

#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/engine/StageFrames.h"
#include "unit_webcam_service/playtime/cubes/smoothing/WeightedAlphaAccumulateImpl.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace lumora {
namespace {

using testing::Filled;
using vek::gfx::Image;
using vek::gfx::PixelFormat_RGB;
using vek::gfx::PixelFormat_UInt16;
using vek::gfx::PixelFormat_UInt8;

PlayTimeParams Params(int inAccumulateMode, const char* inIirMode = nullptr) {
  PlayTimeParams params;
  params.mAccumulateMode = inAccumulateMode;
  params.mCustom = vek::Variant(vek::Variant::kStringMap);
  if (inIirMode) params.mCustom["iirMode"] = inIirMode;
  return params;
}

Image Random(int inWidth, int inHeight, int32_t inFormat, std::mt19937& ioRandom, int inLow = 0, int inHigh = 255) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  std::uniform_int_distribution<int> value(inLow, inHigh);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int i = 0; i < inWidth * image.GetBytesPerPixel(); ++i) row[i] = uint8_t(value(ioRandom));
  }
  return image;
}

uint8_t At(const Image& inImage, int inX, int inY, int inChannel = 0) {
  return inImage.GetRow(inY)[inImage.GetBytesPerPixel() * inX + inChannel];
}

int Distance(const Image& inA, int inAx, int inAy, const Image& inB, int inBx, int inBy) {
  int sum = 0;
  for (int c = 0; c < 3; ++c) sum += std::abs(int(At(inA, inAx, inAy, c)) - int(At(inB, inBx, inBy, c)));
  return sum;
}

bool SameBytes(const Image& inA, const Image& inB) {
  if (inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight() ||
      inA.GetBytesPerPixel() != inB.GetBytesPerPixel())
    return false;
  for (int y = 0; y < int(inA.GetHeight()); ++y)
    if (std::memcmp(inA.GetRow(y), inB.GetRow(y), inA.GetWidth() * size_t(inA.GetBytesPerPixel())) != 0) return false;
  return true;
}

// A video frame pair at processing size with a valid accumulation.
struct Accumulating {
  Accumulating(const PlayTimeParams& inParams, const Image& inPrevious, const Image& inCurrent)
      : frame(inParams, inPrevious), stage(inParams) {
    PlayTimeContext& c = frame.context;
    c.mVideoMode = true;
    c.NewInput(inCurrent, Image(), 0);
  }
  // One frame: the matte and (when given) the accumulation, then the stage.
  void Run(const Image& inMatte, const Image* inAccumulation = nullptr) {
    PlayTimeContext& c = frame.context;
    c.mMatte = inMatte;
    if (inAccumulation) {
      c.mPreviousMatte = *inAccumulation;
      c.mPreviousMatteValid = true;
    }
    stage.Process(c);
  }
  testing::Frame frame;
  DepthAccumulator stage;
};

TEST(DepthAccumulation, ModeFromIirModeOrAccumulateMode) {
  struct Case {
    const char* iir;
    int accumulate;
    int mode;
  } cases[] = {
      {"none", 7, 10},     {"1:3", 7, 2},      {"1:7", 7, 3},         {"1:15", 7, 4},
      {"weighted", 7, 9},  {"smart", 7, 6},    {"weighted accumulate", 7, 9},
      {nullptr, 7, 7},     {"", 8, 8},         {"Smart", 5, 5},        {"1:1", -3, -3},
      {"default", 7, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DepthAccumulator(Params(c.accumulate, c.iir)).GetMode(), c.mode) << (c.iir ? c.iir : "(absent)");

  // "default" follows the global filter: its colour-cube choice means no accumulation.
  PlayTimeParams cube = Params(7, "default");
  cube.mCustom["globalFilter"] = "CC";
  EXPECT_EQ(DepthAccumulator(cube).GetMode(), 1);
  PlayTimeParams byAlgorithm = Params(7, "default");
  byAlgorithm.mAlgorithm = 4;
  EXPECT_EQ(DepthAccumulator(byAlgorithm).GetMode(), 1);

  std::unique_ptr<PlayTimeProcess> made(CreateDepthAccumulator(Params(3), 0, 0));
  ASSERT_NE(dynamic_cast<DepthAccumulator*>(made.get()), nullptr);
  EXPECT_EQ(made->Reconfigure(Params(1, "smart"), 4, 4), made.get());
  EXPECT_EQ(static_cast<DepthAccumulator*>(made.get())->GetMode(), 6);
}

TEST(DepthAccumulation, InputTypeAndHistory) {
  PlayTimeParams scaled = Params(7);
  scaled.mCustom["outputScaling"] = "Smart Alpha 3";
  for (int mode : {6, 7, 8, 9}) {
    DepthAccumulator stage(Params(mode));
    EXPECT_EQ(stage.GetInputType(PixelFormat_UInt8), vek::gfx::PixelFormat_RGB) << mode;
    EXPECT_EQ(stage.GetInputType(vek::gfx::PixelFormat_BGR), vek::gfx::PixelFormat_BGR);
    EXPECT_EQ(stage.GetInputType(vek::gfx::PixelFormat_YUV), vek::gfx::PixelFormat_YUV);
    EXPECT_FALSE(stage.NeedsHistory(PlayTimeProcess::kHistoryPreviousFullRGB));
    scaled.mAccumulateMode = mode;
    DepthAccumulator withScaling(scaled);
    EXPECT_TRUE(withScaling.NeedsHistory(PlayTimeProcess::kHistoryPreviousFullRGB));
    EXPECT_FALSE(withScaling.NeedsHistory(PlayTimeProcess::kHistoryFullRGB));
  }
  for (int mode : {1, 2, 5, 10}) {
    DepthAccumulator stage(Params(mode));
    EXPECT_EQ(stage.GetInputType(vek::gfx::PixelFormat_YV12), vek::gfx::PixelFormat_YV12) << mode;
    scaled.mAccumulateMode = mode;
    EXPECT_FALSE(DepthAccumulator(scaled).NeedsHistory(PlayTimeProcess::kHistoryPreviousFullRGB));
  }
}

TEST(DepthAccumulation, BlendsRoundAndStopInTheirBands) {
  // Mode, and the band of R - A in which A stops moving.
  struct Band {
    int mode;
    int low, high;
  } bands[] = {{5, 0, 1}, {2, -1, 2}, {3, -3, 4}, {4, -7, 8}};
  for (bool wide : {false, true}) {
    const int top = wide ? 65535 : 255;
    for (const Band& b : bands) {
      for (int r : {0, 3, 100, top - 2, top}) {
        for (int a0 : {0, 57, top}) {
          Image matte(1, 1, wide ? PixelFormat_UInt16 : PixelFormat_UInt8);
          Image acc(1, 1, matte.GetFormat());
          auto set = [wide](Image& ioImage, int inValue) {
            if (wide)
              reinterpret_cast<uint16_t*>(ioImage.GetWritableRow(0))[0] = uint16_t(inValue);
            else
              ioImage.GetWritableRow(0)[0] = uint8_t(inValue);
          };
          auto get = [wide](const Image& inImage) {
            return wide ? int(reinterpret_cast<const uint16_t*>(inImage.GetRow(0))[0]) : int(inImage.GetRow(0)[0]);
          };
          set(matte, r);
          set(acc, a0);
          int a = a0;
          for (int step = 0; step < 400; ++step) {
            ASSERT_TRUE(DepthAccumulator::BlendIIR(b.mode, matte, acc, wide));
            const int next = get(acc);
            if (next == a) break;
            a = next;
          }
          EXPECT_GE(r - a, b.low) << "mode " << b.mode << " r " << r << " from " << a0;
          EXPECT_LE(r - a, b.high) << "mode " << b.mode << " r " << r << " from " << a0;
          // Where it stops, one more step changes nothing.
          ASSERT_TRUE(DepthAccumulator::BlendIIR(b.mode, matte, acc, wide));
          EXPECT_EQ(get(acc), a);
        }
      }
    }
  }
  // One step each, worked by hand: A = 10, R = 200.
  const int expected[] = {105, 57, 34, 22};
  for (int i = 0; i < 4; ++i) {
    Image matte = Filled(3, 2, PixelFormat_UInt8, 200), acc = Filled(3, 2, PixelFormat_UInt8, 10);
    ASSERT_TRUE(DepthAccumulator::BlendIIR(bands[i].mode, matte, acc, false));
    EXPECT_EQ(At(acc, 2, 1), expected[i]) << bands[i].mode;
  }
  Image matte = Filled(3, 2, PixelFormat_UInt8, 200), acc = Filled(2, 2, PixelFormat_UInt8, 10);
  EXPECT_FALSE(DepthAccumulator::BlendIIR(2, matte, acc, false));
  EXPECT_FALSE(DepthAccumulator::BlendIIR(2, matte, matte, true));
}

TEST(DepthAccumulation, BlendFollowsTheTemplatePixelType) {
  const Image colour = Filled(4, 4, PixelFormat_RGB, 90);
  for (int type : {int(PixelFormat_UInt8), int(PixelFormat_UInt16), int(vek::gfx::PixelFormat_Float32)}) {
    PlayTimeParams params = Params(1, "1:3");
    params.mTemplatePixelType = type;
    Accumulating run(params, colour, colour);
    const Image acc = Filled(4, 4, PixelFormat_UInt8, 10);
    run.Run(Filled(4, 4, PixelFormat_UInt8, 200), &acc);
    // 8-bit: (30 + 200 + 1) >> 2; 16-bit pixels of two 8-bit ones are not these images.
    EXPECT_EQ(At(run.frame.context.mPreviousMatte, 1, 1), type == PixelFormat_UInt8 ? 57 : 10) << type;
    EXPECT_EQ(At(run.frame.context.mMatte, 1, 1), 200);
  }
}

TEST(DepthAccumulation, SmartBlendByColourChange) {
  // Column 0 unchanged, 1 changed by 59 in all, 2 by 60, 3 by 200.
  Image previous = Filled(4, 1, PixelFormat_RGB, 100), current = Filled(4, 1, PixelFormat_RGB, 100);
  const int change[4][3] = {{0, 0, 0}, {20, 20, 19}, {20, 20, 20}, {100, 50, 50}};
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c) current.GetWritableRow(0)[3 * x + c] = uint8_t(100 + change[x][c]);
  Accumulating run(Params(1, "smart"), previous, current);
  const Image acc = Filled(4, 1, PixelFormat_UInt8, 0);
  run.Run(Filled(4, 1, PixelFormat_UInt8, 255), &acc);
  // m = 4: (4 x 255) >> 6 = 15; m = 63: (63 x 255) >> 6 = 251; m >= 64: R.
  const int expected[] = {15, 251, 255, 255};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(At(run.frame.context.mPreviousMatte, x, 0), expected[x]) << x;
}

// The weighted vote as the rule reads, pixel by pixel.
Image NaiveWeighted(const Image& inAccumulation, const Image& inMatte, const Image& inPrevious, const Image& inCurrent) {
  const int w = int(inMatte.GetWidth()), h = int(inMatte.GetHeight());
  Image out(uint32_t(w), uint32_t(h), PixelFormat_UInt8);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int64_t t = 0, s = 0;
      for (int v = std::max(y - 2, 0); v <= std::min(y + 2, h - 1); ++v) {
        for (int u = std::max(x - 2, 0); u <= std::min(x + 2, w - 1); ++u) {
          const int h1 = 215 - Distance(inCurrent, x, y, inPrevious, u, v);
          if (h1 > 0) {
            const int a = At(inAccumulation, u, v);
            const int64_t weight = int64_t(h1) * std::abs(a - 128);
            s += weight;
            if (a >= 128) t += 255 * weight;
          }
          const int h2 = 215 - Distance(inCurrent, x, y, inCurrent, u, v);
          if (h2 > 0) {
            const int r = At(inMatte, u, v);
            const int64_t weight = int64_t(std::abs(r - 128)) * h2 + 1;
            s += weight;
            if (r >= 128) t += 255 * weight;
          }
        }
      }
      out.GetWritableRow(y)[x] = uint8_t(t / s);
    }
  }
  return out;
}

// The history filter as the rule reads, over the frames given oldest first.
void NaiveHistory(Image& ioAccumulation, const Image& inMatte, const Image& inCurrent, const std::vector<Image>& inColours,
                  const std::vector<Image>& inMattes) {
  const int w = int(inMatte.GetWidth()), h = int(inMatte.GetHeight());
  const Image old = Image(ioAccumulation, vek::Rect{0, 0, w, h}, true);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int r = At(inMatte, x, y);
      if (std::abs(r - At(old, x, y)) <= 8) continue;
      int t = 32 * r, s = 32;
      for (size_t f = 0; f < inColours.size(); ++f) {
        for (int v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1); ++v) {
          for (int u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u) {
            const int d = 16 - Distance(inCurrent, x, y, inColours[f], u, v);
            if (d > 0) {
              t += d * At(inMattes[f], u, v);
              s += d;
            }
          }
        }
      }
      ioAccumulation.GetWritableRow(y)[x] = uint8_t(t / s);
    }
  }
}

using DepthAccumulationPool = vek::testing::WorkerCountTest;

// Small mattes vote on the calling thread; a larger one (odd sides, a short last claim) on the
// workers, with the same bytes.
TEST_P(DepthAccumulationPool, WeightedVoteMatchesTheRule) {
  std::mt19937 random(11);
  const struct {
    int w, h;
    bool pooled;
  } sizes[] = {{1, 1, false}, {3, 3, false}, {37, 23, false}, {101, 67, true}};
  for (const auto& [w, h, pooled] : sizes) {
    // Colours near one another, so many neighbours vote.
    const Image previous = Random(w, h, PixelFormat_RGB, random, 90, 150);
    const Image current = Random(w, h, PixelFormat_RGB, random, 90, 150);
    const Image matte = Random(w, h, PixelFormat_UInt8, random);
    const Image acc = Random(w, h, PixelFormat_UInt8, random);
    Accumulating run(Params(7), previous, current);
    run.Run(matte, &acc);
    EXPECT_TRUE(SameBytes(run.frame.context.mPreviousMatte, NaiveWeighted(acc, matte, previous, current))) << w;
    EXPECT_EQ(run.stage.GetWorkerCount(), pooled && GetParam() >= 2 ? int(GetParam()) : 1) << w;
  }
  // A neutral matte with no earlier information: every weight is 1 and every vote 255.
  const Image grey = Filled(9, 7, PixelFormat_RGB, 120);
  Accumulating neutral(Params(7), grey, grey);
  const Image half = Filled(9, 7, PixelFormat_UInt8, 128);
  neutral.Run(half, &half);
  EXPECT_TRUE(SameBytes(neutral.frame.context.mPreviousMatte, Filled(9, 7, PixelFormat_UInt8, 255)));
}

TEST_P(DepthAccumulationPool, HistoryFilterMatchesTheRuleAsTheSlotsWrap) {
  std::mt19937 random(5);
  const int w = 13, h = 9;
  std::vector<Image> colours, mattes;
  Image expected = Random(w, h, PixelFormat_UInt8, random);
  Image previousColour = Random(w, h, PixelFormat_RGB, random, 100, 106);
  Accumulating run(Params(8), previousColour, previousColour);
  run.frame.context.mPreviousMatte = expected;
  run.frame.context.mPreviousMatteValid = true;
  for (int frame = 0; frame < 11; ++frame) {
    // Colours within a few levels of each other, so stored frames take part.
    const Image current = Random(w, h, PixelFormat_RGB, random, 100, 106);
    const Image matte = Random(w, h, PixelFormat_UInt8, random);
    run.frame.context.NewInput(current, Image(), 0);
    const size_t kept = std::min<size_t>(colours.size(), 8);
    NaiveHistory(expected, matte, current, std::vector<Image>(colours.end() - kept, colours.end()),
                 std::vector<Image>(mattes.end() - kept, mattes.end()));
    run.Run(matte);
    ASSERT_TRUE(SameBytes(run.frame.context.mPreviousMatte, expected)) << "frame " << frame;
    colours.push_back(current);
    mattes.push_back(matte);
    EXPECT_EQ(run.stage.GetHistoryCount(), frame + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, DepthAccumulationPool, ::testing::Values(1u, 2u, 8u));

TEST(DepthAccumulation, HistoryFilterRightAfterResetGivesTheMatte) {
  const Image colour = Filled(5, 5, PixelFormat_RGB, 60);
  Accumulating run(Params(8), colour, colour);
  Image acc = Filled(5, 5, PixelFormat_UInt8, 100);
  acc.GetWritableRow(2)[2] = 30;
  Image matte = Filled(5, 5, PixelFormat_UInt8, 105);
  matte.GetWritableRow(2)[2] = 200;
  run.Run(matte, &acc);
  EXPECT_EQ(At(run.frame.context.mPreviousMatte, 2, 2), 200);
  EXPECT_EQ(At(run.frame.context.mPreviousMatte, 0, 0), 100);  // within 8: kept
}

TEST(DepthAccumulation, WeightedAlphaAccumulationCopiesTheRefinedMatte) {
  std::mt19937 random(3);
  const Image previous = Random(16, 12, PixelFormat_RGB, random, 100, 110);
  const Image current = Random(16, 12, PixelFormat_RGB, random, 100, 110);
  const Image matte = Random(16, 12, PixelFormat_UInt8, random);
  const Image acc = Random(16, 12, PixelFormat_UInt8, random);
  Image refined = Image(matte, vek::Rect{0, 0, 16, 12}, true);
  vek::WeightedAlphaAccumulate(previous, acc, current, refined);
  ASSERT_FALSE(SameBytes(refined, matte));

  Accumulating run(Params(9), previous, current);
  run.Run(matte, &acc);
  EXPECT_TRUE(SameBytes(run.frame.context.mMatte, refined));
  EXPECT_TRUE(SameBytes(run.frame.context.mPreviousMatte, refined));
  EXPECT_NE(run.frame.context.mPreviousMatte.GetData(), run.frame.context.mMatte.GetData());
}

TEST(DepthAccumulation, StartsAgainWhenTheAccumulationCannotServe) {
  const Image colour = Filled(6, 4, PixelFormat_RGB, 60);
  const Image matte = Filled(6, 4, PixelFormat_UInt8, 200);
  {
    // A previous matte of another size (the processing size changed).
    Accumulating run(Params(2), colour, colour);
    const Image small = Filled(3, 2, PixelFormat_UInt8, 10);
    run.Run(matte, &small);
    EXPECT_FALSE(run.frame.context.mPreviousMatteValid);
    EXPECT_EQ(run.frame.context.mPreviousMatte.GetData(), matte.GetData());
  }
  {
    // No accumulation yet: the history is emptied as well.
    Accumulating run(Params(8), colour, colour);
    run.Run(matte, &matte);
    EXPECT_EQ(run.stage.GetHistoryCount(), 1);
    run.frame.context.mPreviousMatteValid = false;
    run.Run(matte);
    EXPECT_EQ(run.stage.GetHistoryCount(), 0);
    EXPECT_EQ(run.frame.context.mPreviousMatte.GetData(), matte.GetData());
  }
  {
    // Colour-guided modes need the frame before; the others only the current frame.
    Accumulating run(Params(6), colour, colour);
    run.frame.context.mReferenceImage.Reset();
    const Image acc = Filled(6, 4, PixelFormat_UInt8, 10);
    run.Run(matte, &acc);
    EXPECT_EQ(At(run.frame.context.mPreviousMatte, 0, 0), 10);
  }
  {
    // A matte of neither the processing nor the input size.
    Accumulating run(Params(2), colour, colour);
    const Image acc = Filled(5, 4, PixelFormat_UInt8, 10);
    run.Run(Filled(5, 4, PixelFormat_UInt8, 200), &acc);
    EXPECT_EQ(At(run.frame.context.mPreviousMatte, 0, 0), 10);
    EXPECT_TRUE(run.frame.context.mPreviousMatteValid);
  }
}

TEST(DepthAccumulation, NoAccumulationKeepsTheMatte) {
  const Image colour = Filled(6, 4, PixelFormat_RGB, 60);
  for (const char* iir : {"none", "default"}) {
    PlayTimeParams params = Params(0, iir);
    params.mCustom["globalFilter"] = "CC";
    Accumulating run(params, colour, colour);
    const Image acc = Filled(6, 4, PixelFormat_UInt8, 10);
    const Image matte = Filled(6, 4, PixelFormat_UInt8, 200);
    run.Run(matte, &acc);
    EXPECT_EQ(run.frame.context.mPreviousMatte.GetData(), matte.GetData()) << iir;
    EXPECT_TRUE(run.frame.context.mPreviousMatteValid);
  }
}

// The accumulation may share its pixels with other images (the matte it was stored from): every
// mode writes its own copy.
TEST(DepthAccumulation, OtherHoldersOfTheAccumulationKeepTheirPixels) {
  std::mt19937 random(8);
  const Image previous = Random(10, 8, PixelFormat_RGB, random, 100, 110);
  const Image current = Random(10, 8, PixelFormat_RGB, random, 100, 110);
  for (int mode : {5, 2, 6, 7, 8, 9}) {
    const Image acc = Random(10, 8, PixelFormat_UInt8, random);
    const Image copy = Image(acc, vek::Rect{0, 0, 10, 8}, true);
    const Image matte = Random(10, 8, PixelFormat_UInt8, random);
    const Image matteCopy = Image(matte, vek::Rect{0, 0, 10, 8}, true);
    Accumulating run(Params(mode), previous, current);
    run.Run(matte, &acc);
    EXPECT_FALSE(SameBytes(run.frame.context.mPreviousMatte, copy)) << mode;
    EXPECT_TRUE(SameBytes(acc, copy)) << mode;
    EXPECT_TRUE(SameBytes(matte, matteCopy)) << mode;
  }
}

}  // namespace
}  // namespace lumora
