// The coarse map network with tables made for each case, results worked out by hand from the
// network rules: the flat 0 of equal values, single weights, the wrapping sums, the clamp, the 4095
// cap, the blend over time, and the engine's resizers by size and flags.
#include "unit_webcam_service/gfx/ip/CreateResizer.h"
#include "unit_webcam_service/gfx/ip/ZenImpl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace vek::ip;

constexpr int kW = ZenTables::kWorkingWidth;
constexpr int kH = ZenTables::kWorkingHeight;

// The built-in zeros with the given shift.
ZenTables Zeros(int inShift = 18) {
  ZenTables tables = ZenTables::BuiltIn();
  tables.mShift = inShift;
  return tables;
}

int8_t& First(ZenTables& ioTables, int inHidden, int inInput) {
  return ioTables.mFirstLayer[size_t(inHidden) * ZenTables::kInputs + size_t(inInput)];
}
int8_t& Second(ZenTables& ioTables, int inOutput, int inHidden) {
  return ioTables.mSecondLayer[size_t(inOutput) * ZenTables::kHidden + size_t(inHidden)];
}

void Fill(RGBImage& ioImage, uint8_t inValue) {
  std::memset(static_cast<void*>(ioImage.GetPixels()), inValue, ioImage.GetPixelCount() * 3);
}

std::unique_ptr<Zen<RGBImage>> Working(int32_t inFlags, const ZenTables& inTables) {
  return Zen<RGBImage>::Create(ZenSize(kW, kH, false), ZenSize(kW, kH, false), 0, inFlags, inTables);
}

TEST(Zen, BuiltInTablesGiveTheFlatZeroAndNoResizersAtWorkingSize) {
  EXPECT_EQ(ZenTables::BuiltIn().mShift, 18);
  auto zen = Zen<RGBImage>::Create(ZenSize(kW, kH, false), ZenSize(kW, kH, false), 0, 0);
  ASSERT_NE(zen, nullptr);
  auto* impl = dynamic_cast<ZenImpl<RGBImage>*>(zen.get());
  ASSERT_NE(impl, nullptr);
  EXPECT_FALSE(impl->HasInputResizer());
  EXPECT_FALSE(impl->HasOutputResizer());
  EXPECT_EQ(zen->GetResultBuffer(), nullptr);

  RGBImage frame(kW, kH);
  std::mt19937 random(5);
  for (size_t i = 0; i < frame.GetPixelCount() * 3; ++i) reinterpret_cast<uint8_t*>(frame.GetPixels())[i] = uint8_t(random());
  GreyImage result(kW, kH);
  std::fill(result.GetPixels(), result.GetPixels() + result.GetPixelCount(), 777);
  EXPECT_TRUE(zen->Process(frame, result, nullptr));
  for (size_t i = 0; i < result.GetPixelCount(); ++i) ASSERT_EQ(result.GetPixels()[i], 0) << i;
  // Equal biases alone give equal raw values too: still the flat 0.
  ZenTables biased = Zeros();
  std::fill(biased.mBiases.begin(), biased.mBiases.end(), 38);
  auto flat = Working(0, biased);
  EXPECT_TRUE(flat->Process(frame, result, nullptr));
  for (size_t i = 0; i < result.GetPixelCount(); ++i) ASSERT_EQ(result.GetPixels()[i], 0) << i;
}

TEST(Zen, SingleWeightsAndTheScale) {
  // Shift 5: the second layer's sum is not shifted. Hidden 0 = byte 0; output 0 = hidden 0.
  ZenTables tables = Zeros(5);
  First(tables, 0, 0) = 1;
  Second(tables, 0, 0) = 1;
  auto zen = Working(0, tables);
  RGBImage frame(kW, kH);
  Fill(frame, 0);
  frame.GetPixels()[0].mRed = 200;
  GreyImage result(kW, kH);
  ASSERT_TRUE(zen->Process(frame, result, nullptr));
  // Raw 200 and 0: scale 16777216 / 200 capped at 65536; (200 x 65536 + 2048) >> 12 = 3200.
  EXPECT_EQ(result.GetPixels()[0], 3200);
  for (size_t i = 1; i < result.GetPixelCount(); ++i) ASSERT_EQ(result.GetPixels()[i], 0) << i;

  // Only the red byte of pixel 0 is input 0: green there changes nothing.
  frame.GetPixels()[0].mGreen = 99;
  ASSERT_TRUE(zen->Process(frame, result, nullptr));
  EXPECT_EQ(result.GetPixels()[0], 3200);
}

TEST(Zen, LargeSumsWrapAndClamp) {
  // Shift 18 (13 bits). Hidden 0 = 1152 x 100 x 255 = 29376000.
  ZenTables tables = Zeros(18);
  for (int i = 0; i < ZenTables::kInputs; ++i) First(tables, 0, i) = 100;
  // Output 0: 50 x 29376000 = 1468800000, >> 13 = 179296, clamped to 16380.
  Second(tables, 0, 0) = 50;
  // Output 1: 100 x 29376000 = 2937600000 wraps to -1357367296, >> 13 = -165695, clamped to -16380.
  Second(tables, 1, 0) = 100;
  // Output 2: -1 x 29376000 >> 13 = -3586 (rounded down), plus bias 38 x 32 = 1216: -2370.
  Second(tables, 2, 0) = -1;
  tables.mBiases[2] = 38;
  auto zen = Working(0, tables);
  RGBImage frame(kW, kH);
  Fill(frame, 255);
  GreyImage result(kW, kH);
  ASSERT_TRUE(zen->Process(frame, result, nullptr));
  // Range -16380 .. 16380: scale 16777216 / 32760 = 512.
  EXPECT_EQ(result.GetPixels()[0], 4095);                           // (32760 x 512 + 2048) >> 12 = 4095
  EXPECT_EQ(result.GetPixels()[1], 0);
  EXPECT_EQ(result.GetPixels()[2], ((-2370 + 16380) * 512 + 2048) >> 12);  // 1751
  EXPECT_EQ(result.GetPixels()[3], (16380 * 512 + 2048) >> 12);           // 2048: raw 0
}

TEST(Zen, OutputsAreCappedAt4095) {
  // Biases alone: raw 256 and 0. Scale 65536; (256 x 65536 + 2048) >> 12 = 4096, capped.
  ZenTables tables = Zeros();
  tables.mBiases[7] = 8;
  auto zen = Working(0, tables);
  RGBImage frame(kW, kH);
  Fill(frame, 1);
  GreyImage result(kW, kH);
  ASSERT_TRUE(zen->Process(frame, result, nullptr));
  EXPECT_EQ(result.GetPixels()[7], 4095);
  EXPECT_EQ(result.GetPixels()[6], 0);
}

TEST(Zen, SmoothingBlendsAnEighthTowardsTheNewValues) {
  ZenTables tables = Zeros(5);
  First(tables, 0, 0) = 1;
  Second(tables, 0, 0) = 1;
  RGBImage dark(kW, kH), bright(kW, kH);
  Fill(dark, 0);
  Fill(bright, 0);
  bright.GetPixels()[0].mRed = 200;
  GreyImage result(kW, kH);

  // Without smoothing every frame stands alone, and Process says so.
  auto plain = Working(0, tables);
  EXPECT_TRUE(plain->Process(dark, result, nullptr));
  EXPECT_TRUE(plain->Process(bright, result, nullptr));
  EXPECT_EQ(result.GetPixels()[0], 3200);
  EXPECT_TRUE(plain->Process(bright, result, nullptr));
  EXPECT_EQ(result.GetPixels()[0], 3200);

  auto smooth = Working(4, tables);
  EXPECT_FALSE(smooth->Process(dark, result, nullptr));  // raw 0
  EXPECT_FALSE(smooth->Process(bright, result, nullptr));
  // Raw 0 + (200 - 0) >> 3 = 25: (25 x 65536 + 2048) >> 12 = 400.
  EXPECT_EQ(result.GetPixels()[0], 400);
  EXPECT_FALSE(smooth->Process(dark, result, nullptr));
  // 25 + ((0 - 25) >> 3) = 25 - 4 = 21 (the shift rounds down): 336.
  EXPECT_EQ(result.GetPixels()[0], 336);
}

TEST(Zen, ResizersBySizeAndFlags) {
  // Input twice the working size: an input resizer of code 2 makes the working image.
  auto zen = Zen<RGBImage>::Create(ZenSize(48, 32, true), ZenSize(kW, kH, false), 0, 0);
  ASSERT_NE(zen, nullptr);
  auto* impl = dynamic_cast<ZenImpl<RGBImage>*>(zen.get());
  EXPECT_TRUE(impl->HasInputResizer());
  EXPECT_FALSE(impl->HasOutputResizer());
  RGBImage frame(48, 32);
  std::mt19937 random(8);
  for (size_t i = 0; i < frame.GetPixelCount() * 3; ++i) reinterpret_cast<uint8_t*>(frame.GetPixels())[i] = uint8_t(random());
  GreyImage result(kW, kH);
  ASSERT_TRUE(zen->Process(frame, result, nullptr));
  RGBImage working, expected(kW, kH);
  ASSERT_TRUE(zen->GetWorkingImage(working));
  ASSERT_TRUE(CreateResizer<RGBImage>(48, 32, kW, kH, 2)->Resize(frame, expected));
  ASSERT_EQ(working.GetWidth(), kW);
  EXPECT_EQ(std::memcmp(working.GetPixels(), expected.GetPixels(), size_t(kW * kH * 3)), 0);
  // A frame of another size is refused.
  RGBImage other(40, 32);
  EXPECT_FALSE(zen->Process(other, result, nullptr));
  GreyImage smallResult(12, 8);
  EXPECT_FALSE(zen->Process(frame, smallResult, nullptr));

  // At the working size there is no working copy to give.
  auto direct = Working(0, ZenTables::BuiltIn());
  EXPECT_FALSE(direct->GetWorkingImage(working));

  // An output of another size: a working-size result buffer and an output resizer.
  auto larger = Zen<RGBImage>::Create(ZenSize(kW, kH, false), ZenSize(48, 32, false), 0, 1);
  ASSERT_NE(larger, nullptr);
  ASSERT_NE(larger->GetResultBuffer(), nullptr);
  EXPECT_EQ(larger->GetResultBuffer()->GetWidth(), kW);
  EXPECT_TRUE(dynamic_cast<ZenImpl<RGBImage>*>(larger.get())->IsInputQuantised());
  RGBImage small(kW, kH);
  Fill(small, 3);
  GreyImage wide(48, 32);
  EXPECT_TRUE(larger->Process(small, wide, nullptr));
}

TEST(Zen, NetworkOffPrintsItsErrorAndWorksAt32By32) {
  ::testing::internal::CaptureStdout();
  auto zen = Zen<RGBImage>::Create(ZenSize(64, 48, false), ZenSize(kW, kH, false), 0, 2 | 1);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "ERROR:Error - Not PC Version.\n\n");
  ASSERT_NE(zen, nullptr);
  auto* impl = dynamic_cast<ZenImpl<RGBImage>*>(zen.get());
  EXPECT_EQ(impl->GetWorkingWidth(), 32);
  EXPECT_EQ(impl->GetWorkingHeight(), 32);
  EXPECT_TRUE(impl->IsNetworkOff());
  EXPECT_FALSE(impl->IsInputQuantised());
  EXPECT_TRUE(impl->HasInputResizer());
  EXPECT_TRUE(impl->HasOutputResizer());
  RGBImage frame(64, 48);
  Fill(frame, 200);
  GreyImage result(kW, kH);
  std::fill(result.GetPixels(), result.GetPixels() + result.GetPixelCount(), 9);
  // The output resizer's answer; nothing ran, so the result is the empty buffer resized.
  EXPECT_TRUE(zen->Process(frame, result, nullptr));
  for (size_t i = 0; i < result.GetPixelCount(); ++i) ASSERT_EQ(result.GetPixels()[i], 0) << i;
}

TEST(Zen, RefusesEmptySizesAndMisshapenTables) {
  EXPECT_EQ(Zen<RGBImage>::Create(ZenSize(0, 16, false), ZenSize(kW, kH, false), 0, 0), nullptr);
  EXPECT_EQ(Zen<RGBImage>::Create(ZenSize(kW, kH, false), ZenSize(kW, -1, false), 0, 0), nullptr);
  ZenTables shortTables = Zeros();
  shortTables.mBiases.pop_back();
  EXPECT_EQ(Working(0, shortTables), nullptr);
  EXPECT_EQ(Working(0, Zeros(4)), nullptr);
  EXPECT_EQ(Working(0, Zeros(37)), nullptr);
  EXPECT_NE(Working(0, Zeros(36)), nullptr);
}

TEST(ZenSize, HalvingRoundsUp) {
  const ZenSize halved(641, 481, true);
  EXPECT_EQ(halved.mWorkingWidth, 321);
  EXPECT_EQ(halved.mWorkingHeight, 241);
  const ZenSize whole(641, 481, false);
  EXPECT_EQ(whole.mWorkingWidth, 641);
  EXPECT_EQ(whole.mWorkingHeight, 481);
}

}  // namespace
