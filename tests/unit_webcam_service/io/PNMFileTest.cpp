#include "unit_webcam_service/io/PNMFile.h"

#include "unit_webcam_service/io/PNGFile.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/io/NetpbmTools.h"
#include "vek/IByteStream.h"
#include "vek/Path.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vek::gfx {
namespace {

using testing::Bytes;

ByteBuffer ToBuffer(const std::string& inText) {
  return ByteBuffer(reinterpret_cast<const uint8_t*>(inText.data()), unsigned(inText.size()));
}

Bytes Pixels(const Image& inImage) {
  const uint8_t* first = inImage.GetPixels();
  return Bytes(first, first + size_t(inImage.GetWidth()) * inImage.GetHeight() * 3);
}

TEST(PNMFile, HeaderTokensAndPixels) {
  const std::string twoByTwo = "P6\n# made by hand\n2 # width\n# between\n2\n255\nabcdefghijkl";
  testing::AddFuzzSeed("ppm", "2x2.ppm", Bytes(twoByTwo.begin(), twoByTwo.end()));
  const Image image = DecodePNM(ToBuffer(twoByTwo));
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(image.GetFormat(), PixelFormat_RGB);
  EXPECT_EQ(image.GetWidth(), 2u);
  EXPECT_EQ(image.GetHeight(), 2u);
  EXPECT_EQ(Pixels(image), Bytes(twoByTwo.end() - 12, twoByTwo.end()));

  // A maximum value of 65535 is not looked at: the samples are taken as bytes.
  const std::string wide = "P6 1 2 65535 abcdefghijkl";
  testing::AddFuzzSeed("ppm", "wide.ppm", Bytes(wide.begin(), wide.end()));
  const Image bytes = DecodePNM(ToBuffer(wide));
  ASSERT_TRUE(bytes.IsValid());
  EXPECT_EQ(Pixels(bytes), (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));

  const char* refused[] = {
      "P5 2 2 255 abcd",            // grey
      "P3 1 1 255 1 2 3",           // text pixels
      "P6 2 2 255 abcdefghijk",     // one byte short
      "P6 0 2 255 ",                // no width
      "P6 -1 2 255 abc",            // negative
      "P6 2 2",                     // no maximum value
      "P6 1 1 255",                 // no whitespace after the maximum value
      "P6 # comment to the end",    // the data ends inside a comment
      "P6 99999999999 1 255 abc",   // beyond int
      "P6 65536 65536 255 abc",     // beyond the plausibility limit
  };
  for (const char* text : refused) {
    testing::AddFuzzSeed("ppm", "refused.ppm", Bytes(text, text + std::strlen(text)));
    EXPECT_FALSE(DecodePNM(ToBuffer(text)).IsValid()) << text;
  }
}

TEST(PNMFile, TokensEndAtWhitespaceWithin256Characters) {
  char token[kPNMTokenMax + 1];
  const std::string fits = std::string(255, 'x') + " ";
  const ByteBuffer fitsBytes = ToBuffer(fits);
  IByteStream fitsStream(&fitsBytes);
  ASSERT_TRUE(ReadPNMToken(fitsStream, token));
  EXPECT_EQ(std::string(token), std::string(255, 'x'));
  const ByteBuffer longBytes = ToBuffer(std::string(256, 'x') + " ");
  IByteStream longStream(&longBytes);
  EXPECT_FALSE(ReadPNMToken(longStream, token));
  const ByteBuffer endBytes = ToBuffer("  \t#c\n P6");
  IByteStream endStream(&endBytes);
  EXPECT_FALSE(ReadPNMToken(endStream, token));  // the data ends before a whitespace
}

TEST(PNMFile, ReadsWhatNetpbmWrites) {
  VEK_REQUIRE_TEST_DATA(coffee, testing::data::kCoffee);
  VEK_REQUIRE_TOOLS("pngtopnm");
  testing::ScopedTempFolder folder;
  ASSERT_TRUE(testing::Shell("pngtopnm " + testing::Quoted(coffee) + " > " + folder.File("c.ppm")));
  const Bytes file = testing::ReadFileBytes(folder.File("c.ppm"));
  const Image image = DecodePNM(ByteBuffer(file.data(), unsigned(file.size())));
  ByteBuffer png;
  ASSERT_EQ(png.LoadFile(Path(MBString(coffee.string()))) > 0, true);
  const Image reference = DecodePNG(png, PixelFormat_RGB);
  ASSERT_TRUE(image.IsValid());
  ASSERT_TRUE(reference.IsValid());
  EXPECT_EQ(image.GetWidth(), 600u);
  EXPECT_EQ(image.GetHeight(), 400u);
  EXPECT_EQ(Pixels(image), Pixels(reference));
}

}  // namespace
}  // namespace vek::gfx
