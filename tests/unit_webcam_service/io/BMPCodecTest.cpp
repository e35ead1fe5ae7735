#include "unit_webcam_service/io/BMPCodec.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/io/CodecTestSupport.h"

#include <gtest/gtest.h>

namespace vek::image {
namespace {

using testing::Bytes;

uint32_t Little32(const Bytes& inBytes, size_t inAt) {
  return uint32_t(inBytes[inAt]) | uint32_t(inBytes[inAt + 1]) << 8 | uint32_t(inBytes[inAt + 2]) << 16 |
         uint32_t(inBytes[inAt + 3]) << 24;
}

class BMPCodecTest : public ::testing::Test {
protected:
  std::string Seeded(const std::string& inName) {
    const std::string path = mFolder.File(inName);
    testing::AddFuzzSeed("bmpcodec", inName, testing::ReadFileBytes(path));
    return path;
  }
  std::unique_ptr<ImageCodec> mCodec = BMPCodec::Create();
  vek::testing::ScopedTempFolder mFolder;
};

TEST_F(BMPCodecTest, WrittenLayouts) {
  // Grey: an 8-bit bitmap with the grey ramp palette, pixels at 1078.
  const GreyImage grey = testing::PatternGrey(5, 3);
  ASSERT_TRUE(mCodec->WriteGrey(Path(mFolder.File("grey.bmp")), grey, nullptr));
  const Bytes greyFile = testing::ReadFileBytes(Seeded("grey.bmp"));
  const uint32_t greyRow = (5 + 3) / 4 * 4;
  ASSERT_EQ(greyFile.size(), 1078 + greyRow * 3);
  EXPECT_EQ(Little32(greyFile, 2), greyFile.size());
  EXPECT_EQ(Little32(greyFile, 10), 1078u);
  EXPECT_EQ(greyFile[28], 8);
  for (int i : {0, 1, 128, 255}) EXPECT_EQ(Little32(greyFile, 54 + 4 * i), uint32_t(i * 0x010101)) << i;
  // The last row is stored first.
  EXPECT_EQ(greyFile[1078], grey.At(0, 2));
  std::unique_ptr<GreyImage> greyBack;
  ASSERT_TRUE(mCodec->ReadGrey(Path(mFolder.File("grey.bmp")), &greyBack, nullptr));
  EXPECT_EQ(std::memcmp(greyBack->GetPixels(), grey.GetPixels(), 15), 0);

  // RGB rows of a 3-pixel picture take 12 bytes, the last 3 zero, as B, G, R.
  const RGBImage rgb = testing::PatternRGB(3, 2);
  ASSERT_TRUE(mCodec->WriteRGB(Path(mFolder.File("rgb.bmp")), rgb, nullptr, nullptr));
  const Bytes rgbFile = testing::ReadFileBytes(Seeded("rgb.bmp"));
  ASSERT_EQ(rgbFile.size(), 54u + 24u);
  EXPECT_EQ(rgbFile[28], 24);
  EXPECT_EQ(rgbFile[54], rgb.At(0, 1).b);
  EXPECT_EQ(rgbFile[56], rgb.At(0, 1).r);
  EXPECT_EQ(Bytes(rgbFile.begin() + 54 + 9, rgbFile.begin() + 54 + 12), (Bytes{0, 0, 0}));

  // RGBA keeps its alpha; read as RGB the alpha is dropped.
  const RGBAImage rgba = testing::PatternRGBA(4, 3);
  ASSERT_TRUE(mCodec->WriteRGBA(Path(mFolder.File("rgba.bmp")), rgba, nullptr, nullptr));
  Seeded("rgba.bmp");
  std::unique_ptr<RGBAImage> rgbaBack;
  ASSERT_TRUE(mCodec->ReadRGBA(Path(mFolder.File("rgba.bmp")), &rgbaBack, nullptr));
  EXPECT_EQ(std::memcmp(rgbaBack->GetPixels(), rgba.GetPixels(), 4 * 3 * 4), 0);
  std::unique_ptr<RGBImage> rgbBack;
  ASSERT_TRUE(mCodec->ReadRGB(Path(mFolder.File("rgba.bmp")), &rgbBack, nullptr));
  EXPECT_EQ(rgbBack->At(2, 1).g, rgba.At(2, 1).g);
  uint32_t width = 0, height = 0;
  int flags = 0;
  ASSERT_TRUE(mCodec->GetFileImageSize(Path(mFolder.File("rgba.bmp")), width, height, flags));
  EXPECT_EQ(flags, 7);
  StereoInfo pair;
  pair.mColumns = 2;
  EXPECT_FALSE(mCodec->WriteRGB(Path(mFolder.File("pair.bmp")), rgb, nullptr, &pair));
}

TEST_F(BMPCodecTest, PhotoDataTrailer) {
  const RGBImage picture = testing::PatternRGB(6, 5);
  const ByteBuffer extra = testing::PatternData(300);
  const std::string path = mFolder.File("trailer.bmp");
  ASSERT_TRUE(mCodec->WriteRGB(Path(path), picture, &extra, nullptr));
  const Bytes file = testing::ReadFileBytes(Seeded("trailer.bmp"));
  const uint32_t bitmapSize = Little32(file, 2);
  ASSERT_EQ(file.size(), bitmapSize + 8 + 300);
  EXPECT_EQ(Bytes(file.begin() + bitmapSize, file.begin() + bitmapSize + 4), (Bytes{'L', 'M', 'P', 'D'}));
  EXPECT_EQ(Little32(file, bitmapSize + 4), 300u);

  // ReadRaw: exactly the bitmap's bytes and the extra data.
  RawImageData raw;
  ByteBuffer data;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(mCodec->ReadRaw(Path(path), &raw, &data, width, height, nullptr));
  EXPECT_EQ(raw.GetFormat(), 4);
  EXPECT_EQ(testing::ToBytes(raw.GetBytes()), Bytes(file.begin(), file.begin() + bitmapSize));
  EXPECT_EQ(testing::ToBytes(data), testing::ToBytes(extra));
  // A decode leaves the extra buffer alone.
  ByteBuffer untouched(reinterpret_cast<const uint8_t*>("x"), 1);
  std::unique_ptr<RGBImage> decoded;
  ASSERT_TRUE(mCodec->ReadRGB(Path(path), &decoded, &untouched));
  EXPECT_EQ(untouched.GetSize(), 1u);
  EXPECT_EQ(std::memcmp(decoded->GetPixels(), picture.GetPixels(), 6 * 5 * 3), 0);

  // A trailer that does not end at the end of the file is ignored: one byte more, or a length
  // that claims far more than the file holds.
  Bytes longer = file;
  longer.push_back(0);
  testing::WriteFileBytes(mFolder.File("longer.bmp"), longer);
  Bytes huge = file;
  huge.resize(bitmapSize + 8);
  for (int i = 0; i < 4; ++i) huge[bitmapSize + 4 + i] = uint8_t(0xFFFFFFF0u >> (8 * i));
  testing::WriteFileBytes(mFolder.File("huge.bmp"), huge);
  for (const char* name : {"longer.bmp", "huge.bmp"}) {
    SCOPED_TRACE(name);
    ByteBuffer kept(reinterpret_cast<const uint8_t*>("kept"), 4);
    ASSERT_TRUE(mCodec->ReadRaw(Path(Seeded(name)), nullptr, &kept, width, height, nullptr));
    EXPECT_EQ(testing::ToBytes(kept), (Bytes{'k', 'e', 'p', 't'}));
  }

  // WriteRaw writes the bitmap unchanged and the trailer after it.
  const std::string rewritten = mFolder.File("rewritten.bmp");
  ASSERT_TRUE(mCodec->WriteRaw(Path(rewritten), &raw, &extra));
  EXPECT_EQ(testing::ReadFileBytes(rewritten), file);
  const RawImageData png(ByteBuffer(4), 2);
  EXPECT_FALSE(mCodec->WriteRaw(Path(mFolder.File("refused.bmp")), &png, &extra));
  EXPECT_FALSE(Path(mFolder.File("refused.bmp")).Exists());
}

TEST_F(BMPCodecTest, MemorySlots) {
  // Encoding replaces longer bytes entirely.
  std::unique_ptr<RawImageData> raw = std::make_unique<RawImageData>(testing::PatternData(5000), 3);
  const RGBImage picture = testing::PatternRGB(3, 3);
  ASSERT_TRUE(mCodec->EncodeRGB(picture, &raw));
  EXPECT_EQ(raw->GetFormat(), 4);
  EXPECT_EQ(raw->GetSize(), 54u + 12u * 3u);
  RGBImage same(3, 3);
  ASSERT_TRUE(mCodec->DecodeRGB(raw.get(), &same));
  EXPECT_EQ(std::memcmp(same.GetPixels(), picture.GetPixels(), 27), 0);
  RGBImage wrong(3, 4);
  EXPECT_FALSE(mCodec->DecodeRGB(raw.get(), &wrong));
  std::unique_ptr<GreyImage> grey;
  ASSERT_TRUE(mCodec->DecodeGreyNew(raw.get(), &grey));
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(mCodec->GetImageSize(raw.get(), width, height));
  EXPECT_EQ(width, 3u);
  EXPECT_TRUE(mCodec->CanDecode(raw.get()));
  const RawImageData one = testing::Raw({'B'}, 4);
  EXPECT_FALSE(mCodec->CanDecode(&one));
  testing::AddFuzzSeed("bmpcodec", "memory.bmp", testing::ToBytes(raw->GetBytes()));
}

}  // namespace
}  // namespace vek::image
