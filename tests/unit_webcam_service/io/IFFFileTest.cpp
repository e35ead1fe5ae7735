#include "unit_webcam_service/io/IFFFile.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedDebugOutputFile.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using testing::Bytes;

void Put16(Bytes& ioBytes, uint16_t inValue) { ioBytes.insert(ioBytes.end(), {uint8_t(inValue >> 8), uint8_t(inValue)}); }
void Put32(Bytes& ioBytes, uint32_t inValue) {
  ioBytes.insert(ioBytes.end(), {uint8_t(inValue >> 24), uint8_t(inValue >> 16), uint8_t(inValue >> 8), uint8_t(inValue)});
}

// A chunk: tag, big-endian size, data; inside a FOR4 group padded to a multiple of 4.
Bytes Chunk(const char* inTag, const Bytes& inData, bool inPad = true) {
  Bytes chunk(inTag, inTag + 4);
  Put32(chunk, uint32_t(inData.size()));
  chunk.insert(chunk.end(), inData.begin(), inData.end());
  while (inPad && chunk.size() % 4 != 0) chunk.push_back(0);
  return chunk;
}

Bytes Group(const char* inTag, const char* inForm, const std::vector<Bytes>& inChildren) {
  Bytes data(inForm, inForm + 4);
  for (const Bytes& child : inChildren) data.insert(data.end(), child.begin(), child.end());
  return Chunk(inTag, data);
}

Bytes Header(uint32_t inWidth, uint32_t inHeight, uint32_t inFlags, uint16_t inBytesCode, uint16_t inTiles) {
  Bytes data;
  Put32(data, inWidth);
  Put32(data, inHeight);
  Put16(data, 1);
  Put16(data, 1);
  Put32(data, inFlags);
  Put16(data, inBytesCode);
  Put16(data, inTiles);
  Put16(data, 1);
  data.resize(32, 0);  // the rest of the header, not read
  return Chunk("TBHD", data);
}

Bytes Tile(const char* inTag, uint16_t inX1, uint16_t inY1, uint16_t inX2, uint16_t inY2, const Bytes& inData) {
  Bytes data;
  for (uint16_t v : {inX1, inY1, inX2, inY2}) Put16(data, v);
  data.insert(data.end(), inData.begin(), inData.end());
  return Chunk(inTag, data);
}

Bytes Float(float inValue) {
  uint32_t bits;
  std::memcpy(&bits, &inValue, 4);
  Bytes bytes;
  Put32(bytes, bits);
  return bytes;
}

// RGBA bytes of pixel (x, y) of the test picture, y counted in tile rows (bottom of the image up).
Bytes Colour(int inX, int inY) { return {uint8_t(10 * inX), uint8_t(10 * inY), uint8_t(inX + inY), 200}; }

// A 4 x 4 picture in four 2 x 2 tiles of colour and of depth; the tile at (2, 2) is run-length
// coded (one repeat code per plane), the others are stored as they are.
Bytes Picture(int inColourTiles, uint32_t inFlags = 7) {
  std::vector<Bytes> tiles;
  int made = 0;
  for (uint16_t ty : {0, 2}) {
    for (uint16_t tx : {0, 2}) {
      if (made++ >= inColourTiles) break;
      Bytes data;
      if (tx == 2 && ty == 2) {
        data = {0x83, 1, 0x83, 2, 0x83, 3, 0x83, 4};
      } else {
        for (int y = ty; y < ty + 2; ++y)
          for (int x = tx; x < tx + 2; ++x) {
            const Bytes c = Colour(x, y);
            data.insert(data.end(), c.begin(), c.end());
          }
      }
      tiles.push_back(Tile("RGBA", tx, ty, uint16_t(tx + 1), uint16_t(ty + 1), data));
    }
  }
  for (uint16_t ty : {0, 2}) {
    for (uint16_t tx : {0, 2}) {
      Bytes data;
      for (int i = 0; i < 4; ++i) {
        const Bytes v = Float(tx == 0 && ty == 0 && i == 0 ? -0.5f : 3.0f);
        data.insert(data.end(), v.begin(), v.end());
      }
      tiles.push_back(Tile("ZBUF", tx, ty, uint16_t(tx + 1), uint16_t(ty + 1), data));
    }
  }
  return Group("FOR4", "CIMG",
               {Header(4, 4, inFlags, 0, 4), Chunk("AUTH", {'m', 'e', '!'}), Group("FOR4", "TBMP", tiles)});
}

ByteBuffer ToBuffer(const Bytes& inBytes) { return ByteBuffer(inBytes.data(), unsigned(inBytes.size())); }

TEST(IFFFile, ColourAndDepthFromTiles) {
  const Bytes file = Picture(4);
  testing::AddFuzzSeed("iff", "picture.iff", file);
  testing::ScopedDebugOutputFile trace;
  const Image colour = DecodeIFF(ToBuffer(file), false);
  ASSERT_TRUE(colour.IsValid());
  ASSERT_EQ(colour.GetFormat(), PixelFormat_RGBA);
  ASSERT_EQ(colour.GetWidth(), 4u);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Tile row y lands on image row 3 - y; the coded tile holds (1, 2, 3, 4) everywhere.
      const Bytes expected = x >= 2 && y >= 2 ? Bytes{1, 2, 3, 4} : Colour(x, y);
      const uint8_t* pixel = colour.GetRow(3 - y) + 4 * x;
      EXPECT_EQ(Bytes(pixel, pixel + 4), expected) << x << "," << y;
    }
  }
  const std::string text = trace.Read();
  EXPECT_NE(text.find(" FOR4 [" + std::to_string(file.size() - 8) + "] CIMG.\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" : FOR4 ["), std::string::npos);
  EXPECT_NE(text.find("   Image Header : 4x4\n     tiles : 4\n     flags : 7 ( Z RGB ALPHA )\n     compress : 1\n"
                      "     bits per component : 8\n"),
            std::string::npos);
  EXPECT_NE(text.find("Decode RGBATile"), std::string::npos);

  const Image depth = DecodeIFF(ToBuffer(file), true);
  ASSERT_TRUE(depth.IsValid());
  ASSERT_EQ(depth.GetFormat(), PixelFormat_Float32);
  const float* bottom = reinterpret_cast<const float*>(depth.GetRow(3));
  EXPECT_EQ(bottom[0], 2.0f);  // -1 / -0.5
  EXPECT_EQ(bottom[1], 3.0f);
  EXPECT_EQ(reinterpret_cast<const float*>(depth.GetRow(0))[3], 3.0f);
  EXPECT_NE(trace.Read().find("Decode Z Tile"), std::string::npos);
}

TEST(IFFFile, MissingTilesAndLayers) {
  testing::ScopedDebugOutputFile trace;
  EXPECT_FALSE(DecodeIFF(ToBuffer(Picture(3)), false).IsValid());
  EXPECT_NE(trace.Read().find("WARNING: Lost our tiles!"), std::string::npos);
  // The three colour tiles do not matter to the depth image.
  EXPECT_TRUE(DecodeIFF(ToBuffer(Picture(3)), true).IsValid());

  EXPECT_FALSE(DecodeIFF(ToBuffer(Picture(4, 3)), true).IsValid());
  EXPECT_NE(trace.Read().find("WARNING: Requested Z image but none found"), std::string::npos);
  EXPECT_FALSE(DecodeIFF(ToBuffer(Picture(4, 4)), false).IsValid());
  EXPECT_NE(trace.Read().find("WARNING: Requested RGB image but none found"), std::string::npos);

  const Bytes twoHeaders = Group("FOR4", "CIMG", {Header(2, 2, 1, 0, 1), Header(2, 2, 1, 0, 1)});
  EXPECT_FALSE(DecodeIFF(ToBuffer(twoHeaders), false).IsValid());
  EXPECT_NE(trace.Read().find("WARNING: Don't have header"), std::string::npos);
  EXPECT_FALSE(DecodeIFF(ToBuffer(Bytes{'F', 'O', 'R', '4', 0, 0}), false).IsValid());
  EXPECT_NE(trace.Read().find("WARNING: GetBytes failed"), std::string::npos);
  EXPECT_NE(trace.Read().find("WARNING: It's not ok or we've lost our head"), std::string::npos);
}

TEST(IFFFile, SixteenBitSamplesAreLittleEndian) {
  // One 1 x 1 RGB tile of 16-bit samples 0x0102, 0x0304, 0x0506 as stored (big-endian).
  const Bytes file = Group("FOR4", "CIMG", {Header(1, 1, 1, 1, 1), Tile("RGBA", 0, 0, 0, 0, {1, 2, 3, 4, 5, 6})});
  testing::AddFuzzSeed("iff", "sixteen.iff", file);
  const Image image = DecodeIFF(ToBuffer(file), false);
  ASSERT_EQ(image.GetFormat(), PixelFormat_RGB16);
  const uint16_t* samples = reinterpret_cast<const uint16_t*>(image.GetRow(0));
  EXPECT_EQ(samples[0], 0x0102);
  EXPECT_EQ(samples[2], 0x0506);
}

TEST(IFFFile, HostileTilesStayInside) {
  // A tile reaching past the picture is clipped; one whose codes run past its data keeps zeros;
  // a coded tile far larger than its codes could fill is not placed; a tile before the header,
  // and groups nested without end, fail the file.
  const Bytes wide = Group("FOR4", "CIMG", {Header(2, 1, 1, 0, 2), Tile("RGBA", 1, 0, 3, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
                                            Tile("RGBA", 0, 0, 0, 0, {0x7F, 1})});
  testing::AddFuzzSeed("iff", "wide.iff", wide);
  const Image clipped = DecodeIFF(ToBuffer(wide), false);
  ASSERT_TRUE(clipped.IsValid());
  EXPECT_EQ(Bytes(clipped.GetRow(0), clipped.GetRow(0) + 6), (Bytes{0, 0, 0, 1, 2, 3}));

  const Bytes tiny = Group("FOR4", "CIMG", {Header(2, 1, 1, 0, 1), Tile("RGBA", 0, 0, 60000, 60000, {0x81, 5})});
  const Image unplaced = DecodeIFF(ToBuffer(tiny), false);
  ASSERT_TRUE(unplaced.IsValid());
  EXPECT_EQ(Bytes(unplaced.GetRow(0), unplaced.GetRow(0) + 6), Bytes(6, 0));

  const Bytes early = Group("FOR4", "CIMG", {Tile("RGBA", 0, 0, 0, 0, {1, 2, 3}), Header(1, 1, 1, 0, 1)});
  EXPECT_FALSE(DecodeIFF(ToBuffer(early), false).IsValid());

  Bytes nested = Group("FOR4", "CIMG", {Header(1, 1, 1, 0, 1), Tile("RGBA", 0, 0, 0, 0, {1, 2, 3})});
  for (int i = 0; i < 200; ++i) nested = Group("FORM", "NEST", {nested});
  EXPECT_FALSE(DecodeIFF(ToBuffer(nested), false).IsValid());

  const Bytes huge = Group("FOR4", "CIMG", {Header(1 << 20, 1 << 20, 1, 0, 1)});
  EXPECT_FALSE(DecodeIFF(ToBuffer(huge), false).IsValid());
}

TEST(IFFFile, PlaneDecompression) {
  // Repeat 3, literal 2; then a repeat of 4 that would overflow the plane of 6 ends it early, the
  // position just after its control byte.
  const Bytes codes = {0x82, 7, 0x01, 8, 9, 0x83, 5, 0x81, 6};
  uint8_t plane[6] = {};
  const uint8_t* end = DecompressIFFPlane(codes.data(), codes.data() + codes.size(), plane, 6);
  EXPECT_EQ(Bytes(plane, plane + 6), (Bytes{7, 7, 7, 8, 9, 0}));
  EXPECT_EQ(end - codes.data(), 6);
  // The planes of a tile are interleaved: byte k of pixel j from plane k.
  uint8_t pixels[4] = {};
  DecompressIFFTile(Bytes{0x81, 1, 0x81, 2}.data(), 4, 2, 2, pixels);
  EXPECT_EQ(Bytes(pixels, pixels + 4), (Bytes{1, 2, 1, 2}));
}

}  // namespace
}  // namespace vek::gfx
