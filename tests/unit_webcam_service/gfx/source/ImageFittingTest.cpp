#include "unit_webcam_service/gfx/source/ImageFitting.h"

#include "unit_webcam_service/gfx/source/CropImageSource.h"
#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"

#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/gfx/source/PatternImage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace vek::gfx {
namespace {

using Pixel4 = std::array<int, 4>;

Image FourChannel(int inFormat, const std::vector<std::vector<Pixel4>>& inRows) {
  Image image(uint32_t(inRows[0].size()), uint32_t(inRows.size()), inFormat);
  for (size_t y = 0; y < inRows.size(); ++y)
    for (size_t x = 0; x < inRows[y].size(); ++x)
      for (int i = 0; i < 4; ++i) image.GetWritableRow(int(y))[4 * x + size_t(i)] = uint8_t(inRows[y][x][size_t(i)]);
  return image;
}

std::vector<int> Bytes(const Image& inImage, int inX, int inY) {
  const int n = inImage.GetBytesPerPixel();
  const uint8_t* p = inImage.GetRow(inY) + size_t(inX) * size_t(n);
  return std::vector<int>(p, p + n);
}

// Every row of a source against every row of another.
void ExpectSameRows(ImageSource& inActual, ImageSource& inExpected) {
  ASSERT_EQ(inActual.GetWidth(), inExpected.GetWidth());
  ASSERT_EQ(inActual.GetHeight(), inExpected.GetHeight());
  ASSERT_EQ(inActual.GetFormat(), inExpected.GetFormat());
  const size_t bytes = size_t(inActual.GetWidth()) * size_t(GetBytesPerPixel(inActual.GetFormat()));
  for (int y = 0; y < inActual.GetHeight(); ++y)
    ASSERT_EQ(0, std::memcmp(inActual.GetRow(y), inExpected.GetRow(y), bytes)) << "row " << y;
}

void ExpectSameImages(const Image& inActual, const Image& inExpected) {
  ASSERT_EQ(inActual.GetWidth(), inExpected.GetWidth());
  ASSERT_EQ(inActual.GetHeight(), inExpected.GetHeight());
  ASSERT_EQ(inActual.GetFormat(), inExpected.GetFormat());
  const size_t bytes = size_t(inActual.GetWidth()) * size_t(inActual.GetBytesPerPixel());
  for (int y = 0; y < int(inActual.GetHeight()); ++y)
    ASSERT_EQ(0, std::memcmp(inActual.GetRow(y), inExpected.GetRow(y), bytes)) << "row " << y;
}

class ImageFittingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(3, 4); }
};

// ---- ConvertTo ----------------------------------------------------------------------------------

TEST_F(ImageFittingTest, ConvertToMakesInvalidAlphaOpaqueOnlyWhenTheTargetKeepsAlpha) {
  const std::vector<std::vector<Pixel4>> rows = {{{10, 20, 30, 0}, {40, 50, 60, 7}}, {{70, 80, 90, 128}, {1, 2, 3, 4}}};
  Image image = FourChannel(PixelFormat_RGBA, rows);
  image.SetAlphaInvalid(true);
  ImageDescriptor target(2, 2, PixelFormat_BGRA);

  Image opaque = image;
  opaque.ConvertToFormatOf(target);
  ASSERT_EQ(opaque.GetFormat(), PixelFormat_BGRA);
  EXPECT_EQ(opaque.GetDescriptor().mAlphaInvalid, 1);  // the flag keeps its value
  EXPECT_EQ(Bytes(opaque, 0, 0), (std::vector<int>{30, 20, 10, 255}));
  EXPECT_EQ(Bytes(opaque, 1, 1), (std::vector<int>{3, 2, 1, 255}));
  EXPECT_EQ(Bytes(image, 0, 0), (std::vector<int>{10, 20, 30, 0}));  // other holders keep theirs

  target.mAlphaInvalid = 1;
  Image kept = image;
  kept.ConvertToFormatOf(target);
  ASSERT_EQ(kept.GetFormat(), PixelFormat_BGRA);
  EXPECT_EQ(Bytes(kept, 0, 0), (std::vector<int>{30, 20, 10, 0}));
  EXPECT_EQ(Bytes(kept, 1, 0), (std::vector<int>{60, 50, 40, 7}));
}

TEST_F(ImageFittingTest, ConvertToKeepsTheVisualRowOrderOfBottomUpImages) {
  Image image = FourChannel(PixelFormat_BGRA, {{{1, 2, 3, 0}}, {{4, 5, 6, 0}}, {{7, 8, 9, 0}}});
  image.SetBottomUp(true);
  image.SetAlphaInvalid(true);
  image.ConvertTo(PixelFormat_BGRA, true);
  EXPECT_TRUE(image.GetDescriptor().mBottomUp);
  EXPECT_EQ(Bytes(image, 0, 0), (std::vector<int>{1, 2, 3, 255}));
  EXPECT_EQ(Bytes(image, 0, 2), (std::vector<int>{7, 8, 9, 255}));
}

TEST_F(ImageFittingTest, ConvertToAFormatItCannotMakeKeepsTheImage) {
  Image image = PatternImage(4, 2, PixelFormat_RGB);
  const uint8_t* pixels = image.GetPixels();
  image.ConvertTo(PixelFormat_Unknown, false);
  EXPECT_EQ(image.GetFormat(), PixelFormat_RGB);
  EXPECT_EQ(image.GetPixels(), pixels);

  image.ConvertTo(PixelFormat_BGR, false);
  EXPECT_EQ(image.GetFormat(), PixelFormat_BGR);
  EXPECT_EQ(Bytes(image, 0, 0), (std::vector<int>{14, 7, 0}));
}

// ---- MergeBackdrop and FlattenOnto ---------------------------------------------------------------

// The backdrop's bytes R, G, B, A; an image pixel of channels c and alpha a over it.
struct MergeCase {
  const char* name;
  Pixel4 image;  // in the image's order
  bool keepAlpha;
  Pixel4 expected;  // in the image's order
};

TEST_F(ImageFittingTest, MergeBackdropReadsTheBackdropInItsOwnOrder) {
  const Pixel4 backdrop = {200, 100, 50, 255};  // RGBA
  const MergeCase cases[] = {
      {"transparent", {9, 9, 9, 0}, false, {50, 100, 200, 255}},
      {"opaque", {9, 8, 7, 255}, false, {9, 8, 7, 255}},
      // 200 + ((10 - 200) x 128 >> 8) = 105; 100 + (-100 x 128 >> 8) = 50; 50 + (-50 x 128 >> 8) = 25
      {"half", {0, 0, 10, 128}, false, {25, 50, 105, 255}},
      // 50 + ((0 - 50) x 1 >> 8) = 49: the shift rounds toward minus infinity
      {"faint", {0, 100, 200, 1}, false, {49, 100, 200, 255}},
      {"transparent kept", {9, 9, 9, 0}, true, {50, 100, 200, 0}},
      {"faint kept", {1, 2, 3, 1}, true, {1, 2, 3, 1}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = FourChannel(PixelFormat_BGRA, {{c.image}});
    const Image before = image;
    const Image back = FourChannel(PixelFormat_RGBA, {{backdrop, backdrop}, {backdrop, backdrop}});
    image.MergeBackdrop(back, c.keepAlpha);
    EXPECT_EQ(Bytes(image, 0, 0), std::vector<int>(c.expected.begin(), c.expected.end()));
    EXPECT_EQ(Bytes(before, 0, 0), std::vector<int>(c.image.begin(), c.image.end()));
    EXPECT_EQ(Bytes(back, 0, 0), (std::vector<int>{200, 100, 50, 255}));
  }
}

// Rows long enough for the merge to go several pixels at a time, with a ragged end: every pixel,
// whatever its alpha (clear, opaque, in between) and wherever it lies in the row, follows the
// formula d + ((c - d) x a >> 8), in both backdrop orders, alpha kept or not.
TEST_F(ImageFittingTest, MergeBackdropOfLongRowsFollowsTheFormulaForEveryPixel) {
  constexpr int kWidth = 23, kHeight = 3;
  std::vector<std::vector<Pixel4>> imageRows, backdropRows;
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) & 0xFF);
  };
  for (int y = 0; y < kHeight; ++y) {
    imageRows.emplace_back();
    backdropRows.emplace_back();
    for (int x = 0; x < kWidth; ++x) {
      // Every third pixel clear or opaque, the rest anything.
      const int alpha = x % 3 == 0 ? (x % 2 ? 255 : 0) : next();
      imageRows.back().push_back({next(), next(), next(), alpha});
      backdropRows.back().push_back({next(), next(), next(), 255});
    }
  }
  struct Case {
    int backdropFormat;
    bool keepAlpha;
  };
  const Case cases[] = {{PixelFormat_RGBA, false}, {PixelFormat_RGBA, true}, {PixelFormat_BGRA, false},
                        {PixelFormat_BGRA, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "backdrop " << c.backdropFormat << (c.keepAlpha ? ", alpha kept" : ""));
    Image image = FourChannel(PixelFormat_BGRA, imageRows);
    image.MergeBackdrop(FourChannel(c.backdropFormat, backdropRows), c.keepAlpha);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const Pixel4& p = imageRows[size_t(y)][size_t(x)];
        Pixel4 d = backdropRows[size_t(y)][size_t(x)];
        // The image is BGRA: an RGBA backdrop is read in its own order.
        if (c.backdropFormat == PixelFormat_RGBA) std::swap(d[0], d[2]);
        std::vector<int> expected(p.begin(), p.end());
        if (c.keepAlpha ? p[3] == 0 : p[3] != 255) {
          for (int i = 0; i < 3; ++i) expected[size_t(i)] = d[size_t(i)] + (((p[size_t(i)] - d[size_t(i)]) * p[3]) >> 8);
          expected[3] = c.keepAlpha ? 0 : 255;
        }
        ASSERT_EQ(Bytes(image, x, y), expected) << x << "," << y;
      }
  }
}

// Frame after frame into the same storage, never into the image's own pixels.
TEST_F(ImageFittingTest, MergeBackdropIntoReusesItsOwnStorageOnly) {
  const Image back = FourChannel(PixelFormat_RGBA, {{{200, 100, 50, 255}, {200, 100, 50, 255}}});
  Image merged;
  const Image first = FourChannel(PixelFormat_BGRA, {{{0, 0, 10, 128}, {9, 8, 7, 255}}});
  ASSERT_TRUE(MergeBackdropInto(first, back, false, merged));
  const uint8_t* storage = merged.GetPixels();
  EXPECT_EQ(Bytes(merged, 0, 0), (std::vector<int>{25, 50, 105, 255}));  // as MergeBackdrop's "half" case
  const Image second = FourChannel(PixelFormat_BGRA, {{{9, 9, 9, 0}, {1, 2, 3, 255}}});
  ASSERT_TRUE(MergeBackdropInto(second, back, false, merged));
  EXPECT_EQ(merged.GetPixels(), storage);
  EXPECT_EQ(Bytes(merged, 0, 0), (std::vector<int>{50, 100, 200, 255}));
  EXPECT_EQ(Bytes(merged, 1, 0), (std::vector<int>{1, 2, 3, 255}));
  // Holding the image's own pixels: merged elsewhere, the image untouched.
  Image alias = second;
  ASSERT_TRUE(MergeBackdropInto(second, back, false, alias));
  EXPECT_NE(alias.GetPixels(), second.GetPixels());
  EXPECT_EQ(Bytes(second, 0, 0), (std::vector<int>{9, 9, 9, 0}));
  // A refusal (backdrop too small) leaves the target as it was.
  EXPECT_FALSE(MergeBackdropInto(FourChannel(PixelFormat_BGRA, {{{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}}), back,
                                 false, merged));
  EXPECT_EQ(merged.GetPixels(), storage);
}

TEST_F(ImageFittingTest, MergeBackdropOfTheSameOrderAndItsRefusals) {
  const Image image = FourChannel(PixelFormat_RGBA, {{{0, 0, 0, 0}, {255, 255, 255, 64}}});
  Image merged = image;
  merged.MergeBackdrop(FourChannel(PixelFormat_RGBA, {{{10, 20, 30, 40}, {100, 100, 100, 0}}}), false);
  EXPECT_EQ(Bytes(merged, 0, 0), (std::vector<int>{10, 20, 30, 255}));
  EXPECT_EQ(Bytes(merged, 1, 0), (std::vector<int>{138, 138, 138, 255}));  // 100 + (155 x 64 >> 8)

  Image narrow = image;
  narrow.MergeBackdrop(FourChannel(PixelFormat_RGBA, {{{10, 20, 30, 40}}}), false);
  EXPECT_EQ(narrow.GetPixels(), image.GetPixels());
  Image grey = image;
  grey.MergeBackdrop(PatternImage(2, 1, PixelFormat_BGR), false);
  EXPECT_EQ(grey.GetPixels(), image.GetPixels());
}

TEST_F(ImageFittingTest, FlattenOntoATargetWithoutAlphaMergesBeforeConverting) {
  Image image = FourChannel(PixelFormat_BGRA, {{{1, 2, 3, 0}, {0, 0, 10, 128}, {7, 8, 9, 255}}});
  const Pixel4 b = {200, 100, 50, 255};
  image.FlattenOnto(ImageDescriptor(3, 1, PixelFormat_RGB), FourChannel(PixelFormat_RGBA, {{b, b, b}}));
  ASSERT_EQ(image.GetFormat(), PixelFormat_RGB);
  EXPECT_EQ(Bytes(image, 0, 0), (std::vector<int>{200, 100, 50}));
  EXPECT_EQ(Bytes(image, 1, 0), (std::vector<int>{105, 50, 25}));
  EXPECT_EQ(Bytes(image, 2, 0), (std::vector<int>{9, 8, 7}));
}

TEST_F(ImageFittingTest, FlattenOntoATargetWithAlphaKeepsIt) {
  const Pixel4 b = {200, 100, 50, 255};
  const Image backdrop = FourChannel(PixelFormat_RGBA, {{b, b}});
  Image image = FourChannel(PixelFormat_BGRA, {{{1, 2, 3, 0}, {4, 5, 6, 9}}});
  image.FlattenOnto(ImageDescriptor(2, 1, PixelFormat_RGBA), backdrop);
  ASSERT_EQ(image.GetFormat(), PixelFormat_RGBA);
  EXPECT_EQ(Bytes(image, 0, 0), (std::vector<int>{200, 100, 50, 0}));
  EXPECT_EQ(Bytes(image, 1, 0), (std::vector<int>{6, 5, 4, 9}));

  // Alpha that does not count is neither merged nor kept.
  Image camera = FourChannel(PixelFormat_BGRA, {{{1, 2, 3, 0}, {4, 5, 6, 9}}});
  camera.SetAlphaInvalid(true);
  camera.FlattenOnto(ImageDescriptor(2, 1, PixelFormat_RGB), backdrop);
  ASSERT_EQ(camera.GetFormat(), PixelFormat_RGB);
  EXPECT_EQ(Bytes(camera, 0, 0), (std::vector<int>{3, 2, 1}));
}

// ---- fitting -------------------------------------------------------------------------------------

struct FitCase {
  const char* name;
  int width, height, targetWidth, targetHeight;
  bool smooth, crop;
  // The chain it must equal: margins left, top, right, bottom, then the resize.
  int left, top, right, bottom, resizeWidth, resizeHeight, filter;
};

TEST_F(ImageFittingTest, ResizeImageSourceToFitCropsOrShrinksOneAxis) {
  const FitCase cases[] = {
      // E = 480 - trunc(640 / (16 / 9) + 0.5) = 120: 60 rows off each end, then up with filter 1
      {"up, crop", 640, 480, 1280, 720, true, true, 0, 60, 0, 60, 1280, 720, 1},
      {"up, letterbox", 640, 480, 1280, 720, true, false, 0, 0, 0, 0, 960, 720, 1},
      // E = 1920 - trunc(1080 x 4 / 3 + 0.5) = 480: 240 columns each side, then down by area
      {"down, crop, smooth", 1920, 1080, 640, 480, true, true, 240, 0, 240, 0, 640, 480, 2},
      {"down, crop", 1920, 1080, 640, 480, false, true, 240, 0, 240, 0, 640, 480, 1},
      // E = 101 - trunc(50 x 1 + 0.5) = 51: left trunc(26) = 26, right 25
      {"odd excess", 101, 50, 40, 40, false, true, 26, 0, 25, 0, 40, 40, 1},
      {"letterbox, wide", 200, 50, 100, 100, true, false, 0, 0, 0, 0, 100, 25, 2},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = PatternImage(c.width, c.height, PixelFormat_RGBA);
    bool changed = false;
    ImageSourcePtr chain = ResizeImageSourceToFit(image, ImageDescriptor(uint32_t(c.targetWidth), uint32_t(c.targetHeight),
                                                                         PixelFormat_BGR),
                                                  c.smooth, true, c.crop, 0.0, &changed);
    ASSERT_TRUE(chain);
    EXPECT_TRUE(changed);
    ImageSourcePtr expected = MakeImageSource(image);
    if (c.crop) expected = MakeCropSource(std::move(expected), c.left, c.top, c.right, c.bottom);
    expected = MakeResizeSource(std::move(expected), c.resizeWidth, c.resizeHeight, c.filter);
    ExpectSameRows(*chain, *expected);
  }
}

TEST_F(ImageFittingTest, ResizeImageSourceToFitUsesTheGivenShapeAndReportsRefusedMargins) {
  const Image image = PatternImage(100, 100, PixelFormat_RGB);
  bool changed = true;
  ImageSourcePtr plain = ResizeImageSourceToFit(image, ImageDescriptor(100, 100, PixelFormat_RGB), true, false, true,
                                                0.0, &changed);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(changed);
  EXPECT_EQ(plain->GetWidth(), 100);

  // A square image said to be 2:1 is letterboxed to half the target's height.
  ImageSourcePtr shaped = ResizeImageSourceToFit(image, ImageDescriptor(50, 50, PixelFormat_RGB), false, true, false,
                                                 2.0, &changed);
  ASSERT_TRUE(shaped);
  ImageSourcePtr expected = MakeResizeSource(MakeImageSource(image), 50, 25, 1);
  ExpectSameRows(*shaped, *expected);

  // Said to be 3:1 into a 2:1 target: the share 2 / 3 of the columns stays, E = 100 - trunc(66.67 +
  // 0.5) = 33, left trunc(16.5 + 0.5) = 17, right 16.
  ImageSourcePtr cropped = ResizeImageSourceToFit(image, ImageDescriptor(200, 100, PixelFormat_RGB), false, true, true,
                                                  3.0, &changed);
  ASSERT_TRUE(cropped);
  EXPECT_TRUE(changed);
  ExpectSameRows(*cropped, *MakeResizeSource(MakeCropSource(MakeImageSource(image), 17, 0, 16, 0), 200, 100, 1));
  // Said to be 1:3 into a 1:2 target: rows, E = 100 - trunc(100 x (1 / 3) / (1 / 2) + 0.5) = 33.
  cropped = ResizeImageSourceToFit(image, ImageDescriptor(100, 200, PixelFormat_RGB), false, true, true, 1.0 / 3.0,
                                   &changed);
  ASSERT_TRUE(cropped);
  ExpectSameRows(*cropped, *MakeResizeSource(MakeCropSource(MakeImageSource(image), 0, 17, 0, 16), 100, 200, 1));
  EXPECT_FALSE(ResizeImageSourceToFit(Image(), ImageDescriptor(200, 100, PixelFormat_RGB), false, true, true, 0.0,
                                      &changed));
}

// The engine's matte of a frame of every size the camera offers (the frame's size divided by the
// engine's subsample step, so a pixel or so off the frame's shape) fits the frame exactly when it
// is fitted with the frame's shape, cropped or letterboxed: 800x448 gives a 160x89 matte, whose
// own shape is a little wider than the frame's.
TEST_F(ImageFittingTest, AMatteOfEveryOfferedSizeFitsItsFrame) {
  // The camera's output sizes.
  constexpr std::array<std::array<int, 2>, 16> kOffered = {{{1920, 1080}, {1600, 900}, {1280, 960}, {1280, 720},
                                                             {1024, 576}, {960, 720}, {864, 480}, {800, 600},
                                                             {800, 448}, {640, 480}, {640, 360}, {432, 240},
                                                             {384, 288}, {320, 240}, {192, 144}, {160, 120}}};
  for (const auto& [width, height] : kOffered) {
    const ImageDescriptor frame(uint32_t(width), uint32_t(height), PixelFormat_BGR);
    for (int step = 1; step <= 16; ++step) {
      const Image matte = PatternImage(width / step, height / step, PixelFormat_UInt8);
      for (const bool crop : {true, false}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " / " + std::to_string(step) +
                     (crop ? " cropped" : " letterboxed"));
        Image fit = matte;
        ResizeImageToFit(fit, frame, false, true, crop, double(width) / double(height));
        EXPECT_EQ(fit.GetWidth(), uint32_t(width));
        if (crop) EXPECT_EQ(fit.GetHeight(), uint32_t(height));
        // Letterboxed, the height follows the shape: never more than a row off.
        else EXPECT_NEAR(double(fit.GetHeight()), double(height), 1.0);
      }
    }
  }
}

TEST_F(ImageFittingTest, ResizeImageToFitReplacesOnlyWhenSomethingChanges) {
  Image image = PatternImage(64, 48, PixelFormat_BGRA);
  image.SetAlphaInvalid(true);
  image.SetPixelAspect(1.0);
  const Image original = image;
  // The target's shape and size: whether the aspect is kept and the excess cropped, nothing is
  // cropped (an excess of 0), so the picture is kept, not copied.
  for (const bool keepAspect : {false, true})
    for (const bool crop : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "keep aspect " << keepAspect << " crop " << crop);
      ResizeImageToFit(image, ImageDescriptor(64, 48, PixelFormat_BGR), true, keepAspect, crop, 0.0);
      EXPECT_EQ(image.GetPixels(), original.GetPixels());
    }

  ResizeImageToFit(image, ImageDescriptor(32, 32, PixelFormat_BGR), true, true, true, 0.0);
  ASSERT_EQ(image.GetWidth(), 32u);
  ASSERT_EQ(image.GetHeight(), 32u);
  EXPECT_EQ(image.GetFormat(), PixelFormat_BGRA);
  EXPECT_EQ(image.GetDescriptor().mPixelAspect, 1.0);
  EXPECT_EQ(image.GetDescriptor().mAlphaInvalid, 1);
  const Image expected =
      RenderToImage(MakeResizeSource(MakeCropSource(MakeImageSource(original), 8, 0, 8, 0), 32, 32, 2), false);
  ExpectSameImages(image, expected);
}

TEST_F(ImageFittingTest, FitImageIntoConvertsIntoTheTargetFormat) {
  const Image image = PatternImage(160, 120, PixelFormat_RGBA);
  Image target(128, 72, PixelFormat_BGR);
  ASSERT_TRUE(FitImageInto(image, target, true, true, true, 0.0));
  Image expected =
      RenderToImage(MakeResizeSource(MakeCropSource(MakeImageSource(image), 0, 15, 0, 15), 128, 72, 2), false);
  expected.ConvertTo(PixelFormat_BGR, false);
  ExpectSameImages(target, expected);

  // Same size and no shape to keep: the image as it is, still drawn.
  Image same(160, 120, PixelFormat_RGBA);
  ASSERT_TRUE(FitImageInto(image, same, true, false, false, 0.0));
  ExpectSameImages(same, image);

  Image none;
  EXPECT_FALSE(FitImageInto(image, none, true, true, true, 0.0));
  EXPECT_FALSE(FitImageInto(Image(), target, true, true, true, 0.0));
}

TEST_F(ImageFittingTest, ConformToFitsAndConverts) {
  for (const auto size : {std::array<uint32_t, 2>{40, 30}, std::array<uint32_t, 2>{320, 240}}) {
    Image image = PatternImage(160, 90, PixelFormat_RGBA);
    ImageDescriptor target(size[0], size[1], PixelFormat_BGR);
    image.ConformTo(target, true, true, true);
    EXPECT_EQ(image.GetFormat(), PixelFormat_BGR);
    EXPECT_EQ(image.GetWidth(), size[0]);
    EXPECT_EQ(image.GetHeight(), size[1]);
  }
}

TEST_F(ImageFittingTest, NormalisePixelAspectSquaresThePixels) {
  Image image = PatternImage(352, 288, PixelFormat_RGB);
  image.SetPixelAspect(12.0 / 11.0);
  const Image original = image;
  image.NormalisePixelAspect(-1, -1);
  EXPECT_EQ(image.GetWidth(), 384u);  // trunc(352 x 12 / 11 + 0.5)
  EXPECT_EQ(image.GetHeight(), 288u);
  EXPECT_EQ(image.GetDescriptor().mPixelAspect, 1.0);
  ExpectSameImages(image, RenderToImage(MakeResizeSource(MakeImageSource(original), 384, 288, 1), false));

  // Within a maximum width: the shape 352 / 288 x 12 / 11 = 4 / 3 gives 240 rows for 320 columns.
  Image limited = original;
  limited.NormalisePixelAspect(320, -1);
  EXPECT_EQ(limited.GetWidth(), 320u);
  EXPECT_EQ(limited.GetHeight(), 240u);

  Image nearlySquare = PatternImage(352, 288, PixelFormat_RGB);
  nearlySquare.SetPixelAspect(1.0005);
  const uint8_t* pixels = nearlySquare.GetPixels();
  nearlySquare.NormalisePixelAspect(-1, -1);
  EXPECT_EQ(nearlySquare.GetPixels(), pixels);
  EXPECT_EQ(nearlySquare.GetDescriptor().mPixelAspect, 1.0005);
}

// ---- redrawing, opaque alpha -------------------------------------------------------

TEST_F(ImageFittingTest, RedrawImageSharesOrDrawsANewLayout) {
  const Image image = PatternImage(8, 4, PixelFormat_BGRA);
  const Image shared = RedrawImage(image, 0, 0, 0, 0, 0);
  EXPECT_EQ(shared.GetPixels(), image.GetPixels());

  const Image swapped = RedrawImage(image, PixelFormat_RGBA, 0, 0, 0, kDrawAlphaCopy);
  ASSERT_EQ(swapped.GetFormat(), PixelFormat_RGBA);
  EXPECT_EQ(swapped.GetStride(), 32);
  EXPECT_NE(swapped.GetPixels(), image.GetPixels());
  for (int x = 0; x < 8; ++x) {
    const std::vector<int> from = Bytes(image, x, 3);
    EXPECT_EQ(Bytes(swapped, x, 3), (std::vector<int>{from[2], from[1], from[0], from[3]}));
  }

  const Image padded = RedrawImage(image, 0, 0, 0, 40, kDrawAlphaCopy);
  EXPECT_EQ(padded.GetStride(), 40);
  ExpectSameImages(padded, image);

  const Image wider = RedrawImage(image, PixelFormat_BGR, 16, 8, 0, kDrawAlphaCopy);
  EXPECT_EQ(wider.GetFormat(), PixelFormat_BGR);
  EXPECT_EQ(wider.GetWidth(), 16u);
  EXPECT_EQ(wider.GetHeight(), 8u);
  EXPECT_EQ(wider.GetStride(), 48);

  EXPECT_FALSE(RedrawImage(image, 0, -1, 0, 0, 0).IsValid());
}

TEST_F(ImageFittingTest, MakeAlphaOpaqueWritesFourChannelsInTheSourceOrder) {
  Image rgb = PatternImage(300, 7, PixelFormat_RGB);
  Image opaque;
  rgb.MakeAlphaOpaque(opaque);
  ASSERT_EQ(opaque.GetFormat(), PixelFormat_RGBA);
  for (int y : {0, 6})
    for (int x : {0, 150, 299}) {
      std::vector<int> expected = Bytes(rgb, x, y);
      expected.push_back(255);
      EXPECT_EQ(Bytes(opaque, x, y), expected);
    }

  // A bottom-up source lands in a top-down destination turned to its visual order.
  Image bgra = FourChannel(PixelFormat_BGRA, {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}});
  bgra.SetBottomUp(true);
  Image turned;
  bgra.MakeAlphaOpaque(turned);
  ASSERT_EQ(turned.GetFormat(), PixelFormat_BGRA);
  EXPECT_EQ(Bytes(turned, 0, 0), (std::vector<int>{5, 6, 7, 255}));
  EXPECT_EQ(Bytes(turned, 0, 1), (std::vector<int>{1, 2, 3, 255}));

  const Image grey = PatternImage(4, 4, PixelFormat_UInt8);
  Image assigned;
  grey.MakeAlphaOpaque(assigned);
  EXPECT_EQ(assigned.GetPixels(), grey.GetPixels());
}

using ImageFittingWorkers = vek::testing::WorkerCountTest;

// Rows are claimed a few at a time, the last claim short: on any worker count every pixel keeps its
// colour bytes and gains an opaque alpha, a bottom-up source turned to its visual order.
TEST_P(ImageFittingWorkers, MakeAlphaOpaqueWritesEveryRowOnAnyWorkerCount) {
  for (const int format : {PixelFormat_RGB, PixelFormat_BGRA}) {
    const int width = 331, height = 203;
    Image source = PatternImage(width, height, format);
    source.SetBottomUp(format == PixelFormat_BGRA);
    Image opaque;
    source.MakeAlphaOpaque(opaque);
    ASSERT_EQ(opaque.GetWidth(), uint32_t(width));
    ASSERT_EQ(opaque.GetHeight(), uint32_t(height));
    const int n = source.GetBytesPerPixel();
    for (int y = 0; y < height; ++y) {
      const uint8_t* in = source.GetRow(source.GetDescriptor().mBottomUp ? height - 1 - y : y);
      const uint8_t* out = opaque.GetRow(y);
      for (int x = 0; x < width; ++x)
        ASSERT_TRUE(std::memcmp(out + 4 * x, in + n * x, 3) == 0 && out[4 * x + 3] == 255)
            << "format " << format << " at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, ImageFittingWorkers, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
