#include "unit_webcam_service/io/ChunkBounds.h"
#include "unit_webcam_service/io/FormatSupport.h"
#include "unit_webcam_service/io/JPEGFile.h"

#include "platform/registry/Registry.h"
#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/io/CodecFixtures.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vek::gfx {
namespace {

using testing::Repeat;
using testing::Samples;
using testing::WriteJPEGFixture;

ByteBuffer ToBuffer(const Samples& inBytes) { return ByteBuffer(inBytes.data(), unsigned(inBytes.size())); }

Samples Flat(J_COLOR_SPACE inSpace, int inComponents, const Samples& inPixel) {
  return WriteJPEGFixture(16, 16, inSpace, inComponents, Repeat(inPixel, 256));
}

void ExpectNear(const uint8_t* inActual, const Samples& inExpected, int inTolerance) {
  for (size_t i = 0; i < inExpected.size(); ++i)
    EXPECT_NEAR(int(inActual[i]), int(inExpected[i]), inTolerance) << "byte " << i;
}

// Flat colour (200, 100, 50). Its YCbCr samples (JFIF): Y = .299 R + .587 G + .114 B = 124.2,
// Cb = 128 - .168736 R - .331264 G + .5 B = 86.1, Cr = 128 + .5 R - .418688 G - .081312 B = 182.1;
// its grey is Y. The ink pictures store (200, 100, 50, 230): with the Adobe marker (CMYK and YCCK as
// print and phone tools write them) the values are inverted, colour = value x key / 255 =
// (180.4, 90.2, 45.1); without it colour = (255 - value) x (255 - key) / 255 = (5.4, 15.1, 20.0).
TEST(JPEGFile, TypeRequestMatrix) {
  const Samples colour = Flat(JCS_RGB, 3, {200, 100, 50});
  const Samples grey = Flat(JCS_GRAYSCALE, 1, {90});
  const Samples cmyk = Flat(JCS_CMYK, 4, {200, 100, 50, 230});
  testing::JPEGFixtureOptions ycckOptions, plainInkOptions;
  ycckOptions.mYCCK = true;
  plainInkOptions.mNoAdobe = true;
  const Samples ycck = WriteJPEGFixture(16, 16, JCS_CMYK, 4, Repeat({200, 100, 50, 230}, 256), ycckOptions);
  const Samples plainInk = WriteJPEGFixture(16, 16, JCS_CMYK, 4, Repeat({200, 100, 50, 230}, 256), plainInkOptions);
  testing::AddFuzzSeed("jpegdec", "colour.jpg", colour);
  testing::AddFuzzSeed("jpegdec", "grey.jpg", grey);
  struct Case {
    const Samples* mFile;
    const char* mName;
    int mRequest;
    int mType;  // 0: refused
    Samples mPixel;
  };
  const Case cases[] = {
      {&colour, "colour", 0, PixelFormat_RGB, {200, 100, 50}},
      {&colour, "colour", PixelFormat_RGB, PixelFormat_RGB, {200, 100, 50}},
      {&colour, "colour", PixelFormat_RGBA, PixelFormat_RGBA, {200, 100, 50, 255}},
      {&colour, "colour", PixelFormat_UInt8, PixelFormat_UInt8, {124}},
      {&colour, "colour", PixelFormat_YUV, PixelFormat_YUV, {124, 86, 182}},
      {&colour, "colour", PixelFormat_BGRA, 0, {}},
      {&colour, "colour", PixelFormat_Float32, 0, {}},
      {&grey, "grey", 0, PixelFormat_UInt8, {90}},
      {&grey, "grey", PixelFormat_RGB, PixelFormat_RGB, {90, 90, 90}},
      {&grey, "grey", PixelFormat_RGBA, PixelFormat_RGBA, {90, 90, 90, 255}},
      {&grey, "grey", PixelFormat_YUV, 0, {}},
      {&cmyk, "cmyk", 0, PixelFormat_RGB, {180, 90, 45}},
      {&cmyk, "cmyk", PixelFormat_RGB, PixelFormat_RGB, {180, 90, 45}},
      {&cmyk, "cmyk", PixelFormat_RGBA, PixelFormat_RGBA, {180, 90, 45, 255}},
      {&cmyk, "cmyk", PixelFormat_UInt8, 0, {}},
      {&cmyk, "cmyk", PixelFormat_YUV, 0, {}},
      {&ycck, "ycck", 0, PixelFormat_RGB, {180, 90, 45}},
      {&ycck, "ycck", PixelFormat_RGBA, PixelFormat_RGBA, {180, 90, 45, 255}},
      {&plainInk, "cmyk without the Adobe marker", 0, PixelFormat_RGB, {5, 15, 20}},
  };
  for (const Case& entry : cases) {
    for (int speed : {0, 100}) {
      SCOPED_TRACE(std::string(entry.mName) + " as " + std::to_string(entry.mRequest) + " speed " +
                   std::to_string(speed));
      const Image image = DecodeJPEG(ToBuffer(*entry.mFile), {entry.mRequest, speed, false}, nullptr);
      if (entry.mType == 0) {
        EXPECT_FALSE(image.IsValid());
        continue;
      }
      ASSERT_TRUE(image.IsValid());
      EXPECT_EQ(image.GetFormat(), entry.mType);
      EXPECT_EQ(image.GetWidth(), 16u);
      EXPECT_EQ(image.GetStride(), 16 * image.GetBytesPerPixel());
      for (int y = 0; y < 16; y += 5)
        for (int x = 0; x < 16; x += 5) ExpectNear(image.GetRow(y) + x * image.GetBytesPerPixel(), entry.mPixel, 2);
      if (entry.mType == PixelFormat_RGBA) {
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) ASSERT_EQ(image.GetRow(y)[x * 4 + 3], 255);
      }
    }
  }
}

Samples Gradient(int inWidth, int inHeight) {
  Samples pixels;
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) {
      pixels.push_back(uint8_t(x * 4));
      pixels.push_back(uint8_t(y * 4));
      pixels.push_back(uint8_t(128));
    }
  return pixels;
}

TEST(JPEGFile, EncodedFileDecodesCloseToTheSource) {
  Image source(40, 24, PixelFormat_RGB);
  const Samples pixels = Gradient(40, 24);
  for (int y = 0; y < 24; ++y) std::memcpy(source.GetWritableRow(y), pixels.data() + y * 120, 120);
  ByteBuffer out(reinterpret_cast<const uint8_t*>("old content"), 11);
  const ImageSaveOptions options{95, nullptr};
  ASSERT_TRUE(EncodeJPEG(out, source, &options));
  ASSERT_GT(out.GetSize(), 4u);
  EXPECT_EQ(out.GetData()[0], 0xFF);  // replaces, not appends
  EXPECT_EQ(out.GetData()[1], 0xD8);
  EXPECT_EQ(out.GetData()[out.GetSize() - 1], 0xD9);
  const Image back = DecodeJPEG(out, kFileLoadOptions, nullptr);
  ASSERT_TRUE(back.IsValid());
  for (int y = 0; y < 24; ++y) ExpectNear(back.GetRow(y), Samples(pixels.begin() + y * 120, pixels.begin() + y * 120 + 120), 6);

  Image greyImage(8, 8, PixelFormat_UInt8);
  std::memset(greyImage.GetWritablePixels(), 70, 64);
  ByteBuffer greyFile;
  ASSERT_TRUE(EncodeJPEG(greyFile, greyImage, &options));
  const Image greyBack = DecodeJPEG(greyFile, {}, nullptr);
  ASSERT_EQ(greyBack.GetFormat(), PixelFormat_UInt8);  // a one-component file
  EXPECT_NEAR(greyBack.GetRow(3)[3], 70, 1);

  for (int type : {PixelFormat_RGBA, PixelFormat_BGR, PixelFormat_YUV, PixelFormat_UInt16}) {
    ByteBuffer refused;
    EXPECT_FALSE(EncodeJPEG(refused, Image(8, 8, type), &options)) << type;
  }
}

// The APP4 segments of a file, in order: their payloads.
std::vector<Samples> APP4Payloads(const ByteBuffer& inFile) {
  std::vector<Samples> payloads;
  size_t at = 2;
  const uint8_t* data = inFile.GetData();
  while (at + 4 <= inFile.GetSize() && data[at] == 0xFF && data[at + 1] != 0xDA) {
    const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
    if (data[at + 1] == 0xE4) payloads.emplace_back(data + at + 4, data + at + 2 + length);
    at += 2 + length;
  }
  return payloads;
}

TEST(JPEGFile, ExtraDataIsWrittenAsAPP4Chunks) {
  Image source(8, 8, PixelFormat_RGB);
  source.Clear();
  ByteBuffer extra(65521);
  for (uint32_t i = 0; i < extra.GetSize(); ++i) extra.GetData()[i] = uint8_t(i * 7);
  ImageSaveOptions options{95, &extra};
  ByteBuffer file;
  ASSERT_TRUE(EncodeJPEG(file, source, &options));
  const std::vector<Samples> payloads = APP4Payloads(file);
  ASSERT_EQ(payloads.size(), 2u);
  ASSERT_EQ(payloads[0].size(), 65526u);
  ASSERT_EQ(payloads[1].size(), 7u);
  // "VEKO", then 65520 = 0xFFF0 and 1, little-endian.
  EXPECT_EQ(Samples(payloads[0].begin(), payloads[0].begin() + 6), (Samples{'V', 'E', 'K', 'O', 0xF0, 0xFF}));
  EXPECT_EQ(Samples(payloads[1].begin(), payloads[1].begin() + 6), (Samples{'V', 'E', 'K', 'O', 1, 0}));
  EXPECT_EQ(payloads[0][6 + 1000], uint8_t(1000 * 7));
  EXPECT_EQ(payloads[1][6], uint8_t(65520 * 7));
  EXPECT_TRUE(DecodeJPEG(file, {}, nullptr).IsValid());

  ByteBuffer empty;
  options.extraData = &empty;
  ByteBuffer plain;
  ASSERT_TRUE(EncodeJPEG(plain, source, &options));
  EXPECT_TRUE(APP4Payloads(plain).empty());
}

TEST(JPEGFile, SideInformationIsReadWhenAsked) {
  // An Exif orientation in an APP1 segment before the picture.
  const Samples picture = Flat(JCS_RGB, 3, {1, 2, 3});
  testing::JPEGBuilder builder;
  testing::TIFFBuilder tiff(true);
  tiff.Entry(tiff.AddDirectory(), 0x0112, 3, 1, 6);
  builder.Exif(tiff.Build());
  Samples file = builder.Get();
  file.insert(file.end(), picture.begin() + 2, picture.end());  // the picture without its SOI
  ImageFileInfo info;
  ASSERT_TRUE(DecodeJPEG(ToBuffer(file), {}, &info).IsValid());
  EXPECT_EQ(info.flags, ImageFileInfo::kHasOrientation);
}

TEST(JPEGFile, BrokenInputNeverCrashes) {
  const Samples pixels = Gradient(64, 256);
  const Samples file = WriteJPEGFixture(64, 256, JCS_RGB, 3, pixels, 90);
  // Empty input is libjpeg's empty-input error.
  EXPECT_FALSE(DecodeJPEG(ByteBuffer(), {}, nullptr).IsValid());
  // A stream cut inside the picture is damaged: refused, never shown with its lower rows flat.
  EXPECT_FALSE(
      DecodeJPEG(ToBuffer(Samples(file.begin(), file.begin() + long(file.size() * 7 / 10))), {}, nullptr).IsValid());
  const Image whole = DecodeJPEG(ToBuffer(file), {}, nullptr);
  ASSERT_TRUE(whole.IsValid());
  // Every cut of the file fails, but for one that leaves only the end marker out: that one is the
  // whole picture.
  for (size_t length = 0; length < file.size(); length += 7) {
    const Image image = DecodeJPEG(ToBuffer(Samples(file.begin(), file.begin() + long(length))), {}, nullptr);
    if (image.IsValid()) {
      ASSERT_GE(length, file.size() - 2) << length;
      for (int y = 0; y < 256; ++y) ASSERT_EQ(0, std::memcmp(image.GetRow(y), whole.GetRow(y), 192)) << y;
    }
  }
  // Bytes flipped all over the entropy-coded data.
  Samples damaged = file;
  for (size_t i = damaged.size() / 2; i < damaged.size() - 2; i += 13) damaged[i] ^= 0xA5;
  const Image noisy = DecodeJPEG(ToBuffer(damaged), {}, nullptr);
  if (noisy.IsValid()) {
    EXPECT_EQ(noisy.GetWidth(), 64u);
  }
  // Garbage.
  Samples garbage(4000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 131 + 7);
  EXPECT_FALSE(DecodeJPEG(ToBuffer(garbage), {}, nullptr).IsValid());
  garbage[0] = 0xFF;
  garbage[1] = 0xD8;
  EXPECT_FALSE(DecodeJPEG(ToBuffer(garbage), {}, nullptr).IsValid());
}

// An APP1 segment goes in after SOI; inLength is what its length field claims, the segment holds
// 2 + 6 bytes.
Samples WithAppSegment(const Samples& inFile, uint32_t inLength) {
  Samples file = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(inLength >> 8), uint8_t(inLength), 'E', 'x', 'i', 'f', 0, 0};
  file.insert(file.end(), inFile.begin() + 2, inFile.end());
  return file;
}

// Segment lengths are checked against what is left before libjpeg sees the data; the same segment
// with its true length decodes.
TEST(JPEGFile, SegmentLongerThanTheDataIsRefused) {
  const Samples plain = Flat(JCS_YCbCr, 3, {200, 100, 50});
  const Samples honest = WithAppSegment(plain, 8);
  ASSERT_TRUE(JPEGSegmentsFit(honest.data(), honest.size()));
  EXPECT_TRUE(DecodeJPEG(ToBuffer(honest), {}, nullptr).IsValid());

  const uint32_t left = uint32_t(honest.size() - 4);  // from the length field to the end
  struct Case {
    const char* mWhat;
    Samples mFile;
  };
  const Case refused[] = {
      {"past the end by one", WithAppSegment(plain, left + 1)},
      {"the longest length", WithAppSegment(plain, 0xFFFF)},
      {"below its own length field", WithAppSegment(plain, 1)},
      {"cut inside the tables", Samples(honest.begin(), honest.begin() + 40)},
      {"cut after a whole segment", Samples(honest.begin(), honest.begin() + 12)},
  };
  for (const Case& entry : refused) {
    EXPECT_FALSE(JPEGSegmentsFit(entry.mFile.data(), entry.mFile.size())) << entry.mWhat;
    EXPECT_FALSE(DecodeJPEG(ToBuffer(entry.mFile), {}, nullptr).IsValid()) << entry.mWhat;
  }
  // Fill bytes before a marker, and a cut inside the entropy-coded data, still pass the walk.
  Samples filled = honest;
  filled.insert(filled.begin() + 12, {0xFF, 0xFF});
  EXPECT_TRUE(JPEGSegmentsFit(filled.data(), filled.size()));
  EXPECT_TRUE(DecodeJPEG(ToBuffer(filled), {}, nullptr).IsValid());
  EXPECT_TRUE(JPEGSegmentsFit(honest.data(), honest.size() - 4));
}

TEST(JPEGFile, WrappedDestinationIsRefused) {
  uint8_t storage[16] = {};
  ByteBuffer wrapped(storage, sizeof(storage), false);
  Image source(8, 8, PixelFormat_UInt8);
  source.Clear();
  EXPECT_FALSE(EncodeJPEG(wrapped, source, nullptr));
}

namespace reg = platform::registry;

class JPEGStereoTest : public ::testing::Test {
protected:
  void SetUp() override { ResetOEMFullFormatSupportForTesting(); }
  void TearDown() override { ResetOEMFullFormatSupportForTesting(); }
  void SetOEMFullFormatSupport(bool inOn) {
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Vek", {}, 0, reg::KEY_ALL_ACCESS, &key, nullptr),
              reg::ERROR_SUCCESS);
    const uint32_t value = inOn ? 1 : 0;
    ASSERT_EQ(reg::RegSetValueEx(key, u"OEMFullFormatSupport", reg::REG_DWORD, &value, 4), reg::ERROR_SUCCESS);
    reg::RegCloseKey(key);
    ResetOEMFullFormatSupportForTesting();
  }
  // A picture with the given segments after SOI.
  std::string WriteFile(const std::vector<std::pair<uint8_t, Samples>>& inSegments) {
    const Samples picture = Flat(JCS_RGB, 3, {9, 9, 9});
    Samples file = {0xFF, 0xD8};
    for (const auto& [marker, payload] : inSegments) {
      file.push_back(0xFF);
      file.push_back(marker);
      file.push_back(uint8_t((payload.size() + 2) >> 8));
      file.push_back(uint8_t(payload.size() + 2));
      file.insert(file.end(), payload.begin(), payload.end());
    }
    file.insert(file.end(), picture.begin() + 2, picture.end());
    testing::AddFuzzSeed("jpegdec", "stereo" + std::to_string(mCount) + ".jps", file);
    return mFolder.Write("stereo" + std::to_string(mCount++) + ".jps", std::string(file.begin(), file.end()));
  }
  static Samples JPS(uint32_t inDescriptor, size_t inLength = 16) {
    Samples payload = {'_', 'J', 'P', 'S', 'J', 'P', 'S', '_', 0, 4};
    for (int i = 3; i >= 0; --i) payload.push_back(uint8_t(inDescriptor >> (8 * i)));
    payload.resize(inLength, 0);
    return payload;
  }

  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mFolder;
  int mCount = 0;
};

constexpr uint32_t kHalfHeight = 1u << 16, kHalfWidth = 1u << 17, kLeftFirst = 1u << 18;

TEST_F(JPEGStereoTest, JPSDescriptorsWithFullFormatSupport) {
  SetOEMFullFormatSupport(true);
  const std::string sideBySide = WriteFile({{0xE3, JPS(0x200 | kHalfWidth | kLeftFirst)}});
  StereoLayout layout = ReadJPEGStereoLayout(Path(sideBySide));
  EXPECT_EQ(layout.mColumns, 2);
  EXPECT_EQ(layout.mRows, 1);
  EXPECT_TRUE(layout.mSqueezed);
  EXPECT_FALSE(layout.mSwapped);
  EXPECT_FALSE(layout.mSingleViewFallback);

  layout = ReadJPEGStereoLayout(Path(WriteFile({{0xE3, JPS(0x100 | kHalfHeight)}})));
  EXPECT_TRUE(layout.mRowInterleaved);
  EXPECT_EQ(layout.mColumns, 1);
  EXPECT_EQ(layout.mRows, 2);
  EXPECT_TRUE(layout.mSqueezed);
  EXPECT_TRUE(layout.mSwapped);

  layout = ReadJPEGStereoLayout(Path(WriteFile({{0xE3, JPS(0x300 | kLeftFirst)}})));
  EXPECT_EQ(layout.mColumns, 1);
  EXPECT_EQ(layout.mRows, 2);
  EXPECT_FALSE(layout.mSqueezed);
  EXPECT_FALSE(layout.mRowInterleaved);
  EXPECT_FALSE(layout.mSwapped);

  layout = ReadJPEGStereoLayout(Path(WriteFile({{0xE3, JPS(0x400)}})));
  EXPECT_EQ(layout.mAnaglyphMode, 0x101);
  EXPECT_EQ(layout.mColumns, 2);

  // "3Dpic", then a later JPS segment overrides it.
  layout = ReadJPEGStereoLayout(Path(WriteFile({{0xE5, {'3', 'D', 'p', 'i', 'c'}}})));
  EXPECT_EQ(layout.mColumns, 2);
  EXPECT_TRUE(layout.mSqueezed);
  layout = ReadJPEGStereoLayout(Path(WriteFile({{0xE5, {'3', 'D', 'p', 'i', 'c'}}, {0xE3, JPS(0x300 | kLeftFirst)}})));
  EXPECT_EQ(layout.mColumns, 1);
  EXPECT_EQ(layout.mRows, 2);
  EXPECT_FALSE(layout.mSqueezed);

  // A 13-byte descriptor is ignored; no stereo segment gives the JPEG default.
  for (const std::string& file : {WriteFile({{0xE3, JPS(0x300, 13)}}), WriteFile({})}) {
    layout = ReadJPEGStereoLayout(Path(file));
    EXPECT_EQ(layout.mColumns, 2);
    EXPECT_EQ(layout.mRows, 1);
    EXPECT_TRUE(layout.mSwapped);
    EXPECT_TRUE(layout.mGuessed);
    EXPECT_FALSE(layout.mSqueezed);
    EXPECT_EQ(layout.mProjection, -1);
  }
}

TEST_F(JPEGStereoTest, SideBySideFallsBackWithoutFullFormatSupport) {
  SetOEMFullFormatSupport(false);
  for (const std::string& file :
       {WriteFile({{0xE3, JPS(0x200 | kHalfWidth | kLeftFirst)}}), WriteFile({}), WriteFile({{0xE5, {'3', 'D', 'p', 'i', 'c'}}})}) {
    const StereoLayout layout = ReadJPEGStereoLayout(Path(file));
    EXPECT_EQ(layout.mColumns, 1);
    EXPECT_EQ(layout.mRows, 1);
    EXPECT_TRUE(layout.mSingleViewFallback);
    EXPECT_FALSE(layout.mFlat2D);
  }
}

TEST_F(JPEGStereoTest, UnreadableFilesGiveTheInvalidLayout) {
  EXPECT_EQ(ReadJPEGStereoLayout(Path(mFolder.File("missing.jps"))), StereoLayout::Invalid());
  const std::string garbage = mFolder.Write("garbage.jps", "not a JPEG at all");
  EXPECT_EQ(ReadJPEGStereoLayout(Path(garbage)), StereoLayout::Invalid());
  const std::string empty = mFolder.Write("empty.jps", "");
  EXPECT_EQ(ReadJPEGStereoLayout(Path(empty)), StereoLayout::Invalid());
}

}  // namespace
}  // namespace vek::gfx
