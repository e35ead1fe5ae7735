// The text stage: a hand-worked stripe pattern through every step (localisation, bands, column
// runs, the brightness threshold and the shape test) in all four layouts.
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "unit_webcam_service/playtime/motion/stages/NullTextDetector.h"
#include "unit_webcam_service/playtime/motion/stages/TextDetector.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using lumora::PlayTimeContext;
using lumora::PlayTimeParams;
using lumora::PlayTimeProcess;
using vek::gfx::Image;
using vek::testing::MakeImage;

PlayTimeParams TextOn(int32_t inResultType = vek::gfx::PixelFormat_UInt8) {
  PlayTimeParams params;
  params.mTextDetection = true;
  params.mTemplatePixelType = inResultType;
  return params;
}

int MaskAt(const Image& inMask, int inX, int inY) {
  if (inMask.GetFormat() == vek::gfx::PixelFormat_UInt16)
    return reinterpret_cast<const uint16_t*>(inMask.GetRow(inY))[inX];
  return inMask.GetRow(inY)[inX];
}

// Runs a fresh text stage on the frame and returns the text image.
Image Detect(const Image& inFrame, int32_t inResultType, PlayTimeContext* ioContext = nullptr) {
  PlayTimeContext local;
  PlayTimeContext& context = ioContext ? *ioContext : local;
  std::unique_ptr<PlayTimeProcess> stage(lumora::CreateTextDetector(TextOn(inResultType), 0, 0));
  context.mCurrentImage = inFrame;
  stage->Process(context);
  return context.mTextImage;
}

// Grey 128 at 640 x 20, with columns 300..340 alternating white (even) and black (odd) on the
// given rows.
Image Stripes(const std::vector<int>& inRows, int32_t inFormat) {
  return MakeImage(640, 20, inFormat, [&](int x, int y, int) {
    const bool striped = std::find(inRows.begin(), inRows.end(), y) != inRows.end() && x >= 300 && x <= 340;
    return uint8_t(striped ? ((x - 300) % 2 ? 0 : 255) : 128);
  });
}

TEST(OtsuTest, FirstLargestSplitWins) {
  uint32_t histogram[256] = {};
  EXPECT_EQ(lumora::OtsuThreshold(histogram), 0);
  // One value: no split.
  histogram[90] = 7;
  EXPECT_EQ(lumora::OtsuThreshold(histogram), 0);
  // 1 at 0, 3 at 4, 1 at 8: splitting after 0 and after 4 both give 4 x 5^2 = 100; the first wins.
  histogram[90] = 0;
  histogram[0] = 1;
  histogram[4] = 3;
  histogram[8] = 1;
  EXPECT_EQ(lumora::OtsuThreshold(histogram), 0);
  // 40 at 0, 38 at 128, 42 at 255: splitting after 0 gives 3200 x 194.675^2 = 1.2127e8, after
  // 128 gives 3276 x 192.641^2 = 1.2157e8.
  std::fill(histogram, histogram + 256, 0u);
  histogram[0] = 40;
  histogram[128] = 38;
  histogram[255] = 42;
  EXPECT_EQ(lumora::OtsuThreshold(histogram), 128);
}

TEST(TextDetectorTest, StripePatternInEveryLayout) {
  // Localisation: colour differences of 765 between stripes, 381 at their ends; a 21-wide window
  // needs 2205 (35 x 63), three inner differences: columns 292..347 are set on rows 10 and 11.
  // First pass: band rows 10..11 (56 > 640 / 32), column run 290..349 (on within two columns),
  // total 112 > 80: filled. Refinement: green 0 x 40, 128 x 38, 255 x 42, threshold 128; the
  // refined run 288..351 on two rows fails the shape test: its other pixels become 64.
  const auto expected = [](int x, int y) {
    if ((y != 10 && y != 11) || x < 288 || x > 351) return 0;
    const bool dark = x < 290 || x > 349 || (x >= 300 && x <= 340 && (x - 300) % 2);
    return dark ? 64 : 255;
  };
  struct Variant {
    int32_t input;
    int32_t mask;
  } variants[] = {
      {vek::gfx::PixelFormat_RGB, vek::gfx::PixelFormat_UInt8},
      {vek::gfx::PixelFormat_BGR, vek::gfx::PixelFormat_UInt16},
      {vek::gfx::PixelFormat_RGBA, vek::gfx::PixelFormat_UInt8},
      {vek::gfx::PixelFormat_BGRA, vek::gfx::PixelFormat_UInt16},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(std::to_string(v.input) + " -> " + std::to_string(v.mask));
    PlayTimeContext context;
    const Image mask = Detect(Stripes({10, 11}, v.input), v.mask, &context);
    ASSERT_EQ(mask.GetFormat(), v.mask);
    ASSERT_EQ(mask.GetWidth(), 640u);
    ASSERT_EQ(mask.GetHeight(), 20u);
    const int scale = v.mask == vek::gfx::PixelFormat_UInt16 ? 257 : 1;
    int wrong = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 640; ++x) wrong += MaskAt(mask, x, y) != expected(x, y) * scale;
    EXPECT_EQ(wrong, 0);
    // The grey result is the mask.
    EXPECT_EQ(context.mMatte.GetFormat(), v.mask);
    EXPECT_EQ(MaskAt(context.mMatte, 300, 10), 255 * scale);
  }
}

TEST(TextDetectorTest, WeakBandsAndSmallRunsAreCleared) {
  // One striped row: a strong band, but its column run holds 56 <= 640 / 8 set pixels.
  // Two white columns on black: 20 columns set, not above 640 / 32: a weak band.
  const Image frames[] = {
      Stripes({10}, vek::gfx::PixelFormat_RGB),
      MakeImage(640, 20, vek::gfx::PixelFormat_RGB,
                [](int x, int y, int) { return uint8_t(y == 5 && x >= 300 && x <= 304 && x % 2 ? 255 : 0); }),
      MakeImage(640, 20, vek::gfx::PixelFormat_RGB, [](int, int, int) { return uint8_t(77); }),
  };
  for (const Image& frame : frames) {
    const Image mask = Detect(frame, vek::gfx::PixelFormat_UInt8);
    int set = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 640; ++x) set += MaskAt(mask, x, y) != 0;
    EXPECT_EQ(set, 0);
  }
}

TEST(TextDetectorTest, OtherResultTypesGiveAnEmptyMask) {
  PlayTimeContext context;
  const Image mask = Detect(Stripes({10, 11}, vek::gfx::PixelFormat_RGB), vek::gfx::PixelFormat_Float32, &context);
  ASSERT_TRUE(mask.IsValid());
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_EQ(reinterpret_cast<const float*>(mask.GetRow(y))[x], 0.0f);
  EXPECT_EQ(context.mMatte.GetFormat(), vek::gfx::PixelFormat_Float32);
}

TEST(TextDetectorTest, LargerFrameGetsItsOwnGradient) {
  // The stage remembers its first frame's size; a larger frame must not run in that buffer.
  std::unique_ptr<PlayTimeProcess> stage(lumora::CreateTextDetector(TextOn(), 0, 0));
  PlayTimeContext context;
  context.mCurrentImage = MakeImage(64, 8, vek::gfx::PixelFormat_RGB, [](int, int, int) { return uint8_t(3); });
  stage->Process(context);
  context.mCurrentImage = Stripes({10, 11}, vek::gfx::PixelFormat_RGB);
  stage->Process(context);
  const Image fresh = Detect(Stripes({10, 11}, vek::gfx::PixelFormat_RGB), vek::gfx::PixelFormat_UInt8);
  ASSERT_EQ(context.mTextImage.GetWidth(), 640u);
  for (int y = 0; y < 20; ++y)
    ASSERT_EQ(std::memcmp(context.mTextImage.GetRow(y), fresh.GetRow(y), 640), 0) << "row " << y;
}

TEST(TextDetectorTest, StagesFollowSwitchSizeAndResultType) {
  PlayTimeParams off;
  PlayTimeProcess* stage = lumora::CreateTextDetector(off, 64, 8);
  ASSERT_NE(dynamic_cast<lumora::NullTextDetector*>(stage), nullptr);
  EXPECT_EQ(stage->Reconfigure(off, 64, 8), stage);
  PlayTimeContext context;
  context.mCurrentImage = Stripes({10, 11}, vek::gfx::PixelFormat_RGB);
  context.mMatte = Image(640, 20, vek::gfx::PixelFormat_UInt8);
  const Image matte = context.mMatte;
  stage->Process(context);
  EXPECT_FALSE(context.mTextImage.IsValid());
  EXPECT_EQ(context.mMatte.GetData(), matte.GetData());

  stage = stage->Reconfigure(TextOn(), 640, 20);
  ASSERT_NE(dynamic_cast<lumora::TextDetector*>(stage), nullptr);
  EXPECT_EQ(stage->GetInputType(vek::gfx::PixelFormat_BGRA), vek::gfx::PixelFormat_BGRA);
  EXPECT_EQ(stage->GetInputType(vek::gfx::PixelFormat_I420), vek::gfx::PixelFormat_RGB);
  // Before its first frame it remembers no size, so any real size replaces it; afterwards a new
  // result type or size does.
  stage = stage->Reconfigure(TextOn(), 640, 20);
  stage->Process(context);
  EXPECT_EQ(stage->Reconfigure(TextOn(), 640, 20), stage);
  for (const auto& [type, width] : {std::pair{vek::gfx::PixelFormat_UInt16, 640}, std::pair{vek::gfx::PixelFormat_UInt16, 320}}) {
    stage = stage->Reconfigure(TextOn(type), width, 20);
    ASSERT_NE(dynamic_cast<lumora::TextDetector*>(stage), nullptr);
    // A fresh stage reads the new result type.
    stage->Process(context);
    EXPECT_EQ(context.mTextImage.GetFormat(), vek::gfx::PixelFormat_UInt16);
  }
  stage = stage->Reconfigure(off, 320, 20);
  EXPECT_NE(dynamic_cast<lumora::NullTextDetector*>(stage), nullptr);
  delete stage;
}

}  // namespace
