#include "unit_webcam_service/io/TIFFIO.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedDebugOutputFile.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/io/NetpbmTools.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using testing::Bytes;
using testing::PortableMap;

ByteBuffer ToBuffer(const Bytes& inBytes) { return ByteBuffer(inBytes.data(), unsigned(inBytes.size())); }

Bytes Pixels(const Image& inImage) {
  Bytes bytes;
  const size_t row = size_t(inImage.GetWidth()) * inImage.GetBytesPerPixel();
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y)
    bytes.insert(bytes.end(), inImage.GetRow(int(y)), inImage.GetRow(int(y)) + row);
  return bytes;
}

// A TIFF written by libtiff itself: the tags the function sets, then the rows it gives.
Bytes WriteWithLibtiff(const testing::ScopedTempFolder& inFolder, uint32_t inWidth, uint32_t inHeight,
                       const std::function<void(TIFF*)>& inTags, const std::function<Bytes(uint32_t)>& inRow) {
  const std::string path = inFolder.File("made.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, inWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, inHeight);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  inTags(tif);
  for (uint32_t y = 0; y < inHeight; ++y) {
    Bytes row = inRow(y);
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
  return testing::ReadFileBytes(path);
}

// The tags of a TIFF in memory, read with libtiff.
struct Tags {
  uint16_t samples = 0, bits = 0, compression = 0, photometric = 0, sampleFormat = 0, extra = 0;
};
Tags ReadTags(const testing::ScopedTempFolder& inFolder, const ByteBuffer& inFile) {
  const std::string path = inFolder.File("written.tif");
  testing::WriteFileBytes(path, Bytes(inFile.GetData(), inFile.GetData() + inFile.GetSize()));
  Tags tags;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return tags;
  uint16_t* extra = nullptr;
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &tags.samples);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &tags.bits);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &tags.compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &tags.photometric);
  TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &tags.sampleFormat);
  TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &tags.extra, &extra);
  TIFFClose(tif);
  return tags;
}

TEST(TIFFIO, ReadsWhatNetpbmAndTiffcpWrite) {
  VEK_REQUIRE_TEST_DATA(coffee, testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(camera, testing::data::kCamera);
  VEK_REQUIRE_TOOLS("pngtopnm", "pnmtotiff", "tiffcp");
  testing::ScopedTempFolder folder;
  ASSERT_TRUE(testing::Shell("pngtopnm " + testing::Quoted(coffee) + " > " + folder.File("c.ppm")));
  ASSERT_TRUE(testing::Shell("pngtopnm " + testing::Quoted(camera) + " > " + folder.File("g.pgm")));
  ASSERT_TRUE(testing::Shell("pnmtotiff -packbits " + folder.File("c.ppm") + " > " + folder.File("packbits.tif")));
  ASSERT_TRUE(testing::Shell("pnmtotiff -lzw " + folder.File("c.ppm") + " > " + folder.File("lzw.tif")));
  ASSERT_TRUE(testing::Shell("pnmtotiff -packbits " + folder.File("g.pgm") + " > " + folder.File("grey.tif")));
  ASSERT_TRUE(testing::Shell("tiffcp -p separate " + folder.File("lzw.tif") + " " + folder.File("planar.tif")));
  ASSERT_TRUE(testing::Shell("tiffcp -t -w 64 -l 64 " + folder.File("lzw.tif") + " " + folder.File("tiled.tif")));
  const auto colour = testing::ParsePortableMap(testing::ReadFileBytes(folder.File("c.ppm")));
  const auto grey = testing::ParsePortableMap(testing::ReadFileBytes(folder.File("g.pgm")));
  ASSERT_TRUE(colour && grey);
  const Bytes rgb(colour->mSamples.begin(), colour->mSamples.end());
  Bytes rgba;
  for (size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});

  struct Case {
    const char* mFile;
    int mType;  // scanlines give the file's own type, the RGBA interface RGBA
    const Bytes& mPixels;
  };
  const Bytes greySamples(grey->mSamples.begin(), grey->mSamples.end());
  const Case cases[] = {{"packbits.tif", PixelFormat_RGB, rgb},
                        {"lzw.tif", PixelFormat_RGB, rgb},
                        {"grey.tif", PixelFormat_UInt8, greySamples},
                        {"planar.tif", PixelFormat_RGBA, rgba},
                        {"tiled.tif", PixelFormat_RGBA, rgba}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mFile);
    const Image image = DecodeTIFF(ToBuffer(testing::ReadFileBytes(folder.File(c.mFile))), 0);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetFormat(), c.mType);
    EXPECT_EQ(image.GetWidth(), 600u * (c.mType != PixelFormat_UInt8) + 512u * (c.mType == PixelFormat_UInt8));
    EXPECT_EQ(Pixels(image), c.mPixels);
  }
  // A requested type converts the result.
  const Image asBGR = DecodeTIFF(ToBuffer(testing::ReadFileBytes(folder.File("packbits.tif"))), PixelFormat_BGR);
  ASSERT_EQ(asBGR.GetFormat(), PixelFormat_BGR);
  EXPECT_EQ(asBGR.GetRow(0)[0], rgb[2]);
}

TEST(TIFFIO, SixteenBitAndMultipageFiles) {
  VEK_REQUIRE_TEST_DATA(little, testing::data::kChessboardGrey16);
  VEK_REQUIRE_TEST_DATA(big, testing::data::kChessboardGrey16BigEndian);
  VEK_REQUIRE_TEST_DATA(pages, testing::data::kMultipage);
  VEK_REQUIRE_TEST_DATA(pagesRGB, testing::data::kMultipageRGB);
  VEK_REQUIRE_TOOLS("tifftopnm");
  testing::ScopedTempFolder folder;
  for (const auto& file : {little, big, pages}) {
    SCOPED_TRACE(file.string());
    // -byrow keeps all 16 bits (the default path reduces them to 8).
    ASSERT_TRUE(testing::Shell("tifftopnm -byrow " + testing::Quoted(file) + " > " + folder.File("o.pgm") + " 2>/dev/null"));
    const auto expected = testing::ParsePortableMap(testing::ReadFileBytes(folder.File("o.pgm")));
    ASSERT_TRUE(expected);
    const Image image = DecodeTIFF(ToBuffer(testing::ReadFileBytes(file)), 0);
    ASSERT_TRUE(image.IsValid());
    ASSERT_EQ(image.GetWidth(), uint32_t(expected->mWidth));
    ASSERT_EQ(image.GetHeight(), uint32_t(expected->mHeight));
    const bool wide = expected->mMaxValue > 255;
    EXPECT_EQ(image.GetFormat(), wide ? PixelFormat_UInt16 : PixelFormat_UInt8);
    std::vector<uint16_t> samples;
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
      for (uint32_t x = 0; x < image.GetWidth(); ++x)
        samples.push_back(wide ? reinterpret_cast<const uint16_t*>(image.GetRow(int(y)))[x] : image.GetRow(int(y))[x]);
    EXPECT_EQ(samples, expected->mSamples);
  }
  // 64-bit float samples in separate planes: neither read path takes them, and libtiff says why.
  testing::ScopedDebugOutputFile trace;
  EXPECT_FALSE(DecodeTIFF(ToBuffer(testing::ReadFileBytes(pagesRGB)), 0).IsValid());
  EXPECT_NE(trace.Read().find("libtiff: "), std::string::npos);
}

TEST(TIFFIO, ReadPathsByLayout) {
  testing::ScopedTempFolder folder;
  const auto rgbTags = [](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  };
  const auto rows = [](uint32_t y) { return Bytes{uint8_t(y), 1, 2, uint8_t(y), 3, 4}; };

  // Orientation 3 read by scanlines is only flipped vertically.
  const Bytes rotated = WriteWithLibtiff(folder, 2, 3, [&](TIFF* tif) {
    rgbTags(tif);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_BOTRIGHT);
  }, rows);
  testing::AddFuzzSeed("tiff", "orientation3.tif", rotated);
  const Image flipped = DecodeTIFF(ToBuffer(rotated), 0);
  ASSERT_EQ(flipped.GetFormat(), PixelFormat_RGB);
  EXPECT_EQ(Pixels(flipped), (Bytes{2, 1, 2, 2, 3, 4, 1, 1, 2, 1, 3, 4, 0, 1, 2, 0, 3, 4}));

  // An unassociated alpha sample goes through the RGBA interface.
  const Bytes unassociated = WriteWithLibtiff(folder, 1, 1, [](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }, [](uint32_t) { return Bytes{200, 100, 50, 255}; });
  testing::AddFuzzSeed("tiff", "unassociated.tif", unassociated);
  const Image rgba = DecodeTIFF(ToBuffer(unassociated), 0);
  ASSERT_EQ(rgba.GetFormat(), PixelFormat_RGBA);
  EXPECT_EQ(Pixels(rgba), (Bytes{200, 100, 50, 255}));

  // 32-bit float grey is read directly, 32-bit integer grey through the RGBA interface.
  const Bytes floats = WriteWithLibtiff(folder, 2, 1, [](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  }, [](uint32_t) {
    const float values[] = {0.25f, -3.5f};
    return Bytes(reinterpret_cast<const uint8_t*>(values), reinterpret_cast<const uint8_t*>(values) + 8);
  });
  const Image greyFloat = DecodeTIFF(ToBuffer(floats), 0);
  ASSERT_EQ(greyFloat.GetFormat(), PixelFormat_Float32);
  EXPECT_EQ(reinterpret_cast<const float*>(greyFloat.GetRow(0))[1], -3.5f);
  const Bytes integers = WriteWithLibtiff(folder, 1, 1, [](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  }, [](uint32_t) { return Bytes{0, 0, 0, 0}; });
  // (libtiff's RGBA interface does not take 32-bit integer samples either.)
  EXPECT_FALSE(DecodeTIFF(ToBuffer(integers), 0).IsValid());

  // A palette file goes through the RGBA interface.
  const Bytes palette = WriteWithLibtiff(folder, 2, 1, [](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    static std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
    red[1] = 0xFFFF;
    blue[2] = 0xFFFF;
    TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }, [](uint32_t) { return Bytes{1, 2}; });
  testing::AddFuzzSeed("tiff", "palette.tif", palette);
  const Image mapped = DecodeTIFF(ToBuffer(palette), 0);
  ASSERT_EQ(mapped.GetFormat(), PixelFormat_RGBA);
  EXPECT_EQ(Pixels(mapped), (Bytes{255, 0, 0, 255, 0, 0, 255, 255}));

  // Uncompressed strips the file cannot hold, and bytes that are no TIFF.
  Bytes cut = rotated;
  cut.resize(cut.size() - 40);
  EXPECT_FALSE(DecodeTIFF(ToBuffer(cut), 0).IsValid());
  EXPECT_FALSE(DecodeTIFF(ToBuffer(Bytes{'I', 'I', 42, 0, 1, 2}), 0).IsValid());
}

TEST(TIFFIO, WritingKeepsDepthsAndConvertsByTheTable) {
  testing::ScopedTempFolder folder;
  // BGRA is written as 8-bit RGBA with PackBits, unsigned samples and no extra-samples tag.
  Image bgra(2, 1, PixelFormat_BGRA);
  std::memcpy(bgra.GetWritablePixels(), "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  ByteBuffer file;
  ASSERT_TRUE(EncodeTIFF(file, bgra));
  testing::AddFuzzSeed("tiff", "written-rgba.tif", Bytes(file.GetData(), file.GetData() + file.GetSize()));
  Tags tags = ReadTags(folder, file);
  EXPECT_EQ(tags.samples, 4);
  EXPECT_EQ(tags.bits, 8);
  EXPECT_EQ(tags.compression, COMPRESSION_PACKBITS);
  EXPECT_EQ(tags.photometric, PHOTOMETRIC_RGB);
  EXPECT_EQ(tags.sampleFormat, SAMPLEFORMAT_UINT);
  EXPECT_EQ(tags.extra, 0);
  const Image back = DecodeTIFF(file, 0);
  ASSERT_EQ(back.GetFormat(), PixelFormat_RGBA);
  EXPECT_EQ(Pixels(back), (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));

  // Double64 becomes 32-bit float grey.
  Image doubles(2, 1, PixelFormat_Double64);
  const double values[] = {0.5, 2.25};
  std::memcpy(doubles.GetWritablePixels(), values, sizeof values);
  ASSERT_TRUE(EncodeTIFF(file, doubles));
  tags = ReadTags(folder, file);
  EXPECT_EQ(tags.samples, 1);
  EXPECT_EQ(tags.bits, 32);
  EXPECT_EQ(tags.sampleFormat, SAMPLEFORMAT_IEEEFP);
  EXPECT_EQ(tags.photometric, PHOTOMETRIC_MINISBLACK);
  const Image floats = DecodeTIFF(file, 0);
  ASSERT_EQ(floats.GetFormat(), PixelFormat_Float32);
  EXPECT_EQ(reinterpret_cast<const float*>(floats.GetRow(0))[1], 2.25f);

  // RGB16 comes back with the same samples.
  Image wide(3, 2, PixelFormat_RGB16);
  for (int i = 0; i < 18; ++i) reinterpret_cast<uint16_t*>(wide.GetWritablePixels())[i] = uint16_t(i * 3001);
  ASSERT_TRUE(EncodeTIFF(file, wide));
  const Image wideBack = DecodeTIFF(file, 0);
  ASSERT_EQ(wideBack.GetFormat(), PixelFormat_RGB16);
  EXPECT_EQ(Pixels(wideBack), Pixels(wide));

  // Types without a mapping give false (the front end's RGB retry then applies).
  for (int type : {PixelFormat_NV12, PixelFormat_GreyAlpah8, PixelFormat_I444, PixelFormat_2D32f})
    EXPECT_FALSE(EncodeTIFF(file, Image(4, 2, type))) << type;
}

TEST(TIFFIO, NetpbmReadsWhatWeWrite) {
  VEK_REQUIRE_TEST_DATA(astronaut, testing::data::kAstronaut);
  VEK_REQUIRE_TOOLS("pngtopnm", "tifftopnm");
  testing::ScopedTempFolder folder;
  ASSERT_TRUE(testing::Shell("pngtopnm " + testing::Quoted(astronaut) + " > " + folder.File("a.ppm")));
  const auto source = testing::ParsePortableMap(testing::ReadFileBytes(folder.File("a.ppm")));
  ASSERT_TRUE(source);
  Image rgb(512, 512, PixelFormat_RGB);
  const Bytes samples(source->mSamples.begin(), source->mSamples.end());
  std::memcpy(rgb.GetWritablePixels(), samples.data(), samples.size());
  ByteBuffer file;
  ASSERT_TRUE(EncodeTIFF(file, rgb));
  testing::WriteFileBytes(folder.File("ours.tif"), Bytes(file.GetData(), file.GetData() + file.GetSize()));
  ASSERT_TRUE(testing::Shell("tifftopnm " + folder.File("ours.tif") + " > " + folder.File("back.ppm") + " 2>/dev/null"));
  const auto back = testing::ParsePortableMap(testing::ReadFileBytes(folder.File("back.ppm")));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->mSamples, source->mSamples);
}

}  // namespace
}  // namespace vek::gfx
