#include "unit_webcam_service/gfx/draw/BilinearUpscaler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace vek::gfx {
namespace {

using Bytes = std::vector<uint8_t>;

Image FromRows(uint32_t inWidth, int32_t inFormat, const std::vector<Bytes>& inRows) {
  Image image(inWidth, uint32_t(inRows.size()), inFormat);
  for (size_t y = 0; y < inRows.size(); ++y) std::memcpy(image.GetWritableRow(int(y)), inRows[y].data(), inRows[y].size());
  return image;
}

Bytes Row(const Image& inImage, int inY) {
  const size_t bytes = size_t(inImage.GetWidth()) * inImage.GetBytesPerPixel();
  return Bytes(inImage.GetRow(inY), inImage.GetRow(inY) + bytes);
}

// The 2 x 2 picture of the examples: s00 s01 / s10 s11.
Image Quad(int32_t inFormat) {
  return FromRows(2, inFormat, {{10, 20, 30, 40, 200, 100, 0, 255}, {50, 250, 7, 0, 90, 60, 130, 128}});
}

TEST(BilinearUpscale, DoublingUsesThirdsAndNinths) {
  Image dst(4, 4, PixelFormat_RGBA);
  ASSERT_TRUE(BilinearUpscale(Quad(PixelFormat_RGBA), dst));
  const std::vector<Bytes> expected = {
      {10, 20, 30, 40, 73, 46, 20, 111, 136, 73, 10, 183, 200, 100, 0, 255},
      {23, 96, 22, 26, 70, 93, 29, 88, 116, 90, 36, 150, 163, 86, 43, 212},
      {36, 173, 14, 13, 66, 140, 38, 65, 96, 106, 62, 118, 126, 73, 86, 170},
      {50, 250, 7, 0, 63, 186, 48, 42, 76, 123, 89, 85, 90, 60, 130, 128},
  };
  for (int y = 0; y < 4; ++y) EXPECT_EQ(Row(dst, y), expected[size_t(y)]) << "row " << y;
}

TEST(BilinearUpscale, DoublingRowsOfManyColumns) {
  const Image src = FromRows(6, PixelFormat_RGBA,
                             {{130, 183, 14, 238, 127, 26, 80, 57, 190, 240, 126, 194, 52, 127, 6, 110, 208, 143, 93, 199,
                               81, 36, 71, 227},
                              {64, 67, 0, 2, 107, 110, 84, 85, 148, 160, 101, 104, 93, 100, 196, 152, 11, 184, 212, 84,
                               74, 135, 33, 169}});
  Image dst(12, 4, PixelFormat_RGBA);
  ASSERT_TRUE(BilinearUpscale(src, dst));
  const std::vector<Bytes> expected = {
      {130, 183, 14, 238, 129, 130, 36, 177, 128, 78, 58, 117, 148, 97, 95, 102, 169, 168, 110, 148, 144, 202, 86, 166,
       98, 164, 46, 138, 104, 132, 35, 139, 156, 137, 64, 169, 165, 107, 85, 208, 123, 71, 78, 217, 81, 36, 71, 227},
      {108, 144, 9, 159, 112, 114, 33, 128, 116, 84, 57, 97, 138, 107, 93, 98, 157, 160, 105, 131, 139, 181, 101, 150,
       102, 149, 85, 137, 91, 130, 90, 136, 116, 143, 111, 148, 121, 127, 107, 176, 99, 98, 83, 192, 78, 69, 58, 207},
      {86, 105, 4, 80, 95, 97, 30, 79, 104, 89, 56, 77, 129, 116, 91, 95, 145, 151, 100, 114, 134, 160, 117, 135,
       106, 134, 124, 136, 78, 129, 145, 132, 77, 149, 159, 127, 76, 147, 130, 144, 76, 124, 87, 166, 76, 102, 45, 188},
      {64, 67, 0, 2, 78, 81, 28, 29, 92, 95, 56, 57, 120, 126, 89, 91, 134, 143, 95, 97, 129, 140, 132, 120,
       111, 120, 164, 136, 65, 128, 201, 129, 38, 156, 206, 106, 32, 167, 152, 112, 53, 151, 92, 140, 74, 135, 33, 169},
  };
  for (int y = 0; y < 4; ++y) EXPECT_EQ(Row(dst, y), expected[size_t(y)]) << "row " << y;
}

TEST(BilinearUpscale, QuadruplingUsesEighthsAndOpaqueInterior) {
  Image dst(8, 8, PixelFormat_BGRA);
  ASSERT_TRUE(BilinearUpscale(Quad(PixelFormat_BGRA), dst));
  const Bytes edge0 = {10, 20, 30, 40,  10, 20, 30, 40,  33, 30, 26, 255, 81, 50, 18, 255,
                       128, 70, 11, 255, 176, 90, 3, 255, 200, 100, 0, 255, 200, 100, 0, 255};
  const Bytes row2 = {15, 48, 27, 255, 15, 48, 27, 255, 36, 53, 25, 255, 79, 65, 22, 255,
                      121, 77, 20, 255, 164, 89, 17, 255, 186, 95, 16, 255, 186, 95, 16, 255};
  const Bytes row5 = {45, 221, 9, 255,  45, 221, 9, 255,  52, 201, 22, 255, 66, 162, 48, 255,
                      81, 123, 74, 255, 95, 84, 100, 255, 103, 65, 113, 255, 103, 65, 113, 255};
  const Bytes edge7 = {50, 250, 7, 0,   50, 250, 7, 0,   55, 226, 22, 255, 65, 178, 53, 255,
                       75, 131, 83, 255, 85, 83, 114, 255, 90, 60, 130, 128, 90, 60, 130, 128};
  EXPECT_EQ(Row(dst, 0), edge0);
  EXPECT_EQ(Row(dst, 1), edge0);
  EXPECT_EQ(Row(dst, 2), row2);
  EXPECT_EQ(Row(dst, 5), row5);
  EXPECT_EQ(Row(dst, 6), edge7);
  EXPECT_EQ(Row(dst, 7), edge7);
}

TEST(BilinearUpscale, ExactFactorsWriteEveryRowOfThinSources) {
  // One row or one column: every destination row is still written.
  struct Case {
    uint32_t sw, sh, factor;
  };
  for (const Case& c : {Case{3, 1, 2}, Case{1, 3, 2}, Case{2, 1, 4}, Case{1, 2, 4}, Case{1, 1, 2}}) {
    Image src(c.sw, c.sh, PixelFormat_RGB);
    for (uint32_t y = 0; y < c.sh; ++y) std::memset(src.GetWritableRow(int(y)), 90, c.sw * 3);
    Image dst(c.sw * c.factor, c.sh * c.factor, PixelFormat_RGB);
    for (uint32_t y = 0; y < dst.GetHeight(); ++y) std::memset(dst.GetWritableRow(int(y)), 7, dst.GetWidth() * 3);
    ASSERT_TRUE(BilinearUpscale(src, dst));
    for (uint32_t y = 0; y < dst.GetHeight(); ++y)
      EXPECT_EQ(Row(dst, int(y)), Bytes(dst.GetWidth() * 3, 90)) << c.sw << "x" << c.sh << " row " << y;
  }
  // The edge-row rule along a single row: s0, (2 s0 + s1) / 3, (s0 + 2 s1) / 3, s1.
  Image dst(4, 2, PixelFormat_RGB);
  ASSERT_TRUE(BilinearUpscale(FromRows(2, PixelFormat_RGB, {{0, 30, 255, 100, 0, 1}}), dst));
  const Bytes edge = {0, 30, 255, 33, 20, 170, 66, 10, 85, 100, 0, 1};
  EXPECT_EQ(Row(dst, 0), edge);
  EXPECT_EQ(Row(dst, 1), edge);
}

TEST(BilinearUpscale, OtherFactorsUseTheGeneralUpscaler) {
  // 2 x 2 to 5 x 3: step x = 26214, step y = 43690; alpha comes out 255.
  Image dst(5, 3, PixelFormat_RGBA);
  ASSERT_TRUE(BilinearUpscale(Quad(PixelFormat_RGBA), dst));
  const std::vector<Bytes> expected = {
      {10, 20, 30, 255, 10, 20, 30, 255, 66, 43, 21, 255, 142, 75, 9, 255, 200, 100, 0, 255},
      {16, 58, 26, 255, 16, 58, 26, 255, 65, 67, 24, 255, 131, 81, 22, 255, 181, 93, 21, 255},
      {43, 211, 10, 255, 43, 211, 10, 255, 61, 167, 39, 255, 87, 109, 78, 255, 108, 66, 108, 255},
  };
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(dst, y), expected[size_t(y)]) << "row " << y;

  // Rows of more than 32 bytes: step x = 14563, three columns on source column 0's side.
  Image wide(9, 3, PixelFormat_RGBA);
  ASSERT_TRUE(BilinearUpscale(Quad(PixelFormat_RGBA), wide));
  const std::vector<Bytes> wideRows = {
      {10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255, 41, 33, 25, 255, 83, 51, 18, 255, 126, 68, 11, 255,
       168, 86, 5, 255, 200, 100, 0, 255, 200, 100, 0, 255},
      {16, 58, 26, 255, 16, 58, 26, 255, 16, 58, 26, 255, 43, 63, 25, 255, 80, 71, 23, 255, 117, 78, 22, 255,
       153, 86, 22, 255, 181, 93, 21, 255, 181, 93, 21, 255},
      {43, 211, 10, 255, 43, 211, 10, 255, 43, 211, 10, 255, 53, 187, 26, 255, 68, 155, 47, 255, 82, 122, 70, 255,
       97, 90, 91, 255, 108, 66, 108, 255, 108, 66, 108, 255},
  };
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(wide, y), wideRows[size_t(y)]) << "row " << y;
}

TEST(BilinearUpscale, GeneralSpansForAFactorOfTwo) {
  // Step 32768 in a "YUY2" destination (no exact path there): column 0 and 1 equal source column 0,
  // column 2 is the floor mean of columns 0 and 1, column 3 equals column 1; the same down the rows.
  // Each pair keeps both lumas and the floor means of its two chroma samples.
  const Image src = FromRows(2, PixelFormat_YUV, {{100, 50, 200, 11, 61, 0}, {30, 240, 17, 10, 20, 255}});
  Image dst(4, 4, PixelFormat_YUY2);
  ASSERT_TRUE(BilinearUpscale(src, dst));
  EXPECT_EQ(Row(dst, 0), (Bytes{100, 50, 100, 200, 55, 58, 11, 50}));
  EXPECT_EQ(Row(dst, 1), (Bytes{100, 50, 100, 200, 55, 58, 11, 50}));
  EXPECT_EQ(Row(dst, 2), (Bytes{65, 145, 65, 108, 37, 66, 10, 122}));
  EXPECT_EQ(Row(dst, 3), (Bytes{30, 240, 30, 17, 20, 75, 10, 195}));
}

TEST(BilinearUpscale, EqualSizeCopiesRowsWithEachStride) {
  const Image src = Quad(PixelFormat_RGBA);
  ImageDescriptor padded(2, 2, PixelFormat_RGBA);
  padded.mStride = 12;
  Image dst(padded);
  std::memset(dst.GetWritableRow(0), 0xEE, 24);
  ASSERT_TRUE(BilinearUpscale(src, dst));
  EXPECT_EQ(Row(dst, 0), Row(src, 0));
  EXPECT_EQ(Row(dst, 1), Row(src, 1));
  EXPECT_EQ(dst.GetRow(0)[8], 0xEE) << "the padding of a wider stride stays untouched";
}

// The general up-scaler keeps its tables and row cache from job to job on a thread: pictures that
// shrink, grow and come back, in each format, each give what a thread of their own gives.
TEST(BilinearUpscale, JobsOfChangingSizesShareNothing) {
  struct Job {
    uint32_t mWidth, mHeight, mDestWidth, mDestHeight;
    int32_t mFormat, mDestFormat;
  };
  const Job jobs[] = {
      {40, 30, 100, 70, PixelFormat_RGB, PixelFormat_RGB},   {40, 30, 100, 70, PixelFormat_RGB, PixelFormat_RGB},
      {20, 10, 50, 33, PixelFormat_RGB, PixelFormat_RGB},    {40, 30, 100, 70, PixelFormat_RGB, PixelFormat_RGB},
      {33, 17, 130, 90, PixelFormat_RGBA, PixelFormat_RGBA}, {40, 30, 100, 70, PixelFormat_RGBA, PixelFormat_RGBA},
      {40, 30, 100, 70, PixelFormat_YUV, PixelFormat_YUY2},  {40, 30, 100, 70, PixelFormat_RGB, PixelFormat_RGB},
  };
  uint32_t seed = 9;
  for (const Job& j : jobs) {
    SCOPED_TRACE(::testing::Message() << j.mWidth << "x" << j.mHeight << " to " << j.mDestWidth << "x" << j.mDestHeight);
    Image source(j.mWidth, j.mHeight, j.mFormat);
    uint8_t* bytes = source.GetWritablePixels();
    for (size_t b = 0; b < source.GetDescriptor().GetDataSize(); ++b) bytes[b] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    Image expected(j.mDestWidth, j.mDestHeight, j.mDestFormat);
    bool ranAlone = false;
    std::thread([&] { ranAlone = BilinearUpscale(source, expected); }).join();
    ASSERT_TRUE(ranAlone);
    Image dest(j.mDestWidth, j.mDestHeight, j.mDestFormat);
    ASSERT_TRUE(BilinearUpscale(source, dest));
    for (int y = 0; y < int(j.mDestHeight); ++y) ASSERT_EQ(Row(dest, y), Row(expected, y)) << "row " << y;
  }
}

TEST(BilinearUpscale, RefusesPairsThatDoNotFit) {
  const Image src = Quad(PixelFormat_RGBA);
  struct Case {
    const char* what;
    uint32_t w, h;
    int32_t format;
  };
  const Case cases[] = {
      {"as wide as the destination", 2, 4, PixelFormat_RGBA},
      {"as tall as the destination", 4, 2, PixelFormat_RGBA},
      {"smaller destination", 1, 1, PixelFormat_RGBA},
      {"another format", 4, 4, PixelFormat_BGRA},
  };
  for (const Case& c : cases) {
    Image dst(c.w, c.h, c.format);
    std::memset(dst.GetWritableRow(0), 7, c.w * 4);
    EXPECT_FALSE(BilinearUpscale(src, dst)) << c.what;
    EXPECT_EQ(dst.GetRow(0)[0], 7) << c.what;
  }
  Image grey(4, 4, PixelFormat_UInt16);
  EXPECT_FALSE(BilinearUpscale(Image(2, 2, PixelFormat_UInt16), grey));
}

}  // namespace
}  // namespace vek::gfx
