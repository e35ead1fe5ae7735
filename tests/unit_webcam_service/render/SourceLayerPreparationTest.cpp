// Layer preparation: the blur map and its clip and box blur on fixtures worked out by hand, the
// repair of colours around a depth edge (zone width from the blur map, outer levels first), the
// images it refuses, and the diagnostic images written only into the diagnostics folder.
#include "unit_webcam_service/render/SourceLayerPreparation.h"

#include "tests/support/ScopedTempFolder.h"

#include "vek/DiagnosticDumps.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

using vek::gfx::Image;

namespace {

const float kRed[4] = {1, 0, 0, 1}, kGreen[4] = {0, 1, 0, 1}, kBlue[4] = {0, 0, 1, 1}, kWhite[4] = {1, 1, 1, 1};

Image Colour(int inWidth, int inHeight) { return Image(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGBA32f); }
Image Grey(int inWidth, int inHeight) { return Image(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_Float32); }
Image Mask(int inWidth, int inHeight) {
  Image mask(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_UInt8);
  mask.Clear();
  return mask;
}

float* At(Image& ioImage, int inX, int inY, int inChannels) {
  return reinterpret_cast<float*>(ioImage.GetWritableRow(inY)) + inX * inChannels;
}
float Value(const Image& inImage, int inX, int inY) { return reinterpret_cast<const float*>(inImage.GetRow(inY))[inX]; }
const float* Pixel(const Image& inImage, int inX, int inY) {
  return reinterpret_cast<const float*>(inImage.GetRow(inY)) + 4 * inX;
}

bool MaskIsClear(const Image& inMask) {
  for (uint32_t y = 0; y < inMask.GetHeight(); ++y)
    for (uint32_t x = 0; x < inMask.GetWidth(); ++x)
      if (inMask.GetRow(int(y))[x] != 0) return false;
  return true;
}

// Sets (or clears) the diagnostics folder while it lives.
class ScopedDiagnostics {
public:
  explicit ScopedDiagnostics(const std::optional<std::string>& inFolder) {
    if (const char* previous = std::getenv(vek::kDiagnosticsFolderVariable)) mPrevious = previous;
    if (inFolder) setenv(vek::kDiagnosticsFolderVariable, inFolder->c_str(), 1);
    else unsetenv(vek::kDiagnosticsFolderVariable);
  }
  ~ScopedDiagnostics() {
    if (mPrevious) setenv(vek::kDiagnosticsFolderVariable, mPrevious->c_str(), 1);
    else unsetenv(vek::kDiagnosticsFolderVariable);
  }

private:
  std::optional<std::string> mPrevious;
};

// A 120 x 8 scene: near left half and far right half, a mixed colour on the edge.
struct Scene {
  Scene() : colour(Colour(120, 8)), depth(Grey(120, 8)) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 120; ++x) {
        std::memcpy(At(colour, x, y, 4), x < 59 ? kRed : x > 60 ? kBlue : kGreen, 16);
        *At(depth, x, y, 1) = x < 60 ? 1.0f : 0.0f;
      }
  }
  Image colour, depth;
};

}  // namespace

TEST(ClipBlurMapTest, ValuesAreHeldBetweenTheTwoReciprocals) {
  struct Case {
    float in, out;
  } cases[] = {{0.05f, 0.1f}, {0.3f, 0.3f}, {0.9f, 0.5f}, {0.1f, 0.1f}, {0.5f, 0.5f}, {0.0f, 0.1f}};
  Image map = Grey(6, 1);
  for (int i = 0; i < 6; ++i) *At(map, i, 0, 1) = cases[i].in;
  EXPECT_TRUE(lumora::ClipBlurMap(map, 2, 10));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Value(map, i, 0), cases[i].out) << cases[i].in;
}

TEST(BlurGreyImageTest, BoxMeanWithTheWindowCutAtTheEdges) {
  Image image = Grey(3, 3);
  image.Clear();
  *At(image, 1, 1, 1) = 9.0f;
  Image same = Image(image, vek::Rect{0, 0, 3, 3}, true);
  EXPECT_TRUE(lumora::BlurGreyImage(same, 0));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Value(same, x, y), x == 1 && y == 1 ? 9.0f : 0.0f);
  // Across: the middle row becomes 4.5, 3, 4.5; down: the edges of three and two rows.
  EXPECT_TRUE(lumora::BlurGreyImage(image, 1));
  const float expected[3][3] = {{2.25f, 1.5f, 2.25f}, {1.5f, 1.0f, 1.5f}, {2.25f, 1.5f, 2.25f}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Value(image, x, y), expected[y][x]) << x << "," << y;
}

TEST(GetBlurMapTest, ContrastDecaysByHalfAPixelAwayAtWidthOneHundred) {
  // One white pixel at (50, 0) on black, 100 x 2: decay d = 2 (m loses half a step), box radius 0.
  // The pixels touching the white one have contrast 1.5, clamped to 1; from there both sweeps halve.
  Image colour = Colour(100, 2);
  colour.FillRect(0.0f, 0.0f, 0.0f, 1.0f);
  std::memcpy(At(colour, 50, 0, 4), kWhite, 16);
  const Image map = lumora::GetBlurMap(colour);
  ASSERT_EQ(map.GetFormat(), vek::gfx::PixelFormat_Float32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 100; ++x)
      EXPECT_EQ(Value(map, x, y), float(std::min(1.0, std::ldexp(1.0, -(std::abs(x - 50) - 1))))) << x << "," << y;
  EXPECT_FALSE(lumora::GetBlurMap(Grey(4, 4)).IsValid());
}

TEST(DeblurSourceImageTest, CrispEdgesRepairOnlyTheEdgePixels) {
  // Blur 0.5 everywhere: the edge pixels (x = 59 and 60) get alpha 0.5, oversaturated to 0, and
  // take the mean of their own side. T = 2 / 6.
  Scene scene;
  Image blur = Grey(120, 8), mask = Mask(120, 8);
  blur.FillRect(0.5f, 0.5f, 0.5f, 1.0f);
  EXPECT_TRUE(lumora::DeblurSourceImage(scene.colour, scene.depth, blur, mask));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 120; ++x) {
      const float* expected = x < 60 ? kRed : kBlue;
      EXPECT_EQ(std::memcmp(Pixel(scene.colour, x, y), expected, 16), 0) << x << "," << y;
    }
  EXPECT_TRUE(MaskIsClear(mask));
}

TEST(DeblurSourceImageTest, SmoothEdgesRepairAZoneOfOneLevelPerRingFromTheOutside) {
  // 100 x 1, T = 0.4, blur 1/8 everywhere: level g has alpha g/8, so 7 levels (x = 43..49 and
  // 50..56); oversaturated alphas 0.75, 0.5, 0.25 on the outer three, 0 inside. The colours were
  // worked out by a separate program from the rules.
  Image colour = Colour(100, 1), depth = Grey(100, 1), blur = Grey(100, 1), mask = Mask(100, 1);
  blur.FillRect(0.125f, 0.125f, 0.125f, 1.0f);
  for (int x = 0; x < 100; ++x) {
    std::memcpy(At(colour, x, 0, 4), x <= 42 ? kRed : x <= 56 ? kGreen : kBlue, 16);
    *At(depth, x, 0, 1) = x <= 49 ? 0.0f : 1.0f;
  }
  EXPECT_TRUE(lumora::DeblurSourceImage(colour, depth, blur, mask));
  const float left[7][2] = {{0.25f, 0.75f}, {0.40625f, 0.59375f}, {0.498046875f, 0.501953125f},
                            {0.53857421875f, 0.46142578125f}, {0.4232177734375f, 0.5767822265625f},
                            {0.466522216796875f, 0.533477783203125f}, {0.48159027099609375f, 0.5184097290039062f}};
  for (int x = 0; x < 100; ++x) {
    const float* p = Pixel(colour, x, 0);
    float expected[4] = {0, 0, 0, 1};
    if (x <= 42) std::memcpy(expected, kRed, 16);
    else if (x >= 57) std::memcpy(expected, kBlue, 16);
    else if (x <= 49) expected[0] = left[x - 43][0], expected[1] = left[x - 43][1];
    else expected[2] = left[56 - x][0], expected[1] = left[56 - x][1];  // the mirror image in blue
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p[k], expected[k]) << x << "," << k;
  }
  EXPECT_TRUE(MaskIsClear(mask));
}

TEST(DeblurSourceImageTest, GrowthStopsAtTheLastLevelAByteCanHold) {
  // 600 x 1, blur 0.001: the zone would grow about 1000 levels; it stops at 255, so on the left it
  // ends at x = 300 - 255 = 45. Left of that, red and blue stripes: x = 45 (level 255) takes their
  // mean, x = 44 (not in the zone) keeps its red.
  Image colour = Colour(600, 1), depth = Grey(600, 1), blur = Grey(600, 1), mask = Mask(600, 1);
  blur.FillRect(0.001f, 0.001f, 0.001f, 1.0f);
  for (int x = 0; x < 600; ++x) {
    std::memcpy(At(colour, x, 0, 4), x <= 44 ? (x % 2 ? kBlue : kRed) : kGreen, 16);
    *At(depth, x, 0, 1) = x <= 299 ? 0.0f : 1.0f;
  }
  EXPECT_TRUE(lumora::DeblurSourceImage(colour, depth, blur, mask));
  EXPECT_EQ(std::memcmp(Pixel(colour, 44, 0), kRed, 16), 0);
  const float purple[4] = {0.5f, 0.0f, 0.5f, 1.0f};
  EXPECT_EQ(std::memcmp(Pixel(colour, 45, 0), purple, 16), 0);
  EXPECT_EQ(Pixel(colour, 299, 0)[1], 0.0f);  // the whole zone repaired from the stripes
  EXPECT_TRUE(MaskIsClear(mask));
}

TEST(DeblurSourceImageTest, RefusesImagesItCannotReadTogether) {
  Scene scene;
  const Image before = Image(scene.colour, vek::Rect{0, 0, 120, 8}, true);
  Image blur = Grey(120, 8), mask = Mask(120, 8);
  blur.FillRect(0.5f, 0.5f, 0.5f, 1.0f);
  Image empty, small = Grey(60, 8), byteMask = Mask(60, 8);
  EXPECT_FALSE(lumora::DeblurSourceImage(scene.colour, empty, blur, mask));
  EXPECT_FALSE(lumora::DeblurSourceImage(scene.colour, small, blur, mask));
  EXPECT_FALSE(lumora::DeblurSourceImage(scene.colour, scene.depth, blur, byteMask));
  EXPECT_FALSE(lumora::DeblurSourceImage(scene.colour, scene.depth, scene.colour, mask));
  for (int y = 0; y < 8; ++y) EXPECT_EQ(std::memcmp(scene.colour.GetRow(y), before.GetRow(y), 120 * 16), 0);
}

TEST(CreateLayeredSourceDepthTest, OneLayerFromEightBitPicturesWithTheDepthResampled) {
  ScopedDiagnostics off(std::nullopt);
  // An RGB picture with mixed columns at a depth step, and a half-size 8-bit depth whose step the
  // resampling spreads over x = 58 .. 60 (59 halfway, repaired from nothing of its depth).
  Image source(120, 8, vek::gfx::PixelFormat_RGB), depth(60, 4, vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 120; ++x) {
      uint8_t* p = source.GetWritableRow(y) + 3 * x;
      p[0] = x < 58 ? 255 : 0, p[1] = x >= 58 && x <= 60 ? 255 : 0, p[2] = x > 60 ? 255 : 0;
    }
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 60; ++x) depth.GetWritableRow(y)[x] = x < 30 ? 255 : 0;
  std::vector<lumora::SourceDepthLayer> layers(3);
  Image blur;
  ASSERT_TRUE(lumora::CreateLayeredSourceDepth(source, depth, layers, blur));
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].mDiscontinuityThreshold, 2);
  EXPECT_EQ(layers[0].mColour.GetFormat(), vek::gfx::PixelFormat_RGBA32f);
  EXPECT_EQ(layers[0].mDepth.GetFormat(), vek::gfx::PixelFormat_Float32);
  EXPECT_EQ(layers[0].mDepth.GetWidth(), 120u);
  EXPECT_EQ(layers[0].mDepth.GetHeight(), 8u);
  ASSERT_EQ(blur.GetWidth(), 120u);
  // Clipped with a = 2 and b = max(2, trunc(1.2)) = 2: every radius is 2 pixels, none infinite.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 120; ++x) EXPECT_EQ(Value(blur, x, y), 0.5f);
  // The mixed colours beside the halfway pixel went to the colour of their own side.
  EXPECT_EQ(std::memcmp(Pixel(layers[0].mColour, 58, 3), Pixel(layers[0].mColour, 50, 3), 16), 0);
  EXPECT_EQ(std::memcmp(Pixel(layers[0].mColour, 60, 3), Pixel(layers[0].mColour, 70, 3), 16), 0);
  EXPECT_EQ(Pixel(layers[0].mColour, 59, 3)[1], 1.0f);
  EXPECT_EQ(Value(layers[0].mDepth, 70, 3), 0.0f);
  EXPECT_GT(Value(layers[0].mDepth, 50, 3), 0.99f);

  // A picture it cannot convert: no layer, the blur map handed out before stays.
  const vek::gfx::ImageData* kept = blur.GetData();
  EXPECT_FALSE(lumora::CreateLayeredSourceDepth(Image(), depth, layers, blur));
  EXPECT_TRUE(layers.empty());
  EXPECT_EQ(blur.GetData(), kept);
  EXPECT_FALSE(lumora::CreateLayeredSourceDepth(source, Image(), layers, blur));
  EXPECT_TRUE(layers.empty());
}

TEST(CreateLayeredSourceDepthTest, DiagnosticImagesOnlyInTheDiagnosticsFolder) {
  vek::testing::ScopedTempFolder work;
  const std::string folder = work.Path() + "/diagnostics";
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(work.Path());
  Image source = Colour(120, 8), depth = Grey(120, 8);
  source.FillRect(0.25f, 0.5f, 0.75f, 1.0f);
  depth.FillRect(0.5f, 0.5f, 0.5f, 1.0f);  // no step: nothing to repair, files still written
  std::vector<lumora::SourceDepthLayer> layers;
  Image blur;
  {
    ScopedDiagnostics off(std::nullopt);
    ASSERT_TRUE(lumora::CreateLayeredSourceDepth(source, depth, layers, blur));
    EXPECT_TRUE(std::filesystem::is_empty(work.Path()));
  }
  {
    ScopedDiagnostics on(folder);
    ASSERT_TRUE(lumora::CreateLayeredSourceDepth(source, depth, layers, blur));
  }
  std::filesystem::current_path(previous);
  EXPECT_EQ(std::memcmp(layers[0].mColour.GetRow(3), source.GetRow(3), 120 * 16), 0);
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  for (const char* name : {"ALPHA_SOURCE_IMAGE.tif", "BLUR_MAP.tif", "ADJUSTED_SOURCE_IMAGE.tif"}) {
    const std::string path = folder + "/" + name;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr) << path;
    uint32_t width = 0, height = 0;
    uint16_t samples = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    EXPECT_EQ(width, 120u) << name;
    EXPECT_EQ(height, 8u) << name;
    EXPECT_EQ(samples, std::string(name) == "BLUR_MAP.tif" ? 1 : 4) << name;
    TIFFClose(tiff);
  }
}
