#include "unit_webcam_service/gfx/filters/MedianFilters.h"

#include "tests/unit_webcam_service/gfx/filters/FilterPhotos.h"
#include "tests/support/HeldPool.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

using filtertest::Bytes;
using filtertest::DecodeRGB;
using filtertest::PhotoAs;
using filtertest::SameImage;
using filtertest::kFewerVariants;

class MedianFilters : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(0, 8); }
};

// Numbers in their order, NaN above all of them.
template <class T>
bool Before(T inA, T inB) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(inA)) return false;
    if (std::isnan(inB)) return true;
  }
  return inA < inB;
}

// A window of at most 5, sorted by insertion on the stack: an allocation a window is dear under
// a sanitizer.
template <class T>
T MedianBySorting(std::initializer_list<T> inValues) {
  T values[5];
  const size_t n = std::min<size_t>(inValues.size(), 5);
  std::copy_n(inValues.begin(), n, values);
  for (size_t i = 1; i < n; ++i)  // insertion: five values at most
    for (size_t j = i; j > 0 && Before<T>(values[j], values[j - 1]); --j) std::swap(values[j], values[j - 1]);
  return values[n / 2];
}

// The line rules, by sorting each window.
template <class T>
std::vector<T> Line(const std::vector<T>& s, int inTaps) {
  const int n = int(s.size());
  std::vector<T> o(s);
  if (inTaps == 3) {
    for (int k = 1; k + 1 < n; ++k) o[k] = MedianBySorting<T>({s[k - 1], s[k], s[k + 1]});
  } else {
    o[1] = MedianBySorting<T>({s[0], s[1], s[2]});
    for (int k = 2; k + 2 < n; ++k) o[k] = MedianBySorting<T>({s[k - 2], s[k - 1], s[k], s[k + 1], s[k + 2]});
    o[n - 2] = MedianBySorting<T>({s[n - 4], s[n - 3], s[n - 2], s[n - 1], s[n - 1]});
  }
  return o;
}

template <class T>
T At(const Image& inImage, int inX, int inY) {
  T v;
  std::memcpy(&v, inImage.GetRow(inY) + sizeof(T) * inX, sizeof(T));
  return v;
}

template <class T>
void Put(Image& ioImage, int inX, int inY, T inValue) {
  std::memcpy(ioImage.GetWritableRow(inY) + sizeof(T) * inX, &inValue, sizeof(T));
}

// Rows into a scratch, then columns of the scratch.
template <class T>
Image Reference(const Image& inImage, int inTaps) {
  const int w = int(inImage.GetWidth()), h = int(inImage.GetHeight());
  std::vector<std::vector<T>> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    std::vector<T> line;
    for (int x = 0; x < w; ++x) line.push_back(At<T>(inImage, x, y));
    rows[size_t(y)] = Line(line, inTaps);
  }
  Image out(uint32_t(w), uint32_t(h), inImage.GetFormat());
  // The writable rows once: each call takes the image's lock, dear under a sanitizer.
  std::vector<uint8_t*> outRows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) outRows[size_t(y)] = out.GetWritableRow(y);
  for (int x = 0; x < w; ++x) {
    std::vector<T> column;
    for (int y = 0; y < h; ++y) column.push_back(rows[size_t(y)][size_t(x)]);
    const std::vector<T> filtered = Line(column, inTaps);
    for (int y = 0; y < h; ++y) std::memcpy(outRows[size_t(y)] + sizeof(T) * x, &filtered[size_t(y)], sizeof(T));
  }
  return out;
}

template <class T>
Image Filled(int inWidth, int inHeight, int32_t inFormat, T inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y) {
    for (int x = 0; x < inWidth; ++x) Put<T>(image, x, y, inValue);
  }
  return image;
}

// Runs the 5-tap filter on the pool and with the pool held; both must agree.
Image Filter5Both(const Image& inImage, bool inSigned16) {
  Image pooled = inImage, alone = inImage;
  EXPECT_TRUE(pooled.MedianFilter5p5(inSigned16));
  {
    const vek::testing::HeldPool held;
    EXPECT_GE(held.Workers(), 2);
    EXPECT_TRUE(alone.MedianFilter5p5(inSigned16));
  }
  EXPECT_TRUE(SameImage(pooled, alone));
  return pooled;
}

TEST_F(MedianFilters, EqualTheSortedWindowsOnPhotosAndDepth) {
  VEK_REQUIRE_TEST_DATA(cameraPath, vek::testing::data::kCamera);
  VEK_REQUIRE_TEST_DATA(aloePath, vek::testing::data::kAloeDisparity);
  VEK_REQUIRE_TEST_DATA(coffeePath, vek::testing::data::kCoffee);
  for (const auto& path : {cameraPath, aloePath, coffeePath}) {
    if (kFewerVariants && path != aloePath) continue;
    const Image grey = PhotoAs(DecodeRGB(path), PixelFormat_UInt8);
    Image three = grey;
    ASSERT_TRUE(three.MedianFilter3p3());
    EXPECT_TRUE(SameImage(three, Reference<uint8_t>(grey, 3))) << path;
    EXPECT_TRUE(SameImage(Filter5Both(grey, false), Reference<uint8_t>(grey, 5))) << path;
  }

  // 16-bit and float forms of the depth map, with NaN holes in the float one.
  const Image depth = PhotoAs(DecodeRGB(aloePath), PixelFormat_UInt8, 301, 203);
  Image wide(301, 203, PixelFormat_UInt16), real(301, 203, PixelFormat_Float32);
  for (int y = 0; y < 203; ++y) {
    for (int x = 0; x < 301; ++x) {
      const int v = depth.GetRow(y)[x];
      Put<uint16_t>(wide, x, y, uint16_t(v * 257 + (x * 131 + y) % 300));
      const bool hole = (x * 7 + y * 3) % 11 == 0 || (x > 100 && x < 104);
      Put<float>(real, x, y, hole ? std::numeric_limits<float>::quiet_NaN() : float(v) * 0.37f - 20.0f);
    }
  }
  EXPECT_TRUE(SameImage(Filter5Both(wide, false), Reference<uint16_t>(wide, 5)));
  EXPECT_TRUE(SameImage(Filter5Both(wide, true), Reference<int16_t>(wide, 5)));
  EXPECT_TRUE(SameImage(Filter5Both(real, false), Reference<float>(real, 5)));
  Image real3 = real;
  ASSERT_TRUE(real3.MedianFilter3p3());
  EXPECT_TRUE(SameImage(real3, Reference<float>(real, 3)));
}

TEST_F(MedianFilters, TheRowExampleAndSignedSixteenBits) {
  // Every row 9, 1, 5, 7, 3, 8, 2: the columns are flat, so the row rule shows through.
  Image rows(7, 6, PixelFormat_UInt8);
  const uint8_t line[7] = {9, 1, 5, 7, 3, 8, 2};
  for (int y = 0; y < 6; ++y) std::memcpy(rows.GetWritableRow(y), line, 7);
  ASSERT_TRUE(rows.MedianFilter5p5(false));
  EXPECT_EQ(std::vector<uint8_t>(rows.GetRow(3), rows.GetRow(3) + 7), (std::vector<uint8_t>{9, 5, 5, 5, 5, 3, 2}));

  // 40000 next to 100: the larger unsigned, the smaller as signed (-25536).
  Image pair = Filled<uint16_t>(5, 5, PixelFormat_UInt16, 100);
  for (int y = 0; y < 5; ++y) {
    Put<uint16_t>(pair, 1, y, 40000);
    Put<uint16_t>(pair, 2, y, 40000);
    Put<uint16_t>(pair, 3, y, 30000);
  }
  Image asUnsigned = pair, asSigned = pair;
  ASSERT_TRUE(asUnsigned.MedianFilter5p5(false));
  ASSERT_TRUE(asSigned.MedianFilter5p5(true));
  EXPECT_EQ(At<uint16_t>(asUnsigned, 2, 2), 30000);  // 100, 40000, 40000, 30000, 100 -> 30000
  EXPECT_EQ(At<uint16_t>(asSigned, 2, 2), 100);      // -25536, -25536, 100, 100, 30000 -> 100
}

TEST_F(MedianFilters, SpecklesAndLines) {
  struct Case {
    int thickness;
    bool survives3, survives5;
  } cases[] = {{1, false, false}, {2, true, false}, {3, true, true}};
  for (const Case& c : cases) {
    Image image = Filled<uint8_t>(20, 20, PixelFormat_UInt8, 10);
    for (int y = 8; y < 8 + c.thickness; ++y) std::memset(image.GetWritableRow(y), 200, 20);
    Image three = image, five = image;
    ASSERT_TRUE(three.MedianFilter3p3());
    ASSERT_TRUE(five.MedianFilter5p5(false));
    EXPECT_EQ(three.GetRow(8)[10], c.survives3 ? 200 : 10) << c.thickness;
    EXPECT_EQ(five.GetRow(8)[10], c.survives5 ? 200 : 10) << c.thickness;
  }
  Image dot = Filled<float>(9, 9, PixelFormat_Float32, 1.5f);
  Put<float>(dot, 4, 4, 1000.0f);
  Put<float>(dot, 6, 2, std::numeric_limits<float>::quiet_NaN());  // a lone NaN is never the median
  Image three = dot, five = dot;
  ASSERT_TRUE(three.MedianFilter3p3());
  ASSERT_TRUE(five.MedianFilter5p5(false));
  EXPECT_EQ(Bytes(three), Bytes(Filled<float>(9, 9, PixelFormat_Float32, 1.5f)));
  EXPECT_EQ(Bytes(five), Bytes(Filled<float>(9, 9, PixelFormat_Float32, 1.5f)));
}

TEST_F(MedianFilters, SizesFormatsSharingAndViews) {
  // Too small: true, untouched. Another format: false, untouched.
  Image narrow(4, 100, PixelFormat_UInt8), thin(2, 100, PixelFormat_UInt8);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 4; ++x) narrow.GetWritableRow(y)[x] = uint8_t(x * 50 + y);
    for (int x = 0; x < 2; ++x) thin.GetWritableRow(y)[x] = uint8_t(x * 90 + y * 3);
  }
  const std::vector<uint8_t> narrowBefore = Bytes(narrow), thinBefore = Bytes(thin);
  EXPECT_TRUE(narrow.MedianFilter5p5(false));
  EXPECT_TRUE(thin.MedianFilter3p3());
  EXPECT_EQ(Bytes(narrow), narrowBefore);
  EXPECT_EQ(Bytes(thin), thinBefore);
  Image rgba(10, 10, PixelFormat_RGBA), wide(10, 10, PixelFormat_UInt16);
  for (int y = 0; y < 10; ++y) {
    for (int i = 0; i < 40; ++i) rgba.GetWritableRow(y)[i] = uint8_t(i * 37 + y * 5);
    for (int i = 0; i < 20; ++i) wide.GetWritableRow(y)[i] = uint8_t(i * 37 + y * 5);
  }
  const std::vector<uint8_t> rgbaBefore = Bytes(rgba), wideBefore = Bytes(wide);
  EXPECT_FALSE(rgba.MedianFilter3p3());
  EXPECT_FALSE(rgba.MedianFilter5p5(false));
  EXPECT_FALSE(wide.MedianFilter3p3());
  EXPECT_EQ(Bytes(rgba), rgbaBefore);
  EXPECT_EQ(Bytes(wide), wideBefore);

  // Sharers keep the old pixels; a view of a wider image filters like its compact copy.
  VEK_REQUIRE_TEST_DATA(aloePath, vek::testing::data::kAloeDisparity);
  const Image depth = PhotoAs(DecodeRGB(aloePath), PixelFormat_UInt8);
  const std::vector<uint8_t> depthBefore = Bytes(depth);
  Image view(depth, Rect{13, 7, 213, 150});
  const Image compact(depth, Rect{13, 7, 213, 150}, true);
  ASSERT_GT(view.GetStride(), 200);
  ASSERT_TRUE(view.MedianFilter5p5(false));
  EXPECT_TRUE(SameImage(view, Reference<uint8_t>(compact, 5)));
  Image copy = depth;
  ASSERT_TRUE(copy.MedianFilter3p3());
  EXPECT_EQ(Bytes(depth), depthBefore);
}

// The filter runs in bands of rows that each copy the rows beyond their ends before a neighbour
// overwrites them: heights of one band, of bands of uneven size and of cuts next to the image's
// ends, on 1, 2 and 8 workers, against the sorted windows. The last two are large enough to go
// to the pool.
class MedianWorkers : public ::testing::TestWithParam<int> {};

TEST_P(MedianWorkers, FiveTapsEqualTheSortedWindowsForAnyWorkerCount) {
  WorkerPool::InitialiseWithCount(0, unsigned(GetParam()));
  ASSERT_EQ(WorkerPool::GetWorkerCount(), GetParam());
  std::mt19937 random(11);
  const std::pair<int, int> sizes[] = {{5, 5}, {7, 6}, {33, 8}, {9, 9}, {301, 17}, {201, 64}, {999, 97}, {1031, 521}, {4099, 131}};
  for (const auto& [w, h] : sizes) {
    Image grey(uint32_t(w), uint32_t(h), PixelFormat_UInt8), real(uint32_t(w), uint32_t(h), PixelFormat_Float32);
    for (int y = 0; y < h; ++y) {
      uint8_t* greyRow = grey.GetWritableRow(y);
      uint8_t* realRow = real.GetWritableRow(y);
      for (int x = 0; x < w; ++x) {
        // Smooth shading with speckles, so the windows hold runs and outliers.
        const uint32_t noise = random();
        const int v = (x * 3 + y * 5) % 200 + int(noise % 16) + (noise % 13 == 0 ? 40 : 0);
        greyRow[x] = uint8_t(v);
        const float f = noise % 17 == 0 ? std::numeric_limits<float>::quiet_NaN() : float(v) * 0.5f - 7.0f;
        std::memcpy(realRow + sizeof(float) * x, &f, sizeof(float));
      }
    }
    Image greyFiltered = grey, realFiltered = real;
    ASSERT_TRUE(greyFiltered.MedianFilter5p5(false));
    ASSERT_TRUE(realFiltered.MedianFilter5p5(false));
    EXPECT_TRUE(SameImage(greyFiltered, Reference<uint8_t>(grey, 5))) << w << "x" << h;
    EXPECT_TRUE(SameImage(realFiltered, Reference<float>(real, 5))) << w << "x" << h;
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, MedianWorkers, ::testing::Values(1, 2, 8));

}  // namespace
}  // namespace vek::gfx
