#include "unit_webcam_service/io/TGACodec.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/io/CodecTestSupport.h"

#include <gtest/gtest.h>

namespace vek::image {
namespace {

using testing::Bytes;

// An 18-byte header, an ID field and the pixel bytes as stored (B, G, R [, A]).
Bytes TGA(uint8_t inType, uint16_t inWidth, uint16_t inHeight, uint8_t inDepth, uint8_t inDescriptor,
          const Bytes& inPixels, uint8_t inIDLength = 0, uint8_t inMapType = 0) {
  Bytes file = {inIDLength, inMapType, inType, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(inWidth), uint8_t(inWidth >> 8),
                uint8_t(inHeight), uint8_t(inHeight >> 8), inDepth, inDescriptor};
  for (uint8_t i = 0; i < inIDLength; ++i) file.push_back(uint8_t('a' + i));
  file.insert(file.end(), inPixels.begin(), inPixels.end());
  return file;
}

class TGACodecTest : public ::testing::Test {
protected:
  std::string Write(const std::string& inName, const Bytes& inBytes) {
    testing::AddFuzzSeed("tgacodec", inName, inBytes);
    const std::string path = mFolder.File(inName);
    testing::WriteFileBytes(path, inBytes);
    return path;
  }
  std::unique_ptr<ImageCodec> mCodec = TGACodec::Create();
  vek::testing::ScopedTempFolder mFolder;
};

// Two rows of two pixels: stored row 0 is blue then green, row 1 red then white.
const Bytes kRows24 = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

TEST_F(TGACodecTest, RowOrderAndChannels) {
  // Bottom to top: the last stored row becomes the first output row.
  const std::string bottomUp = Write("bottomup.tga", TGA(2, 2, 2, 24, 0x00, kRows24));
  const std::string topDown = Write("topdown.tga", TGA(2, 2, 2, 24, 0x20, kRows24));
  std::unique_ptr<RGBImage> image;
  ASSERT_TRUE(mCodec->ReadRGB(Path(bottomUp), &image, nullptr));
  EXPECT_EQ(image->At(0, 0).r, 255);  // stored row 1, red
  EXPECT_EQ(image->At(0, 1).b, 255);  // stored row 0, blue
  ASSERT_TRUE(mCodec->ReadRGB(Path(topDown), &image, nullptr));
  EXPECT_EQ(image->At(0, 0).b, 255);
  EXPECT_EQ(image->At(1, 0).g, 255);
  EXPECT_EQ(image->At(0, 1).r, 255);

  // 32 bits keep their alpha as RGBA; 24 bits get 255.
  const std::string alpha = Write("alpha.tga", TGA(2, 1, 1, 32, 0x28, {10, 20, 30, 40}));
  std::unique_ptr<RGBAImage> rgba;
  ASSERT_TRUE(mCodec->ReadRGBA(Path(alpha), &rgba, nullptr));
  EXPECT_EQ(rgba->At(0, 0).r, 30);
  EXPECT_EQ(rgba->At(0, 0).g, 20);
  EXPECT_EQ(rgba->At(0, 0).b, 10);
  EXPECT_EQ(rgba->At(0, 0).a, 40);
  ASSERT_TRUE(mCodec->ReadRGB(Path(alpha), &image, nullptr));
  EXPECT_EQ(image->At(0, 0).r, 30);
  ASSERT_TRUE(mCodec->ReadRGBA(Path(topDown), &rgba, nullptr));
  EXPECT_EQ(rgba->At(1, 1).a, 255);
}

TEST_F(TGACodecTest, RunLengthPackets) {
  // A run of three grey pixels and a raw packet of one red pixel; then a 1 x 1 picture.
  const Bytes packets = {0x82, 50, 50, 50, 0x00, 0, 0, 200};
  std::unique_ptr<RGBImage> image;
  ASSERT_TRUE(mCodec->ReadRGB(Path(Write("rle.tga", TGA(10, 2, 2, 24, 0x20, packets))), &image, nullptr));
  EXPECT_EQ(image->At(1, 0).r, 50);
  EXPECT_EQ(image->At(0, 1).g, 50);
  EXPECT_EQ(image->At(1, 1).r, 200);
  ASSERT_TRUE(mCodec->ReadRGB(Path(Write("one.tga", TGA(10, 1, 1, 24, 0, {0x80, 1, 2, 3}))), &image, nullptr));
  EXPECT_EQ(image->At(0, 0).r, 3);
  // A run reaching past the last pixel is cut: its surplus is dropped.
  ASSERT_TRUE(mCodec->ReadRGB(Path(Write("surplus.tga", TGA(10, 2, 1, 24, 0, {0xFF, 7, 8, 9}))), &image, nullptr));
  EXPECT_EQ(image->At(1, 0).b, 7);
  // Packets that stop early are a short read.
  EXPECT_FALSE(mCodec->ReadRGB(Path(Write("short.tga", TGA(10, 2, 2, 24, 0, {0x81, 1, 2, 3}))), &image, nullptr));
}

TEST_F(TGACodecTest, FileAndMemoryAgree) {
  const Bytes file = TGA(2, 2, 2, 24, 0, kRows24, 5);
  const std::string path = Write("id.tga", file);
  std::unique_ptr<RGBImage> fromFile, fromMemory;
  ASSERT_TRUE(mCodec->ReadRGB(Path(path), &fromFile, nullptr));
  const RawImageData raw = testing::Raw(file, 5);
  ASSERT_TRUE(mCodec->DecodeRGBNew(&raw, &fromMemory));
  EXPECT_EQ(std::memcmp(fromFile->GetPixels(), fromMemory->GetPixels(), 12), 0);
  RGBImage existing(2, 2);
  ASSERT_TRUE(mCodec->DecodeRGB(&raw, &existing));
  EXPECT_EQ(std::memcmp(existing.GetPixels(), fromFile->GetPixels(), 12), 0);
  RGBAImage wrong(2, 3);
  EXPECT_FALSE(mCodec->DecodeRGBA(&raw, &wrong));
  // ReadRaw takes the whole file; extra data is emptied.
  RawImageData whole;
  ByteBuffer extra = testing::PatternData(4);
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(mCodec->ReadRaw(Path(path), &whole, &extra, width, height, nullptr));
  EXPECT_EQ(whole.GetFormat(), 5);
  EXPECT_EQ(testing::ToBytes(whole.GetBytes()), file);
  EXPECT_EQ(extra.GetSize(), 0u);
  EXPECT_EQ(width, 2u);
  // A null image slot only checks the header.
  EXPECT_TRUE(mCodec->ReadRGB(Path(path), nullptr, nullptr));
}

TEST_F(TGACodecTest, RefusedPictures) {
  const Bytes grey = TGA(3, 2, 2, 8, 0, {1, 2, 3, 4});
  const RawImageData greyRaw = testing::Raw(grey, 5);
  std::unique_ptr<RGBImage> image;
  EXPECT_FALSE(mCodec->DecodeRGBNew(&greyRaw, &image));
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(mCodec->GetImageSize(&greyRaw, width, height));
  EXPECT_EQ(width, 2u);
  struct Case {
    const char* mName;
    Bytes mFile;
  };
  const Case cases[] = {
      {"mapped.tga", TGA(2, 1, 1, 24, 0, {1, 2, 3}, 0, 1)},
      {"type1.tga", TGA(1, 1, 1, 24, 0, {1, 2, 3})},
      {"depth15.tga", TGA(2, 1, 1, 15, 0, {1, 2})},
      {"depth16.tga", TGA(2, 2, 1, 16, 0, {1, 2, 3, 4})},
      {"depth8.tga", TGA(2, 2, 2, 8, 0, {1, 2, 3, 4})},
      {"descriptor.tga", TGA(2, 1, 1, 24, 0x01, {1, 2, 3})},
      {"cut.tga", TGA(2, 2, 2, 24, 0, {1, 2, 3})},
      {"header.tga", Bytes{0, 0, 2, 0, 0}},
      // 65535 x 65535 x 4 claimed by a few bytes: refused before anything is allocated.
      {"huge.tga", TGA(10, 65535, 65535, 32, 0, {0xFF, 1, 2, 3, 4})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    const RawImageData raw = testing::Raw(c.mFile, 5);
    std::unique_ptr<RGBAImage> rgba;
    EXPECT_FALSE(mCodec->DecodeRGBANew(&raw, &rgba));
    EXPECT_EQ(rgba, nullptr);
    EXPECT_FALSE(mCodec->ReadRGB(Path(Write(c.mName, c.mFile)), &image, nullptr));
  }
  // Grey slots and every writing slot refuse.
  const RawImageData good = testing::Raw(TGA(2, 2, 2, 24, 0, kRows24), 5);
  std::unique_ptr<GreyImage> greyImage = std::make_unique<GreyImage>(1, 1);
  EXPECT_FALSE(mCodec->DecodeGreyNew(&good, &greyImage));
  EXPECT_EQ(greyImage, nullptr);
  std::unique_ptr<RawImageData> encoded;
  EXPECT_FALSE(mCodec->EncodeRGB(testing::PatternRGB(2, 2), &encoded));
  EXPECT_FALSE(mCodec->WriteRGB(Path(mFolder.File("w.tga")), testing::PatternRGB(2, 2), nullptr, nullptr));
}

TEST_F(TGACodecTest, CheckedSideLimit) {
  Bytes pixels(5000 * 10 * 3, 0x40);
  const Bytes file = TGA(2, 5000, 10, 24, 0, pixels);
  const RawImageData raw = testing::Raw(file, 5);
  std::unique_ptr<RGBImage> image;
  EXPECT_TRUE(mCodec->DecodeRGBNew(&raw, &image));
  EXPECT_FALSE(mCodec->CanDecode(&raw));
  const RawImageData small = testing::Raw(TGA(2, 2, 2, 24, 0, kRows24), 5);
  EXPECT_TRUE(mCodec->CanDecode(&small));
}

}  // namespace
}  // namespace vek::image
