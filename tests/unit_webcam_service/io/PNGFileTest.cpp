#include "unit_webcam_service/io/PNGFile.h"

#include "unit_webcam_service/io/ChunkBounds.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/unit_webcam_service/io/CodecFixtures.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <cstring>

#include <string>

namespace vek::gfx {
namespace {

using testing::PNGLayout;
using testing::Samples;
using testing::WritePNGFixture;

ByteBuffer ToBuffer(const Samples& inBytes) { return ByteBuffer(inBytes.data(), unsigned(inBytes.size())); }

Samples FirstBytes(const Image& inImage, size_t inCount) {
  const uint8_t* row = inImage.GetRow(0);
  return Samples(row, row + inCount);
}

PNGLayout OnePixel(int inColourType, int inDepth, Samples inRow) {
  PNGLayout layout;
  layout.mColourType = inColourType;
  layout.mDepth = inDepth;
  layout.mRows = std::move(inRow);
  return layout;
}

PNGLayout PaletteFile(bool inTransparency) {
  PNGLayout layout = OnePixel(PNG_COLOR_TYPE_PALETTE, 8, {uint8_t(inTransparency ? 0 : 1)});
  layout.mPalette = {{10, 20, 30}, {40, 50, 60}};
  if (inTransparency) layout.mPaletteAlpha = {128};
  return layout;
}

struct MatrixCase {
  const char* mFile;
  int mRequest;
  int mType;
  Samples mPixel;  // the first pixel's bytes
};

PNGLayout FileByName(const std::string& inName) {
  if (inName == "rgb8") return OnePixel(PNG_COLOR_TYPE_RGB, 8, {250, 20, 10});
  if (inName == "rgb16") return OnePixel(PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
  if (inName == "rgba8") return OnePixel(PNG_COLOR_TYPE_RGB_ALPHA, 8, {200, 100, 50, 128});
  if (inName == "rgba16")
    return OnePixel(PNG_COLOR_TYPE_RGB_ALPHA, 16, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
  if (inName == "grey8") return OnePixel(PNG_COLOR_TYPE_GRAY, 8, {77});
  if (inName == "grey16") return OnePixel(PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34});
  if (inName == "greyalpha8") return OnePixel(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {77, 200});
  if (inName == "greyalpha16") return OnePixel(PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x12, 0x34, 0xAB, 0xCD});
  if (inName == "palette") return PaletteFile(false);
  if (inName == "palette+tRNS") return PaletteFile(true);
  if (inName == "grey8+tRNS") {
    PNGLayout layout = OnePixel(PNG_COLOR_TYPE_GRAY, 8, {77});
    layout.mGreyTransparent = true;
    return layout;
  }
  if (inName == "grey2") {
    PNGLayout layout = OnePixel(PNG_COLOR_TYPE_GRAY, 2, {0x1B});  // samples 0, 1, 2, 3
    layout.mWidth = 4;
    return layout;
  }
  ADD_FAILURE() << inName;
  return PNGLayout();
}

// Grey from colour uses the weights 6968, 23434 and 2366 of 32768:
// (6968 x 250 + 23434 x 20 + 2366 x 10) / 32768 = 2234340 / 32768 = 68.19.
const std::vector<MatrixCase> kMatrix = {
    {"rgb8", 0, PixelFormat_RGB, {250, 20, 10}},
    {"rgb8", PixelFormat_RGBA, PixelFormat_RGBA, {250, 20, 10, 255}},
    {"rgb8", PixelFormat_BGRA, PixelFormat_BGRA, {10, 20, 250, 255}},
    {"rgb8", PixelFormat_BGR, PixelFormat_BGR, {10, 20, 250}},
    {"rgb8", PixelFormat_UInt8, PixelFormat_UInt8, {68}},
    {"rgb8", PixelFormat_GreyAlpah8, PixelFormat_GreyAlpah8, {68, 255}},
    {"rgb8", PixelFormat_Float32, PixelFormat_RGB, {250, 20, 10}},
    {"rgb8", PixelFormat_YUV, PixelFormat_RGB, {250, 20, 10}},
    {"rgb8", PixelFormat_RGBA16, PixelFormat_RGB, {250, 20, 10}},  // 8-bit samples: natural type
    {"rgb16", 0, PixelFormat_RGB16, {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}},
    {"rgb16", PixelFormat_RGB, PixelFormat_RGB, {0x12, 0x56, 0x9A}},
    {"rgb16", PixelFormat_BGR16, PixelFormat_BGR16, {0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12}},
    {"rgb16", PixelFormat_RGBA, PixelFormat_RGBA, {0x12, 0x56, 0x9A, 0xFF}},
    {"rgb16", PixelFormat_RGBA16, PixelFormat_RGBA16, {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xFF, 0xFF}},
    {"rgba8", 0, PixelFormat_RGBA, {200, 100, 50, 128}},
    {"rgba8", PixelFormat_RGB, PixelFormat_RGB, {200, 100, 50}},
    {"rgba8", PixelFormat_BGRA, PixelFormat_BGRA, {50, 100, 200, 128}},
    {"rgba16", 0, PixelFormat_RGBA16, {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE}},
    {"rgba16", PixelFormat_BGRA, PixelFormat_BGRA, {0x9A, 0x56, 0x12, 0xDE}},
    {"rgba16", PixelFormat_BGRA16, PixelFormat_BGRA16, {0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE}},
    {"grey8", 0, PixelFormat_UInt8, {77}},
    {"grey8", PixelFormat_RGB, PixelFormat_RGB, {77, 77, 77}},
    {"grey8", PixelFormat_RGBA, PixelFormat_RGBA, {77, 77, 77, 255}},
    {"grey8", PixelFormat_GreyAlpah8, PixelFormat_GreyAlpah8, {77, 255}},
    {"grey8", PixelFormat_UInt16, PixelFormat_UInt8, {77}},
    {"grey8+tRNS", 0, PixelFormat_UInt8, {77}},
    {"grey8+tRNS", PixelFormat_RGBA, PixelFormat_RGBA, {77, 77, 77, 255}},
    {"grey16", 0, PixelFormat_UInt16, {0x34, 0x12}},
    {"grey16", PixelFormat_UInt8, PixelFormat_UInt8, {0x12}},
    {"grey16", PixelFormat_RGB16, PixelFormat_RGB16, {0x34, 0x12, 0x34, 0x12, 0x34, 0x12}},
    {"grey2", 0, PixelFormat_UInt8, {0, 85, 170, 255}},
    {"greyalpha8", 0, PixelFormat_GreyAlpah8, {77, 200}},
    {"greyalpha8", PixelFormat_UInt8, PixelFormat_UInt8, {77}},
    {"greyalpha8", PixelFormat_RGBA, PixelFormat_RGBA, {77, 77, 77, 200}},
    {"greyalpha16", 0, PixelFormat_RGBA16, {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0xCD, 0xAB}},
    {"palette", 0, PixelFormat_RGB, {40, 50, 60}},
    {"palette", PixelFormat_BGRA, PixelFormat_BGRA, {60, 50, 40, 255}},
    {"palette+tRNS", 0, PixelFormat_RGBA, {10, 20, 30, 128}},
    {"palette+tRNS", PixelFormat_RGB, PixelFormat_RGB, {10, 20, 30}},
};

TEST(PNGFile, TypeRequestMatrix) {
  for (const MatrixCase& entry : kMatrix) {
    SCOPED_TRACE(std::string(entry.mFile) + " as " + std::to_string(entry.mRequest));
    const PNGLayout layout = FileByName(entry.mFile);
    const Samples file = WritePNGFixture(layout);
    testing::AddFuzzSeed("png", std::string(entry.mFile) + ".png", file);
    const Image image = DecodePNG(ToBuffer(file), entry.mRequest);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetFormat(), entry.mType);
    EXPECT_EQ(image.GetWidth(), uint32_t(layout.mWidth));
    EXPECT_EQ(image.GetDescriptor().mPixelAspect, 1.0);
    EXPECT_EQ(FirstBytes(image, entry.mPixel.size()), entry.mPixel);
  }
}

TEST(PNGFile, InterlacedFileDecodesEveryPixel) {
  PNGLayout layout;
  layout.mWidth = 9;
  layout.mHeight = 9;
  layout.mColourType = PNG_COLOR_TYPE_GRAY;
  layout.mInterlaced = true;
  for (int i = 0; i < 81; ++i) layout.mRows.push_back(uint8_t(i * 3));
  const Image image = DecodePNG(ToBuffer(WritePNGFixture(layout)), 0);
  ASSERT_TRUE(image.IsValid());
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(image.GetRow(y)[x], uint8_t((y * 9 + x) * 3));
}

// Each encodable type comes back byte for byte when decoded as itself (UInt16 is the natural
// type of its file); the file's samples are checked independently through an 8-bit request.
TEST(PNGFile, EveryEncodableTypeRoundTrips) {
  struct Case {
    int mType;
    int mCheckType;
    Samples mCheck;  // the first pixel decoded as mCheckType
  };
  const Case cases[] = {
      {PixelFormat_RGBA, PixelFormat_RGBA, {0, 1, 2, 3}},
      {PixelFormat_RGB, PixelFormat_RGB, {0, 1, 2}},
      {PixelFormat_UInt8, PixelFormat_UInt8, {0}},
      {PixelFormat_UInt16, PixelFormat_UInt8, {1}},  // little-endian 0x0100
      {PixelFormat_BGRA, PixelFormat_RGBA, {2, 1, 0, 3}},
      {PixelFormat_BGR, PixelFormat_RGB, {2, 1, 0}},
      {PixelFormat_RGBA16, PixelFormat_RGBA, {1, 3, 5, 7}},
      {PixelFormat_RGB16, PixelFormat_RGB, {1, 3, 5}},
      {PixelFormat_BGRA16, PixelFormat_RGBA, {5, 3, 1, 7}},
      {PixelFormat_BGR16, PixelFormat_RGB, {5, 3, 1}},
      {PixelFormat_GreyAlpah8, PixelFormat_GreyAlpah8, {0, 1}},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.mType);
    Image source(5, 3, entry.mType);
    ASSERT_TRUE(source.IsValid());
    for (int y = 0; y < 3; ++y) {
      uint8_t* row = source.GetWritableRow(y);
      for (int i = 0; i < 5 * source.GetBytesPerPixel(); ++i) row[i] = uint8_t(y * 40 + i);
    }
    ByteBuffer file;
    ASSERT_TRUE(EncodePNG(file, source));
    const Image same = DecodePNG(file, entry.mType == PixelFormat_UInt16 ? 0 : entry.mType);
    ASSERT_TRUE(same.IsValid());
    ASSERT_EQ(same.GetFormat(), entry.mType);
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(0, std::memcmp(same.GetRow(y), source.GetRow(y), size_t(5 * source.GetBytesPerPixel())));
    EXPECT_EQ(FirstBytes(DecodePNG(file, entry.mCheckType), entry.mCheck.size()), entry.mCheck);
  }
}

TEST(PNGFile, EncodingFollowsThePaddedStrideAndAppends) {
  Image parent(4, 4, PixelFormat_BGR);
  for (int y = 0; y < 4; ++y)
    for (int i = 0; i < 12; ++i) parent.GetWritableRow(y)[i] = uint8_t(y * 16 + i);
  const Image view(parent, Rect{1, 1, 3, 3});
  ASSERT_EQ(view.GetWidth(), 2u);
  ByteBuffer file(reinterpret_cast<const uint8_t*>("ab"), 2);
  ASSERT_TRUE(EncodePNG(file, view));
  ASSERT_EQ(file.GetData()[0], 'a');
  const ByteBuffer png(file.GetData() + 2, file.GetSize() - 2);
  const Image decoded = DecodePNG(png, PixelFormat_RGB);
  ASSERT_TRUE(decoded.IsValid());
  // Pixel (1, 1) of the parent is B 19, G 20, R 21.
  EXPECT_EQ(FirstBytes(decoded, 3), (Samples{21, 20, 19}));
}

TEST(PNGFile, UnencodableTypesWriteNothing) {
  for (int type : {PixelFormat_RGB565, PixelFormat_YUV, PixelFormat_YV12, PixelFormat_Float32, PixelFormat_RGBA32f}) {
    ByteBuffer out;
    EXPECT_FALSE(EncodePNG(out, Image(4, 4, type))) << type;
    EXPECT_EQ(out.GetSize(), 0u);
  }
  ByteBuffer out;
  EXPECT_FALSE(EncodePNG(out, Image()));
}

TEST(PNGFile, PrivateChunkBeforeTheEnd) {
  const Samples plain = WritePNGFixture(OnePixel(PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}));
  ByteBuffer data;
  for (int i = 0; i < 300; ++i) data.Append(uint8_t(i));
  ByteBuffer file;
  ASSERT_TRUE(InsertPNGChunkBeforeEnd(ToBuffer(plain), kPNGPrivateChunkType, data, file));
  ASSERT_EQ(file.GetSize(), plain.size() + 300 + 12);
  testing::AddFuzzSeed("png", "private.png", Samples(file.GetData(), file.GetData() + file.GetSize()));
  // Length, type and data just before IEND, the chunk checksum after them (zlib's CRC-32).
  uint32_t position = 0, total = 0;
  ASSERT_TRUE(FindPNGChunk(file.GetData(), file.GetSize(), "fbAr", position, total));
  EXPECT_EQ(total, 312u);
  EXPECT_EQ(position + total + 12, file.GetSize());
  EXPECT_EQ(0, std::memcmp(file.GetData() + position, "\0\0\x01\x2C" "fbAr", 8));
  const uLong crc = crc32(0, file.GetData() + position + 4, 304);
  EXPECT_EQ(file.GetData()[position + 308], uint8_t(crc >> 24));
  EXPECT_EQ(file.GetData()[position + 311], uint8_t(crc));

  // The decoder hands the data out when asked and skips the chunk otherwise.
  ByteBuffer read;
  const Image image = DecodePNG(file, 0, &read);
  ASSERT_TRUE(image.IsValid());
  EXPECT_TRUE(read == data);
  EXPECT_EQ(FirstBytes(DecodePNG(file, 0), 3), (Samples{1, 2, 3}));
  // An empty chunk is still a chunk.
  ByteBuffer emptyChunk;
  ASSERT_TRUE(InsertPNGChunkBeforeEnd(ToBuffer(plain), kPNGPrivateChunkType, ByteBuffer(), emptyChunk));
  ASSERT_TRUE(FindPNGChunk(emptyChunk.GetData(), emptyChunk.GetSize(), "fbAr", position, total));
  EXPECT_EQ(total, 12u);
  ByteBuffer none;
  EXPECT_TRUE(DecodePNG(emptyChunk, 0, &none).IsValid());
  EXPECT_EQ(none.GetSize(), 0u);

  // Chunk walks stop at a length running past the data; no end chunk, no insertion.
  Samples lying = plain;
  lying[8] = 0x7F;  // the header chunk claims about 2 GiB
  EXPECT_FALSE(FindPNGChunk(lying.data(), uint32_t(lying.size()), "IEND", position, total));
  EXPECT_FALSE(InsertPNGChunkBeforeEnd(ToBuffer(lying), kPNGPrivateChunkType, data, file));
  EXPECT_FALSE(FindPNGChunk(plain.data(), uint32_t(plain.size()), "fbAr", position, total));
}

TEST(PNGFile, BrokenInputGivesTheEmptyImage) {
  PNGLayout layout;
  layout.mWidth = 16;
  layout.mHeight = 16;
  layout.mRows.assign(16 * 16 * 3, 0x5A);
  const Samples file = WritePNGFixture(layout);
  // Every truncation before the end chunk; one inside the end chunk (or without it) leaves every
  // pixel decoded: the whole picture.
  const Image whole = DecodePNG(ToBuffer(file), 0);
  ASSERT_TRUE(whole.IsValid());
  for (size_t length = 0; length < file.size(); ++length) {
    const ByteBuffer cut(file.data(), unsigned(length));
    const Image image = DecodePNG(cut, 0);
    ASSERT_EQ(length >= file.size() - 12, image.IsValid()) << length;
    if (image.IsValid()) {
      for (int y = 0; y < 16; ++y) ASSERT_EQ(0, std::memcmp(image.GetRow(y), whole.GetRow(y), 48)) << y;
    }
  }
  // A damaged image chunk fails its checksum.
  Samples damaged = file;
  damaged[damaged.size() - 20] ^= 0x55;
  EXPECT_FALSE(DecodePNG(ToBuffer(damaged), 0).IsValid());
  // Not a PNG signature.
  Samples garbage = file;
  garbage[1] = 'X';
  EXPECT_FALSE(DecodePNG(ToBuffer(garbage), 0).IsValid());
  // A header claiming a side beyond the image limit is refused before any pixel memory.
  Samples huge = file;
  huge[16] = 0;
  huge[17] = 0x01;  // width 0x0100_0010, with a correct checksum
  const uLong crc = crc32(0, huge.data() + 12, 17);
  for (int i = 0; i < 4; ++i) huge[size_t(29 + i)] = uint8_t(crc >> (24 - 8 * i));
  EXPECT_FALSE(DecodePNG(ToBuffer(huge), 0).IsValid());
}

// A text chunk goes in after the header chunk (which ends at byte 33); inLength is what its
// length field claims, the data holds 10 bytes.
Samples WithTextChunk(const Samples& inFile, uint32_t inLength) {
  const Samples data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
  Samples chunk = {uint8_t(inLength >> 24), uint8_t(inLength >> 16), uint8_t(inLength >> 8), uint8_t(inLength),
                   't', 'E', 'X', 't'};
  chunk.insert(chunk.end(), data.begin(), data.end());
  const uLong crc = crc32(0, chunk.data() + 4, uInt(chunk.size() - 4));
  for (int i = 0; i < 4; ++i) chunk.push_back(uint8_t(crc >> (24 - 8 * i)));
  Samples file(inFile.begin(), inFile.begin() + 33);
  file.insert(file.end(), chunk.begin(), chunk.end());
  file.insert(file.end(), inFile.begin() + 33, inFile.end());
  return file;
}

// A chunk length beyond what is left is refused before libpng reads the chunk (it used to
// allocate and read up to 2 GiB for it); the same chunk with its true length decodes.
TEST(PNGFile, ChunkLongerThanTheDataIsRefused) {
  const Samples plain = WritePNGFixture(FileByName("rgb8"));
  const Samples honest = WithTextChunk(plain, 10);
  testing::AddFuzzSeed("png", "text.png", honest);
  const Image image = DecodePNG(ToBuffer(honest), 0);
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(FirstBytes(image, 3), (Samples{250, 20, 10}));

  const uint32_t left = uint32_t(honest.size() - 33 - 12);  // what follows the chunk's header
  for (const uint32_t claimed : {0x7FFFFFFFu, 0xFFFFFFFFu, left + 1}) {
    EXPECT_FALSE(DecodePNG(ToBuffer(WithTextChunk(plain, claimed)), 0).IsValid()) << claimed;
    EXPECT_FALSE(PNGChunksFit(WithTextChunk(plain, claimed).data(), honest.size())) << claimed;
  }
  // The lie in the chunk's length spans the rest of the file exactly: it fits, and libpng refuses
  // the chunk by its checksum.
  EXPECT_TRUE(PNGChunksFit(WithTextChunk(plain, left).data(), honest.size()));
  EXPECT_FALSE(DecodePNG(ToBuffer(WithTextChunk(plain, left)), 0).IsValid());
}

}  // namespace
}  // namespace vek::gfx
