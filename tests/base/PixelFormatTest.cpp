#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vek::gfx {
namespace {

struct Row {
  const char* name;
  const char* description;
  int channels, bits, type;
  uint32_t flags;
  int bytesPerPixel;
};

// The published table with its derived bytes-per-pixel column, one row per code.
const Row kExpected[] = {
    {"Unknown", "Unknown", 0, -1, 1, 0, 0},
    {"RGBA", "8bit RGBA", 4, 8, 2, 1, 4},
    {"RGB", "8bit RGB", 3, 8, 2, 0, 3},
    {"RGBA5551", nullptr, 4, -1, 1, 1, 2},
    {"RGBA4444", nullptr, 4, 4, 1, 1, 2},
    {"RGB565", "RGB 565", 3, -1, 1, 0, 2},
    {"UInt8", "8bit Grey", 1, 8, 2, 0, 1},
    {"UInt16", "16bit Grey", 1, 16, 3, 0, 2},
    {"BGRA", "8bit BGRA", 4, 8, 2, 5, 4},
    {"BGR", "8bit BGR", 3, 8, 2, 4, 3},
    {"Alpha8", "8bit Alpha", 1, 8, 2, 1, 1},
    {"Int32", "Integer", 1, 32, 4, 0, 4},
    {"YUY2", nullptr, 3, -1, 1, 2, 2},
    {"YVYU", nullptr, 3, -1, 1, 2, 2},
    {"UYVY", nullptr, 3, -1, 1, 2, 2},
    {"YV12", nullptr, 3, -1, 1, 2, 1},
    {"NV12", nullptr, 3, -1, 1, 2, 1},
    {"YUV", "8bit YUV", 3, 8, 2, 2, 3},
    {"RGBA16", "16bit RGBA", 4, 16, 3, 1, 8},
    {"RGB16", "16bit RGB", 3, 16, 3, 0, 6},
    {"BGRA16", "16bit BGRA", 4, 16, 3, 5, 8},
    {"BGR16", "16bit BGR", 3, 16, 3, 4, 6},
    {"Float32", "32bit Float", 1, 32, 5, 0, 4},
    {"RGBA32f", "32bit RGBA", 4, 32, 5, 1, 16},
    {"RGB32f", "32bit RGBA", 3, 32, 5, 0, 12},
    {"BGRA32f", "32bit RGBA", 4, 32, 5, 5, 16},
    {"BGR32f", "32bit RGBA", 3, 32, 5, 4, 12},
    {"Double64", "64bit Float", 1, 64, 6, 0, 8},
    {"RGBA64f", nullptr, 4, 64, 6, 1, 32},
    {"RGB64f", nullptr, 3, 64, 6, 0, 24},
    {"BGRA64f", nullptr, 4, 64, 6, 5, 32},
    {"BGR64f", nullptr, 3, 64, 6, 4, 24},
    {"GreyAlpah32f", "32bit Grey+Alpha", 2, 32, 5, 1, 8},
    {"2D32f", "32bit *2 Channels", 2, 32, 5, 0, 8},
    {"GreyAlpah8", "8bit Grey+Alpha", 2, 8, 2, 1, 2},
    {"I420", nullptr, 3, -1, 1, 2, 1},
    {"I422", nullptr, 3, -1, 1, 2, 1},
    {"I444", nullptr, 3, -1, 1, 2, 1},
    {"JPEG", nullptr, 0, -1, 1, 8, 0},
    {"PNG", nullptr, 0, -1, 1, 8, 0},
    {"Count", nullptr, 0, -1, 0, 0, 0},
};
static_assert(sizeof(kExpected) / sizeof(kExpected[0]) == PixelFormat_Count + 1);

TEST(PixelFormatTable, EveryRowAndAccessorMatchesThePublishedTable) {
  for (int code = 0; code <= PixelFormat_Count; ++code) {
    SCOPED_TRACE(code);
    const Row& row = kExpected[code];
    const PixelFormatInfo& info = GetPixelFormatInfo(code);
    EXPECT_EQ(&info, &kPixelFormatInfo[code]);
    EXPECT_STREQ(info.name, row.name);
    EXPECT_EQ(GetPixelFormatName(code).GetUTF8(), row.name);
    if (row.description) EXPECT_STREQ(info.description, row.description);
    else EXPECT_EQ(info.description, nullptr);
    EXPECT_EQ(GetPixelFormatChannelCount(code), row.channels);
    EXPECT_EQ(GetPixelFormatBitsPerChannel(code), row.bits);
    EXPECT_EQ(GetPixelFormatChannelType(code), row.type);
    EXPECT_EQ(info.flags, row.flags);
    EXPECT_EQ(PixelFormatHasAlpha(code), (row.flags & 1) != 0);
    EXPECT_EQ(PixelFormatIsEncoded(code), code == PixelFormat_JPEG || code == PixelFormat_PNG);
    EXPECT_EQ(PixelFormatIsFloat(code), code >= 22 && code <= 33);
    EXPECT_EQ(GetBytesPerPixel(code), row.bytesPerPixel);
    // The YUV family is exactly the rows with the YUV flag.
    EXPECT_EQ(IsYUVFormat(code), (row.flags & 2) != 0);
  }
  for (int code : {12, 13, 14, 15, 16, 17, 35, 36, 37}) EXPECT_TRUE(IsYUVFormat(code)) << code;
  for (int code : {-1, 0, 5, 6, 38, 39, 40, 41}) EXPECT_FALSE(IsYUVFormat(code)) << code;
}

TEST(PixelFormatTable, CodesOutsideTheTableReadTheUnknownRow) {
  for (int code : {-1, 41, 1000}) {
    EXPECT_EQ(GetPixelFormatName(code).GetUTF8(), "Unknown");
    EXPECT_EQ(GetBytesPerPixel(code), 0);
    EXPECT_EQ(GetImageDataSize(code, 100, 10), 1000u);
  }
}

TEST(PixelFormatTable, DataSizes) {
  struct Case {
    int format;
    uint32_t stride, height, size;
  } cases[] = {
      {PixelFormat_JPEG, 12345, 480, 12345},  // encoded: the stride holds the byte count
      {PixelFormat_PNG, 77, 0, 77},
      {PixelFormat_YV12, 640, 480, 460800},
      {PixelFormat_NV12, 640, 480, 460800},
      {PixelFormat_I420, 640, 480, 460800},
      {PixelFormat_I420, 3, 3, 13},  // 27 / 2 truncated
      {PixelFormat_I422, 640, 480, 614400},
      {PixelFormat_I444, 640, 480, 921600},
      {PixelFormat_RGB, 1920, 480, 921600},
      {PixelFormat_YUY2, 1280, 720, 921600},
      // Intermediate products above 32 bits are still exact.
      {PixelFormat_I420, 65536, 40000, 3932160000u},
      // A block that does not fit 32 bits reports 0, never a wrapped smaller size.
      {PixelFormat_I444, 65536, 40000, 0},
      {PixelFormat_RGBA32f, 0x10000, 0x10000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(GetImageDataSize(c.format, c.stride, c.height), c.size);
  }
  EXPECT_EQ(GetImageDataSize64(PixelFormat_I444, 65536, 40000), 7864320000ull);
}

TEST(PixelFormatTable, DefaultChromaOffsets) {
  struct Case {
    int format;
    uint32_t u, v;
  } cases[] = {
      {PixelFormat_YUY2, 1, 3},       {PixelFormat_YVYU, 3, 1},
      {PixelFormat_UYVY, 0, 2},       {PixelFormat_YUV, 1, 2},
      {PixelFormat_YV12, 384000, 307200}, {PixelFormat_I420, 307200, 384000},
      {PixelFormat_NV12, 307200, 307201}, {PixelFormat_I422, 307200, 460800},
      {PixelFormat_I444, 307200, 614400}, {PixelFormat_RGBA, 0, 0},
      {PixelFormat_JPEG, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetPixelFormatInfo(c.format).name);
    EXPECT_EQ(GetDefaultUOffset(c.format, 640, 480), c.u);
    EXPECT_EQ(GetDefaultVOffset(c.format, 640, 480), c.v);
  }
  // 1.25 of an odd plane truncates: 3 * 3 * 1.25 = 11.25.
  EXPECT_EQ(GetDefaultUOffset(PixelFormat_YV12, 3, 3), 11u);
  EXPECT_EQ(GetDefaultVOffset(PixelFormat_I422, 3, 3), 13u);
}

}  // namespace
}  // namespace vek::gfx
