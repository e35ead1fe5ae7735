#include "unit_webcam_service/io/TGAFile.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/io/NetpbmTools.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using testing::Bytes;

ByteBuffer ToBuffer(const Bytes& inBytes) { return ByteBuffer(inBytes.data(), unsigned(inBytes.size())); }

Bytes Pixels(const Image& inImage) {
  Bytes bytes;
  const size_t row = size_t(inImage.GetWidth()) * inImage.GetBytesPerPixel();
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y)
    bytes.insert(bytes.end(), inImage.GetRow(int(y)), inImage.GetRow(int(y)) + row);
  return bytes;
}

// An 18-byte header, an image ID and the pixel data as stored.
Bytes BuildTGA(uint8_t inType, uint16_t inWidth, uint16_t inHeight, uint8_t inDepth, uint8_t inDescriptor,
               const Bytes& inData, const std::string& inId = "", uint8_t inMapType = 0) {
  Bytes file = {uint8_t(inId.size()), inMapType, inType, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                uint8_t(inWidth), uint8_t(inWidth >> 8), uint8_t(inHeight), uint8_t(inHeight >> 8), inDepth, inDescriptor};
  file.insert(file.end(), inId.begin(), inId.end());
  file.insert(file.end(), inData.begin(), inData.end());
  return file;
}

TEST(TGAFile, ReadsWhatNetpbmWrites) {
  VEK_REQUIRE_TEST_DATA(astronaut, testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffee, testing::data::kCoffee);
  VEK_REQUIRE_TOOLS("pngtopnm", "pamtotga");
  testing::ScopedTempFolder folder;
  for (const auto& picture : {astronaut, coffee}) {
    ASSERT_TRUE(testing::Shell("pngtopnm " + testing::Quoted(picture) + " > " + folder.File("p.ppm")));
    const auto expected = testing::ParsePortableMap(testing::ReadFileBytes(folder.File("p.ppm")));
    ASSERT_TRUE(expected);
    const Bytes samples(expected->mSamples.begin(), expected->mSamples.end());
    for (const char* options : {"-rgb -norle", "-rgb"}) {
      SCOPED_TRACE(picture.string() + " " + options);
      ASSERT_TRUE(testing::Shell("pamtotga " + std::string(options) + " " + folder.File("p.ppm") + " > " +
                                 folder.File("p.tga")));
      const ByteBuffer file = ToBuffer(testing::ReadFileBytes(folder.File("p.tga")));
      const Image rgb = DecodeTGA(file, PixelFormat_RGB);
      ASSERT_TRUE(rgb.IsValid());
      EXPECT_EQ(rgb.GetFormat(), PixelFormat_RGB);
      EXPECT_EQ(rgb.GetWidth(), uint32_t(expected->mWidth));
      EXPECT_EQ(rgb.GetHeight(), uint32_t(expected->mHeight));
      EXPECT_EQ(Pixels(rgb), samples);
      const Image own = DecodeTGA(file, 0);
      ASSERT_EQ(own.GetFormat(), PixelFormat_BGR);
      EXPECT_EQ(Bytes(own.GetRow(3), own.GetRow(3) + 3),
                (Bytes{rgb.GetRow(3)[2], rgb.GetRow(3)[1], rgb.GetRow(3)[0]}));
    }
  }
}

TEST(TGAFile, OriginAndDepths) {
  // 2 x 2, 24 bits, stored bottom row first: (1,2,3) (4,5,6) then (7,8,9) (10,11,12) as B, G, R.
  const Bytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Bytes bottomLeft = BuildTGA(2, 2, 2, 24, 0, stored);
  testing::AddFuzzSeed("tga", "bottom-left.tga", bottomLeft);
  EXPECT_EQ(Pixels(DecodeTGA(ToBuffer(bottomLeft), 0)), (Bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Pixels(DecodeTGA(ToBuffer(BuildTGA(2, 2, 2, 24, 0x20, stored)), 0)), stored);
  // The image ID is skipped.
  EXPECT_EQ(Pixels(DecodeTGA(ToBuffer(BuildTGA(2, 2, 2, 24, 0x20, stored, "hello")), 0)), stored);

  // 32 bits, run-length: a repeat packet of 3 and a one-pixel raw packet at the end.
  const Bytes rle = BuildTGA(10, 2, 2, 32, 0x20, {0x82, 1, 2, 3, 4, 0x00, 5, 6, 7, 8});
  testing::AddFuzzSeed("tga", "rle32.tga", rle);
  const Image bgra = DecodeTGA(ToBuffer(rle), 0);
  ASSERT_EQ(bgra.GetFormat(), PixelFormat_BGRA);
  EXPECT_EQ(Pixels(bgra), (Bytes{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8}));
  const Image rgba = DecodeTGA(ToBuffer(rle), PixelFormat_RGBA);
  ASSERT_EQ(rgba.GetFormat(), PixelFormat_RGBA);
  EXPECT_EQ(Pixels(rgba), (Bytes{3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 7, 6, 5, 8}));
  // 1 x 1 run-length.
  EXPECT_EQ(Pixels(DecodeTGA(ToBuffer(BuildTGA(10, 1, 1, 24, 0, {0x80, 9, 8, 7})), 0)), (Bytes{9, 8, 7}));
}

TEST(TGAFile, RefusedAndDamagedFiles) {
  const Bytes pixel = {1, 2, 3};
  struct Case {
    const char* mName;
    Bytes mFile;
  };
  const Case refused[] = {
      {"grey", BuildTGA(3, 1, 1, 8, 0, {9})},
      {"run-length grey", BuildTGA(11, 1, 1, 8, 0, {0x80, 9})},
      {"colour-mapped", BuildTGA(2, 1, 1, 24, 0, pixel, "", 1)},
      {"alpha bits", BuildTGA(2, 1, 1, 24, 1, pixel)},
      {"16 bits", BuildTGA(2, 1, 1, 16, 0, {1, 2})},
      {"8 bits", BuildTGA(2, 1, 1, 8, 0, {1})},
      {"no size", BuildTGA(2, 0, 1, 24, 0, {})},
      {"short header", Bytes{0, 0, 2, 0}},
      // Uncompressed data that ends early, and a run-length claim its data could never fill.
      {"short data", BuildTGA(2, 2, 1, 24, 0, pixel)},
      {"huge claim", BuildTGA(10, 65535, 65535, 32, 0, {0xFF, 1, 2, 3, 4})},
  };
  for (const Case& c : refused) {
    testing::AddFuzzSeed("tga", std::string(c.mName) + ".tga", c.mFile);
    EXPECT_FALSE(DecodeTGA(ToBuffer(c.mFile), 0).IsValid()) << c.mName;
  }

  // Run-length data that ends early leaves the rest black; a packet reaching past the last pixel
  // is clipped.
  EXPECT_EQ(Pixels(DecodeTGA(ToBuffer(BuildTGA(10, 3, 1, 24, 0, {0x80, 9, 8, 7})), 0)),
            (Bytes{9, 8, 7, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Pixels(DecodeTGA(ToBuffer(BuildTGA(10, 2, 1, 24, 0, {0x00, 1, 1, 1, 0x85, 2, 2, 2})), 0)),
            (Bytes{1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(Pixels(DecodeTGA(ToBuffer(BuildTGA(10, 2, 1, 24, 0, {0x7F, 1, 1, 1, 2, 2, 2})), 0)),
            (Bytes{1, 1, 1, 2, 2, 2}));
}

}  // namespace
}  // namespace vek::gfx
