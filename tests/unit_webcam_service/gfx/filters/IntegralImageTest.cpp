#include "unit_webcam_service/gfx/filters/IntegralImage.h"

#include "tests/unit_webcam_service/gfx/filters/FilterPhotos.h"
#include "vek/CpuFeatures.h"

#include <gtest/gtest.h>

#include <random>

namespace vek::gfx {
namespace {

using filtertest::DecodeRGB;
using filtertest::PhotoAs;

int32_t Entry(const Image& inTable, int inX, int inY) {
  int32_t v;
  std::memcpy(&v, inTable.GetRow(inY) + 4 * inX, 4);
  return v;
}

std::vector<std::vector<int32_t>> Rows(const Image& inTable) {
  std::vector<std::vector<int32_t>> rows;
  for (int y = 0; y < int(inTable.GetHeight()); ++y) {
    rows.emplace_back();
    for (int x = 0; x < int(inTable.GetWidth()); ++x) rows.back().push_back(Entry(inTable, x, y));
  }
  return rows;
}

TEST(IntegralImage, SmallTables) {
  Image one(1, 1, PixelFormat_UInt8);
  one.GetWritableRow(0)[0] = 200;
  const Image t1 = MakeIntegralImage(one);
  ASSERT_EQ(t1.GetFormat(), PixelFormat_Int32);
  EXPECT_EQ(Rows(t1), (std::vector<std::vector<int32_t>>{{0, 0}, {0, 200}}));

  Image six(3, 2, PixelFormat_UInt8);
  const uint8_t values[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(six.GetWritableRow(0), values, 3);
  std::memcpy(six.GetWritableRow(1), values + 3, 3);
  EXPECT_EQ(Rows(MakeIntegralImage(six)), (std::vector<std::vector<int32_t>>{{0, 0, 0, 0}, {0, 1, 3, 6}, {0, 5, 12, 21}}));
}

TEST(IntegralImage, RectangleSumsOfAPhotoView) {
  VEK_REQUIRE_TEST_DATA(cameraPath, vek::testing::data::kCamera);
  const Image grey = PhotoAs(DecodeRGB(cameraPath), PixelFormat_UInt8);
  const Image view(grey, Rect{31, 17, 431, 317});  // rows longer than the view
  const Image table = MakeIntegralImage(view);
  ASSERT_EQ(table.GetWidth(), 401u);
  ASSERT_EQ(table.GetHeight(), 301u);
  EXPECT_EQ(table.GetStride(), 401 * 4);
  // Every entry against a direct sum, grown row by row; then rectangles from four entries.
  std::vector<int64_t> column(400, 0);
  for (int y = 0; y <= 300; ++y) {
    int64_t sum = 0;
    for (int x = 0; x <= 400; ++x) {
      ASSERT_EQ(Entry(table, x, y), sum) << x << "," << y;
      if (x < 400) sum += column[size_t(x)];
    }
    if (y < 300) {
      for (int x = 0; x < 400; ++x) column[size_t(x)] += view.GetRow(y)[x];
    }
  }
  const int rects[][4] = {{0, 0, 400, 300}, {10, 20, 11, 21}, {123, 45, 321, 299}};
  for (const auto& r : rects) {
    int64_t direct = 0;
    for (int y = r[1]; y < r[3]; ++y) {
      for (int x = r[0]; x < r[2]; ++x) direct += view.GetRow(y)[x];
    }
    EXPECT_EQ(Entry(table, r[2], r[3]) - Entry(table, r[2], r[1]) - Entry(table, r[0], r[3]) + Entry(table, r[0], r[1]),
              direct);
  }
}

TEST(IntegralImage, RefusesOtherFormatsAndSumsPastThirtyOneBits) {
  EXPECT_FALSE(MakeIntegralImage(Image()).IsValid());
  Image alpha(4, 4, PixelFormat_Alpha8), rgb(4, 4, PixelFormat_RGB);
  alpha.Clear();
  rgb.Clear();
  EXPECT_FALSE(MakeIntegralImage(alpha).IsValid());
  EXPECT_FALSE(MakeIntegralImage(rgb).IsValid());
  // 7712 x 1092 = 8421504 pixels of 255 total 2147483520, just below 2^31; one row more is refused.
  Image full(7712, 1092, PixelFormat_UInt8);
  ASSERT_NE(full.GetWritablePixels(), nullptr);
  std::memset(full.GetWritablePixels(), 255, size_t(7712) * 1092);
  const Image table = MakeIntegralImage(full);
  ASSERT_TRUE(table.IsValid());
  EXPECT_EQ(Entry(table, 7712, 1092), 2147483520);
  Image over(7712, 1093, PixelFormat_UInt8);
  ASSERT_TRUE(over.IsValid());
  EXPECT_FALSE(MakeIntegralImage(over).IsValid());
}

// The vector twins, finished by the plain row, give the plain row's entries on odd widths; the row
// above is drawn over the whole 32-bit range so sums that wrap are compared too.
TEST(IntegralImageKernels, VectorTwinsMatchThePlainRow) {
  using Twin = int (*)(const uint8_t*, const uint32_t*, uint32_t*, int);
  struct Form {
    const char* name;
    Twin twin;
    bool available;
  };
  const Form forms[] = {{"SSE2", IntegralRowSSE2, true}, {"AVX2", IntegralRowAVX2, vek::CpuHasAVX2()}};
  std::mt19937 random(12);
  for (int width : {1, 15, 16, 17, 31, 33, 47, 49, 255, 1001}) {
    std::vector<uint8_t> samples(static_cast<size_t>(width));
    std::vector<uint32_t> above(static_cast<size_t>(width));
    for (uint8_t& s : samples) s = uint8_t(random());
    for (uint32_t& a : above) a = uint32_t(random());
    std::vector<uint32_t> plain(static_cast<size_t>(width));
    IntegralRowPlain(samples.data(), above.data(), plain.data(), 0, width);
    // The definition, summed here: above + the samples up to and including x.
    uint32_t sum = 0;
    for (int x = 0; x < width; ++x) {
      sum += samples[size_t(x)];
      ASSERT_EQ(plain[size_t(x)], above[size_t(x)] + sum) << width << " at " << x;
    }
    for (const Form& form : forms) {
      if (!form.available) continue;
      std::vector<uint32_t> twin(size_t(width), 0xDEADBEEFu);
      const int done = form.twin(samples.data(), above.data(), twin.data(), width);
      EXPECT_EQ(done, width / 16 * 16) << form.name << " " << width;
      IntegralRowPlain(samples.data(), above.data(), twin.data(), done, width);
      EXPECT_EQ(twin, plain) << form.name << " " << width;
    }
    std::vector<uint32_t> chosen(static_cast<size_t>(width));
    IntegralRow(samples.data(), above.data(), chosen.data(), width);
    EXPECT_EQ(chosen, plain) << width;
  }
}

// A table kept from frame to frame keeps its storage while the size holds, follows a new size,
// and equals the table made afresh; a refused image leaves it as it was.
TEST(IntegralImage, KeptTableIsReusedAndFollowsTheSize) {
  std::mt19937 random(4);
  auto noise = [&](uint32_t inWidth, uint32_t inHeight) {
    Image grey(inWidth, inHeight, PixelFormat_UInt8);
    for (uint32_t y = 0; y < inHeight; ++y)
      for (uint32_t x = 0; x < inWidth; ++x) grey.GetWritableRow(int(y))[x] = uint8_t(random());
    return grey;
  };
  auto same = [](const Image& inA, const Image& inB) { return Rows(inA) == Rows(inB); };
  Image table;
  const Image first = noise(37, 5);
  ASSERT_TRUE(MakeIntegralImage(first, table));
  EXPECT_TRUE(same(table, MakeIntegralImage(first)));
  const uint8_t* storage = table.GetPixels();
  const Image second = noise(37, 5);
  ASSERT_TRUE(MakeIntegralImage(second, table));
  EXPECT_EQ(table.GetPixels(), storage);
  EXPECT_TRUE(same(table, MakeIntegralImage(second)));
  const Image wider = noise(53, 3);
  ASSERT_TRUE(MakeIntegralImage(wider, table));
  EXPECT_EQ(table.GetWidth(), 54u);
  EXPECT_EQ(table.GetHeight(), 4u);
  EXPECT_TRUE(same(table, MakeIntegralImage(wider)));
  Image rgb(4, 4, PixelFormat_RGB);
  rgb.Clear();
  EXPECT_FALSE(MakeIntegralImage(rgb, table));
  EXPECT_TRUE(same(table, MakeIntegralImage(wider)));
}

}  // namespace
}  // namespace vek::gfx
