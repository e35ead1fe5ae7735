// The motion and change cues on small pictures made in code: the scene motion level, the histogram
// occlusion levels, the block-matching background motion and the motion memory. Expected values
// were worked out from the rules by hand or with a small script (float32 steps where the rules use
// single precision).
#include "unit_webcam_service/playtime/matte/cues/MyBackgroundMotion.h"
#include "unit_webcam_service/playtime/matte/cues/MyHistoOcclusion.h"
#include "unit_webcam_service/playtime/matte/cues/MyMotionMemory.h"
#include "unit_webcam_service/playtime/matte/cues/SceneMotionDetectorImpl.h"
#include "unit_webcam_service/playtime/core/BlurHelpers.h"

#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "tests/unit_webcam_service/playtime/matte/cues/MotionCueReference.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

Image Picture(int inWidth, int inHeight, const std::function<int(int, int, int)>& inByte) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x)
      for (int k = 0; k < 3; ++k) row[3 * x + k] = uint8_t(inByte(x, y, k));
  }
  return image;
}

// Vertical stripes two pixels wide of amplitude inA between columns inX0 and inX1, black elsewhere:
// every pixel whose neighbours left and right lie in the band has gradient 3 x inA.
Image Stripes(int inA, int inX0, int inX1, int inWidth = 256, int inHeight = 64) {
  return Picture(inWidth, inHeight, [=](int x, int, int) { return x >= inX0 && x < inX1 ? inA * ((x / 2) % 2) : 0; });
}

std::unique_ptr<SceneMotionDetectorImpl> NewSceneDetector() {
  return std::unique_ptr<SceneMotionDetectorImpl>(static_cast<SceneMotionDetectorImpl*>(CreateSceneMotionDetector().release()));
}

float Detect(SceneMotionDetector& ioDetector, const Image& inFrame, const Image* inMask = nullptr) {
  const Image clear = mattetest::Filled(inFrame.GetWidth(), inFrame.GetHeight(), 0);
  float motion = -1.0f;
  EXPECT_TRUE(ioDetector.Detect(ImageView<vekBGR>(inFrame), ImageView<vekA>(inMask ? *inMask : clear), motion));
  return motion;
}

// ---- Scene motion --------------------------------------------------------------------------

struct SceneCase {
  const char* mName;
  std::vector<Image> mFrames;
  std::vector<float> mMotion;
};

// Each sequence starts on a new detector; the first call always reports 0.
TEST(SceneMotion, LevelsOfFrameSequences) {
  const std::vector<SceneCase> cases = {
      // Texture moved to the other half: change equals gradient, history flat.
      {"moved half", {Stripes(40, 0, 128), Stripes(40, 128, 256)}, {0.0f, 0.499876022f}},
      // Contrast falls to a fifth: the change is four times the gradient, so the level clips at 1.
      {"contrast drop", {Stripes(150, 0, 256), Stripes(30, 0, 256), Stripes(30, 0, 256)}, {0.0f, 1.0f, 0.0f}},
      // The smallest history entry 1389.55 gives a confidence of 0.38955.
      {"partial confidence", {Stripes(150, 0, 16), Stripes(30, 0, 16)}, {0.0f, 0.121309161f}},
      // Smallest entry 347: no confidence, whatever the change.
      {"low gradient", {Stripes(150, 0, 4), Stripes(30, 0, 4)}, {0.0f, 0.0f}},
      // A history spread larger than the sums makes the denominator -1913: motion 0, no NaN.
      {"negative denominator",
       {Picture(8, 6, [](int x, int, int) { return 20 * x; }), Picture(8, 6, [](int x, int, int) { return 60 * ((x / 2) % 2); })},
       {0.0f, 0.0f}},
  };
  for (const SceneCase& c : cases) {
    SCOPED_TRACE(c.mName);
    const auto detector = NewSceneDetector();
    ASSERT_TRUE(detector);
    for (size_t i = 0; i < c.mFrames.size(); ++i) EXPECT_FLOAT_EQ(Detect(*detector, c.mFrames[i]), c.mMotion[i]) << "call " << i + 1;
    EXPECT_GE(detector->GetHistoryCount(), 0);
  }
}

// Motion 1 empties the history count, so the next entry goes to position 1 (overwriting the first
// call's entry); the counts follow int((1 - motion) x count).
TEST(SceneMotion, FullMotionRestartsTheHistoryCount) {
  const auto detector = NewSceneDetector();
  Detect(*detector, Stripes(150, 0, 256));
  EXPECT_EQ(detector->GetHistoryCount(), 1);
  EXPECT_FLOAT_EQ(detector->GetHistory(1), 110295.594f);
  ASSERT_FLOAT_EQ(Detect(*detector, Stripes(30, 0, 256)), 1.0f);
  EXPECT_EQ(detector->GetHistoryCount(), 0);
  EXPECT_FLOAT_EQ(Detect(*detector, Stripes(30, 0, 256)), 0.0f);
  EXPECT_EQ(detector->GetHistoryCount(), 1);
  EXPECT_FLOAT_EQ(detector->GetHistory(1), 22059.1191f);
  EXPECT_FLOAT_EQ(detector->GetHistory(2), 22059.1191f);
  EXPECT_FLOAT_EQ(detector->GetHistory(3), -1.0f);
}

// Gradients below 24 are stored for the next call but add nothing; full person weight adds nothing.
TEST(SceneMotion, GradientsAndWeights) {
  struct Case {
    int mStep;
    uint8_t mMask;
    int32_t mGradient;
    int64_t mSum;
  };
  // 8 x 6 ramps with the same step in all three bytes: 24 inner pixels of gradient 6 x step.
  for (const Case& c : {Case{3, 0, 18, 0}, Case{4, 0, 24, 24 * 255 * 24}, Case{4, 255, 24, 0}, Case{4, 55, 24, 24 * 200 * 24}}) {
    SCOPED_TRACE(c.mStep * 1000 + c.mMask);
    const auto detector = NewSceneDetector();
    const Image mask = mattetest::Filled(8, 6, c.mMask);
    Detect(*detector, Picture(8, 6, [&](int x, int, int) { return c.mStep * x; }), &mask);
    EXPECT_EQ(detector->GetGradientSum(), c.mSum);
    const Image& gradient = detector->GetPreviousGradient();
    ASSERT_EQ(gradient.GetFormat(), PixelFormat_Int32);
    for (int y = 1; y < 5; ++y)
      for (int x = 1; x < 7; ++x) EXPECT_EQ(reinterpret_cast<const int32_t*>(gradient.GetRow(y))[x], c.mGradient);
  }
  // A wholly masked frame after a textured one: no sums, motion 0.
  const auto detector = NewSceneDetector();
  Detect(*detector, Stripes(150, 0, 256));
  const Image person = mattetest::Filled(256, 64, 255);
  EXPECT_FLOAT_EQ(Detect(*detector, Stripes(30, 0, 256), &person), 0.0f);
  EXPECT_EQ(detector->GetGradientSum(), 0);
  EXPECT_EQ(detector->GetChangeSum(), 0);
}

// A busy 320 x 240 frame sums past 32 bits: 318 x 238 pixels of gradient 765 at weight 255.
TEST(SceneMotion, SumsDoNotOverflowOnBusyFrames) {
  const auto detector = NewSceneDetector();
  Detect(*detector, Stripes(255, 0, 320, 320, 240));
  const int64_t sum = int64_t(318) * 238 * 765 * 255;
  EXPECT_EQ(detector->GetGradientSum(), sum);
  // The history keeps the sum per pixel of the frame, in single precision: about 192240.4.
  EXPECT_FLOAT_EQ(detector->GetHistory(1), float(sum) / float(320 * 240));
  EXPECT_NEAR(detector->GetHistory(1), double(sum) / (320 * 240), 0.5);
}

// A new frame size starts over (motion 0), keeping the history; bad views are refused.
TEST(SceneMotion, SizeChangeAndRefusedViews) {
  const auto detector = NewSceneDetector();
  Detect(*detector, Stripes(150, 0, 256));
  EXPECT_FLOAT_EQ(Detect(*detector, Stripes(30, 0, 128, 128, 64)), 0.0f);
  EXPECT_FLOAT_EQ(detector->GetHistory(1), 110295.594f);
  EXPECT_EQ(detector->GetHistoryCount(), 2);

  const Image frame = Stripes(30, 0, 16, 16, 8);
  const Image small = mattetest::Filled(16, 7, 0);
  float motion = -1.0f;
  EXPECT_FALSE(detector->Detect(ImageView<vekBGR>(frame), ImageView<vekA>(small), motion));
  EXPECT_EQ(motion, 0.0f);
  EXPECT_FALSE(detector->Detect(ImageView<vekBGR>(), ImageView<vekA>(small), motion));
  EXPECT_EQ(detector->GetHistoryCount(), 2);
}

class SceneMotionWorkers : public ::testing::TestWithParam<unsigned> {};

// Rows are handed out on the pool (frames large enough for it, and one small frame that runs on the
// calling thread): the gradients, the exact sums and the levels do not depend on it.
TEST_P(SceneMotionWorkers, SameGradientsForAnyWorkerCount) {
  WorkerPool::InitialiseWithCount(0, GetParam());
  mattetest::Lcg random(5);
  for (const auto& [w, h] : {std::pair{97, 61}, std::pair{401, 331}}) {
    SCOPED_TRACE(w);
    // Random texture, then the texture half changed, then the same again.
    std::vector<Image> frames;
    frames.push_back(Picture(w, h, [&](int, int, int) { return random.Below(256); }));
    frames.push_back(Picture(w, h, [&](int x, int, int) { return x < w / 2 ? random.Below(256) : 0; }));
    frames.push_back(mattetest::Copy(frames[0]));
    struct Run {
      std::vector<int64_t> mSums;
      std::vector<float> mLevels;
      Image mGradient;
    };
    auto run = [&] {
      Run out;
      const auto detector = NewSceneDetector();
      for (const Image& frame : frames) {
        out.mLevels.push_back(Detect(*detector, frame));
        out.mSums.push_back(detector->GetGradientSum());
        out.mSums.push_back(detector->GetChangeSum());
      }
      out.mGradient = mattetest::Copy(detector->GetPreviousGradient());
      return out;
    };
    const Run pooled = run();
    const Run alone = mattetest::OnCallingThreadOnly(run);
    EXPECT_EQ(pooled.mSums, alone.mSums);
    EXPECT_EQ(pooled.mLevels, alone.mLevels);
    // Back to the first texture: a level above 0, so the change sum counts.
    EXPECT_GT(alone.mLevels[2], 0.0f);
    for (int y = 1; y < h - 1; ++y)
      ASSERT_EQ(0, std::memcmp(pooled.mGradient.GetRow(y) + 4, alone.mGradient.GetRow(y) + 4, size_t(w - 2) * 4)) << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, SceneMotionWorkers, ::testing::Values(1u, 2u, 8u));

// ---- Histogram occlusion -------------------------------------------------------------------

// Background (40, 40, 40); P1 at (1, 1) and P2 at (3, 2) take the colours given.
Image TwoPixels(const uint8_t (&inP1)[3], const uint8_t (&inP2)[3]) {
  return Picture(6, 4, [&](int x, int y, int k) {
    if (x == 1 && y == 1) return int(inP1[k]);
    if (x == 3 && y == 2) return int(inP2[k]);
    return 40;
  });
}

std::unique_ptr<HistoOcclusion> NewOcclusion() { return CreateHistoOcclusion(6, 4); }

void ExpectLevels(const Image& inLevels, uint8_t inP1, uint8_t inP2, uint8_t inRest) {
  ASSERT_EQ(inLevels.GetFormat(), PixelFormat_UInt8);
  ASSERT_EQ(inLevels.GetWidth(), 6u);
  ASSERT_EQ(inLevels.GetHeight(), 4u);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const uint8_t expected = x == 1 && y == 1 ? inP1 : x == 3 && y == 2 ? inP2 : inRest;
      EXPECT_EQ(inLevels.GetRow(y)[x], expected) << x << "," << y;
    }
  }
}

constexpr uint8_t kA[3] = {100, 100, 100};
constexpr uint8_t kC[3] = {200, 50, 10};

// P1 goes A -> C and P2 goes B -> A: C's bin only gained (256), A's bin gained and lost once (0),
// B's bin only lost (256). P1 scores 220 + 2 x (256 - 0), clamped to 255; P2 220 + 2 x (0 - 256),
// clamped to 0. When B is only 32 away from A, P2 does not count: every bin is one-sided again.
TEST(HistoOcclusion, ChangeThresholdAndOneSidedBins) {
  struct Case {
    uint8_t mBlue;
    uint8_t mP1, mP2;
  };
  for (const Case& c : {Case{132, 220, 220}, Case{133, 255, 0}}) {
    SCOPED_TRACE(int(c.mBlue));
    const uint8_t b[3] = {100, 100, c.mBlue};
    const auto occlusion = NewOcclusion();
    Image levels;
    occlusion->Detect(TwoPixels(kA, b), levels);
    ExpectLevels(levels, 220, 220, 220);
    occlusion->Detect(TwoPixels(kC, kA), levels);
    ExpectLevels(levels, c.mP1, c.mP2, 220);
  }
}

// Three pixels go A -> C, one C -> A and one D -> C. C's bin gains 4 and loses 1: net 3 of 5, 768 / 5
// truncated to 153; A's bin net -2 of 4 (128); D's bin only lost (256). With base 100: A -> C scores
// 100 + 2 x (153 - 128), C -> A 100 + 2 x (128 - 153), D -> C 100 + 2 x (153 - 256) = -106, clamped.
TEST(HistoOcclusion, LevelsOfMixedBins) {
  const uint8_t d[3] = {10, 240, 10};
  auto frame = [&](bool inAfter) {
    return Picture(6, 4, [&](int x, int y, int k) {
      if (y == 0 && x < 3) return int(inAfter ? kC[k] : kA[k]);
      if (y == 1 && x == 0) return int(inAfter ? kA[k] : kC[k]);
      if (y == 2 && x == 0) return int(inAfter ? kC[k] : d[k]);
      return 40;
    });
  };
  const auto occlusion = NewOcclusion();
  occlusion->SetBaseLevel(100);
  Image levels;
  occlusion->Detect(frame(false), levels);
  EXPECT_EQ(levels.GetRow(3)[5], 100);
  occlusion->Detect(frame(true), levels);
  EXPECT_EQ(levels.GetRow(0)[0], 100 + 2 * (153 - 128));
  EXPECT_EQ(levels.GetRow(1)[0], 100 + 2 * (128 - 153));
  EXPECT_EQ(levels.GetRow(2)[0], 0);
  EXPECT_EQ(levels.GetRow(3)[5], 100);
}

// Calls 2 to 5 compare with the first frame, call 6 with the frame of call 1 (slot 0) and call 7
// with the frame of call 2; the ring holds copies, so rewriting a caller's buffer changes nothing.
TEST(HistoOcclusion, ReferenceFrameOfEachCall) {
  const uint8_t b[3] = {30, 180, 250};
  const Image first = TwoPixels(kA, b);
  std::vector<uint8_t> buffer(first.GetPixels(), first.GetPixels() + 6 * 4 * 3);
  const Image wrapped(first.GetDescriptor(), buffer.data(), ImageDataKind_Dumb);
  ASSERT_EQ(wrapped.GetData()->GetKind(), ImageDataKind_Dumb);
  const Image later = TwoPixels(kC, kA);

  const auto occlusion = NewOcclusion();
  Image levels;
  occlusion->Detect(wrapped, levels);
  ExpectLevels(levels, 220, 220, 220);
  std::fill(buffer.begin(), buffer.end(), uint8_t(0));
  for (int call = 2; call <= 6; ++call) {
    SCOPED_TRACE(call);
    occlusion->Detect(later, levels);
    ExpectLevels(levels, 255, 0, 220);
  }
  occlusion->Detect(later, levels);
  ExpectLevels(levels, 220, 220, 220);
}

TEST(HistoOcclusion, RefusesFramesOfAnotherSize) {
  const auto occlusion = NewOcclusion();
  Image levels = mattetest::Filled(2, 2, 7);
  occlusion->Detect(Picture(5, 4, [](int, int, int) { return 1; }), levels);
  EXPECT_EQ(levels.GetWidth(), 2u);
  EXPECT_EQ(levels.GetRow(1)[1], 7);
  occlusion->Detect(mattetest::Filled(6, 4, 9), levels);
  EXPECT_EQ(levels.GetWidth(), 2u);
  EXPECT_EQ(CreateHistoOcclusion(0, 4), nullptr);
}

// ---- Block-matching background motion --------------------------------------------------------

// A texture whose neighbours always differ by 97 or 159 across and 61 or 195 down.
int Texture(int inX, int inY) { return (inX * 97 + inY * 61) % 256; }

std::unique_ptr<MyBackgroundMotion> NewBlockMotion(int inWidth, int inHeight) {
  return std::unique_ptr<MyBackgroundMotion>(static_cast<MyBackgroundMotion*>(CreateBackgroundMotion(inWidth, inHeight).release()));
}

TEST(BackgroundMotion, GridOrigins) {
  struct Case {
    int mWidth, mHeight, mOriginX, mOriginY, mBlocksX, mBlocksY;
  };
  for (const Case& c : {Case{50, 50, 4, 18, 1, 1}, Case{320, 240, 0, 16, 10, 7}, Case{100, 31, 1, 31, 3, 0}}) {
    const auto motion = NewBlockMotion(c.mWidth, c.mHeight);
    EXPECT_EQ(motion->GetOriginX(), c.mOriginX);
    EXPECT_EQ(motion->GetOriginY(), c.mOriginY);
    EXPECT_EQ(motion->GetBlocksX(), c.mBlocksX);
    EXPECT_EQ(motion->GetBlocksY(), c.mBlocksY);
  }
}

// The first call and a repeated frame give zeros; a texture moved right by one pixel gives 255
// wherever the left shift and its opposite stay inside the image at every level (the middle
// block column), multiples of 51 elsewhere, and nothing outside the grid.
TEST(BackgroundMotion, ShiftedTexture) {
  const Image still = Picture(96, 50, [](int x, int y, int) { return Texture(x, y); });
  const Image moved = Picture(96, 50, [](int x, int y, int) { return Texture(x - 1, y); });
  const auto motion = NewBlockMotion(96, 50);
  Image out;
  motion->Process(still, out);
  ASSERT_EQ(out.GetFormat(), PixelFormat_UInt8);
  EXPECT_TRUE(mattetest::SameBytes(out, mattetest::Filled(96, 50, 0)));
  motion->Process(still, out);
  EXPECT_TRUE(mattetest::SameBytes(out, mattetest::Filled(96, 50, 0)));
  motion->Process(moved, out);
  EXPECT_TRUE(mattetest::SameBytes(out, mattetest::NaiveBlockMotion(still, moved)));
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 96; ++x) {
      const uint8_t m = out.GetRow(y)[x];
      EXPECT_EQ(m % 51, 0);
      if (y < 18) {
        EXPECT_EQ(m, 0) << x << "," << y;
      }
      if (y >= 18 && x >= 32 && x < 64) {
        EXPECT_EQ(m, 255) << x << "," << y;
      }
    }
  }
}

// Random textures moved by each one-pixel shift and by two pixels, at sizes whose grids touch
// every border: the same bytes as the plain reading of the rules, including the shifts skipped at
// the borders and the forward test deciding alone when the opposite sub-block leaves the image.
TEST(BackgroundMotion, MatchesPlainRules) {
  mattetest::Lcg random(11);
  struct Case {
    int mWidth, mHeight, mDx, mDy;
  };
  for (const Case& c : {Case{32, 32, 1, 0}, Case{32, 32, 0, -1}, Case{64, 40, -1, 0}, Case{50, 50, 0, 1}, Case{70, 64, 2, 1}}) {
    SCOPED_TRACE(c.mWidth * 1000 + c.mHeight);
    std::vector<int> noise(size_t((c.mWidth + 4) * (c.mHeight + 4)));
    // Smooth enough that a wrong shift sometimes wins too.
    for (int& v : noise) v = random.Below(48);
    auto at = [&](int x, int y) { return noise[size_t((y + 2) * (c.mWidth + 4) + x + 2)] + 2 * ((x + y) % 3); };
    const Image previous = Picture(c.mWidth, c.mHeight, [&](int x, int y, int k) { return at(x, y) + 20 * k; });
    const Image current = Picture(c.mWidth, c.mHeight, [&](int x, int y, int k) { return at(x - c.mDx, y - c.mDy) + 20 * k; });
    const auto motion = NewBlockMotion(c.mWidth, c.mHeight);
    Image out;
    motion->Process(previous, out);
    motion->Process(current, out);
    EXPECT_TRUE(mattetest::SameBytes(out, mattetest::NaiveBlockMotion(previous, current)));
  }
}

TEST(BackgroundMotion, RefusesFramesOfAnotherSize) {
  const auto motion = NewBlockMotion(64, 64);
  Image out = mattetest::Filled(3, 3, 5);
  motion->Process(Stripes(10, 0, 64, 64, 63), out);
  EXPECT_EQ(out.GetWidth(), 3u);
  EXPECT_EQ(out.GetRow(2)[2], 5);
}

class BackgroundMotionWorkers : public ::testing::TestWithParam<unsigned> {};

// Fifteen blocks take the pool, four are left to the calling thread: both follow the definition.
TEST_P(BackgroundMotionWorkers, SameMotionForAnyWorkerCount) {
  WorkerPool::InitialiseWithCount(0, GetParam());
  for (const auto& [width, height] : {std::pair<int, int>{160, 96}, {64, 64}}) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    mattetest::Lcg random(17);
    std::vector<Image> frames;
    for (int f = 0; f < 3; ++f) {
      auto byte = [&](int x, int y, int) { return Texture(x + f, y) / 2 + random.Below(64); };
      frames.push_back(Picture(width, height, byte));
    }
    const auto motion = NewBlockMotion(width, height);
    Image out;
    for (size_t f = 0; f < frames.size(); ++f) {
      motion->Process(frames[f], out);
      if (f > 0) {
        EXPECT_TRUE(mattetest::SameBytes(out, mattetest::NaiveBlockMotion(frames[f - 1], frames[f])));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, BackgroundMotionWorkers, ::testing::Values(1u, 2u, 8u));

// ---- Motion memory ---------------------------------------------------------------------------

std::unique_ptr<MyMotionMemory> NewMemory(int inWidth, int inHeight) {
  return std::unique_ptr<MyMotionMemory>(static_cast<MyMotionMemory*>(CreateMotionMemory(inWidth, inHeight).release()));
}

Image Grey(int inWidth, int inHeight, const std::function<int(int, int)>& inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) image.GetWritableRow(y)[x] = uint8_t(inValue(x, y));
  return image;
}

TEST(MotionMemory, FirstCallKeepsTheMotion) {
  mattetest::Lcg random(23);
  const Image frame = Picture(40, 30, [&](int, int, int) { return random.Below(256); });
  Image motion = Grey(40, 30, [&](int, int) { return random.Below(256); });
  const Image expected = mattetest::Copy(motion);
  const auto memory = NewMemory(40, 30);
  memory->Process(frame, motion);
  EXPECT_TRUE(mattetest::SameBytes(motion, expected));
  EXPECT_EQ(memory->GetCell(7, 9).mMemory, float(expected.GetRow(9)[7]));
}

// 255 remembered on a flat picture, then 100 calm frames of motion 0: 255 x 0.9975^100 in float32
// steps is 198.53.
TEST(MotionMemory, CalmFade) {
  const Image frame = Picture(24, 24, [](int, int, int) { return 90; });
  const auto memory = NewMemory(24, 24);
  Image motion = mattetest::Filled(24, 24, 255);
  memory->Process(frame, motion);
  for (int f = 0; f < 100; ++f) {
    motion = mattetest::Filled(24, 24, 0);
    memory->Process(frame, motion);
  }
  EXPECT_TRUE(mattetest::SameBytes(motion, mattetest::Filled(24, 24, 198)));
  EXPECT_FLOAT_EQ(memory->GetCell(12, 12).mMemory, 198.531982f);
}

// One pixel at (10, 10) remembers 255 on a flat picture; the next frame brings the cases below.
TEST(MotionMemory, OneFrameAfterMotion) {
  struct Case {
    const char* mName;
    int mColourChange;   // added to the pixel's first byte in the second frame
    uint8_t mElsewhere;  // motion of every other pixel in the second frame
    bool mPixelAlone;    // the neighbours remember nothing (else they remember 255 too)
    uint8_t mPixel;      // expected byte at (10, 10)
    uint8_t mNear;       // expected byte at (12, 12)
  };
  const std::vector<Case> cases = {
      // 255 + 0.0025 x (0 - 255)
      {"calm", 0, 0, false, 254, 254},
      // Blurred motion near 200: 255 + 0.25 x (0 - 255), neighbours 255 + 0.25 x (200 - 255).
      {"busy", 0, 200, false, 191, 241},
      // Four neighbours with no memory pull by 0.1 toward 1 each: 167.649, then the calm fade.
      {"pulled down", 0, 0, true, 167, 0},
      // A colour change of 63 keeps the memory; 64 replaces it by the motion.
      {"colour 63", 63, 0, false, 254, 254},
      {"colour 64", 64, 0, false, 0, 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    const auto memory = NewMemory(32, 32);
    Image motion = Grey(32, 32, [&](int x, int y) { return !c.mPixelAlone || (x == 10 && y == 10) ? 255 : 0; });
    memory->Process(Picture(32, 32, [](int, int, int) { return 90; }), motion);
    motion = Grey(32, 32, [&](int x, int y) { return x == 10 && y == 10 ? 0 : c.mElsewhere; });
    memory->Process(Picture(32, 32, [&](int x, int y, int k) { return x == 10 && y == 10 && k == 0 ? 90 + c.mColourChange : 90; }),
                    motion);
    EXPECT_EQ(motion.GetRow(10)[10], c.mPixel);
    EXPECT_EQ(motion.GetRow(12)[12], c.mNear);
  }
}

// The rules read pixel by pixel, row by row, over cells of colour and level.
class PlainMemory {
public:
  PlainMemory(int inWidth, int inHeight) : mW(inWidth), mH(inHeight), mCells(size_t(inWidth * inHeight)) {}
  void Process(const Image& inFrame, Image& ioMotion) {
    for (Cell& cell : mCells) cell.mPrevious = cell.mMemory;
    const Image blurred = BlurImage(ioMotion, 8, nullptr);
    auto at = [&](int x, int y) -> Cell& { return mCells[size_t(y * mW + x)]; };
    for (int y = 0; y < mH; ++y) {
      for (int x = 0; x < mW; ++x) {
        Cell& cell = at(x, y);
        const uint8_t* p = inFrame.GetRow(y) + 3 * x;
        const Cell* neighbours[4] = {y > 0 ? &at(x, y - 1) : &cell, x > 0 ? &at(x - 1, y) : &cell,
                                     x + 1 < mW ? &at(x + 1, y) : &cell, y + 1 < mH ? &at(x, y + 1) : &cell};
        for (const Cell* n : neighbours) {
          const float candidate = std::trunc(3.0f * float(Distance(n->mColour, p)) + n->mPrevious + 1.0f);
          if (candidate < cell.mMemory) cell.mMemory += 0.1f * (candidate - cell.mMemory);
        }
        uint8_t& m = ioMotion.GetWritableRow(y)[x];
        if (Distance(cell.mColour, p) >= 64 || cell.mMemory < float(m)) {
          cell.mMemory = float(m);
        } else {
          cell.mMemory += (blurred.GetRow(y)[x] > 128 ? 0.25f : 0.0025f) * (float(m) - cell.mMemory);
          m = uint8_t(std::trunc(cell.mMemory));
        }
        std::copy(p, p + 3, cell.mColour);
      }
    }
  }

private:
  struct Cell {
    uint8_t mColour[3] = {0, 0, 0};
    float mMemory = 0.0f;
    float mPrevious = 0.0f;
  };
  static int Distance(const uint8_t* inA, const uint8_t* inB) {
    return std::abs(inA[0] - inB[0]) + std::abs(inA[1] - inB[1]) + std::abs(inA[2] - inB[2]);
  }
  int mW, mH;
  std::vector<Cell> mCells;
};

using MotionMemoryWorkers = vek::testing::WorkerCountTest;

// Patchy colours that drift a little, with occasional jumps, and patchy motion: the pulls, both
// fades and the colour resets all occur, at the borders too, on a frame with odd sides large
// enough for the pool.
TEST_P(MotionMemoryWorkers, SameAsThePlainRules) {
  mattetest::Lcg random(29);
  const int w = 131, h = 71;
  const auto memory = NewMemory(w, h);
  PlainMemory plain(w, h);
  for (int f = 0; f < 12; ++f) {
    const Image frame = Picture(w, h, [&](int x, int y, int k) {
      return ((x / 5 + y / 4 + k) % 3) * 50 + 3 * f + random.Below(6) + (random.Below(40) == 0 ? 70 : 0);
    });
    Image motion = Grey(w, h, [&](int x, int y) { return ((x / 6 + y / 7 + f) % 4 == 0) ? 51 * random.Below(6) : 0; });
    Image expected = mattetest::Copy(motion);
    memory->Process(frame, motion);
    plain.Process(frame, expected);
    ASSERT_TRUE(mattetest::SameBytes(motion, expected)) << "frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, MotionMemoryWorkers, ::testing::Values(1u, 2u, 8u));

// A wrong size or pixel size is refused in release builds (nothing changes) and asserts in debug.
TEST(MotionMemory, RefusesWrongImages) {
  const auto memory = NewMemory(16, 8);
  const Image frame = Picture(16, 8, [](int, int, int) { return 90; });
  Image motion = mattetest::Filled(16, 8, 200);
  memory->Process(frame, motion);
  const Image rgba(16, 8, PixelFormat_RGBA);
#ifdef NDEBUG
  Image wrongMotion = Stripes(1, 0, 16, 16, 8);
  memory->Process(frame, wrongMotion);
  EXPECT_TRUE(mattetest::SameBytes(wrongMotion, Stripes(1, 0, 16, 16, 8)));
  Image zero = mattetest::Filled(16, 8, 0);
  memory->Process(rgba, zero);
  Image small = mattetest::Filled(16, 7, 0);
  memory->Process(frame, small);
  EXPECT_TRUE(mattetest::SameBytes(small, mattetest::Filled(16, 7, 0)));
  EXPECT_EQ(memory->GetCell(3, 3).mMemory, 200.0f);
  EXPECT_TRUE(mattetest::SameBytes(zero, mattetest::Filled(16, 8, 0)));
#else
  EXPECT_DEATH(memory->Process(rgba, motion), "GetBytesPerPixel");
#endif
  EXPECT_EQ(CreateMotionMemory(0, 8), nullptr);
}

}  // namespace
}  // namespace vek::gfx
