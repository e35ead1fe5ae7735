#include "unit_webcam_service/io/BMPCodec.h"
#include "unit_webcam_service/io/ImageCodec.h"
#include "unit_webcam_service/io/ImageCodecTables.h"
#include "unit_webcam_service/io/JPEGCodec.h"
#include "unit_webcam_service/io/LumoraPhotoCodec.h"
#include "unit_webcam_service/io/PNGCodec.h"
#include "unit_webcam_service/io/TGACodec.h"

#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/io/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vek::image {
namespace {

using testing::Bytes;

// The constant answers of each codec, from the codec table of the library.
TEST(ImageCodec, FactoryAndConstantAnswers) {
  struct Case {
    int mFormat;
    bool mCreated;
    bool mLossless;
    bool mAlpha;
    int mParameters;
  };
  const Case cases[] = {{0, false, false, false, 0}, {1, true, false, false, 1}, {2, true, true, true, 1},
                        {3, false, false, false, 0}, {4, true, true, true, 0},  {5, true, true, false, 0},
                        {6, false, false, false, 0}, {-1, false, false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mFormat);
    const std::unique_ptr<ImageCodec> codec = ImageCodec::Create(c.mFormat);
    ASSERT_EQ(codec != nullptr, c.mCreated);
    if (codec == nullptr) continue;
    EXPECT_EQ(codec->GetFormat(), c.mFormat);
    EXPECT_EQ(codec->IsLossless(), c.mLossless);
    EXPECT_EQ(codec->SupportsAlpha(), c.mAlpha);
    EXPECT_EQ(codec->GetParameterCount(), c.mParameters);
    EXPECT_FALSE(codec->HasNewerVersion(Path("/nonexistent")));
  }
  const std::unique_ptr<ImageCodec> photo = LumoraPhotoCodec::Create();
  EXPECT_EQ(photo->GetFormat(), 3);
  EXPECT_TRUE(photo->IsLossless());
  EXPECT_TRUE(photo->SupportsAlpha());
  EXPECT_EQ(photo->GetParameterCount(), 2);
}

TEST(ImageCodec, Tables) {
  EXPECT_STREQ(kCodecFormatTable[3].mName, "LumoraPhoto");
  EXPECT_EQ(kCodecFormatTable[3].mParameterIds[0], 1);
  EXPECT_EQ(kCodecFormatTable[3].mParameterIds[1], 2);
  EXPECT_EQ(kCodecFormatTable[6].mName, nullptr);
  EXPECT_FLOAT_EQ(kParameterTable[1].mDefault, 0.75f);
  EXPECT_FLOAT_EQ(kParameterTable[2].mDefault, 0.667f);
  EXPECT_STREQ(kParameterTable[2].mHighLabel, "Best Compression");
}

TEST(ImageCodec, ParameterSlots) {
  const std::unique_ptr<ImageCodec> jpeg = ImageCodec::Create(1);
  float value = 0.0f;
  ASSERT_TRUE(jpeg->GetParameterValue(0, value));
  EXPECT_FLOAT_EQ(value, 0.75f);
  EXPECT_FALSE(jpeg->SetParameterValue(0, 1.5f));
  EXPECT_FALSE(jpeg->SetParameterValue(0, -0.1f));
  ASSERT_TRUE(jpeg->GetParameterValueById(1, value));
  EXPECT_FLOAT_EQ(value, 0.75f);
  EXPECT_TRUE(jpeg->SetParameterValue(0, 1.0f));
  ASSERT_TRUE(jpeg->GetParameterValue(0, value));
  EXPECT_FLOAT_EQ(value, 1.0f);
  EXPECT_TRUE(jpeg->ResetParameter(0));
  ASSERT_TRUE(jpeg->GetParameterValue(0, value));
  EXPECT_FLOAT_EQ(value, 0.75f);
  // Out of the row: a negative index, an index past the count, an id of another codec, id 0.
  EXPECT_FALSE(jpeg->GetParameterValue(-1, value));
  EXPECT_FALSE(jpeg->GetParameterValue(1, value));
  EXPECT_FALSE(jpeg->SetParameterValueById(2, 0.5f));
  EXPECT_FALSE(jpeg->ResetParameterById(0));
  std::string text;
  ASSERT_TRUE(jpeg->GetParameterGroup(0, text));
  EXPECT_EQ(text, "Quality");
  ASSERT_TRUE(jpeg->GetParameterMinLabel(0, text));
  EXPECT_EQ(text, "Best Compression");
  ASSERT_TRUE(jpeg->GetParameterMaxLabel(0, text));
  EXPECT_EQ(text, "Best Quality");

  const std::unique_ptr<ImageCodec> photo = LumoraPhotoCodec::Create();
  int id = 0;
  ASSERT_TRUE(photo->GetParameterId(0, id));
  EXPECT_EQ(id, 1);
  ASSERT_TRUE(photo->GetParameterId(1, id));
  EXPECT_EQ(id, 2);
  ASSERT_TRUE(photo->GetParameterName(1, text));
  EXPECT_EQ(text, "PNG Compression Level");
  ASSERT_TRUE(photo->GetParameterValue(1, value));
  EXPECT_FLOAT_EQ(value, 0.667f);

  // Codecs without parameters answer false to every slot.
  for (int format : {4, 5}) {
    const std::unique_ptr<ImageCodec> codec = ImageCodec::Create(format);
    EXPECT_EQ(codec->GetParameterCount(), 0);
    EXPECT_FALSE(codec->GetParameterValue(0, value));
    EXPECT_FALSE(codec->GetParameterValueById(1, value));
    EXPECT_FALSE(codec->SetParameterValue(0, 0.5f));
    EXPECT_FALSE(codec->SetParameterValueById(1, 0.5f));
    EXPECT_FALSE(codec->ResetParameter(0));
    EXPECT_FALSE(codec->ResetParameterById(1));
    EXPECT_FALSE(codec->GetParameterId(0, id));
    EXPECT_FALSE(codec->GetParameterGroup(0, text));
    EXPECT_FALSE(codec->GetParameterName(0, text));
    EXPECT_FALSE(codec->GetParameterMinLabel(0, text));
    EXPECT_FALSE(codec->GetParameterMaxLabel(0, text));
  }
}

TEST(ImageCodec, StereoRecordAndHeldState) {
  const std::unique_ptr<ImageCodec> codec = ImageCodec::Create(2);
  StereoInfo pair;
  pair.mColumns = 2;
  EXPECT_FALSE(codec->SetStereoInfo(pair));
  EXPECT_EQ(codec->GetHeldStereoInfo().mColumns, 1);
  StereoInfo marked;
  marked.mMultiView = true;
  EXPECT_FALSE(codec->SetStereoInfo(marked));
  StereoInfo single;
  single.mSwapped = true;
  EXPECT_TRUE(codec->SetStereoInfo(single));
  EXPECT_TRUE(codec->GetHeldStereoInfo().mSwapped);

  // Held images come first (grey, RGB, RGBA); the held encoded picture when there are none.
  codec->UpdateImageSize();
  EXPECT_EQ(codec->GetHeldWidth(), 0u);
  std::unique_ptr<RawImageData> encoded;
  ASSERT_TRUE(codec->EncodeRGB(testing::PatternRGB(7, 3), &encoded));
  codec->GetHeldRawImage() = *encoded;
  codec->UpdateImageSize();
  EXPECT_EQ(codec->GetHeldWidth(), 7u);
  EXPECT_EQ(codec->GetHeldHeight(), 3u);
  codec->HoldImage(std::make_unique<RGBAImage>(5, 4));
  codec->HoldImage(std::make_unique<GreyImage>(2, 9));
  codec->UpdateImageSize();
  EXPECT_EQ(codec->GetHeldWidth(), 2u);
  EXPECT_EQ(codec->GetHeldHeight(), 9u);

  // The JPEG codec never looks at a held grey image.
  const std::unique_ptr<ImageCodec> jpeg = ImageCodec::Create(1);
  jpeg->HoldImage(std::make_unique<GreyImage>(2, 9));
  jpeg->HoldImage(std::make_unique<RGBAImage>(5, 4));
  jpeg->UpdateImageSize();
  EXPECT_EQ(jpeg->GetHeldWidth(), 5u);
}

class CodecFileTest : public ::testing::Test {
protected:
  std::string Write(const std::string& inName, const Bytes& inBytes) {
    const std::string path = mFolder.File(inName);
    testing::WriteFileBytes(path, inBytes);
    return path;
  }
  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mFolder;
};

// The per-pixel-type operations every pixel codec shares: empty slots, images of another size and
// stereo records beyond what the format carries are refused alike; a codec without alpha writes
// an RGBA picture as its colour alone.
TEST_F(CodecFileTest, PixelTypeOperationsAgreeAcrossCodecs) {
  struct Case {
    int format;
    bool writesTwoViews;
    bool keepsAlpha;
  };
  const Case cases[] = {{1, true, false}, {2, false, true}, {4, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::unique_ptr<ImageCodec> codec = ImageCodec::Create(c.format);
    const Path path(mFolder.File("picture"));
    const RGBAImage rgba = testing::PatternRGBA(6, 4);
    EXPECT_FALSE(codec->ReadRGB(path, nullptr, nullptr));

    std::unique_ptr<RawImageData> encoded;
    ASSERT_TRUE(codec->EncodeRGBA(rgba, &encoded));
    EXPECT_FALSE(codec->DecodeRGBNew(encoded.get(), nullptr));
    RGBImage wrongSize(5, 4);
    const RGBImage untouched(wrongSize);
    EXPECT_FALSE(codec->DecodeRGB(encoded.get(), &wrongSize));
    EXPECT_EQ(std::memcmp(wrongSize.GetPixels(), untouched.GetPixels(), 5 * 4 * 3), 0);

    // RGBA through memory: the alpha survives only where the format keeps it.
    std::unique_ptr<RGBAImage> decoded;
    ASSERT_TRUE(codec->DecodeRGBANew(encoded.get(), &decoded));
    ASSERT_EQ(decoded->GetWidth(), 6u);
    bool alphaKept = true;
    for (uint32_t i = 0; i < 6 * 4; ++i) alphaKept = alphaKept && decoded->GetPixels()[i].a == rgba.GetPixels()[i].a;
    EXPECT_EQ(alphaKept, c.keepsAlpha);

    // A file written from RGBA decodes as the one written from its colour, for a codec without alpha.
    if (!c.keepsAlpha) {
      ASSERT_TRUE(codec->WriteRGBA(path, rgba, nullptr, nullptr));
      std::unique_ptr<RGBImage> fromRGBA, fromRGB;
      ASSERT_TRUE(codec->ReadRGB(path, &fromRGBA, nullptr));
      ASSERT_TRUE(codec->WriteRGB(path, rgba.ToRGB(), nullptr, nullptr));
      ASSERT_TRUE(codec->ReadRGB(path, &fromRGB, nullptr));
      EXPECT_EQ(std::memcmp(fromRGBA->GetPixels(), fromRGB->GetPixels(), 6 * 4 * 3), 0);
    }

    StereoInfo pair;
    pair.mColumns = 2;
    EXPECT_EQ(codec->WriteRGB(path, rgba.ToRGB(), nullptr, &pair), c.writesTwoViews);
    EXPECT_EQ(codec->WriteRGBA(path, rgba, nullptr, &pair), c.writesTwoViews);
    StereoInfo grid;
    grid.mColumns = 2;
    grid.mRows = 2;
    EXPECT_FALSE(codec->WriteRGB(path, rgba.ToRGB(), nullptr, &grid));
  }
}

TEST_F(CodecFileTest, CreateForFileProbesInOrder) {
  // A container holding a PNG starts with the container magic, so the container is chosen first.
  const std::unique_ptr<ImageCodec> photo = LumoraPhotoCodec::Create();
  ByteBuffer extra = testing::PatternData(10);
  const std::string container = mFolder.File("photo.lumoraphoto");
  ASSERT_TRUE(photo->WriteRGB(Path(container), testing::PatternRGB(4, 4), &extra, nullptr));
  const std::unique_ptr<ImageCodec> png = ImageCodec::Create(2);
  const std::string pngPath = mFolder.File("picture.png");
  ASSERT_TRUE(png->WriteRGB(Path(pngPath), testing::PatternRGB(4, 4), nullptr, nullptr));
  const std::unique_ptr<ImageCodec> jpeg = ImageCodec::Create(1);
  const std::string jpegPath = mFolder.File("picture.jpg");
  ASSERT_TRUE(jpeg->WriteRGB(Path(jpegPath), testing::PatternRGB(4, 4), nullptr, nullptr));
  const std::unique_ptr<ImageCodec> bmp = ImageCodec::Create(4);
  const std::string bmpPath = mFolder.File("picture.bmp");
  ASSERT_TRUE(bmp->WriteRGB(Path(bmpPath), testing::PatternRGB(4, 4), nullptr, nullptr));
  const Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3};

  struct Case {
    std::string mPath;
    int mFormat;  // 0: no codec
  };
  const Case cases[] = {{container, 3},
                        {jpegPath, 1},
                        {pngPath, 2},
                        {bmpPath, 4},
                        {Write("picture.tga", tga), 5},
                        {Write("short", {0xFF, 0xD8}), 0},
                        {Write("empty", {}), 0},
                        {Write("text.txt", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!',
                                            '!', '!', '!', '!', '!'}), 0},
                        {mFolder.File("missing.png"), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mPath);
    const std::unique_ptr<ImageCodec> codec = ImageCodec::CreateForFile(Path(c.mPath));
    EXPECT_EQ(codec != nullptr ? codec->GetFormat() : 0, c.mFormat);
  }
  // A TGA header of more than 4096 pixels a side is not taken for a TGA file.
  Bytes wide = tga;
  wide[12] = 0x01;
  wide[13] = 0x10;  // 4097
  EXPECT_EQ(ImageCodec::CreateForFile(Path(Write("wide.tga", wide))), nullptr);
}

TEST_F(CodecFileTest, FileHasNewerVersionAndBaseFileSize) {
  const std::unique_ptr<ImageCodec> photo = LumoraPhotoCodec::Create();
  ByteBuffer extra;
  const std::string container = mFolder.File("photo.lumoraphoto");
  ASSERT_TRUE(photo->WriteRGB(Path(container), testing::PatternRGB(3, 2), &extra, nullptr));
  EXPECT_FALSE(ImageCodec::FileHasNewerVersion(Path(container)));
  Bytes bytes = testing::ReadFileBytes(container);
  bytes[12] = 2;
  const std::string newer = Write("newer.lumoraphoto", bytes);
  EXPECT_TRUE(ImageCodec::FileHasNewerVersion(Path(newer)));
  EXPECT_FALSE(ImageCodec::FileHasNewerVersion(Path(mFolder.File("missing"))));

  // The photo and TGA codecs keep the base class's file size: through ReadRaw, flags 0.
  uint32_t width = 0, height = 0;
  int flags = -1;
  ASSERT_TRUE(photo->GetFileImageSize(Path(newer), width, height, flags));
  EXPECT_EQ(width, 3u);
  EXPECT_EQ(height, 2u);
  EXPECT_EQ(flags, 0);
  const Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0, 1, 2, 3, 4, 5, 6};
  flags = -1;
  ASSERT_TRUE(ImageCodec::Create(5)->GetFileImageSize(Path(Write("a.tga", tga)), width, height, flags));
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(width, 2u);
}

}  // namespace
}  // namespace vek::image
