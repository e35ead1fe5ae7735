#include "unit_webcam_service/io/LumoraPhotoCodec.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/io/CodecTestSupport.h"

#include <gtest/gtest.h>

namespace vek::image {
namespace {

using testing::Bytes;

Bytes Big32(uint32_t inValue) {
  return {uint8_t(inValue >> 24), uint8_t(inValue >> 16), uint8_t(inValue >> 8), uint8_t(inValue)};
}

// A container laid out by hand: magic, version, E, N, photo data, format, picture.
Bytes Container(uint8_t inVersion, const Bytes& inData, uint32_t inFormat, const Bytes& inPicture) {
  Bytes file = {'L', 'u', 'm', 'o', 'r', 'a', 'P', 'h', 'o', 't', 'o', 0, inVersion};
  for (const Bytes& part : {Big32(uint32_t(inData.size())), Big32(uint32_t(inPicture.size())), inData,
                            Big32(inFormat), inPicture})
    file.insert(file.end(), part.begin(), part.end());
  return file;
}

class LumoraPhotoCodecTest : public ::testing::Test {
protected:
  std::string Write(const std::string& inName, const Bytes& inBytes) {
    testing::AddFuzzSeed("photocodec", inName, inBytes);
    const std::string path = mFolder.File(inName);
    testing::WriteFileBytes(path, inBytes);
    return path;
  }
  // A small BMP picture made by the BMP codec.
  Bytes Picture(uint32_t inWidth, uint32_t inHeight) {
    std::unique_ptr<RawImageData> raw;
    EXPECT_TRUE(ImageCodec::Create(4)->EncodeRGB(testing::PatternRGB(inWidth, inHeight), &raw));
    return testing::ToBytes(raw->GetBytes());
  }
  std::unique_ptr<ImageCodec> mCodec = LumoraPhotoCodec::Create();
  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mFolder;
};

TEST_F(LumoraPhotoCodecTest, ByteExactLayoutBothWays) {
  const Bytes picture = Picture(3, 2);
  const Bytes data = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  const Bytes expected = Container(1, data, 4, picture);
  // Writing gives the layout byte for byte.
  const RawImageData raw = testing::Raw(picture, 4);
  const ByteBuffer extra = testing::ToBuffer(data);
  const std::string written = mFolder.File("written.lumoraphoto");
  ASSERT_TRUE(mCodec->WriteRaw(Path(written), &raw, &extra));
  EXPECT_EQ(testing::ReadFileBytes(written), expected);
  // Reading it, and a newer version with trailing bytes, gives the parts back.
  Bytes newer = Container(2, data, 4, picture);
  newer.push_back(0x55);
  for (const std::string& path : {written, Write("newer.lumoraphoto", newer)}) {
    SCOPED_TRACE(path);
    RawImageData read;
    ByteBuffer readExtra;
    uint32_t width = 0, height = 0;
    StereoInfo stereo;
    stereo.mRows = 2;
    ASSERT_TRUE(mCodec->ReadRaw(Path(path), &read, &readExtra, width, height, &stereo));
    EXPECT_EQ(read.GetFormat(), 4);
    EXPECT_EQ(testing::ToBytes(read.GetBytes()), picture);
    EXPECT_EQ(testing::ToBytes(readExtra), data);
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 2u);
    EXPECT_EQ(stereo.mRows, 1);
  }
  EXPECT_TRUE(mCodec->HasNewerVersion(Path(mFolder.File("newer.lumoraphoto"))));
  EXPECT_FALSE(mCodec->HasNewerVersion(Path(written)));
  EXPECT_TRUE(LumoraPhotoCodec::IsContainerFile(Path(written)));
  EXPECT_FALSE(mCodec->HasNewerVersion(Path(Write("plain.bmp", picture))));
  EXPECT_FALSE(LumoraPhotoCodec::IsContainerFile(Path(mFolder.File("plain.bmp"))));
}

TEST_F(LumoraPhotoCodecTest, EmptyMissingAndTruncated) {
  // No photo data: E = 0 both ways.
  const RawImageData raw = testing::Raw(Picture(2, 2), 4);
  const ByteBuffer empty;
  const std::string path = mFolder.File("empty.lumoraphoto");
  ASSERT_TRUE(mCodec->WriteRaw(Path(path), &raw, &empty));
  const Bytes file = testing::ReadFileBytes(path);
  EXPECT_EQ(Bytes(file.begin() + 13, file.begin() + 17), Big32(0));
  ByteBuffer extra = testing::PatternData(9);
  RawImageData read;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(mCodec->ReadRaw(Path(path), &read, &extra, width, height, nullptr));
  EXPECT_EQ(extra.GetSize(), 0u);
  // Without extra data nothing is written.
  const std::string none = mFolder.File("none.lumoraphoto");
  EXPECT_FALSE(mCodec->WriteRaw(Path(none), &raw, nullptr));
  EXPECT_FALSE(Path(none).Exists());
  // A picture shorter than N, or lengths beyond the file, fail without allocating them.
  Bytes truncated = Container(1, {1, 2}, 4, Picture(2, 2));
  truncated.pop_back();
  Bytes hugeData = Container(1, {}, 4, Picture(2, 2));
  hugeData[13] = hugeData[14] = 0xFF;
  Bytes hugePicture = Container(1, {}, 4, Picture(2, 2));
  hugePicture[17] = 0xFF;
  Bytes unknownFormat = Container(1, {}, 3, Picture(2, 2));
  for (const auto& [name, bytes] : {std::pair{"truncated", truncated}, std::pair{"hugedata", hugeData},
                                    std::pair{"hugepicture", hugePicture}, std::pair{"format3", unknownFormat}}) {
    SCOPED_TRACE(name);
    ByteBuffer data;
    RawImageData picture;
    EXPECT_FALSE(mCodec->ReadRaw(Path(Write(std::string(name) + ".lumoraphoto", bytes)), &picture, &data, width,
                                 height, nullptr));
    EXPECT_LT(data.GetCapacity(), 1u << 20);
    EXPECT_LT(picture.GetBytes().GetCapacity(), 1u << 20);
    EXPECT_FALSE(mCodec->ReadRaw(Path(mFolder.File(std::string(name) + ".lumoraphoto")), nullptr, nullptr, width,
                                 height, nullptr));
  }
}

TEST_F(LumoraPhotoCodecTest, PixelOperationsGoToTheInnerCodec) {
  // A mono record writes a PNG picture; a pair is refused.
  const RGBImage picture = testing::PatternRGB(6, 4);
  const ByteBuffer extra = testing::PatternData(20);
  StereoInfo mono;
  const std::string path = mFolder.File("rgb.lumoraphoto");
  ASSERT_TRUE(mCodec->WriteRGB(Path(path), picture, &extra, &mono));
  StereoInfo pair;
  pair.mColumns = 2;
  EXPECT_FALSE(mCodec->WriteRGB(Path(mFolder.File("pair.lumoraphoto")), picture, &extra, &pair));
  RawImageData raw;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(mCodec->ReadRaw(Path(path), &raw, nullptr, width, height, nullptr));
  EXPECT_EQ(raw.GetFormat(), 2);
  testing::AddFuzzSeed("photocodec", "rgb.lumoraphoto", testing::ReadFileBytes(path));
  std::unique_ptr<RGBImage> back;
  ByteBuffer readExtra;
  ASSERT_TRUE(mCodec->ReadRGB(Path(path), &back, &readExtra));
  EXPECT_EQ(std::memcmp(back->GetPixels(), picture.GetPixels(), 6 * 4 * 3), 0);
  EXPECT_EQ(testing::ToBytes(readExtra), testing::ToBytes(extra));
  std::unique_ptr<RGBAImage> rgba;
  ASSERT_TRUE(mCodec->DecodeRGBANew(&raw, &rgba));
  EXPECT_EQ(rgba->At(5, 3).a, 255);
  EXPECT_TRUE(mCodec->CanDecode(&raw));
  EXPECT_FALSE(mCodec->CanDecode(nullptr));
  const RawImageData unknown;
  std::unique_ptr<RGBImage> none;
  EXPECT_FALSE(mCodec->DecodeRGBNew(&unknown, &none));

  // Encoding into a JPEG slot re-encodes as JPEG with the quality set on the photo codec.
  ASSERT_TRUE(mCodec->SetParameterValue(0, 0.3f));
  std::unique_ptr<RawImageData> slot = std::make_unique<RawImageData>(ByteBuffer(1), 1);
  ASSERT_TRUE(mCodec->EncodeRGB(picture, &slot));
  EXPECT_EQ(slot->GetFormat(), 1);
  const std::unique_ptr<ImageCodec> jpeg = ImageCodec::Create(1);
  ASSERT_TRUE(jpeg->SetParameterValue(0, 0.3f));
  std::unique_ptr<RawImageData> direct;
  ASSERT_TRUE(jpeg->EncodeRGB(picture, &direct));
  EXPECT_EQ(testing::ToBytes(slot->GetBytes()), testing::ToBytes(direct->GetBytes()));
  // An empty slot gets PNG; a grey picture through WriteGrey too.
  std::unique_ptr<RawImageData> fresh;
  ASSERT_TRUE(mCodec->EncodeGrey(testing::PatternGrey(3, 3), &fresh));
  EXPECT_EQ(fresh->GetFormat(), 2);
}

}  // namespace
}  // namespace vek::image
