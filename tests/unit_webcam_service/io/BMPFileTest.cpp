#include "unit_webcam_service/io/BMPFile.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/io/NetpbmTools.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using testing::Bytes;
using testing::PortableMap;

ByteBuffer ToBuffer(const Bytes& inBytes) { return ByteBuffer(inBytes.data(), unsigned(inBytes.size())); }

void Put(Bytes& ioBytes, uint64_t inValue, int inCount) {
  for (int i = 0; i < inCount; ++i) ioBytes.push_back(uint8_t(inValue >> (8 * i)));
}

// A bitmap as the format describes it, built byte by byte.
struct BMPLayout {
  uint32_t mHeaderSize = 40;
  int32_t mWidth = 1;
  int32_t mHeight = 1;
  uint16_t mBits = 24;
  uint32_t mCompression = 0;
  uint32_t mColoursUsed = 0;
  uint32_t mColourSpace = 0;  // at file offset 70 of a 108-byte header
  std::vector<std::array<uint8_t, 3>> mPalette;  // R, G, B
  Bytes mPixels;                                  // as stored
};

Bytes BuildBMP(const BMPLayout& inLayout) {
  const bool core = inLayout.mHeaderSize == 12;
  const uint32_t paletteBytes = uint32_t(inLayout.mPalette.size()) * (core ? 3 : 4);
  const uint32_t offset = 14 + inLayout.mHeaderSize + paletteBytes;
  Bytes file = {'B', 'M'};
  Put(file, offset + inLayout.mPixels.size(), 4);
  Put(file, 0, 4);
  Put(file, offset, 4);
  Put(file, inLayout.mHeaderSize, 4);
  if (core) {
    Put(file, uint16_t(inLayout.mWidth), 2);
    Put(file, uint16_t(inLayout.mHeight), 2);
    Put(file, 1, 2);
    Put(file, inLayout.mBits, 2);
  } else {
    Put(file, uint32_t(inLayout.mWidth), 4);
    Put(file, uint32_t(inLayout.mHeight), 4);
    Put(file, 1, 2);
    Put(file, inLayout.mBits, 2);
    Put(file, inLayout.mCompression, 4);
    Put(file, inLayout.mPixels.size(), 4);
    Put(file, 2835, 4);
    Put(file, 2835, 4);
    Put(file, inLayout.mColoursUsed, 4);
    file.resize(14 + inLayout.mHeaderSize, 0);
    if (inLayout.mHeaderSize >= 108) {
      for (int i = 0; i < 4; ++i) file[70 + i] = uint8_t(inLayout.mColourSpace >> (8 * i));
    }
  }
  for (const auto& entry : inLayout.mPalette) {
    file.push_back(entry[2]);
    file.push_back(entry[1]);
    file.push_back(entry[0]);
    if (!core) file.push_back(0);
  }
  file.insert(file.end(), inLayout.mPixels.begin(), inLayout.mPixels.end());
  return file;
}

Bytes Pixels(const Image& inImage) {
  Bytes bytes;
  const size_t row = size_t(inImage.GetWidth()) * inImage.GetBytesPerPixel();
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y)
    bytes.insert(bytes.end(), inImage.GetRow(int(y)), inImage.GetRow(int(y)) + row);
  return bytes;
}

// The map's samples as 8-bit bytes, row by row.
Bytes Samples(const PortableMap& inMap) { return Bytes(inMap.mSamples.begin(), inMap.mSamples.end()); }

Bytes Grey(const PortableMap& inMap) {
  Bytes grey;
  for (size_t i = 0; i < inMap.mSamples.size(); i += 3)
    grey.push_back(uint8_t((inMap.mSamples[i] * 4899 + inMap.mSamples[i + 1] * 9617 + inMap.mSamples[i + 2] * 1868 + 8192) >> 14));
  return grey;
}

TEST(BMPFile, ReadsWhatNetpbmWritesAtEveryDepth) {
  VEK_REQUIRE_TEST_DATA(astronaut, testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(camera, testing::data::kCamera);
  VEK_REQUIRE_TEST_DATA(coffee, testing::data::kCoffee);
  VEK_REQUIRE_TOOLS("pngtopnm", "ppmtobmp", "pnmquant", "pamditherbw", "pamtopnm");
  testing::ScopedTempFolder folder;
  const std::string colour = testing::Quoted(folder.File("astronaut.ppm"));
  ASSERT_TRUE(testing::Shell("pngtopnm " + testing::Quoted(astronaut) + " > " + colour));
  ASSERT_TRUE(testing::Shell("pngtopnm " + testing::Quoted(coffee) + " > " + folder.File("coffee.ppm")));
  ASSERT_TRUE(testing::Shell("pnmquant 256 " + colour + " > " + folder.File("q256.ppm") + " 2>/dev/null"));
  ASSERT_TRUE(testing::Shell("pnmquant 16 " + colour + " > " + folder.File("q16.ppm") + " 2>/dev/null"));
  ASSERT_TRUE(testing::Shell("pngtopnm " + testing::Quoted(camera) + " | pamditherbw -threshold | pamtopnm > " +
                             folder.File("bw.pbm")));

  struct Case {
    const char* mMap;
    const char* mOptions;
    int mType;  // what type 0 gives
  };
  const Case cases[] = {
      {"coffee.ppm", "-bpp 24", PixelFormat_RGB},   {"coffee.ppm", "-os2 -bpp 24", PixelFormat_RGB},
      {"q256.ppm", "-bpp 8", PixelFormat_RGB},      {"q256.ppm", "-os2 -bpp 8", PixelFormat_RGB},
      {"q16.ppm", "-bpp 4", PixelFormat_RGB},       {"bw.pbm", "-bpp 1", PixelFormat_UInt8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mMap) + " " + c.mOptions);
    const std::string map = folder.File(c.mMap), file = folder.File("out.bmp");
    ASSERT_TRUE(testing::Shell("ppmtobmp " + std::string(c.mOptions) + " " + map + " > " + file + " 2>/dev/null"));
    const auto expected = testing::ParsePortableMap(testing::ReadFileBytes(map));
    ASSERT_TRUE(expected);
    const Bytes bmp = testing::ReadFileBytes(file);

    const Image image = DecodeBMP(ToBuffer(bmp), 0);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetFormat(), c.mType);
    EXPECT_EQ(image.GetWidth(), uint32_t(expected->mWidth));
    EXPECT_EQ(image.GetHeight(), uint32_t(expected->mHeight));
    EXPECT_EQ(Pixels(image), Samples(*expected));
    if (expected->mChannels == 3) {
      const Image grey = DecodeBMP(ToBuffer(bmp), PixelFormat_UInt8);
      ASSERT_TRUE(grey.IsValid());
      EXPECT_EQ(Pixels(grey), Grey(*expected));
      const Image rgba = DecodeBMP(ToBuffer(bmp), PixelFormat_RGBA);
      ASSERT_TRUE(rgba.IsValid());
      EXPECT_EQ(rgba.GetRow(7)[3], 255);
      EXPECT_EQ(Bytes(rgba.GetRow(7), rgba.GetRow(7) + 3), Bytes(image.GetRow(7), image.GetRow(7) + 3));
    }
  }
}

TEST(BMPFile, NetpbmReadsWhatWeWrite) {
  VEK_REQUIRE_TEST_DATA(astronaut, testing::data::kAstronaut);
  VEK_REQUIRE_TOOLS("pngtopnm", "bmptopnm", "ppmtopgm");
  testing::ScopedTempFolder folder;
  ASSERT_TRUE(testing::Shell("pngtopnm " + testing::Quoted(astronaut) + " > " + folder.File("a.ppm")));
  const auto source = testing::ParsePortableMap(testing::ReadFileBytes(folder.File("a.ppm")));
  ASSERT_TRUE(source);
  Image rgb(uint32_t(source->mWidth), uint32_t(source->mHeight), PixelFormat_RGB);
  const Bytes samples = Samples(*source);
  std::memcpy(rgb.GetWritablePixels(), samples.data(), samples.size());

  // A view into a wider picture writes only its own pixels; grey is written with a ramp palette.
  const Image view(rgb, Rect{3, 5, 3 + 301, 5 + 200});
  Image grey;
  ASSERT_TRUE(rgb.ConvertInto(grey, PixelFormat_UInt8, 1));
  Image rgba;
  ASSERT_TRUE(rgb.ConvertInto(rgba, PixelFormat_RGBA, 1));
  for (const Image* image : std::vector<const Image*>{&rgb, &view, &grey, &rgba}) {
    ByteBuffer out;
    ASSERT_TRUE(EncodeBMP(out, *image));
    const std::string file = folder.File("ours.bmp");
    testing::WriteFileBytes(file, Bytes(out.GetData(), out.GetData() + out.GetSize()));
    ASSERT_TRUE(testing::Shell("bmptopnm " + file + " > " + folder.File("back.pnm") + " 2>/dev/null"));
    const auto back = testing::ParsePortableMap(testing::ReadFileBytes(folder.File("back.pnm")));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->mWidth, int(image->GetWidth()));
    ASSERT_EQ(back->mHeight, int(image->GetHeight()));
    Bytes expected = Pixels(*image);
    if (image == &rgba) {
      Bytes colour;
      for (size_t i = 0; i < expected.size(); i += 4) colour.insert(colour.end(), &expected[i], &expected[i] + 3);
      expected = colour;
    }
    // netpbm may write a grey bitmap as a grey map or as a pixmap of equal channels.
    if (image == &grey && back->mChannels == 3) {
      Bytes triples;
      for (uint8_t v : expected) triples.insert(triples.end(), {v, v, v});
      expected = triples;
    }
    EXPECT_EQ(Samples(*back), expected);
  }
}

TEST(BMPFile, WrittenLayout) {
  Image rgb(3, 2, PixelFormat_RGB);
  for (int i = 0; i < 18; ++i) rgb.GetWritablePixels()[i] = uint8_t(i + 1);
  ByteBuffer out;
  ASSERT_TRUE(EncodeBMP(out, rgb));
  ASSERT_EQ(out.GetSize(), 78u);
  const Bytes file(out.GetData(), out.GetData() + out.GetSize());
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[2], 78);
  EXPECT_EQ(file[10], 54);
  EXPECT_EQ(file[14], 40);
  EXPECT_EQ(file[28], 24);
  // Bottom row first, blue first, 3 zero bytes of padding.
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 66), (Bytes{12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0}));
  EXPECT_EQ(Bytes(file.begin() + 66, file.begin() + 78), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0}));

  Image grey(2, 1, PixelFormat_UInt8);
  grey.GetWritablePixels()[0] = 9;
  grey.GetWritablePixels()[1] = 200;
  // A longer buffer keeps nothing after the file.
  ByteBuffer greyOut(5000);
  ASSERT_TRUE(EncodeBMP(greyOut, grey));
  ASSERT_EQ(greyOut.GetSize(), 1078u + 4);
  EXPECT_EQ(greyOut.GetData()[10] | greyOut.GetData()[11] << 8, 1078);
  EXPECT_EQ(greyOut.GetData()[28], 8);
  for (int i : {0, 1, 128, 255}) {
    EXPECT_EQ(Bytes(greyOut.GetData() + 54 + 4 * i, greyOut.GetData() + 58 + 4 * i),
              (Bytes{uint8_t(i), uint8_t(i), uint8_t(i), 0}));
  }
  EXPECT_EQ(Bytes(greyOut.GetData() + 1078, greyOut.GetData() + 1082), (Bytes{9, 200, 0, 0}));

  Image rgba(1, 1, PixelFormat_RGBA);
  std::memcpy(rgba.GetWritablePixels(), "\x01\x02\x03\x04", 4);
  ASSERT_TRUE(EncodeBMP(out, rgba));
  EXPECT_EQ(out.GetSize(), 58u);
  EXPECT_EQ(Bytes(out.GetData() + 54, out.GetData() + 58), (Bytes{3, 2, 1, 4}));
  const Image back = DecodeBMP(out, 0);
  ASSERT_EQ(back.GetFormat(), PixelFormat_RGBA);
  EXPECT_EQ(Pixels(back), (Bytes{1, 2, 3, 4}));

  EXPECT_FALSE(EncodeBMP(out, Image(2, 2, PixelFormat_BGR)));
  EXPECT_FALSE(EncodeBMP(out, Image()));
}

TEST(BMPFile, HeaderRules) {
  BMPLayout plain;
  plain.mWidth = 2;
  plain.mHeight = 1;
  plain.mPixels = {1, 2, 3, 4, 5, 6, 0, 0};
  const auto decodes = [](const BMPLayout& inLayout, int inType = 0) {
    return DecodeBMP(ToBuffer(BuildBMP(inLayout)), inType).IsValid();
  };
  EXPECT_TRUE(decodes(plain));
  testing::AddFuzzSeed("bmp", "plain.bmp", BuildBMP(plain));

  BMPLayout topDown = plain;
  topDown.mHeight = -1;
  EXPECT_FALSE(decodes(topDown));
  BMPLayout odd = plain;
  odd.mHeaderSize = 20;
  EXPECT_FALSE(decodes(odd));
  BMPLayout colourSpace = plain;
  colourSpace.mHeaderSize = 108;
  colourSpace.mColourSpace = 2;
  EXPECT_FALSE(decodes(colourSpace));
  colourSpace.mColourSpace = 1;
  EXPECT_TRUE(decodes(colourSpace));
  BMPLayout core = plain;
  core.mHeaderSize = 12;
  EXPECT_TRUE(decodes(core));
  BMPLayout wrongRLE = plain;
  wrongRLE.mCompression = 2;  // RLE4 with 24 bits
  EXPECT_FALSE(decodes(wrongRLE));
  for (int type : {PixelFormat_BGR, PixelFormat_UInt16, PixelFormat_YUV}) EXPECT_FALSE(decodes(plain, type));

  // 16 bits pass the header check and fail in decoding.
  BMPLayout sixteen = plain;
  sixteen.mBits = 16;
  sixteen.mPixels = {1, 2, 3, 4};
  {
    const Bytes file = BuildBMP(sixteen);
    const ByteBuffer bytes = ToBuffer(file);
    BMPStream stream(&bytes);
    int width = 0, height = 0, flags = 0;
    EXPECT_TRUE(stream.ReadInfo(width, height, flags));
    EXPECT_EQ(flags, kBMPColour | kBMPAlpha | kBMPDecodable);
    EXPECT_FALSE(decodes(sixteen));
  }

  // Short pixel data, a huge claim and a wrong signature fail before anything is allocated.
  BMPLayout shortData = plain;
  shortData.mPixels.pop_back();
  EXPECT_FALSE(decodes(shortData));
  BMPLayout huge = plain;
  huge.mWidth = 1 << 20;
  huge.mHeight = 1 << 20;
  EXPECT_FALSE(decodes(huge));
  Bytes notBM = BuildBMP(plain);
  notBM[1] = 'A';
  EXPECT_FALSE(DecodeBMP(ToBuffer(notBM), 0).IsValid());

  // 32 bits keep their stored alpha, also when it is 0.
  BMPLayout alpha = plain;
  alpha.mBits = 32;
  alpha.mPixels = {10, 20, 30, 0, 40, 50, 60, 0};
  const Image withAlpha = DecodeBMP(ToBuffer(BuildBMP(alpha)), 0);
  ASSERT_EQ(withAlpha.GetFormat(), PixelFormat_RGBA);
  EXPECT_EQ(Pixels(withAlpha), (Bytes{30, 20, 10, 0, 60, 50, 40, 0}));
}

TEST(BMPFile, PalettesAndRowOrder) {
  // 8 bits, two rows of 3: the stored bottom row comes last in the image. Index 7 is beyond the
  // two entries the file holds and reads as black.
  BMPLayout eight;
  eight.mBits = 8;
  eight.mWidth = 3;
  eight.mHeight = 2;
  eight.mColoursUsed = 2;
  eight.mPalette = {{{200, 100, 50}}, {{10, 20, 30}}};
  eight.mPixels = {1, 0, 7, 0, 0, 1, 1, 0};
  const Image rgb = DecodeBMP(ToBuffer(BuildBMP(eight)), 0);
  ASSERT_EQ(rgb.GetFormat(), PixelFormat_RGB);
  EXPECT_EQ(Pixels(rgb), (Bytes{200, 100, 50, 10, 20, 30, 10, 20, 30, 10, 20, 30, 200, 100, 50, 0, 0, 0}));
  const Image grey = DecodeBMP(ToBuffer(BuildBMP(eight)), PixelFormat_UInt8);
  const uint8_t g0 = uint8_t((200 * 4899 + 100 * 9617 + 50 * 1868 + 8192) >> 14);
  const uint8_t g1 = uint8_t((10 * 4899 + 20 * 9617 + 30 * 1868 + 8192) >> 14);
  EXPECT_EQ(Pixels(grey), (Bytes{g0, g1, g1, g1, g0, 0}));
  testing::AddFuzzSeed("bmp", "palette8.bmp", BuildBMP(eight));

  // 1 bit gives grey from the palette; RGBA gives alpha 255.
  BMPLayout one;
  one.mBits = 1;
  one.mWidth = 10;
  one.mPalette = {{{0, 0, 0}}, {{255, 255, 255}}};
  one.mPixels = {0b10100000, 0b01000000, 0, 0};
  const Image bits = DecodeBMP(ToBuffer(BuildBMP(one)), 0);
  ASSERT_EQ(bits.GetFormat(), PixelFormat_UInt8);
  EXPECT_EQ(Pixels(bits), (Bytes{255, 0, 255, 0, 0, 0, 0, 0, 0, 255}));
  const Image opaque = DecodeBMP(ToBuffer(BuildBMP(one)), PixelFormat_RGBA);
  EXPECT_EQ(Bytes(opaque.GetRow(0), opaque.GetRow(0) + 8), (Bytes{255, 255, 255, 255, 0, 0, 0, 255}));

  // A colours-used field beyond 256 reads 256 entries and no more.
  BMPLayout many = eight;
  many.mColoursUsed = 100000;
  many.mPalette.resize(300, {{1, 2, 3}});
  EXPECT_EQ(Pixels(DecodeBMP(ToBuffer(BuildBMP(many)), 0)).size(), 18u);
}

// Run-length data: two rows of four pixels, stored bottom row first.
BMPLayout RunLength(int inBits, Bytes inCodes) {
  BMPLayout layout;
  layout.mBits = uint16_t(inBits);
  layout.mCompression = inBits == 8 ? 1 : 2;
  layout.mWidth = 4;
  layout.mHeight = 3;
  layout.mPalette = {{{0, 0, 0}}, {{1, 1, 1}}, {{2, 2, 2}}, {{3, 3, 3}}, {{4, 4, 4}}};
  layout.mColoursUsed = 5;
  layout.mPixels = std::move(inCodes);
  return layout;
}

// The grey values (= palette index here) of the image, top row first.
Bytes Indices(const Bytes& inFile) {
  const Image image = DecodeBMP(ToBuffer(inFile), PixelFormat_UInt8);
  if (!image.IsValid()) return {};
  return Pixels(image);
}

TEST(BMPFile, RunLengthCodes) {
  const uint8_t g1 = uint8_t((4899 + 9617 + 1868 + 8192) >> 14);
  ASSERT_EQ(g1, 1);  // the palette's grey values equal their indices
  struct Case {
    const char* mName;
    int mBits;
    Bytes mCodes;
    Bytes mIndices;  // empty: the decoding fails
  };
  const Case cases[] = {
      // A run filling the row exactly moves on; the end of line after it adds nothing.
      {"runs", 8, {4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 4, 4, 0, 1}, {4, 4, 4, 4, 2, 2, 3, 3, 1, 1, 1, 1}},
      // End of bitmap after the first row: every later row is entry 0.
      {"early end", 8, {4, 2, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2}},
      // Data used up without an end code reads as ends of line.
      {"cut short", 8, {2, 3}, {0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0}},
      // Delta (1 right, 1 down) blanks what it passes over.
      {"delta", 8, {1, 4, 0, 2, 1, 1, 2, 3, 0, 0, 4, 1}, {1, 1, 1, 1, 0, 0, 3, 3, 4, 0, 0, 0}},
      // An absolute block of 3 padded to 4 bytes.
      {"absolute", 8, {0, 3, 1, 2, 3, 0, 1, 4, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}},
      {"run past the row", 8, {5, 1}, {}},
      {"block past the row", 8, {0, 5, 1, 1, 1, 1, 1, 0}, {}},
      // RLE4: runs alternate the nibbles, high first; absolute blocks hold two per byte.
      {"rle4", 4, {4, 0x12, 0, 0, 0, 3, 0x34, 0x10, 0, 0, 0, 1}, {0, 0, 0, 0, 3, 4, 1, 0, 1, 2, 1, 2}},
      {"rle4 run past the row", 4, {2, 0x11, 3, 0x22}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    const Bytes file = BuildBMP(RunLength(c.mBits, c.mCodes));
    testing::AddFuzzSeed("bmp", std::string("rle-") + c.mName + ".bmp", file);
    EXPECT_EQ(Indices(file), c.mIndices);
  }
  // A delta that runs past the last pixel stops there.
  const Bytes far = BuildBMP(RunLength(8, {0, 2, 255, 255, 1, 1}));
  EXPECT_EQ(Indices(far), Bytes(12, 0));
}

}  // namespace
}  // namespace vek::gfx
