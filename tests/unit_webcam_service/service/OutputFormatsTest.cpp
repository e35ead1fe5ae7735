#include <gtest/gtest.h>

#include "platform/com/NtStatus.h"
#include "tests/unit_webcam_driver/protocol/ProtocolFixtures.h"
#include "unit_webcam_driver/protocol/WireFields.h"
#include "unit_webcam_service/service/OutputFormats.h"

using namespace lumora;
using namespace platform::ks;
using namespace vek::gfx;

namespace {

std::vector<uint8_t> WireOf(const KS_DATARANGE_VIDEO& inRange) {
  std::vector<uint8_t> bytes(300);
  uint8_t* cursor = bytes.data();
  size_t remaining = bytes.size();
  size_t total = 0;
  EXPECT_EQ(WriteField(inRange, cursor, remaining, total), platform::com::STATUS_SUCCESS);
  return bytes;
}

TEST(OutputFormats, DataRangeOfI420MatchesTheHandWrittenWireBytes) {
  EXPECT_EQ(WireOf(MakeDataRange(PixelFormat_I420, 640, 480, 30.0, 10.0, 30.0)),
            lumora::testing::Hex(lumora::testing::kI420RangeHex));
}

TEST(OutputFormats, DataRangeSizesAndRatesPerPixelType) {
  struct Case {
    PixelFormat type;
    int width;
    int height;
    int bits;
    uint32_t compression;
    GUID subtype;
    uint32_t imageSize;
  };
  const Case cases[] = {
      {PixelFormat_BGR, 640, 480, 24, 0, MEDIASUBTYPE_RGB24, 921600},
      {PixelFormat_BGRA, 640, 480, 32, 0, MEDIASUBTYPE_ARGB32, 1228800},
      {PixelFormat_YUY2, 640, 480, 16, 0x32595559, MEDIASUBTYPE_YUY2, 614400},
      {PixelFormat_I420, 640, 480, 12, 0x30323449, MEDIASUBTYPE_I420, 460800},
      // Rows padded to 4 bytes: 3 x 162 = 486 -> 488.
      {PixelFormat_BGR, 162, 10, 24, 0, MEDIASUBTYPE_RGB24, 4880},
  };
  for (const Case& c : cases) {
    const KS_DATARANGE_VIDEO range = MakeDataRange(c.type, c.width, c.height, 30.0, 10.0, 30.0);
    const BITMAPINFOHEADER& header = range.VideoInfoHeader.bmiHeader;
    EXPECT_EQ(header.biBitCount, c.bits);
    EXPECT_EQ(header.biCompression, c.compression);
    EXPECT_EQ(header.biSizeImage, c.imageSize);
    EXPECT_EQ(header.biHeight, c.height);
    EXPECT_EQ(range.DataRange.SampleSize, c.imageSize);
    EXPECT_EQ(range.DataRange.SubFormat, c.subtype);
    EXPECT_EQ(range.DataRange.FormatSize, 296u);
    EXPECT_EQ(range.VideoInfoHeader.dwBitRate, c.imageSize * 30u);
    EXPECT_EQ(range.ConfigCaps.MinBitsPerSecond, int32_t(c.imageSize * 10u));
    EXPECT_EQ(range.ConfigCaps.MaxOutputSize.cx, c.width);
  }
  EXPECT_EQ(MakeDataRange(PixelFormat_BGR, 640, 480, 30.0, 10.0, 30.0).VideoInfoHeader.dwBitRate, 27648000u);
  // A rate far beyond the field holds at its largest value.
  EXPECT_EQ(MakeDataRange(PixelFormat_BGRA, 1920, 1080, 1e9, 10.0, 30.0).VideoInfoHeader.dwBitRate, 0xFFFFFFFFu);
}

std::vector<std::pair<int, int>> SizesOf(const ApplicationFormatList& inList, int inFrom, int inCount) {
  std::vector<std::pair<int, int>> sizes;
  for (int i = inFrom; i < inFrom + inCount; ++i) {
    const BITMAPINFOHEADER& header = inList.GetRange(i)->VideoInfoHeader.bmiHeader;
    sizes.emplace_back(header.biWidth, header.biHeight);
  }
  return sizes;
}

TEST(OutputFormats, DefaultEntryOffersBgrAtThirtyInEveryTableSize) {
  const ApplicationFormatList list = BuildFormatList(AppDefaultsEntry{});
  EXPECT_EQ(list.GetName(), u"");
  ASSERT_EQ(list.GetRangeCount(), 18);
  const std::vector<std::pair<int, int>> expected = {
      {640, 360},  {1920, 1080}, {1600, 900}, {1280, 960}, {1280, 720}, {1024, 576},
      {960, 720},  {864, 480},   {800, 600},  {800, 448},  {640, 480},  {640, 360},
      {432, 240},  {384, 288},   {320, 240},  {192, 144},  {160, 120},  {640, 360}};
  EXPECT_EQ(SizesOf(list, 0, 18), expected);
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(list.GetRange(i)->DataRange.SubFormat, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(list.GetRange(i)->VideoInfoHeader.AvgTimePerFrame, 333333);
  }
}

TEST(OutputFormats, EntryChoosesTypesInFixedOrderWithItsSizeAndRate) {
  AppDefaultsEntry yuy2Only;
  yuy2Only.mName = vek::MBString(std::string("zoom"));
  yuy2Only.mAllowBGR = false;
  yuy2Only.mAllowYUY2 = true;
  yuy2Only.mDefaultFPS = 15.0;
  const ApplicationFormatList yuy2 = BuildFormatList(yuy2Only);
  EXPECT_EQ(yuy2.GetName(), u"zoom");
  ASSERT_EQ(yuy2.GetRangeCount(), 18);
  for (int i = 0; i < 18; ++i) {
    const KS_DATARANGE_VIDEO& range = *yuy2.GetRange(i);
    EXPECT_EQ(range.DataRange.SubFormat, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(range.VideoInfoHeader.AvgTimePerFrame, 666666);
    EXPECT_EQ(range.ConfigCaps.MinFrameInterval, 333333);
    EXPECT_EQ(range.ConfigCaps.MaxFrameInterval, 1000000);
  }

  AppDefaultsEntry all;
  all.mAllowBGRA = all.mAllowYUY2 = all.mAllowI420 = true;
  all.mDefaultWidth = 1280;
  all.mDefaultHeight = 720;
  all.mDefaultFPS = 0.001;  // not above 0.001: 30
  const ApplicationFormatList every = BuildFormatList(all);
  ASSERT_EQ(every.GetRangeCount(), 72);
  const GUID order[] = {MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_I420};
  for (int type = 0; type < 4; ++type) {
    EXPECT_EQ(every.GetRange(type * 18)->DataRange.SubFormat, order[type]);
    EXPECT_EQ(every.GetRange(type * 18 + 17)->DataRange.SubFormat, order[type]);
    EXPECT_EQ(SizesOf(every, type * 18, 1).front(), std::make_pair(1280, 720));
    EXPECT_EQ(SizesOf(every, type * 18 + 17, 1).front(), std::make_pair(1280, 720));
  }
  EXPECT_EQ(every.GetRange(0)->VideoInfoHeader.AvgTimePerFrame, 333333);

  AppDefaultsEntry none;
  none.mAllowBGR = false;
  EXPECT_EQ(BuildFormatList(none).GetRangeCount(), 0);
}

}  // namespace
