// The names of the service's recordings and the record icon's blend, against values worked out by
// hand from the naming rule and the blend formula c + floor((icon - c) x a / 256).
#include "unit_webcam_service/service/RecordIcon.h"
#include "unit_webcam_service/service/RecordingNames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace lumora::testing {
namespace {

using vek::gfx::Image;

TEST(RecordingNames, NextNameAfterTheFolder) {
  struct Case {
    std::vector<std::string> names;
    const char* prefix;
    const char* next;
  };
  const Case cases[] = {
      {{}, "HOST-", "HOST-000.seq"},
      {{"HOST-041.seq"}, "HOST-", "HOST-042.seq"},
      {{"PC-1.seq", "PC-12.seq"}, "PC-", "PC-013.seq"},
      {{"PC-.seq"}, "PC-", "PC-001.seq"},
      {{"PC-999.seq", "PC-5.seq"}, "PC-", "PC-1000.seq"},
      {{"PC-99999.seq"}, "PC-", "PC-100000.seq"},
      {{"PC-999999999.seq"}, "PC-", "PC-1000000000.seq"},
      // Other files and names the prefix does not begin are not counted; case matters.
      {{"OTHER-77.seq", "pc-50.seq", "notes.txt"}, "PC-", "PC-000.seq"},
      // The prefix is text, not a pattern: "P*" and "P.C" match only themselves.
      {{"PX-9.seq", "P*-3.seq"}, "P*-", "P*-004.seq"},
      {{"PXC4.seq", "P.C1.seq"}, "P.C", "P.C002.seq"},
      // Digits too many to hold count as the largest number held.
      {{"A99999999999999999999999.seq"}, "A", "A1000000000000000001.seq"},
  };
  for (const Case& c : cases) EXPECT_EQ(NextRecordingName(c.names, c.prefix), c.next) << c.prefix << " " << c.next;

  for (const char* bad : {"a/b-", "..", "x..y", "\\share-", "/"}) EXPECT_FALSE(IsUsableRecordingPrefix(bad)) << bad;
  for (const char* good : {"HOST-", "P*-", "a.b-", ""}) EXPECT_TRUE(IsUsableRecordingPrefix(good)) << good;
}

// A 16 x 16 icon: red, green and blue 200, 10, 100 with alpha by row: 0, 255, 128, 1, then 100.
Image TestIcon() {
  Image icon(16, 16, vek::gfx::PixelFormat_RGBA);
  for (int y = 0; y < 16; ++y) {
    uint8_t* row = icon.GetWritableRow(y);
    const uint8_t alpha = y == 0 ? 0 : y == 1 ? 255 : y == 2 ? 128 : y == 3 ? 1 : 100;
    for (int x = 0; x < 16; ++x) {
      row[4 * x] = 200;
      row[4 * x + 1] = 10;
      row[4 * x + 2] = 100;
      row[4 * x + 3] = alpha;
    }
  }
  return icon;
}

Image Filled(uint32_t inSize, int32_t inFormat, std::array<uint8_t, 4> inBytes) {
  Image frame(inSize, inSize, inFormat);
  for (uint32_t y = 0; y < inSize; ++y) {
    uint8_t* row = frame.GetWritableRow(int(y));
    for (uint32_t x = 0; x < inSize; ++x)
      std::memcpy(row + x * uint32_t(frame.GetBytesPerPixel()), inBytes.data(), size_t(frame.GetBytesPerPixel()));
  }
  return frame;
}

TEST(RecordIcon, BlendsIntoTheSecondIconSquare) {
  const Image icon = TestIcon();
  // Frame bytes 50, 150, 250 (+ alpha 77). Per icon row (alpha), in RGB order against icon 200, 10, 100:
  //  a 0: unchanged; a 255: the icon;
  //  a 128: 50 + floor(150 * 128 / 256) = 125, 150 + floor(-140 * 128 / 256) = 80, 250 + floor(-150 * 128 / 256) = 175;
  //  a 1: 50 + floor(150 / 256) = 50, 150 + floor(-140 / 256) = 149, 250 + floor(-150 / 256) = 249;
  //  a 100: 50 + floor(15000 / 256) = 108, 150 + floor(-14000 / 256) = 95, 250 + floor(-15000 / 256) = 191.
  // BGR-ordered frames hold blue first: frame bytes 50, 150, 250 are blue, green, red, against icon
  // 100, 10, 200 in that order:
  //  a 128: 50 + 25 = 75, 150 - 70 = 80, 250 - 25 = 225; a 1: 50, 149, 249 (floor of -25 / 256 is -1);
  //  a 100: 50 + floor(5000 / 256) = 69, 95, 250 + floor(-5000 / 256) = 230.
  const std::array<std::array<uint8_t, 3>, 5> rgbRows = {{{50, 150, 250}, {200, 10, 100}, {125, 80, 175}, {50, 149, 249}, {108, 95, 191}}};
  const std::array<std::array<uint8_t, 3>, 5> bgrRows = {{{50, 150, 250}, {100, 10, 200}, {75, 80, 225}, {50, 149, 249}, {69, 95, 230}}};
  struct Case {
    int32_t format;
    bool bottomUp;
    const std::array<std::array<uint8_t, 3>, 5>* rows;
  };
  const Case cases[] = {
      {vek::gfx::PixelFormat_RGB, false, &rgbRows},  {vek::gfx::PixelFormat_RGBA, false, &rgbRows},
      {vek::gfx::PixelFormat_BGR, false, &bgrRows},  {vek::gfx::PixelFormat_BGRA, false, &bgrRows},
      {vek::gfx::PixelFormat_BGR, true, &bgrRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << (c.bottomUp ? " bottom-up" : ""));
    Image frame = Filled(64, c.format, {50, 150, 250, 77});
    frame.SetBottomUp(c.bottomUp);
    DrawRecordIcon(icon, frame);
    const int bytes = frame.GetBytesPerPixel();
    for (int y = 0; y < 64; ++y) {
      // The icon's row r shows at row 16 + r; bottom-up, memory row 63 - (16 + r).
      const int shown = c.bottomUp ? 63 - y : y;
      for (int x = 0; x < 64; ++x) {
        const uint8_t* pixel = frame.GetRow(y) + x * bytes;
        std::array<uint8_t, 3> expected = {50, 150, 250};
        if (x >= 16 && x < 32 && shown >= 16 && shown < 32) expected = (*c.rows)[size_t(std::min(shown - 16, 4))];
        ASSERT_EQ((std::array<uint8_t, 3>{pixel[0], pixel[1], pixel[2]}), expected) << "x " << x << " y " << y;
        if (bytes == 4) ASSERT_EQ(pixel[3], 77) << "the frame's alpha stays";
      }
    }
  }
}

TEST(RecordIcon, LeavesFramesItCannotDrawOn) {
  const Image icon = TestIcon();
  struct Case {
    const char* name;
    uint32_t size;
    int32_t format;
    bool threeByteIcon;
  };
  const Case cases[] = {
      {"smaller than twice the icon", 31, vek::gfx::PixelFormat_RGB, false},
      {"grey frame", 64, vek::gfx::PixelFormat_UInt8, false},
      {"icon of three bytes a pixel", 64, vek::gfx::PixelFormat_RGB, true},
  };
  for (const Case& c : cases) {
    Image frame = Filled(c.size, c.format, {50, 150, 250, 77});
    const Image before = Filled(c.size, c.format, {50, 150, 250, 77});
    Image rgbIcon;
    if (c.threeByteIcon) ASSERT_TRUE(icon.ConvertInto(rgbIcon, vek::gfx::PixelFormat_RGB, 1));
    DrawRecordIcon(c.threeByteIcon ? rgbIcon : icon, frame);
    EXPECT_EQ(std::memcmp(frame.GetPixels(), before.GetPixels(), frame.GetDescriptor().GetDataSize()), 0) << c.name;
  }
}

}  // namespace
}  // namespace lumora::testing
