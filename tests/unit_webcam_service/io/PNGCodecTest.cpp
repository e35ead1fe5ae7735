#include "unit_webcam_service/io/PNGCodec.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/io/CodecFixtures.h"
#include "tests/unit_webcam_service/io/CodecTestSupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>

namespace vek::image {
namespace {

using testing::Bytes;

class PNGCodecTest : public ::testing::Test {
protected:
  std::string Write(const std::string& inName, const Bytes& inBytes) {
    testing::AddFuzzSeed("pngcodec", inName, inBytes);
    const std::string path = mFolder.File(inName);
    testing::WriteFileBytes(path, inBytes);
    return path;
  }
  std::unique_ptr<ImageCodec> mCodec = PNGCodec::Create();
  vek::testing::ScopedTempFolder mFolder;
};

// libpng's simplified reader, an independent oracle for 8-bit files: RGBA rows.
Bytes OracleRGBA(const std::string& inPath, uint32_t& outWidth, uint32_t& outHeight) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, inPath.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  outWidth = image.width;
  outHeight = image.height;
  return pixels;
}

TEST_F(PNGCodecTest, PrivateChunkBeforeEndAndRawSplice) {
  const RGBImage picture = testing::PatternRGB(21, 13);
  const ByteBuffer extra = testing::PatternData(3000);
  const std::string withChunk = mFolder.File("with.png");
  const std::string without = mFolder.File("without.png");
  ASSERT_TRUE(mCodec->WriteRGB(Path(withChunk), picture, &extra, nullptr));
  ASSERT_TRUE(mCodec->WriteRGB(Path(without), picture, nullptr, nullptr));
  const Bytes file = testing::ReadFileBytes(withChunk);
  testing::AddFuzzSeed("pngcodec", "with.png", file);
  const std::vector<std::string> types = testing::PNGChunkTypes(file);
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types[types.size() - 2], "fbAr");
  EXPECT_EQ(types.back(), "IEND");
  if (testing::HaveProgram("pngcheck")) {
    // pngcheck checks every CRC and the chunk order.
    std::string output;
    EXPECT_EQ(testing::RunCommand("pngcheck -v '" + withChunk + "'", &output), 0) << output;
    EXPECT_NE(output.find("chunk fbAr at offset"), std::string::npos) << output;
  }

  // ReadRaw: the picture is the file without the chunk, the extra data the chunk's data.
  RawImageData raw;
  ByteBuffer data;
  uint32_t width = 0, height = 0;
  StereoInfo stereo;
  stereo.mColumns = 2;
  ASSERT_TRUE(mCodec->ReadRaw(Path(withChunk), &raw, &data, width, height, &stereo));
  EXPECT_EQ(width, 21u);
  EXPECT_EQ(height, 13u);
  EXPECT_EQ(stereo.mColumns, 1);
  EXPECT_EQ(raw.GetFormat(), 2);
  EXPECT_EQ(testing::ToBytes(raw.GetBytes()), testing::ReadFileBytes(without));
  EXPECT_EQ(testing::ToBytes(data), testing::ToBytes(extra));
  // A decode of the file appends the chunk's data too.
  std::unique_ptr<RGBImage> decoded;
  ByteBuffer appended;
  ASSERT_TRUE(mCodec->ReadRGB(Path(withChunk), &decoded, &appended));
  EXPECT_EQ(testing::ToBytes(appended), testing::ToBytes(extra));
  EXPECT_EQ(std::memcmp(decoded->GetPixels(), picture.GetPixels(), 21 * 13 * 3), 0);

  // WriteRaw puts it back byte for byte; ReadRaw of a file without a chunk leaves the buffer.
  const std::string rewritten = mFolder.File("rewritten.png");
  ASSERT_TRUE(mCodec->WriteRaw(Path(rewritten), &raw, &extra));
  EXPECT_EQ(testing::ReadFileBytes(rewritten), file);
  ByteBuffer untouched(reinterpret_cast<const uint8_t*>("keep"), 4);
  RawImageData whole;
  ASSERT_TRUE(mCodec->ReadRaw(Path(without), &whole, &untouched, width, height, nullptr));
  EXPECT_EQ(testing::ToBytes(untouched), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(testing::ToBytes(whole.GetBytes()), testing::ReadFileBytes(without));

  // Data without an end chunk gets the private chunk at its end; another format is refused.
  Bytes cut = testing::ReadFileBytes(without);
  cut.resize(cut.size() - 12);
  const RawImageData noEnd = testing::Raw(cut, 2);
  const std::string appendedPath = mFolder.File("noend.png");
  ASSERT_TRUE(mCodec->WriteRaw(Path(appendedPath), &noEnd, &extra));
  EXPECT_EQ(testing::PNGChunkTypes(testing::ReadFileBytes(appendedPath)).back(), "fbAr");
  const RawImageData jpeg = testing::Raw(cut, 1);
  EXPECT_FALSE(mCodec->WriteRaw(Path(mFolder.File("refused.png")), &jpeg, &extra));
  EXPECT_FALSE(Path(mFolder.File("refused.png")).Exists());
}

TEST_F(PNGCodecTest, HostileChunkLengthsStopTheWalk) {
  const std::string path = mFolder.File("plain.png");
  ASSERT_TRUE(mCodec->WriteRGB(Path(path), testing::PatternRGB(4, 4), nullptr, nullptr));
  Bytes file = testing::ReadFileBytes(path);
  // An fbAr chunk whose length claims 4 GiB, placed before IEND.
  const Bytes chunk = {0xFF, 0xFF, 0xFF, 0xF0, 'f', 'b', 'A', 'r', 1, 2, 3, 4, 0, 0, 0, 0};
  file.insert(file.end() - 12, chunk.begin(), chunk.end());
  const std::string hostile = Write("hostile.png", file);
  RawImageData raw;
  ByteBuffer extra;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(mCodec->ReadRaw(Path(hostile), &raw, &extra, width, height, nullptr));
  EXPECT_EQ(extra.GetSize(), 0u);
  EXPECT_EQ(raw.GetSize(), file.size());
  std::unique_ptr<RGBImage> image;
  EXPECT_FALSE(mCodec->ReadRGB(Path(hostile), &image, &extra));
  EXPECT_LT(extra.GetCapacity(), 1u << 20);
}

// A text chunk ahead of the pixels that claims 2 GiB made libpng allocate and fill that much before
// it found the end of the input; it is refused from a file and from memory before libpng reads it.
TEST_F(PNGCodecTest, AChunkLongerThanTheInputIsRefusedBeforeReading) {
  const std::string path = mFolder.File("plain.png");
  ASSERT_TRUE(mCodec->WriteRGB(Path(path), testing::PatternRGB(4, 4), nullptr, nullptr));
  Bytes file = testing::ReadFileBytes(path);
  const Bytes chunk = {0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0, 0, 0, 0};
  file.insert(file.begin() + 33, chunk.begin(), chunk.end());  // after the header chunk
  const std::string hostile = Write("text.png", file);
  std::unique_ptr<RGBImage> image;
  ByteBuffer extra;
  EXPECT_FALSE(mCodec->ReadRGB(Path(hostile), &image, &extra));
  const RawImageData raw = testing::Raw(file, 2);
  EXPECT_FALSE(mCodec->DecodeRGBNew(&raw, &image));
}

TEST_F(PNGCodecTest, CompressionLevels) {
  // The deflate header's level field: 1 for levels 2 to 5, 2 for 6 (zlib's default), 3 for 7 to 9.
  const RGBImage picture = testing::PatternRGB(64, 64);
  struct Case {
    float mValue;  // < 0: not set
    int mLevelField;
  };
  for (const Case& c : {Case{-1.0f, 2}, Case{0.5f, 1}, Case{1.0f, 3}, Case{0.0f, 0}}) {
    SCOPED_TRACE(c.mValue);
    std::unique_ptr<ImageCodec> codec = PNGCodec::Create();
    if (c.mValue >= 0.0f) {
      ASSERT_TRUE(codec->SetParameterValueById(2, c.mValue));
    }
    std::unique_ptr<RawImageData> encoded;
    ASSERT_TRUE(codec->EncodeRGB(picture, &encoded));
    const Bytes bytes = testing::ToBytes(encoded->GetBytes());
    size_t at = 8;
    while (at + 8 < bytes.size() && std::memcmp(bytes.data() + at + 4, "IDAT", 4) != 0)
      at += (size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 | size_t(bytes[at + 2]) << 8 | bytes[at + 3]) + 12;
    ASSERT_LT(at + 10, bytes.size());
    EXPECT_EQ(bytes[at + 9] >> 6, c.mLevelField);
  }
}

TEST_F(PNGCodecTest, DecodeMatrixOfFixtures) {
  using testing::PNGLayout;
  // Palette with transparency of its second entry; 16-bit grey with alpha.
  PNGLayout palette;
  palette.mWidth = 2;
  palette.mColourType = PNG_COLOR_TYPE_PALETTE;
  palette.mRows = {0, 1};
  palette.mPalette = {{200, 100, 50}, {10, 20, 30}};
  palette.mPaletteAlpha = {255, 64};
  PNGLayout greyAlpha;
  greyAlpha.mColourType = PNG_COLOR_TYPE_GRAY_ALPHA;
  greyAlpha.mDepth = 16;
  greyAlpha.mRows = {0x80, 0x10, 0x40, 0x20};  // grey 0x8010, alpha 0x4020
  PNGLayout greyTransparent;
  greyTransparent.mWidth = 2;
  greyTransparent.mColourType = PNG_COLOR_TYPE_GRAY;
  greyTransparent.mDepth = 4;
  greyTransparent.mGreyTransparent = true;
  greyTransparent.mRows = {0x0F};  // 0 (transparent) and 15 (white)
  struct Case {
    const PNGLayout* mLayout;
    const char* mName;
    Bytes mRGBA;  // first pixels as RGBA
    Bytes mRGB;
    Bytes mGrey;
  };
  // Grey of (200, 100, 50): (6968 x 200 + 23434 x 100 + 2366 x 50) >> 15 = 117 (libpng truncates).
  const Case cases[] = {
      {&palette, "palette.png", {200, 100, 50, 255, 10, 20, 30, 64}, {200, 100, 50, 10, 20, 30}, {117}},
      {&greyAlpha, "greyalpha16.png", {0x80, 0x80, 0x80, 0x40}, {0x80, 0x80, 0x80}, {0x80}},
      {&greyTransparent, "grey4.png", {0, 0, 0, 0, 255, 255, 255, 255}, {0, 0, 0, 255, 255, 255}, {0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    const Bytes file = testing::WritePNGFixture(*c.mLayout);
    const std::string path = Write(c.mName, file);
    const RawImageData raw = testing::Raw(file, 2);
    std::unique_ptr<RGBAImage> rgba, rgbaFile;
    std::unique_ptr<RGBImage> rgb, rgbFile;
    std::unique_ptr<GreyImage> grey, greyFile;
    ASSERT_TRUE(mCodec->DecodeRGBANew(&raw, &rgba));
    ASSERT_TRUE(mCodec->ReadRGBA(Path(path), &rgbaFile, nullptr));
    ASSERT_TRUE(mCodec->DecodeRGBNew(&raw, &rgb));
    ASSERT_TRUE(mCodec->ReadRGB(Path(path), &rgbFile, nullptr));
    ASSERT_TRUE(mCodec->DecodeGreyNew(&raw, &grey));
    ASSERT_TRUE(mCodec->ReadGrey(Path(path), &greyFile, nullptr));
    const auto* rgbaBytes = reinterpret_cast<const uint8_t*>(rgba->GetPixels());
    const auto* rgbBytes = reinterpret_cast<const uint8_t*>(rgb->GetPixels());
    EXPECT_EQ(Bytes(rgbaBytes, rgbaBytes + c.mRGBA.size()), c.mRGBA);
    EXPECT_EQ(Bytes(rgbBytes, rgbBytes + c.mRGB.size()), c.mRGB);
    EXPECT_EQ(Bytes(grey->GetPixels(), grey->GetPixels() + c.mGrey.size()), c.mGrey);
    EXPECT_EQ(std::memcmp(rgbaFile->GetPixels(), rgba->GetPixels(), c.mRGBA.size()), 0);
    EXPECT_EQ(std::memcmp(rgbFile->GetPixels(), rgb->GetPixels(), c.mRGB.size()), 0);
    EXPECT_EQ(std::memcmp(greyFile->GetPixels(), grey->GetPixels(), c.mGrey.size()), 0);
  }
  // The header flags: palettes report colour, their transparency alpha; 16-bit grey-alpha alpha.
  uint32_t width = 0, height = 0;
  int flags = 0;
  ASSERT_TRUE(mCodec->GetFileImageSize(Path(mFolder.File("palette.png")), width, height, flags));
  EXPECT_EQ(flags, kImageHasColour | kImageHasAlpha | kImageDecodable);
  ASSERT_TRUE(mCodec->GetFileImageSize(Path(mFolder.File("greyalpha16.png")), width, height, flags));
  EXPECT_EQ(flags, kImageHasAlpha | kImageDecodable);
}

TEST_F(PNGCodecTest, PaletteFilesAgainstLibpngsOwnReader) {
  for (std::string_view name : {"skimage/data/palette_color.png", "skimage/data/palette_gray.png",
                                "skimage/data/foo3x5x4indexed.png"}) {
    SCOPED_TRACE(name);
    VEK_REQUIRE_TEST_DATA(path, name);
    uint32_t width = 0, height = 0;
    const Bytes expected = OracleRGBA(path.string(), width, height);
    ASSERT_FALSE(expected.empty());
    std::unique_ptr<RGBAImage> rgba;
    ASSERT_TRUE(mCodec->ReadRGBA(Path(path.string()), &rgba, nullptr));
    ASSERT_EQ(rgba->GetWidth(), width);
    const auto* bytes = reinterpret_cast<const uint8_t*>(rgba->GetPixels());
    EXPECT_EQ(Bytes(bytes, bytes + expected.size()), expected);
    // RGB drops the alpha of the same pixels.
    std::unique_ptr<RGBImage> rgb;
    ASSERT_TRUE(mCodec->ReadRGB(Path(path.string()), &rgb, nullptr));
    for (size_t i = 0; i < size_t(width) * height; ++i) {
      ASSERT_EQ(reinterpret_cast<const uint8_t*>(rgb->GetPixels())[3 * i], expected[4 * i]) << i;
      ASSERT_EQ(reinterpret_cast<const uint8_t*>(rgb->GetPixels())[3 * i + 2], expected[4 * i + 2]) << i;
    }
    testing::AddFuzzSeed("pngcodec", std::string(name.substr(name.rfind('/') + 1)), testing::ReadFileBytes(path.string()));
  }
}

TEST_F(PNGCodecTest, PhotosWithColourProfilesAgainstLibpngsOwnReader) {
  // Both photos carry a colour profile that libpng takes for sRGB (file gamma 0.45455): their colour
  // decodes as libpng's simplified reader gives it, and a coloured pixel's grey is the weighted sum
  // 6968, 23434 and 2366 of 32768 over linear light, through libpng's 8-bit gamma tables (exponent
  // 2.19998 into linear light, 0.45455 back); grey pixels stay as they are.
  std::array<uint8_t, 256> toLinear{}, fromLinear{};
  for (int i = 0; i < 256; ++i) {
    toLinear[i] = uint8_t(std::floor(255.0 * std::pow(i / 255.0, 2.19998) + 0.5));
    fromLinear[i] = uint8_t(std::floor(255.0 * std::pow(i / 255.0, 0.45455) + 0.5));
  }
  for (std::string_view name : {testing::data::kChelsea, testing::data::kAstronaut}) {
    SCOPED_TRACE(name);
    VEK_REQUIRE_TEST_DATA(path, name);
    uint32_t width = 0, height = 0;
    const Bytes expected = OracleRGBA(path.string(), width, height);
    ASSERT_FALSE(expected.empty());
    std::unique_ptr<RGBImage> rgb;
    std::unique_ptr<GreyImage> grey;
    ASSERT_TRUE(mCodec->ReadRGB(Path(path.string()), &rgb, nullptr));
    ASSERT_TRUE(mCodec->ReadGrey(Path(path.string()), &grey, nullptr));
    ASSERT_EQ(rgb->GetWidth(), width);
    ASSERT_EQ(grey->GetHeight(), height);
    const auto* pixels = reinterpret_cast<const uint8_t*>(rgb->GetPixels());
    for (size_t i = 0; i < size_t(width) * height; ++i) {
      const uint32_t r = expected[4 * i], g = expected[4 * i + 1], b = expected[4 * i + 2];
      ASSERT_EQ(pixels[3 * i], r) << i;
      ASSERT_EQ(pixels[3 * i + 1], g) << i;
      ASSERT_EQ(pixels[3 * i + 2], b) << i;
      const uint32_t light = (6968 * toLinear[r] + 23434 * toLinear[g] + 2366 * toLinear[b] + 16384) >> 15;
      ASSERT_EQ(grey->GetPixels()[i], r == g && g == b ? r : fromLinear[light]) << i;
    }
  }
}

TEST_F(PNGCodecTest, AstronautRoundTripsThroughEveryTarget) {
  VEK_REQUIRE_TEST_DATA(astronaut, testing::data::kAstronaut);
  std::unique_ptr<RGBImage> image;
  ASSERT_TRUE(mCodec->ReadRGB(Path(astronaut.string()), &image, nullptr));
  ASSERT_EQ(image->GetWidth(), 512u);
  std::unique_ptr<RawImageData> encoded;
  ASSERT_TRUE(mCodec->EncodeRGB(*image, &encoded));
  RGBImage back(512, 512);
  ASSERT_TRUE(mCodec->DecodeRGB(encoded.get(), &back));
  EXPECT_EQ(std::memcmp(back.GetPixels(), image->GetPixels(), 512 * 512 * 3), 0);
  const GreyImage grey = testing::PatternGrey(9, 5);
  const RGBAImage rgba = testing::PatternRGBA(9, 5);
  std::unique_ptr<RawImageData> greyBytes, rgbaBytes;
  ASSERT_TRUE(mCodec->EncodeGrey(grey, &greyBytes));
  ASSERT_TRUE(mCodec->EncodeRGBA(rgba, &rgbaBytes));
  GreyImage greyBack(9, 5);
  RGBAImage rgbaBack(9, 5);
  ASSERT_TRUE(mCodec->DecodeGrey(greyBytes.get(), &greyBack));
  ASSERT_TRUE(mCodec->DecodeRGBA(rgbaBytes.get(), &rgbaBack));
  EXPECT_EQ(std::memcmp(greyBack.GetPixels(), grey.GetPixels(), 45), 0);
  EXPECT_EQ(std::memcmp(rgbaBack.GetPixels(), rgba.GetPixels(), 45 * 4), 0);
  RGBImage wrong(8, 5);
  EXPECT_FALSE(mCodec->DecodeRGB(rgbaBytes.get(), &wrong));
  const RawImageData seven = testing::Raw({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, 2);
  EXPECT_FALSE(mCodec->CanDecode(&seven));
  EXPECT_TRUE(mCodec->CanDecode(rgbaBytes.get()));
  StereoInfo pair;
  pair.mColumns = 2;
  EXPECT_FALSE(mCodec->WriteRGB(Path(mFolder.File("pair.png")), *image, nullptr, &pair));
}

}  // namespace
}  // namespace vek::image
