// The named feature registry and its extractors: the registry table, the stepped path of packed
// camera frames, and the gist descriptors on a real photo against a reference written from the
// rules (per-pixel loops over cells, the scale chain rebuilt step by step).
#include "unit_webcam_service/playtime/depth/estimation/ImageFeatures.h"

#include "unit_webcam_service/gfx/filters/GaussianBlurRowSource.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageQuarterer.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "tests/unit_webcam_service/playtime/depth/DepthModelFiles.h"
#include "tests/support/TestData.h"
#include "vek/VirtualCallback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using testing::GridFrame;
using testing::LoadPhotoRGB;

std::vector<double> Extract(const std::string& inName, const Image& inImage) {
  RegisterImageFeatures();
  int32_t count = 0;
  bool full = false;
  const ImageFeatureFunc function = LookupImageFeature(inName, &count, &full);
  std::vector<double> values;
  EXPECT_NE(function, nullptr) << inName;
  if (function) EXPECT_TRUE(function(inImage, values));
  EXPECT_EQ(values.size(), size_t(count)) << inName;
  return values;
}

TEST(ImageFeatures, RegistryHoldsEveryNameWithItsCountAndFlag) {
  RegisterImageFeatures();
  RegisterImageFeatures();  // a second call adds nothing
  struct Entry {
    const char* name;
    int32_t count;
    bool full;
  };
  const Entry entries[] = {
      {"rgb2015", 900, true},          {"rgb20x15", 900, true},
      {"rgb2416", 1152, true},         {"rgb24x16", 1152, true},
      {"augm-rgb24x16", 1152, true},   {"augm3-rgb24x16", 1152, true},
      {"z2416", 384, false},           {"z24x16", 384, false},
      {"augm-z24x16", 384, false},     {"augm3-z24x16", 384, false},
      {"gist-12-7-4-4", 1344, false},  {"gist-12-7-4-4rgb", 1344, true},
      {"gist-12-7-4-4rgbbb", 1344, true}, {"gist-12-7-4-4rgbbb-plusrgb", 1596, true},
  };
  for (const Entry& entry : entries) {
    int32_t count = -1;
    bool full = !entry.full;
    EXPECT_NE(LookupImageFeature(entry.name, &count, &full), nullptr) << entry.name;
    EXPECT_EQ(count, entry.count) << entry.name;
    EXPECT_EQ(full, entry.full) << entry.name;
  }
  // Names that differ only by their separator, and the "augm" names, are the same extractor.
  EXPECT_EQ(LookupImageFeature("rgb2416", nullptr, nullptr), LookupImageFeature("augm3-rgb24x16", nullptr, nullptr));
  EXPECT_EQ(LookupImageFeature("z2416", nullptr, nullptr), LookupImageFeature("augm-z24x16", nullptr, nullptr));
  EXPECT_EQ(LookupImageFeature("rgb2015", nullptr, nullptr), LookupImageFeature("rgb20x15", nullptr, nullptr));

  for (int pass = 0; pass < 2; ++pass) {
    int32_t count = 7;
    bool full = true;
    EXPECT_EQ(LookupImageFeature("RGB24x16", &count, &full), nullptr);  // names match exactly
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(full);
  }
  const CellFeatureInfo cells = LookupCellFeature("RGBV1V2-8050");
  EXPECT_NE(cells.mFunction, nullptr);
  EXPECT_EQ(cells.mValuesPerCell, 5);
  EXPECT_EQ(cells.mColumns, 80);
  EXPECT_EQ(cells.mRows, 50);
}

TEST(ImageFeatures, PackedFramesTakeTheSteppedCopyOnlyWhenLargeEnough) {
  // On a frame white only on the grid of the step, the stepped copy sees nothing but white while
  // a resize of the whole frame sees nearly black.
  struct Case {
    const char* name;
    int32_t format;
    int width, height, step;
    bool stepped;
  };
  const Case cases[] = {
      {"rgb24x16", PixelFormat_YUY2, 640, 480, 80, true},   // 8 x 6 drawn up to 24 x 16
      {"rgb24x16", PixelFormat_YUY2, 72, 48, 8, true},      // ceil(9) rounded down to even
      {"rgb24x16", PixelFormat_YUY2, 70, 48, 8, false},     // narrower than 72
      {"rgb24x16", PixelFormat_YUY2, 72, 46, 8, false},     // lower than 48
      {"rgb24x16", PixelFormat_RGB, 640, 480, 80, false},   // only packed camera formats
      {"z24x16", PixelFormat_YUY2, 640, 480, 80, true},
      {"z24x16", PixelFormat_YUY2, 48, 16, 6, true},        // the grey form needs 24 x 16
      {"z24x16", PixelFormat_YUY2, 46, 14, 4, false},
  };
  for (const Case& c : cases) {
    const std::vector<double> values = Extract(c.name, GridFrame(c.format, c.width, c.height, c.step));
    double low = 1.0, mean = 0.0;
    for (double v : values) {
      low = std::min(low, v);
      mean += v / double(values.size());
    }
    const std::string what = std::string(c.name) + " " + std::to_string(c.width) + "x" + std::to_string(c.height);
    if (c.stepped) {
      EXPECT_GT(low, 0.95) << what;
    } else {
      EXPECT_LT(mean, 0.3) << what;
    }
  }
}

TEST(ImageFeatures, ColourThumbnailsHoldTheFramesColours) {
  Image frame = testing::MakeRGB(40, 30, 200, 100, 28);
  const std::vector<double> small = Extract("rgb20x15", frame);
  for (size_t i = 0; i < small.size(); i += 3) {
    ASSERT_NEAR(small[i], 0.72, 1e-12);  // (byte - 128) x 0.01
    ASSERT_NEAR(small[i + 1], -0.28, 1e-12);
    ASSERT_NEAR(small[i + 2], -1.0, 1e-12);
  }
  const std::vector<double> wide = Extract("rgb24x16", frame);
  for (size_t i = 0; i < wide.size(); i += 3) {
    ASSERT_NEAR(wide[i], 200 / 255.0, 1e-6);
    ASSERT_NEAR(wide[i + 2], 28 / 255.0, 1e-6);
  }
  // An output of another length is resized to the extractor's count.
  std::vector<double> values(5, 9.0);
  ASSERT_TRUE(LookupImageFeature("z24x16", nullptr, nullptr)(frame, values));
  EXPECT_EQ(values.size(), 384u);
}

// The mean of each channel over the block of the photo that a target pixel covers, in double.
std::vector<double> BlockMeans(const Image& inPhoto, int inWidth, int inHeight) {
  const int bw = int(inPhoto.GetWidth()) / inWidth, bh = int(inPhoto.GetHeight()) / inHeight;
  std::vector<double> out;
  for (int ty = 0; ty < inHeight; ++ty)
    for (int tx = 0; tx < inWidth; ++tx)
      for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (int y = ty * bh; y < (ty + 1) * bh; ++y)
          for (int x = tx * bw; x < (tx + 1) * bw; ++x) sum += inPhoto.GetRow(y)[3 * x + c];
        out.push_back(sum / (bw * bh));
      }
  return out;
}

TEST(ImageFeatures, ThumbnailsOfAPhotoAreItsBlockMeans) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  // Sizes that the thumbnails divide, so the area filter's spans are whole blocks.
  const Image photo = LoadPhotoRGB(vek::testing::data::kAstronaut, 480, 480);
  ASSERT_TRUE(photo.IsValid());
  const Image wide(photo, Rect{0, 0, 480, 320}, true), small(photo, Rect{0, 0, 480, 300}, true);

  const std::vector<double> means15 = BlockMeans(small, 20, 15), colour15 = Extract("rgb20x15", small);
  for (size_t i = 0; i < means15.size(); ++i) ASSERT_NEAR(colour15[i], (means15[i] - 128) * 0.01, 0.021) << i;  // within two levels

  const std::vector<double> means16 = BlockMeans(wide, 24, 16);
  const std::vector<double> colour16 = Extract("augm-rgb24x16", wide), grey16 = Extract("z24x16", wide);
  for (size_t p = 0; p < 384; ++p) {
    for (size_t c = 0; c < 3; ++c) ASSERT_NEAR(colour16[3 * p + c], means16[3 * p + c] / 255, 0.012) << p;
    // Grey is a weighted mean of the channels: it lies between the darkest and the brightest.
    const double low = *std::min_element(&means16[3 * p], &means16[3 * p] + 3) / 255;
    const double high = *std::max_element(&means16[3 * p], &means16[3 * p] + 3) / 255;
    ASSERT_GE(grey16[p], low - 0.01) << p;
    ASSERT_LE(grey16[p], high + 0.01) << p;
  }
}

// The cells of the rules, written plainly: every pixel's cell found anew, every neighbour tested.
std::vector<double> ReferenceCells(const Image& inImage) {
  const int w = int(inImage.GetWidth()), h = int(inImage.GetHeight());
  std::vector<double> sums(336, 0.0), counts(84, 0.0);
  const bool grey = inImage.GetFormat() == PixelFormat_Float32;
  auto f = [&](int x, int y) { return reinterpret_cast<const float*>(inImage.GetRow(y))[x]; };
  auto pixelDiff = [&](int x0, int y0, int x1, int y1) -> double {
    if (x1 < 0 || y1 < 0 || x1 >= w || y1 >= h) return 0.0;
    double d = 0.0;
    for (int c = 0; c < 3; ++c) d += std::abs(int(inImage.GetRow(y0)[3 * x0 + c]) - int(inImage.GetRow(y1)[3 * x1 + c]));
    return d;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double d[4];
      if (grey) {
        if (x < 1 || y < 1 || x > w - 2 || y > h - 2) continue;
        d[0] = std::fabs(f(x + 1, y) - f(x - 1, y));
        d[1] = std::fabs(f(x + 1, y - 1) - f(x - 1, y + 1));
        d[2] = std::fabs(f(x, y - 1) - f(x, y + 1));
        d[3] = std::fabs(f(x + 1, y + 1) - f(x - 1, y - 1));
      } else {
        d[0] = pixelDiff(x, y, x - 1, y) + pixelDiff(x, y, x + 1, y);
        d[1] = pixelDiff(x, y, x - 1, y + 1) + pixelDiff(x, y, x + 1, y - 1);
        d[2] = pixelDiff(x, y, x, y - 1) + pixelDiff(x, y, x, y + 1);
        d[3] = pixelDiff(x, y, x - 1, y - 1) + pixelDiff(x, y, x + 1, y + 1);
      }
      const int cell = (12 * x) / w + 12 * ((7 * y) / h);
      for (int o = 0; o < 4; ++o) sums[size_t(4 * cell + o)] += d[o];
      counts[size_t(cell)] += 1.0;
    }
  }
  for (int i = 0; i < 336; ++i) sums[size_t(i)] = counts[size_t(i / 4)] > 0 ? sums[size_t(i)] / counts[size_t(i / 4)] : 0.0;
  return sums;
}

std::vector<double> Cells(const Image& inImage) {
  std::vector<double> values(336, -1.0);
  GistCells(inImage, values.data());
  return values;
}

void ExpectValuesNear(const std::vector<double>& inExpected, const std::vector<double>& inActual, double inTolerance,
                      const std::string& inWhat) {
  ASSERT_EQ(inExpected.size(), inActual.size()) << inWhat;
  for (size_t i = 0; i < inExpected.size(); ++i)
    ASSERT_NEAR(inExpected[i], inActual[i], inTolerance) << inWhat << " value " << i;
}

TEST(ImageFeatures, GistCellsOfTinyImagesByHand) {
  // Float form: only (1, 1) and (2, 1) are interior; they fall in cells 3 + 24 and 6 + 24.
  Image grey(4, 3, PixelFormat_Float32);
  const float p[3][4] = {{0, 0.25f, 0.5f, 0}, {0.5f, 1, 0.75f, 0}, {0, 0, 0.25f, 1}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) reinterpret_cast<float*>(grey.GetWritableRow(y))[x] = p[y][x];
  std::vector<double> expected(336, 0.0);  // every other cell has no pixel: zeros
  const double first[4] = {0.25, 0.5, 0.25, 0.25}, second[4] = {1, 0, 0.25, 0.75};
  for (int o = 0; o < 4; ++o) {
    expected[size_t(4 * 27 + o)] = first[o];
    expected[size_t(4 * 30 + o)] = second[o];
  }
  EXPECT_EQ(Cells(grey), expected);

  // Byte form, 2 x 2: every pixel counts, neighbours outside add nothing. Pairwise differences:
  // AB 30, AC 40, AD 15, BC 50, BD 25, CD 35; cells 0, 6, 36 and 42.
  Image colour = testing::MakeRGB(2, 2, 10, 0, 0);
  testing::SetPixel(colour, 1, 0, 0, 20, 0);
  testing::SetPixel(colour, 0, 1, 0, 0, 30);
  testing::SetPixel(colour, 1, 1, 5, 5, 5);
  std::vector<double> bytes(336, 0.0);
  const double cells[4][5] = {{0, 30, 0, 40, 15}, {6, 30, 50, 25, 0}, {36, 35, 50, 40, 0}, {42, 35, 0, 25, 15}};
  for (const auto& cell : cells)
    for (int o = 0; o < 4; ++o) bytes[size_t(4 * cell[0] + o)] = cell[1 + o];
  EXPECT_EQ(Cells(colour), bytes);

  // Formats without a form give zeros.
  EXPECT_EQ(Cells(Image(8, 8, PixelFormat_UInt8)), std::vector<double>(336, 0.0));
}

Image RenderOf(ImageSourcePtr inSource) { return RenderToImage(std::move(inSource), false); }

TEST(ImageFeatures, GistDescriptorsOfAPhotoFollowTheirScaleChains) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const Image photo = LoadPhotoRGB(vek::testing::data::kAstronaut);
  ASSERT_TRUE(photo.IsValid());
  EXPECT_EQ(ReferenceCells(photo), Cells(photo));

  // Grey: a 320 x 180 crop gives scales of 160 x 90, 160 x 90, 80 x 45 and 40 x 22.
  const Image crop(photo, Rect{100, 60, 420, 240}, true);
  {
    std::vector<double> expected;
    Image level(160, 90, PixelFormat_Float32);
    ASSERT_TRUE(crop.CopyRegion(level, 0, 0, PixelFormat_Float32, 2));
    level = RenderOf(CreateGaussianBlurSource(MakeImageSource(level), 0.5, 0.5));
    const int sizes[3][2] = {{160, 90}, {80, 45}, {40, 22}};
    for (int scale = 0; scale < 4; ++scale) {
      if (scale > 0) {
        level = RenderOf(MakeResizeSource(CreateGaussianBlurSource(MakeImageSource(level), 1.0, 1.0),
                                          sizes[scale - 1][0], sizes[scale - 1][1], 0));
        ASSERT_EQ(level.GetWidth(), uint32_t(sizes[scale - 1][0]));
      }
      const std::vector<double> cells = ReferenceCells(level);
      expected.insert(expected.end(), cells.begin(), cells.end());
    }
    ExpectValuesNear(expected, Extract("gist-12-7-4-4", crop), 1e-9, "grey gist");
  }

  // Colour: a 512-high frame is halved by the stepped copy, resized to 192 x 112, then quartered
  // three times; the thumbnail is the fourth quartering's 12 x 7 bytes.
  {
    Image half(256, 256, PixelFormat_RGB);
    ASSERT_TRUE(photo.CopyRegion(half, 0, 0, PixelFormat_RGB, 2));
    Image level = RenderOf(MakeResizeSource(MakeImageSource(half), 192, 112, 2));
    std::vector<double> expected;
    for (int scale = 0; scale < 4; ++scale) {
      if (scale > 0) level = RenderOf(MakeSmoothQuartererSource(MakeImageSource(level)));
      const std::vector<double> cells = ReferenceCells(level);
      expected.insert(expected.end(), cells.begin(), cells.end());
    }
    ASSERT_EQ(level.GetWidth(), 24u);
    ExpectValuesNear(expected, Extract("gist-12-7-4-4rgb", photo), 1e-9, "colour gist");
    // The photo has no black bars: the bar-cutting form gives the same, and the thumbnail after.
    ExpectValuesNear(expected, Extract("gist-12-7-4-4rgbbb", photo), 1e-9, "no bars");
    const Image thumb = RenderOf(MakeSmoothQuartererSource(MakeImageSource(level)));
    for (int y = 0; y < 7; ++y)
      for (int i = 0; i < 36; ++i) expected.push_back(thumb.GetRow(y)[i]);
    ExpectValuesNear(expected, Extract("gist-12-7-4-4rgbbb-plusrgb", photo), 1e-9, "plus thumbnail");
  }
}

TEST(ImageFeatures, BlackBarsAreCutUpToAThirdOfTheHeight) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const Image photo = LoadPhotoRGB(vek::testing::data::kAstronaut, 320, 180);
  ASSERT_TRUE(photo.IsValid());
  struct Case {
    int topBar, bottomBar;  // dark rows painted at the top and the bottom
    uint8_t dark;           // their value: at most 8 is dark
    int top, bottom;        // the rows expected to remain
  };
  const Case cases[] = {
      {45, 0, 8, 45, 180},    // a top quarter
      {0, 30, 0, 0, 150},     // a bottom bar
      {100, 0, 3, 60, 180},   // more than a third: cut at h / 3
      {20, 90, 0, 20, 120},   // both, the bottom one cut at 2 h / 3
      {45, 0, 9, 0, 180},     // 9 is not dark
  };
  for (const Case& c : cases) {
    Image barred = photo;
    for (int y = 0; y < 180; ++y) {
      if (y >= c.topBar && y < 180 - c.bottomBar) continue;
      std::fill_n(barred.GetWritableRow(y), 3 * 320, c.dark);
    }
    const Image kept(barred, Rect{0, c.top, 320, c.bottom}, true);
    const std::string what = "bars " + std::to_string(c.topBar) + "/" + std::to_string(c.bottomBar);
    ExpectValuesNear(Extract("gist-12-7-4-4rgb", kept), Extract("gist-12-7-4-4rgbbb", barred), 0.0, what);
  }
}

TEST(ImageFeatures, CellFeaturesOfAPhoto) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const Image frame = LoadPhotoRGB(vek::testing::data::kAstronaut, 640, 400);  // 512 x 400
  ASSERT_TRUE(frame.IsValid());
  const Image big = RenderOf(MakeResizeSource(MakeImageSource(frame), 640, 400, 2));
  const Image q = RenderOf(MakeSmoothQuartererSource(MakeImageSource(RenderOf(MakeSmoothQuartererSource(MakeImageSource(big))))));
  const Image t = RenderOf(MakeSmoothQuartererSource(MakeImageSource(q)));
  Image g1(640, 400, PixelFormat_UInt8), g2(160, 100, PixelFormat_UInt8);
  ASSERT_TRUE(big.CopyRegion(g1, 0, 0, PixelFormat_UInt8, 1));
  ASSERT_TRUE(q.CopyRegion(g2, 0, 0, PixelFormat_UInt8, 1));
  RegisterImageFeatures();
  const CellFeatureFunc function = LookupCellFeature("RGBV1V2-8050").mFunction;
  ASSERT_NE(function, nullptr);
  std::vector<std::vector<double>> cells;
  ASSERT_TRUE(function(frame, cells));
  ASSERT_EQ(cells.size(), 4000u);
  for (int r : {0, 17, 49}) {
    for (int c : {0, 33, 79}) {
      const std::vector<double>& cell = cells[size_t(80 * r + c)];
      ASSERT_EQ(cell.size(), 5u);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(cell[size_t(k)], t.GetRow(r)[3 * c + k]);
      auto spread = [](const Image& inGrey, int inX, int inY, int inSize) {
        double sum = 0, squares = 0;
        for (int y = 0; y < inSize; ++y)
          for (int x = 0; x < inSize; ++x) {
            const double v = inGrey.GetRow(inY + y)[inX + x];
            sum += v;
            squares += v * v;
          }
        return std::sqrt(squares - sum * sum / (inSize * inSize));
      };
      EXPECT_NEAR(cell[3], spread(g1, 8 * c, 8 * r, 8), 1e-9);
      EXPECT_NEAR(cell[4], spread(g2, 2 * c, 2 * r, 2), 1e-9);
    }
  }
}

}  // namespace
}  // namespace vek::gfx
