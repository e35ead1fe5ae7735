#include <gtest/gtest.h>

#include "unit_webcam_service/service/OutputFormatTables.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"

using namespace lumora;

namespace {

TEST(OutputFormatTables, SizesPackWidthLowAndHeightHigh) {
  EXPECT_EQ(MakeSize(1280, 720), 0x000002D000000500ull);
  EXPECT_EQ(SizeWidth(MakeSize(-3, 7)), -3);
  EXPECT_EQ(SizeHeight(MakeSize(-3, 7)), 7);
  EXPECT_TRUE(SizeLess(MakeSize(1280, 720), MakeSize(1280, 960)));
  EXPECT_FALSE(SizeLess(MakeSize(1280, 960), MakeSize(1024, 2000)));
  EXPECT_TRUE(SizeLess(MakeSize(160, 100), MakeSize(160, 120)));
  EXPECT_FALSE(SizeLess(MakeSize(160, 120), MakeSize(160, 120)));
}

TEST(OutputFormatTables, OutputSizesHaveTheDefaultFirstAndLast) {
  const std::vector<PackedSize> table = {
      MakeSize(1920, 1080), MakeSize(1600, 900), MakeSize(1280, 960), MakeSize(1280, 720),
      MakeSize(1024, 576),  MakeSize(960, 720),  MakeSize(864, 480),  MakeSize(800, 600),
      MakeSize(800, 448),   MakeSize(640, 480),  MakeSize(640, 360),  MakeSize(432, 240),
      MakeSize(384, 288),   MakeSize(320, 240),  MakeSize(192, 144),  MakeSize(160, 120)};
  EXPECT_EQ(GetOutputSizeTable(), table);

  const OutputSizeList chosen = GetOutputSizes(MakeSize(1280, 720));
  ASSERT_EQ(chosen.mSizes.size(), 18u);
  EXPECT_EQ(chosen.mDefault, MakeSize(1280, 720));
  EXPECT_EQ(chosen.mSizes.front(), MakeSize(1280, 720));
  EXPECT_EQ(chosen.mSizes.back(), MakeSize(1280, 720));
  EXPECT_EQ(std::vector<PackedSize>(chosen.mSizes.begin() + 1, chosen.mSizes.end() - 1), table);
  EXPECT_EQ(chosen.mSmallest, MakeSize(160, 120));
  EXPECT_EQ(chosen.mLargest, MakeSize(1920, 1080));

  for (PackedSize requested : {MakeSize(1280, 700), MakeSize(0, 720), MakeSize(0, 0), MakeSize(-1280, -720)}) {
    const OutputSizeList fallback = GetOutputSizes(requested);
    EXPECT_EQ(fallback.mDefault, MakeSize(640, 360));
    EXPECT_EQ(fallback.mSizes.front(), MakeSize(640, 360));
    EXPECT_EQ(fallback.mSizes.back(), MakeSize(640, 360));
  }
  EXPECT_EQ(GetSmallestSize(), MakeSize(160, 120));
  EXPECT_EQ(GetDefaultMaxSize(), MakeSize(1280, 720));
}

// The sources make nothing larger than the service can put out.
TEST(OutputFormatTables, SourcesStopAtTheLargestOutputSize) {
  EXPECT_EQ(GetOutputSizes(MakeSize(640, 360)).mLargest, MakeSize(kSourceMaxWidth, kSourceMaxHeight));
}

TEST(OutputFormatTables, FrameRateRangeTakesOnlyRatesWithinTenToThirty) {
  struct Case {
    double rate;
    double maximum;
  };
  const Case cases[] = {{15.0, 15.0}, {0.0, 30.0}, {9.999, 30.0}, {30.001, 30.0}, {30.0005, 30.0005}, {-20.0, 30.0}};
  for (const Case& c : cases) {
    const FrameRateRange range = GetFrameRateRange(c.rate);
    EXPECT_EQ(range.mMinimum, 10.0) << c.rate;
    EXPECT_EQ(range.mMaximum, c.maximum) << c.rate;
  }
}

}  // namespace
