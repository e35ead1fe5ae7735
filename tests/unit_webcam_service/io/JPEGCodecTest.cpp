#include "unit_webcam_service/io/FormatSupport.h"
#include "unit_webcam_service/io/JPEGCodec.h"

#include "platform/registry/Registry.h"
#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/io/CodecFixtures.h"
#include "tests/unit_webcam_service/io/CodecTestSupport.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstring>

namespace vek::image {
namespace {

using testing::Bytes;
using testing::Segment;

namespace reg = platform::registry;

constexpr uint8_t kAPP3 = 0xE3, kAPP5 = 0xE5, kAPP13 = 0xED;
constexpr uint32_t kChunk = 65533;

// A JPEG written by libjpeg directly, in the colour space asked (RGB-coded pictures included).
Bytes EncodeWithLibjpeg(uint32_t inWidth, uint32_t inHeight, J_COLOR_SPACE inInput, int inComponents,
                        J_COLOR_SPACE inCoded, const Bytes& inPixels, bool inAdobe = true) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = inWidth;
  cinfo.image_height = inHeight;
  cinfo.input_components = inComponents;
  cinfo.in_color_space = inInput;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, inCoded);
  cinfo.write_Adobe_marker = inAdobe;
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(inPixels.data() + size_t(cinfo.next_scanline) * inWidth * inComponents);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

Bytes Flat(uint32_t inWidth, uint32_t inHeight, const Bytes& inPixel) {
  Bytes out;
  for (uint32_t i = 0; i < inWidth * inHeight; ++i) out.insert(out.end(), inPixel.begin(), inPixel.end());
  return out;
}

// Inserts segments right after SOI.
Bytes WithSegments(const Bytes& inFile, const std::vector<std::pair<uint8_t, Bytes>>& inSegments) {
  Bytes out(inFile.begin(), inFile.begin() + 2);
  for (const auto& [marker, payload] : inSegments) {
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(uint8_t((payload.size() + 2) >> 8));
    out.push_back(uint8_t(payload.size() + 2));
    out.insert(out.end(), payload.begin(), payload.end());
  }
  out.insert(out.end(), inFile.begin() + 2, inFile.end());
  return out;
}

Bytes JPS(uint32_t inDescriptor) {
  Bytes payload = {'_', 'J', 'P', 'S', 'J', 'P', 'S', '_', 0, 4};
  for (int i = 3; i >= 0; --i) payload.push_back(uint8_t(inDescriptor >> (8 * i)));
  payload.push_back(0);
  payload.push_back(0);
  return payload;
}

Bytes PhotoHeader(uint32_t inChunks) {
  Bytes header = {'L', 'u', 'm', 'o', 'r', 'a', 'P', 'h', 'o', 't', 'o', 'D', 'a', 't', 'a', 0};
  for (int i = 3; i >= 0; --i) header.push_back(uint8_t(inChunks >> (8 * i)));
  return header;
}

class JPEGCodecTest : public ::testing::Test {
protected:
  void SetUp() override { ResetOEMFullFormatSupportForTesting(); }
  void TearDown() override { ResetOEMFullFormatSupportForTesting(); }

  void SetFullFormatSupport(bool inOn) {
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Vek", {}, 0, reg::KEY_ALL_ACCESS, &key, nullptr),
              reg::ERROR_SUCCESS);
    const uint32_t value = inOn ? 1 : 0;
    ASSERT_EQ(reg::RegSetValueEx(key, u"OEMFullFormatSupport", reg::REG_DWORD, &value, 4), reg::ERROR_SUCCESS);
    reg::RegCloseKey(key);
    ResetOEMFullFormatSupportForTesting();
  }
  std::string Write(const std::string& inName, const Bytes& inBytes, bool inSeed = true) {
    if (inSeed) testing::AddFuzzSeed("jpegcodec", inName, inBytes);
    const std::string path = mFolder.File(inName);
    testing::WriteFileBytes(path, inBytes);
    return path;
  }

  std::unique_ptr<ImageCodec> mCodec = JPEGCodec::Create();
  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mFolder;
};

TEST_F(JPEGCodecTest, PhotoDataChunksAtTheirBoundaries) {
  const RGBImage picture = testing::PatternRGB(16, 8);
  for (uint32_t length : {0u, 1u, kChunk, kChunk + 1, 3 * kChunk + 1}) {
    SCOPED_TRACE(length);
    const ByteBuffer extra = testing::PatternData(length);
    const std::string path = mFolder.File("photo" + std::to_string(length) + ".jpg");
    ASSERT_TRUE(mCodec->WriteRGB(Path(path), picture, &extra, nullptr));
    const Bytes file = testing::ReadFileBytes(path);
    if (length < 1000) testing::AddFuzzSeed("jpegcodec", "photo" + std::to_string(length) + ".jpg", file);

    // The header, then ceil(length / 65533) chunks, all before the frame header.
    const std::vector<Segment> segments = testing::JPEGSegments(file);
    const std::vector<Segment> app13 = testing::SegmentsOf(segments, kAPP13);
    const uint32_t chunks = (length + kChunk - 1) / kChunk;
    ASSERT_EQ(app13.size(), length == 0 ? 0u : chunks + 1);
    if (length > 0) {
      EXPECT_EQ(app13[0].mData, PhotoHeader(chunks));
      Bytes joined;
      for (size_t i = 1; i < app13.size(); ++i) {
        EXPECT_EQ(app13[i].mData.size(), i < chunks ? kChunk : length - (chunks - 1) * kChunk);
        joined.insert(joined.end(), app13[i].mData.begin(), app13[i].mData.end());
      }
      EXPECT_EQ(joined, testing::ToBytes(extra));
      EXPECT_LT(app13.back().mOffset, testing::SegmentsOf(segments, 0xC0).at(0).mOffset);
    }

    // Read back by a decode and by a raw read, with an empty and with a filled buffer (the data is
    // appended).
    std::unique_ptr<RGBImage> image;
    ByteBuffer decoded;
    ASSERT_TRUE(mCodec->ReadRGB(Path(path), &image, &decoded));
    EXPECT_EQ(testing::ToBytes(decoded), testing::ToBytes(extra));
    ByteBuffer raw(reinterpret_cast<const uint8_t*>("ab"), 2);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(mCodec->ReadRaw(Path(path), nullptr, &raw, width, height, nullptr));
    Bytes expected = {'a', 'b'};
    const Bytes data = testing::ToBytes(extra);
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(testing::ToBytes(raw), expected);
  }
}

TEST_F(JPEGCodecTest, ForeignAndHostileAPP13Markers) {
  const Bytes base = EncodeWithLibjpeg(8, 8, JCS_RGB, 3, JCS_YCbCr, Flat(8, 8, {40, 80, 120}));
  const Bytes photoshop = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0, '8', 'B', 'I', 'M'};
  const Bytes first = {1, 2, 3}, second = {4, 5};
  // A foreign APP13 and a too-short one before the header are ignored.
  const std::string path = Write("foreign.jpg", WithSegments(base, {{kAPP13, photoshop}, {kAPP13, {'x'}},
                                                                   {kAPP13, PhotoHeader(2)}, {kAPP13, first},
                                                                   {kAPP13, second}}));
  ByteBuffer extra;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(mCodec->ReadRaw(Path(path), nullptr, &extra, width, height, nullptr));
  EXPECT_EQ(testing::ToBytes(extra), (Bytes{1, 2, 3, 4, 5}));

  // A header that announces more chunks than the file holds leaves the next read of the same codec
  // object unharmed, and a count far beyond the file reserves no more than the file holds.
  const std::string hostile =
      Write("hostile.jpg", WithSegments(base, {{kAPP13, PhotoHeader(0xFFFFFFFF)}, {kAPP13, first}}));
  ByteBuffer partial;
  ASSERT_TRUE(mCodec->ReadRaw(Path(hostile), nullptr, &partial, width, height, nullptr));
  EXPECT_EQ(testing::ToBytes(partial), first);
  EXPECT_LE(partial.GetCapacity(), testing::ReadFileBytes(hostile).size() + 16);
  ByteBuffer again;
  ASSERT_TRUE(mCodec->ReadRaw(Path(path), nullptr, &again, width, height, nullptr));
  EXPECT_EQ(testing::ToBytes(again), (Bytes{1, 2, 3, 4, 5}));
  std::unique_ptr<RGBImage> image;
  ByteBuffer decoded;
  ASSERT_TRUE(mCodec->ReadRGB(Path(path), &image, &decoded));
  EXPECT_EQ(testing::ToBytes(decoded), (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(JPEGCodecTest, StereoDescriptorsReadAndWritten) {
  SetFullFormatSupport(true);
  const Bytes base = EncodeWithLibjpeg(16, 8, JCS_RGB, 3, JCS_YCbCr, Flat(16, 8, {9, 9, 9}));
  constexpr uint32_t kHalfHeight = 1u << 16, kHalfWidth = 1u << 17, kLeftFirst = 1u << 18;
  struct Case {
    uint32_t mDescriptor;
    int mColumns, mRows;
    double mScaleX, mScaleY;
    bool mSwapped, mInterleaved;
  };
  const Case cases[] = {
      {0x201 | kHalfHeight | kHalfWidth | kLeftFirst, 2, 1, 2.0, 2.0, false, false},
      {0x201, 2, 1, 1.0, 1.0, true, false},
      {0x301 | kHalfHeight | kLeftFirst, 1, 2, 1.0, 2.0, false, false},
      {0x101 | kLeftFirst, 1, 2, 1.0, 1.0, false, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mDescriptor);
    const std::string path = Write("stereo" + std::to_string(index++) + ".jpg", WithSegments(base, {{kAPP3, JPS(c.mDescriptor)}}));
    StereoInfo stereo;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(mCodec->ReadRaw(Path(path), nullptr, nullptr, width, height, &stereo));
    EXPECT_EQ(stereo.mColumns, c.mColumns);
    EXPECT_EQ(stereo.mRows, c.mRows);
    EXPECT_EQ(stereo.mScaleX, c.mScaleX);
    EXPECT_EQ(stereo.mScaleY, c.mScaleY);
    EXPECT_EQ(stereo.mSwapped, c.mSwapped);
    EXPECT_EQ(stereo.mRowInterleaved, c.mInterleaved);
    // Written back, the record gives the same descriptor.
    const std::string again = mFolder.File("again.jpg");
    ASSERT_TRUE(mCodec->WriteRGB(Path(again), testing::PatternRGB(16, 8), nullptr, &stereo));
    const std::vector<Segment> app3 = testing::SegmentsOf(testing::JPEGSegments(testing::ReadFileBytes(again)), kAPP3);
    ASSERT_EQ(app3.size(), 1u);
    EXPECT_EQ(app3[0].mData, JPS(c.mDescriptor));
  }

  // "3Dpic" is written for half-width side-by-side pairs and read as one.
  StereoInfo pair;
  pair.mColumns = 2;
  pair.mScaleX = 2.0;
  const std::string tagged = mFolder.File("tagged.jpg");
  ASSERT_TRUE(mCodec->WriteRGB(Path(tagged), testing::PatternRGB(16, 8), nullptr, &pair));
  const Bytes file = testing::ReadFileBytes(tagged);
  const std::vector<Segment> app5 = testing::SegmentsOf(testing::JPEGSegments(file), kAPP5);
  ASSERT_EQ(app5.size(), 1u);
  EXPECT_EQ(app5[0].mData, (Bytes{'3', 'D', 'p', 'i', 'c', 0}));
  const std::string tagOnly = Write("tag.jpg", WithSegments(base, {{kAPP5, app5[0].mData}}));
  StereoInfo read;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(mCodec->ReadRaw(Path(tagOnly), nullptr, nullptr, width, height, &read));
  EXPECT_EQ(read.mColumns, 2);
  EXPECT_EQ(read.mScaleX, 2.0);

  // More than two cells, or a record marked mono-only, is not written.
  StereoInfo grid;
  grid.mColumns = 2;
  grid.mRows = 2;
  EXPECT_FALSE(mCodec->WriteRGB(Path(mFolder.File("grid.jpg")), testing::PatternRGB(4, 4), nullptr, &grid));
  pair.mMonoOnly = true;
  EXPECT_FALSE(mCodec->WriteRGB(Path(mFolder.File("mono.jpg")), testing::PatternRGB(4, 4), nullptr, &pair));
}

TEST_F(JPEGCodecTest, JPSExtensionAndFullFormatSupport) {
  const Bytes base = EncodeWithLibjpeg(16, 8, JCS_RGB, 3, JCS_YCbCr, Flat(16, 8, {9, 9, 9}));
  const std::string path = Write("PAIR.JPS", base, false);
  uint32_t width = 0, height = 0;
  StereoInfo stereo;
  SetFullFormatSupport(true);
  ASSERT_TRUE(mCodec->ReadRaw(Path(path), nullptr, nullptr, width, height, &stereo));
  EXPECT_EQ(stereo.mColumns, 2);
  EXPECT_EQ(stereo.mRows, 1);
  EXPECT_FALSE(stereo.mSingleViewFallback);
  SetFullFormatSupport(false);
  ASSERT_TRUE(mCodec->ReadRaw(Path(path), nullptr, nullptr, width, height, &stereo));
  EXPECT_EQ(stereo.mColumns, 1);
  EXPECT_TRUE(stereo.mSingleViewFallback);
  // Without full support a side-by-side descriptor reads as one view too.
  const std::string marked = Write("marked.jpg", WithSegments(base, {{kAPP3, JPS(0x201 | (1u << 18))}}));
  ASSERT_TRUE(mCodec->ReadRaw(Path(marked), nullptr, nullptr, width, height, &stereo));
  EXPECT_EQ(stereo.mColumns, 1);
  EXPECT_TRUE(stereo.mSingleViewFallback);
}

TEST_F(JPEGCodecTest, QualityMapsToLibjpegSetting) {
  const RGBImage picture = testing::PatternRGB(24, 16);
  const Bytes pixels(reinterpret_cast<const uint8_t*>(picture.GetPixels()),
                     reinterpret_cast<const uint8_t*>(picture.GetPixels()) + 24 * 16 * 3);
  struct Case {
    float mValue;  // < 0: not set
    int mQuality;
  };
  for (const Case& c : {Case{-1.0f, 95}, Case{0.999f, 99}, Case{1.0f, 100}, Case{0.0f, 0}, Case{0.5f, 50}}) {
    SCOPED_TRACE(c.mValue);
    std::unique_ptr<ImageCodec> codec = JPEGCodec::Create();
    if (c.mValue >= 0.0f) {
      ASSERT_TRUE(codec->SetParameterValue(0, c.mValue));
    }
    std::unique_ptr<RawImageData> encoded;
    ASSERT_TRUE(codec->EncodeRGB(picture, &encoded));
    EXPECT_EQ(encoded->GetFormat(), 1);
    EXPECT_EQ(testing::ToBytes(encoded->GetBytes()), testing::WriteJPEGFixture(24, 16, JCS_RGB, 3, pixels, c.mQuality));
  }
}

TEST_F(JPEGCodecTest, ColourSpacesAndTargets) {
  // Grey pictures read as RGB with equal channels.
  const std::string grey = Write("grey.jpg", EncodeWithLibjpeg(8, 8, JCS_GRAYSCALE, 1, JCS_GRAYSCALE, Flat(8, 8, {90})));
  std::unique_ptr<RGBImage> rgb;
  ASSERT_TRUE(mCodec->ReadRGB(Path(grey), &rgb, nullptr));
  EXPECT_EQ(rgb->At(3, 3).r, 90);
  EXPECT_EQ(rgb->At(3, 3).g, 90);
  EXPECT_EQ(rgb->At(3, 3).b, 90);
  uint32_t width = 0, height = 0;
  int flags = -1;
  ASSERT_TRUE(mCodec->GetFileImageSize(Path(grey), width, height, flags));
  EXPECT_EQ(flags, kImageDecodable);

  // An RGB-coded picture: grey from a file (9798 R + 19235 G + 3736 B) >> 15, but not from memory.
  const Bytes rgbCoded = EncodeWithLibjpeg(8, 8, JCS_RGB, 3, JCS_RGB, Flat(8, 8, {200, 100, 50}));
  const std::string rgbPath = Write("rgbcoded.jpg", rgbCoded);
  std::unique_ptr<GreyImage> fromFile;
  ASSERT_TRUE(mCodec->ReadGrey(Path(rgbPath), &fromFile, nullptr));
  EXPECT_NEAR(fromFile->At(2, 2), (9798 * 200 + 19235 * 100 + 3736 * 50) >> 15, 1);
  const RawImageData memory = testing::Raw(rgbCoded, 1);
  std::unique_ptr<GreyImage> fromMemory;
  EXPECT_FALSE(mCodec->DecodeGreyNew(&memory, &fromMemory));
  std::unique_ptr<RGBAImage> rgba;
  ASSERT_TRUE(mCodec->DecodeRGBANew(&memory, &rgba));
  EXPECT_NEAR(rgba->At(1, 1).r, 200, 1);
  EXPECT_EQ(rgba->At(1, 1).a, 255);

  // Ink pictures decode to RGB: with an Adobe marker the stored values are inverted (colour = value
  // x key / 255), without one colour = (255 - value) x (255 - key) / 255.
  const Bytes ink = Flat(8, 8, {10, 20, 30, 40});
  for (bool adobe : {true, false}) {
    SCOPED_TRACE(adobe);
    const Bytes cmyk = EncodeWithLibjpeg(8, 8, JCS_CMYK, 4, JCS_CMYK, ink, adobe);
    // YCCK needs the Adobe marker to be told from CMYK at all.
    const Bytes ycck = EncodeWithLibjpeg(8, 8, JCS_CMYK, 4, JCS_YCCK, ink, true);
    for (const Bytes* file : {&cmyk, &ycck}) {
      if (file == &ycck && !adobe) continue;
      const RawImageData raw = testing::Raw(*file, 1);
      std::unique_ptr<RGBImage> decoded;
      ASSERT_TRUE(mCodec->DecodeRGBNew(&raw, &decoded));
      const auto channel = [&](int inValue) {
        return adobe ? (inValue * 40 + 127) / 255 : ((255 - inValue) * (255 - 40) + 127) / 255;
      };
      EXPECT_NEAR(decoded->At(4, 4).r, channel(10), 2);
      EXPECT_NEAR(decoded->At(4, 4).g, channel(20), 2);
      EXPECT_NEAR(decoded->At(4, 4).b, channel(30), 2);
    }
  }
}

TEST_F(JPEGCodecTest, RawReadingIsLossless) {
  VEK_REQUIRE_TEST_DATA(aloe, testing::data::kAloeLeft);
  if (!testing::HaveProgram("jpegtran")) GTEST_SKIP() << "jpegtran (libjpeg-turbo-progs) is not installed";
  // The aloe photo with photo data and stereo markers added.
  const Bytes original = testing::ReadFileBytes(aloe.string());
  const ByteBuffer photoData = testing::PatternData(70000);
  const std::string source = Write("aloe.jpg", WithSegments(original, {{kAPP3, JPS(0x201)}}), false);
  RawImageData withoutData;
  withoutData.SetFormat(1);
  withoutData.GetBytes().Assign(reinterpret_cast<const uint8_t*>(original.data()), uint32_t(original.size()));
  const std::string withData = mFolder.File("aloe-data.jpg");
  ASSERT_TRUE(mCodec->WriteRaw(Path(withData), &withoutData, &photoData));

  // ReadRaw gives what jpegtran -copy none gives: the same coefficients, no markers of the source.
  RawImageData raw;
  ByteBuffer extra;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(mCodec->ReadRaw(Path(withData), &raw, &extra, width, height, nullptr));
  EXPECT_EQ(width, 1282u);
  EXPECT_EQ(height, 1110u);
  EXPECT_EQ(raw.GetFormat(), 1);
  EXPECT_EQ(testing::ToBytes(extra), testing::ToBytes(photoData));
  const std::string oracle = mFolder.File("oracle.jpg");
  ASSERT_EQ(testing::RunCommand("jpegtran -copy none -outfile '" + oracle + "' '" + source + "'"), 0);
  EXPECT_EQ(testing::ToBytes(raw.GetBytes()), testing::ReadFileBytes(oracle));
  for (const Segment& segment : testing::JPEGSegments(testing::ToBytes(raw.GetBytes())))
    EXPECT_TRUE(segment.mMarker < 0xE1 || segment.mMarker > 0xEF) << int(segment.mMarker);

  // WriteRaw puts the photo data back (not the stereo markers); reading it again changes nothing.
  const std::string rewritten = mFolder.File("rewritten.jpg");
  ASSERT_TRUE(mCodec->WriteRaw(Path(rewritten), &raw, &photoData));
  RawImageData again;
  ByteBuffer extraAgain;
  StereoInfo stereo;
  ASSERT_TRUE(mCodec->ReadRaw(Path(rewritten), &again, &extraAgain, width, height, &stereo));
  EXPECT_EQ(testing::ToBytes(again.GetBytes()), testing::ToBytes(raw.GetBytes()));
  EXPECT_EQ(testing::ToBytes(extraAgain), testing::ToBytes(photoData));
  EXPECT_EQ(stereo.mColumns, 1);

  // A picture of another format is refused without creating a file.
  RawImageData png(ByteBuffer(4), 2);
  const std::string refused = mFolder.File("refused.jpg");
  EXPECT_FALSE(mCodec->WriteRaw(Path(refused), &png, nullptr));
  EXPECT_FALSE(Path(refused).Exists());
}

TEST_F(JPEGCodecTest, JPSPairFromTheAloeViews) {
  VEK_REQUIRE_TEST_DATA(left, testing::data::kAloeLeft);
  VEK_REQUIRE_TEST_DATA(right, testing::data::kAloeRight);
  SetFullFormatSupport(true);
  std::unique_ptr<RGBImage> leftView, rightView;
  ASSERT_TRUE(mCodec->ReadRGB(Path(left.string()), &leftView, nullptr));
  ASSERT_TRUE(mCodec->ReadRGB(Path(right.string()), &rightView, nullptr));
  const uint32_t width = leftView->GetWidth(), height = leftView->GetHeight();
  RGBImage pair(2 * width, height);
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(pair.GetRow(y), leftView->GetRow(y), width * 3);
    std::memcpy(pair.GetRow(y) + width, rightView->GetRow(y), width * 3);
  }
  StereoInfo stereo;
  stereo.mColumns = 2;
  const std::string path = mFolder.File("aloe.jps");
  ASSERT_TRUE(mCodec->WriteRGB(Path(path), pair, nullptr, &stereo));
  StereoInfo read;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(mCodec->ReadRaw(Path(path), nullptr, nullptr, w, h, &read));
  EXPECT_EQ(w, 2 * width);
  EXPECT_EQ(read.mColumns, 2);
  EXPECT_FALSE(read.mSwapped);
  if (testing::HaveProgram("exiftool")) {
    // exiftool reads the JPS descriptor: side by side, left view first.
    std::string output;
    ASSERT_EQ(testing::RunCommand("exiftool -s -JPS:all '" + path + "'", &output), 0);
    EXPECT_NE(output.find("Side By Side"), std::string::npos) << output;
    EXPECT_NE(output.find("Left field first"), std::string::npos) << output;
  }
}

TEST_F(JPEGCodecTest, TruncatedPictureWarnsOnDecodeOnly) {
  // Cut inside its entropy data, a picture still reads raw (libjpeg only warns), but no decode of it
  // succeeds.
  const RGBImage picture = testing::PatternRGB(64, 64);
  const std::string whole = mFolder.File("whole.jpg");
  ASSERT_TRUE(mCodec->WriteRGB(Path(whole), picture, nullptr, nullptr));
  Bytes cut = testing::ReadFileBytes(whole);
  cut.resize(cut.size() * 3 / 4);
  const std::string path = Write("cut.jpg", cut);
  std::unique_ptr<RGBImage> image;
  EXPECT_FALSE(mCodec->ReadRGB(Path(path), &image, nullptr));
  RawImageData raw;
  uint32_t width = 0, height = 0;
  EXPECT_TRUE(mCodec->ReadRaw(Path(path), &raw, nullptr, width, height, nullptr));
  EXPECT_EQ(width, 64u);
  const RawImageData memory = testing::Raw(cut, 1);
  EXPECT_FALSE(mCodec->DecodeRGBNew(&memory, &image));

  // The sample file is cut inside its Huffman tables: even its header does not read.
  VEK_REQUIRE_TEST_DATA(truncated, testing::data::kTruncatedJPEG);
  int flags = 0;
  EXPECT_FALSE(mCodec->GetFileImageSize(Path(truncated.string()), width, height, flags));
  EXPECT_FALSE(mCodec->ReadRaw(Path(truncated.string()), &raw, nullptr, width, height, nullptr));
  EXPECT_FALSE(mCodec->ReadRGB(Path(truncated.string()), &image, nullptr));
}

TEST_F(JPEGCodecTest, SlotsRefuseWhatTheyCannotUse) {
  const Bytes file = EncodeWithLibjpeg(8, 4, JCS_RGB, 3, JCS_YCbCr, Flat(8, 4, {1, 2, 3}));
  const RawImageData raw = testing::Raw(file, 1);
  RGBImage wrong(4, 8);
  EXPECT_FALSE(mCodec->DecodeRGB(&raw, &wrong));
  RGBImage right(8, 4);
  EXPECT_TRUE(mCodec->DecodeRGB(&raw, &right));
  EXPECT_FALSE(mCodec->DecodeRGBNew(&raw, nullptr));
  EXPECT_FALSE(mCodec->DecodeRGBNew(nullptr, nullptr));
  // The caller's image is reused when its size matches, replaced otherwise.
  std::unique_ptr<RGBImage> slot = std::make_unique<RGBImage>(8, 4);
  const RGBImage* kept = slot.get();
  ASSERT_TRUE(mCodec->DecodeRGBNew(&raw, &slot));
  EXPECT_EQ(slot.get(), kept);
  slot = std::make_unique<RGBImage>(3, 3);
  ASSERT_TRUE(mCodec->DecodeRGBNew(&raw, &slot));
  EXPECT_EQ(slot->GetWidth(), 8u);
  EXPECT_FALSE(mCodec->CanDecode(nullptr));
  const RawImageData two = testing::Raw({0xFF, 0xD8}, 1);
  EXPECT_FALSE(mCodec->CanDecode(&two));
  EXPECT_TRUE(mCodec->CanDecode(&raw));
  // A picture whose header is beyond the plausibility limit is refused before anything is
  // allocated: 65000 x 65000.
  Bytes huge = file;
  for (size_t i = 2; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0xFD;
      huge[i + 6] = huge[i + 8] = 0xE8;
      break;
    }
  const RawImageData hugeRaw = testing::Raw(huge, 1);
  uint32_t width = 0, height = 0;
  EXPECT_FALSE(mCodec->GetImageSize(&hugeRaw, width, height));
  // RGBA images are flattened over their background colour before encoding.
  RGBAImage transparent(8, 8);
  transparent.mBackground = {255, 255, 255};
  std::unique_ptr<RawImageData> encoded;
  ASSERT_TRUE(mCodec->EncodeRGBA(transparent, &encoded));
  std::unique_ptr<RGBImage> decoded;
  ASSERT_TRUE(mCodec->DecodeRGBNew(encoded.get(), &decoded));
  EXPECT_GE(decoded->At(4, 4).r, 250);
}

}  // namespace
}  // namespace vek::image
