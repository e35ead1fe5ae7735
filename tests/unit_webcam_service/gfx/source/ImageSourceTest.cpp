#include "unit_webcam_service/gfx/source/CropImageSource.h"
#include "unit_webcam_service/gfx/source/FlipImageSource.h"
#include "unit_webcam_service/gfx/source/FlipXImageSource.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageQuarterer.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/RGBAAccessSource.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/gfx/source/RotateImageSource.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"

#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include "tests/unit_webcam_service/gfx/source/PatternImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

// An 8-bit one-channel image from rows of values.
Image GreyImage(const std::vector<std::vector<int>>& inRows, int inFormat = PixelFormat_UInt8) {
  Image image(uint32_t(inRows[0].size()), uint32_t(inRows.size()), inFormat);
  for (size_t y = 0; y < inRows.size(); ++y)
    for (size_t x = 0; x < inRows[y].size(); ++x) image.GetWritableRow(int(y))[x] = uint8_t(inRows[y][x]);
  return image;
}

std::vector<uint8_t> Row(ImageSource& inSource, int inY) {
  const uint8_t* row = inSource.GetRow(inY);
  return std::vector<uint8_t>(row, row + GetSourceRowBytes(inSource));
}

std::vector<int> RowValues(ImageSource& inSource, int inY) {
  const auto bytes = Row(inSource, inY);
  return std::vector<int>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> ImageRow(const Image& inImage, int inY) {
  const uint8_t* row = inImage.GetRow(inY);
  return std::vector<uint8_t>(row, row + size_t(inImage.GetWidth()) * size_t(inImage.GetBytesPerPixel()));
}

// Counts the sources alive, the rows asked for, and hands out one row buffer like a computed source.
struct Tracking {
  int alive = 0;
  std::vector<int> rowsRead;
};

class TrackingSource : public ImageSource {
public:
  TrackingSource(const Image& inImage, Tracking* inTracking) : mImage(inImage), mTracking(inTracking) {
    ++mTracking->alive;
    mBuffer.resize(size_t(inImage.GetWidth()) * size_t(inImage.GetBytesPerPixel()));
  }
  ~TrackingSource() override { --mTracking->alive; }
  ImageSourcePtr Clone() const override { return std::make_unique<TrackingSource>(mImage, mTracking); }
  int GetWidth() const override { return int(mImage.GetWidth()); }
  int GetHeight() const override { return int(mImage.GetHeight()); }
  int GetFormat() const override { return mImage.GetFormat(); }
  const uint8_t* GetRow(int inY) override {
    ReadRow(inY, mBuffer.data());
    return mBuffer.data();
  }
  void ReadRow(int inY, void* outRow) override {
    mTracking->rowsRead.push_back(inY);
    std::memcpy(outRow, mImage.GetRow(inY), mBuffer.size());
  }

private:
  Image mImage;
  Tracking* mTracking;
  std::vector<uint8_t> mBuffer;
};

class CountedProperty : public ImageSourceProperty {
public:
  CountedProperty(int inValue, int* inReleases) : mValue(inValue), mReleases(inReleases) {}
  ImageSourceProperty* Clone() const override { return new CountedProperty(mValue, mReleases); }
  void Release() override {
    ++*mReleases;
    delete this;
  }
  int mValue;

private:
  int* mReleases;
};

// Image-backed sources and properties

TEST(ImageSource, ImageBackedSourcesPointIntoTheImageAndKeepEveryRowValid) {
  const Image parent = PatternImage(9, 6, PixelFormat_RGB);
  const Image view(parent, Rect{2, 1, 7, 5});  // stride larger than width x 3
  ImageSourcePtr sources[2] = {MakeImageSource(view), MakeImageSourceRef(view)};
  for (auto& source : sources) {
    EXPECT_EQ(source->GetWidth(), 5);
    EXPECT_EQ(source->GetHeight(), 4);
    EXPECT_EQ(source->GetFormat(), PixelFormat_RGB);
    EXPECT_EQ(source->GetValidRowCount(), 4);
    EXPECT_EQ(source->GetRow(2), view.GetRow(2));
    std::vector<uint8_t> out(40, 0xEE);
    source->ReadRow(3, out.data());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 15, view.GetRow(3)));
    EXPECT_TRUE(std::all_of(out.begin() + 15, out.end(), [](uint8_t b) { return b == 0xEE; }));
    ASSERT_NE(source->GetImage(), nullptr);
    EXPECT_EQ(source->GetImage()->GetRow(0), view.GetRow(0));
  }
  EXPECT_EQ(MakeImageSourceRef(view)->GetImage(), &view);
}

TEST(ImageSource, EmptyImageGivesNoRows) {
  const auto source = MakeImageSource(Image());
  EXPECT_EQ(source->GetWidth(), 0);
  EXPECT_EQ(source->GetHeight(), 0);
}

TEST(ImageSource, ClonesCopyPropertiesAndReplacingReleasesOnce) {
  int releases = 0;
  auto source = MakeImageSource(PatternImage(2, 2, PixelFormat_RGBA));
  EXPECT_TRUE(source->SetProperty(MBString("a"), new CountedProperty(1, &releases)));
  EXPECT_TRUE(source->SetProperty(MBString("b"), new CountedProperty(2, &releases)));
  auto clone = source->Clone();
  auto* original = static_cast<CountedProperty*>(source->GetProperty(MBString("b")));
  auto* copied = static_cast<CountedProperty*>(clone->GetProperty(MBString("b")));
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, original);
  EXPECT_EQ(copied->mValue, 2);
  source.reset();
  EXPECT_EQ(releases, 2);
  EXPECT_EQ(static_cast<CountedProperty*>(clone->GetProperty(MBString("a")))->mValue, 1);

  EXPECT_TRUE(clone->SetProperty(MBString("a"), new CountedProperty(3, &releases)));
  EXPECT_EQ(releases, 3);
  EXPECT_EQ(static_cast<CountedProperty*>(clone->GetProperty(MBString("a")))->mValue, 3);
  EXPECT_EQ(clone->GetProperty(MBString("c")), nullptr);

  std::unique_ptr<ImageSourcePropertyMap> map(clone->CloneProperties());
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetCount(), 2u);
  map.reset();
  EXPECT_EQ(releases, 5);
  clone.reset();
  EXPECT_EQ(releases, 7);
}

TEST(ImageSource, SourcesWithoutPropertiesReleaseWhatTheyAreGiven) {
  int releases = 0;
  const Image image = PatternImage(4, 4, PixelFormat_RGBA);
  std::vector<ImageSourcePtr> sources;
  sources.push_back(MakeCropSource(MakeImageSource(image), 1, 1, 1, 1));
  sources.push_back(MakeFlipSource(MakeImageSource(image)));
  sources.push_back(MakeResizeSource(MakeImageSource(image), 2, 2, 1));
  sources.push_back(MakeFormatSource(MakeImageSource(image), PixelFormat_RGB));
  for (auto& source : sources) {
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->SetProperty(MBString("k"), new CountedProperty(1, &releases)));
    EXPECT_EQ(source->GetProperty(MBString("k")), nullptr);
    EXPECT_EQ(source->GetImage(), nullptr);
    EXPECT_EQ(source->GetValidRowCount(), source.get() == sources[1].get() ? 4 : 1);
  }
  EXPECT_EQ(releases, 4);
}

TEST(ImageSource, HelpersForwardPropertiesToTheWrappedSource) {
  int releases = 0;
  auto mirror = MakeFlipXSource(MakeImageSource(PatternImage(3, 2, PixelFormat_RGB)));
  EXPECT_TRUE(mirror->SetProperty(MBString("k"), new CountedProperty(5, &releases)));
  EXPECT_EQ(static_cast<CountedProperty*>(mirror->GetProperty(MBString("k")))->mValue, 5);
  EXPECT_EQ(mirror->GetValidRowCount(), 1);
}

// Crop, flips, RGB access, format and random access

TEST(CropSource, MarginsMustLeaveAPixel) {
  const Image image = PatternImage(5, 4, PixelFormat_RGBA);
  Tracking tracking;
  EXPECT_EQ(MakeCropSource(std::make_unique<TrackingSource>(image, &tracking), 2, 0, 3, 0), nullptr);
  EXPECT_EQ(MakeCropSource(std::make_unique<TrackingSource>(image, &tracking), 0, 2, 0, 2), nullptr);
  EXPECT_EQ(MakeCropSource(std::make_unique<TrackingSource>(image, &tracking), -1, 0, 0, 0), nullptr);
  EXPECT_EQ(tracking.alive, 0);

  auto whole = MakeCropSource(MakeImageSource(image), 0, 0, 0, 0);
  ASSERT_NE(whole, nullptr);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(Row(*whole, y), ImageRow(image, y));
}

TEST(CropSource, RowsAreTheInnerRectangle) {
  const Image image = PatternImage(6, 5, PixelFormat_RGB);
  auto crop = MakeCropSource(MakeImageSource(image), 1, 2, 2, 1);
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(crop->GetWidth(), 3);
  EXPECT_EQ(crop->GetHeight(), 2);
  EXPECT_EQ(crop->GetRow(1), image.GetRow(3) + 3);  // no copy
  std::vector<uint8_t> out(9);
  crop->ReadRow(0, out.data());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), image.GetRow(2) + 3));
  auto clone = crop->Clone();
  EXPECT_EQ(Row(*clone, 1), Row(*crop, 1));
}

TEST(CropSource, PackedFormatsAreCroppedAsRGBButRGB565Stays) {
  auto yuy2 = MakeCropSource(MakeImageSource(PatternImage(8, 4, PixelFormat_YUY2)), 2, 1, 2, 0);
  ASSERT_NE(yuy2, nullptr);
  EXPECT_EQ(yuy2->GetFormat(), PixelFormat_RGB);
  EXPECT_EQ(yuy2->GetWidth(), 4);
  EXPECT_EQ(yuy2->GetHeight(), 3);
  auto rgb565 = MakeCropSource(MakeImageSource(PatternImage(8, 4, PixelFormat_RGB565)), 1, 1, 1, 1);
  EXPECT_EQ(rgb565->GetFormat(), PixelFormat_RGB565);
}

TEST(FlipSource, RowZeroIsTheLastRow) {
  const Image image = PatternImage(3, 4, PixelFormat_RGBA);
  auto flip = MakeFlipSource(MakeImageSource(image));
  EXPECT_EQ(flip->GetValidRowCount(), 4);
  EXPECT_EQ(flip->GetRow(0), image.GetRow(3));
  std::vector<uint8_t> out(12);
  flip->ReadRow(3, out.data());
  EXPECT_EQ(out, ImageRow(image, 0));
  EXPECT_EQ(Row(*flip->Clone(), 1), ImageRow(image, 2));
}

TEST(FlipXSource, MirrorsMoveWholePixels) {
  for (int format : {PixelFormat_UInt8, PixelFormat_UInt16, PixelFormat_RGB565, PixelFormat_GreyAlpah8,
                     PixelFormat_RGB, PixelFormat_RGBA, PixelFormat_RGB16, PixelFormat_RGBA16, PixelFormat_Double64,
                     PixelFormat_RGB32f, PixelFormat_RGBA32f}) {
    SCOPED_TRACE(format);
    const Image image = PatternImage(5, 2, format);
    auto mirror = MakeFlipXSource(MakeImageSource(image));
    const size_t b = size_t(GetBytesPerPixel(format));
    for (int y = 0; y < 2; ++y) {
      const auto row = Row(*mirror, y);
      for (size_t x = 0; x < 5; ++x)
        EXPECT_EQ(0, std::memcmp(row.data() + x * b, image.GetRow(y) + (4 - x) * b, b)) << x;
    }
    EXPECT_EQ(Row(*mirror->Clone(), 1), Row(*mirror, 1));
  }
}

TEST(RGBAAccessSource, RowsFollowTheViewStride) {
  const Image image = PatternImage(6, 4, PixelFormat_BGR);
  const ImageView<vekBGR> view(image, Rect{1, 1, 4, 4});
  auto source = MakeRGBAAccessSource(view);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetFormat(), PixelFormat_RGB);
  EXPECT_EQ(source->GetWidth(), 3);
  EXPECT_EQ(source->GetValidRowCount(), 3);
  EXPECT_EQ(source->GetRow(2), view.GetPixels() + 2 * view.GetStride());
  std::vector<uint8_t> out(12, 0xEE);
  source->ReadRow(1, out.data());
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 9, image.GetRow(2) + 3));
  EXPECT_EQ(out[9], 0xEE);
  EXPECT_EQ(MakeRGBAAccessSource(view.Flipped()), nullptr);
}

TEST(FormatSource, SameFormatRowTransformOrWholeImage) {
  const Image image = PatternImage(4, 3, PixelFormat_RGBA);
  auto source = MakeImageSource(image);
  ImageSource* raw = source.get();
  EXPECT_EQ(MakeFormatSource(std::move(source), PixelFormat_RGBA).get(), raw);

  auto rgb = MakeFormatSource(MakeImageSource(image), PixelFormat_RGB);
  ASSERT_NE(dynamic_cast<TransformImageSource*>(rgb.get()), nullptr);
  EXPECT_EQ(rgb->GetFormat(), PixelFormat_RGB);
  const auto row = Row(*rgb, 2);
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(row[size_t(x * 3 + c)], image.GetRow(2)[x * 4 + c]);
  EXPECT_EQ(Row(*rgb->Clone(), 2), row);

  // No row transform from a packed YUV layout: the whole image is converted.
  auto yuv = MakeFormatSource(MakeImageSource(PatternImage(4, 2, PixelFormat_YUY2)), PixelFormat_YUV);
  ASSERT_NE(yuv->GetImage(), nullptr);
  EXPECT_EQ(yuv->GetFormat(), PixelFormat_YUV);
  EXPECT_EQ(yuv->GetWidth(), 4);
}

TEST(RandomAccessSource, RendersOnlyWhatDoesNotKeepItsRows) {
  const Image image = PatternImage(6, 4, PixelFormat_RGBA);
  auto backed = MakeImageSource(image);
  ImageSource* raw = backed.get();
  EXPECT_EQ(MakeRandomAccessSource(std::move(backed), 0).get(), raw);

  auto flip = MakeFlipSource(MakeImageSource(image));
  raw = flip.get();
  EXPECT_EQ(MakeRandomAccessSource(std::move(flip), 0).get(), raw);

  auto resize = MakeResizeSource(MakeImageSource(image), 3, 5, 1);
  auto reference = resize->Clone();
  auto random = MakeRandomAccessSource(std::move(resize), 0);
  ASSERT_NE(random->GetImage(), nullptr);
  EXPECT_EQ(random->GetValidRowCount(), 5);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(Row(*random, y), Row(*reference, y));

  auto converted = MakeRandomAccessSource(MakeImageSource(image), PixelFormat_BGR);
  EXPECT_EQ(converted->GetFormat(), PixelFormat_BGR);
  EXPECT_EQ(converted->GetValidRowCount(), 4);
}

TEST(RenderToImage, SharesABackingImageOrReadsEveryRow) {
  const Image image = PatternImage(5, 3, PixelFormat_RGB);
  const Image shared = RenderToImage(MakeImageSource(image), true);
  EXPECT_EQ(shared.GetRow(0), image.GetRow(0));
  const Image flipped = RenderToImage(MakeFlipXSource(MakeFlipXSource(MakeImageSource(image))), true);
  EXPECT_NE(flipped.GetRow(0), image.GetRow(0));
  EXPECT_EQ(flipped.GetStride(), 15);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(ImageRow(flipped, y), ImageRow(image, y));
}

TEST(ConvertImageInto, YUVLayoutsOnEitherSide) {
  Image rgb(4, 2, PixelFormat_RGB);
  std::memset(rgb.GetWritablePixels(), 0x80, size_t(rgb.GetStride()) * 2);
  Image yuv(4, 2, PixelFormat_YUV);
  ASSERT_TRUE(ConvertImageInto(rgb, yuv));
  Image back(4, 2, PixelFormat_RGB);
  ASSERT_TRUE(ConvertImageInto(yuv, back));
  for (int y = 0; y < 2; ++y)
    for (uint8_t b : ImageRow(back, y)) EXPECT_NEAR(b, 0x80, 2);
  Image yuy2 = PatternImage(4, 2, PixelFormat_YUY2);
  Image bgra(4, 2, PixelFormat_BGRA);
  EXPECT_TRUE(ConvertImageInto(yuy2, bgra));
  // Between YUV layouts the samples move as they are.
  Image uyvy(4, 2, PixelFormat_UYVY);
  ASSERT_TRUE(ConvertImageInto(yuy2, uyvy));
  for (int y = 0; y < 2; ++y)
    for (int g = 0; g < 2; ++g) {
      const uint8_t* s = yuy2.GetRow(y) + 4 * g;  // Y0 U Y1 V
      const uint8_t* d = uyvy.GetRow(y) + 4 * g;  // U Y0 V Y1
      EXPECT_EQ((std::vector<uint8_t>{d[1], d[0], d[3], d[2]}), (std::vector<uint8_t>{s[0], s[1], s[2], s[3]}));
    }
}

TEST(RenderToImage, RowsSpreadOverTheWorkerPoolMatchOneThread) {
  WorkerPool::InitialiseWithCount(3, 4);
  const Image image = PatternImage(37, 23, PixelFormat_RGBA);
  auto resize = MakeResizeSource(MakeImageSource(image), 51, 31, 1);
  auto clone = resize->Clone();
  const Image pooled = RenderToImage(std::move(resize), true);
  const Image alone = RenderToImage(std::move(clone), false);
  ASSERT_EQ(pooled.GetHeight(), 31u);
  for (int y = 0; y < 31; ++y) EXPECT_EQ(ImageRow(pooled, y), ImageRow(alone, y)) << y;
}

// Resize

TEST(ResizeSource, SameSizeGivesTheSourceRows) {
  const Image image = PatternImage(5, 4, PixelFormat_BGRA);
  for (int filter : {0, 1, 2}) {
    auto resize = MakeResizeSource(MakeImageSource(image), 5, 4, filter);
    EXPECT_EQ(resize->GetFormat(), PixelFormat_BGRA);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(Row(*resize, y), ImageRow(image, y)) << filter;
  }
}

TEST(ResizeSource, GoldenValuesInBothDirections) {
  struct Case {
    int filter;
    std::vector<int> source;
    int target;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {1, {10, 20, 40}, 5, {10, 16, 23, 36, 40}},        // positions 0, 0.6, 1.2, 1.8, 2.4
      {1, {10, 30}, 4, {10, 20, 30, 30}},                // exact enlargement 2 -> 4
      {0, {5, 6, 7, 8}, 2, {6, 8}},                      // nearest samples pixels 1 and 3
      {2, {10, 30, 50, 70}, 2, {20, 60}},                // area 4 -> 2
      {2, {0, 90, 200}, 2, {29, 163}},                   // area 3 -> 2, weights 171 / 85
      {2, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, 3, {11, 45, 78}},  // area 10 -> 3, middle pixels
  };
  for (const auto& c : cases) {
    const Image row = GreyImage({c.source});
    auto horizontal = MakeResizeSource(MakeImageSource(row), c.target, 1, c.filter);
    EXPECT_EQ(RowValues(*horizontal, 0), c.expected);
    std::vector<std::vector<int>> column;
    for (int v : c.source) column.push_back({v});
    auto vertical = MakeResizeSource(MakeImageSource(GreyImage(column)), 1, c.target, c.filter);
    std::vector<int> values;
    for (int y = 0; y < c.target; ++y) {
      std::vector<uint8_t> out(1);
      vertical->ReadRow(y, out.data());
      values.push_back(out[0]);
      EXPECT_EQ(RowValues(*vertical, y)[0], out[0]);
    }
    EXPECT_EQ(values, c.expected);
  }
}

TEST(ResizeSource, FloatPixelsUseUnroundedWeights) {
  Image image(3, 1, PixelFormat_Float32);
  const float values[3] = {1.0f, 2.0f, 4.0f};
  std::memcpy(image.GetWritableRow(0), values, sizeof(values));
  auto resize = MakeResizeSource(MakeImageSource(image), 5, 1, 1);
  float out[5];
  resize->ReadRow(0, out);
  const double x1 = 0.6, x2 = 0.6 + 0.6, x3 = x2 + 0.6;
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], float((1 - x1) * 1 + x1 * 2));
  EXPECT_FLOAT_EQ(out[2], float((1 - (x2 - 1)) * 2 + (x2 - 1) * 4));
  EXPECT_FLOAT_EQ(out[3], float((1 - (x3 - 1)) * 2 + (x3 - 1) * 4));
  EXPECT_FLOAT_EQ(out[4], 4.0f);
}

TEST(ResizeSource, FormatsAndFailures) {
  EXPECT_EQ(MakeResizeSource(MakeImageSource(PatternImage(4, 4, PixelFormat_BGRA)), 2, 2, 1)->GetFormat(),
            PixelFormat_BGRA);
  auto yuy2 = MakeResizeSource(MakeImageSource(PatternImage(4, 4, PixelFormat_YUY2)), 6, 3, 2);
  ASSERT_NE(yuy2, nullptr);
  EXPECT_EQ(yuy2->GetFormat(), PixelFormat_YUV);
  EXPECT_EQ(yuy2->GetWidth(), 6);
  Tracking tracking;
  const Image bgra32f = PatternImage(4, 4, PixelFormat_BGRA32f);
  EXPECT_EQ(MakeResizeSource(std::make_unique<TrackingSource>(bgra32f, &tracking), 2, 2, 1), nullptr);
  EXPECT_EQ(MakeResizeSource(std::make_unique<TrackingSource>(PatternImage(4, 4, PixelFormat_RGB), &tracking), -1, 2,
                             1),
            nullptr);
  EXPECT_EQ(tracking.alive, 0);
  auto empty = MakeResizeSource(MakeImageSource(PatternImage(4, 4, PixelFormat_RGB)), 0, 3, 1);
  EXPECT_EQ(empty->GetWidth(), 0);
  EXPECT_EQ(empty->GetHeight(), 3);
}

TEST(ResizeSource, EnlargementResamplesEachSourceRowOnce) {
  Tracking tracking;
  auto resize = MakeResizeSource(std::make_unique<TrackingSource>(PatternImage(7, 5, PixelFormat_RGB), &tracking),
                                 17, 13, 1);
  for (int y = 0; y < 13; ++y) resize->GetRow(y);
  EXPECT_EQ(tracking.rowsRead, (std::vector<int>{0, 1, 2, 3, 4}));

  // A clone starts with an empty cache over a clone of the source, and gives the same rows.
  auto clone = resize->Clone();
  EXPECT_EQ(tracking.alive, 2);
  for (int y = 0; y < 13; ++y) EXPECT_EQ(Row(*clone, y), Row(*resize, y));
  clone.reset();
  resize.reset();
  EXPECT_EQ(tracking.alive, 0);
}

TEST(ResizeSource, CopiedRowsComeFromTheCacheAndAreaRowsFromTheirMiddleRows) {
  // Nearest: every row a copy, handed out without a copy into the output row.
  const Image image = PatternImage(8, 8, PixelFormat_RGBA16);
  auto nearest = MakeResizeSource(MakeImageSource(image), 8, 4, 0);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(Row(*nearest, y), ImageRow(image, 2 * y + 1));

  // Area 9 -> 2 on 16-bit pixels: row 0 covers rows 0..4.5, with middle rows 1 to 3.
  Image grey(1, 9, PixelFormat_UInt16);
  for (int y = 0; y < 9; ++y) reinterpret_cast<uint16_t*>(grey.GetWritableRow(y))[0] = uint16_t(1000 * y + 7);
  auto area = MakeResizeSource(MakeImageSource(grey), 1, 2, 2);
  uint16_t out[1];
  area->ReadRow(0, out);
  // first 0 (coverage 1, weight 256), middle 1..3, last 4 (coverage 0.5, weight 128).
  EXPECT_EQ(out[0], (256 * 7 + 256 * (1007 + 2007 + 3007) + 128 * 4007) / (256 + 128 + 3 * 256));
}

TEST(ImageResize, ResamplesTheWholeImageOrEmptiesIt) {
  Image image = GreyImage({{10, 20, 40}, {10, 20, 40}});
  EXPECT_FALSE(image.Resize(3, 2, 1));
  EXPECT_TRUE(image.Resize(5, 1, 1));
  ASSERT_EQ(image.GetWidth(), 5u);
  ASSERT_EQ(image.GetHeight(), 1u);
  EXPECT_EQ(image.GetFormat(), PixelFormat_UInt8);
  EXPECT_EQ(std::vector<int>(image.GetRow(0), image.GetRow(0) + 5), (std::vector<int>{10, 16, 23, 36, 40}));

  for (auto size : {std::pair{0, 3}, std::pair{3, -1}}) {
    Image other = PatternImage(4, 4, PixelFormat_RGB);
    EXPECT_TRUE(other.Resize(size.first, size.second, 1));
    EXPECT_FALSE(other.IsValid());
    EXPECT_EQ(other.GetFormat(), PixelFormat_Unknown);
  }
  Image invalid;
  EXPECT_TRUE(invalid.Resize(2, 2, 1));
  EXPECT_FALSE(invalid.IsValid());
}

// Quarterers

TEST(Quarterer, OddSizesAverageTheLastRowAndColumnWithThemselves) {
  std::vector<std::vector<int>> rows(3, std::vector<int>(5));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) rows[size_t(y)][size_t(x)] = (y * 5 + x) * 10 + 1;
  auto quarter = MakeQuartererSource(MakeImageSource(GreyImage(rows)));
  ASSERT_EQ(quarter->GetWidth(), 3);
  ASSERT_EQ(quarter->GetHeight(), 2);
  EXPECT_EQ(RowValues(*quarter, 0), (std::vector<int>{31, 51, 66}));
  EXPECT_EQ(RowValues(*quarter, 1), (std::vector<int>{106, 126, 141}));
  EXPECT_EQ(RowValues(*MakeQuartererSource(MakeImageSource(GreyImage({{1, 1}, {1, 2}}))), 0), (std::vector<int>{1}));
  EXPECT_EQ(quarter->GetValidRowCount(), 1);
  EXPECT_EQ(RowValues(*quarter->Clone(), 1), RowValues(*quarter, 1));
}

TEST(Quarterer, ChannelsOfEachClass) {
  // RGB565: fields averaged separately.
  Image rgb565(2, 2, PixelFormat_RGB565);
  const uint16_t words[4] = {uint16_t((31 << 11) | (1 << 5) | 0), uint16_t((30 << 11) | (63 << 5) | 3),
                             uint16_t((0 << 11) | (2 << 5) | 31), uint16_t((1 << 11) | (3 << 5) | 1)};
  std::memcpy(rgb565.GetWritableRow(0), words, 4);
  std::memcpy(rgb565.GetWritableRow(1), words + 2, 4);
  auto q565 = MakeQuartererSource(MakeImageSource(rgb565));
  uint16_t word;
  std::memcpy(&word, q565->GetRow(0), 2);
  EXPECT_EQ(word, uint16_t((((31 + 30 + 0 + 1) >> 2) << 11) | (((1 + 63 + 2 + 3) >> 2) << 5) | ((0 + 3 + 31 + 1) >> 2)));

  // Floats: plain means.
  Image floats(3, 1, PixelFormat_RGBA32f);
  float values[12];
  for (int i = 0; i < 12; ++i) values[i] = 0.5f * float(i) + 0.1f;
  std::memcpy(floats.GetWritableRow(0), values, sizeof(values));
  auto qf = MakeQuartererSource(MakeImageSource(floats));
  float out[8];
  qf->ReadRow(0, out);
  for (int c = 0; c < 4; ++c) {
    EXPECT_FLOAT_EQ(out[c], float((double(values[c]) * 2 + double(values[4 + c]) * 2) * 0.25));
    EXPECT_FLOAT_EQ(out[4 + c], values[8 + c]);
  }

  // 16-bit channels do not overflow.
  Image wide(2, 2, PixelFormat_UInt16);
  for (int y = 0; y < 2; ++y) reinterpret_cast<uint16_t*>(wide.GetWritableRow(y))[0] = 65535,
                              reinterpret_cast<uint16_t*>(wide.GetWritableRow(y))[1] = 65535;
  auto q16 = MakeSmoothQuartererSource(MakeImageSource(wide));
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(q16->GetRow(0))[0], 65535);
}

TEST(Quarterer, FormatsWithoutAClassGiveNull) {
  Tracking tracking;
  for (int format : {PixelFormat_YUY2, PixelFormat_BGRA32f, PixelFormat_RGBA64f, PixelFormat_Int32}) {
    EXPECT_EQ(MakeQuartererSource(std::make_unique<TrackingSource>(PatternImage(4, 4, format), &tracking)), nullptr);
    EXPECT_EQ(MakeSmoothQuartererSource(std::make_unique<TrackingSource>(PatternImage(4, 4, format), &tracking)),
              nullptr);
  }
  EXPECT_EQ(tracking.alive, 0);
  EXPECT_EQ(MakeQuartererSource(MakeImageSource(PatternImage(4, 4, PixelFormat_BGRA)))->GetFormat(), PixelFormat_BGRA);
  EXPECT_EQ(MakeSmoothQuartererSource(MakeImageSource(PatternImage(4, 4, PixelFormat_BGRA)))->GetFormat(),
            PixelFormat_BGRA);
}

std::vector<std::vector<int>> SmoothPattern() {
  std::vector<std::vector<int>> rows(5, std::vector<int>(7));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) rows[size_t(y)][size_t(x)] = (x * 37 + y * 11) % 256;
  return rows;
}

TEST(SmoothQuarterer, KernelWithEdgeColumnsAndRows) {
  auto smooth = MakeSmoothQuartererSource(MakeImageSource(GreyImage(SmoothPattern())));
  ASSERT_EQ(smooth->GetWidth(), 4);
  ASSERT_EQ(smooth->GetHeight(), 3);
  EXPECT_EQ(RowValues(*smooth, 0), (std::vector<int>{15, 77, 151, 212}));
  EXPECT_EQ(RowValues(*smooth, 1), (std::vector<int>{34, 96, 170, 231}));
  EXPECT_EQ(RowValues(*smooth, 2), (std::vector<int>{53, 115, 189, 122}));

  // A uniform value stays.
  auto uniform = MakeSmoothQuartererSource(MakeImageSource(GreyImage(std::vector<std::vector<int>>(4, {200, 200, 200, 200, 200}))));
  EXPECT_EQ(RowValues(*uniform, 1), (std::vector<int>{200, 200, 200}));
}

// Both quarterers on random multi-channel images of many sizes, against the formulas per channel.
template <class T>
void CheckQuarterersAgainstFormulas(int inFormat, int inChannels) {
  std::mt19937 random(11);
  for (int width = 1; width <= 14; ++width)
    for (int height : {1, 2, 5}) {
      Image image(uint32_t(width), uint32_t(height), inFormat);
      for (int y = 0; y < height; ++y) {
        T* row = reinterpret_cast<T*>(image.GetWritableRow(y));
        for (int i = 0; i < width * inChannels; ++i) row[i] = T(random());
      }
      auto at = [&](int x, int y, int c) { return int(reinterpret_cast<const T*>(image.GetRow(y))[x * inChannels + c]); };
      auto box = MakeQuartererSource(MakeImageSource(image));
      auto smooth = MakeSmoothQuartererSource(MakeImageSource(image));
      const int w = (width + 1) / 2;
      for (int y = 0; y < (height + 1) / 2; ++y) {
        const T* boxRow = reinterpret_cast<const T*>(box->GetRow(y));
        const T* smoothRow = reinterpret_cast<const T*>(smooth->GetRow(y));
        const int yb = std::min(2 * y + 1, height - 1), yp = std::max(2 * y - 1, 0);
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < inChannels; ++c) {
            const int c0 = 2 * x;
            const int boxValue = 2 * x + 1 < width
                                     ? (at(c0, 2 * y, c) + at(c0 + 1, 2 * y, c) + at(c0, yb, c) + at(c0 + 1, yb, c)) >> 2
                                     : (at(c0, 2 * y, c) + at(c0, yb, c)) >> 1;
            EXPECT_EQ(int(boxRow[x * inChannels + c]), boxValue) << width << "x" << height << " " << x << "," << y;
            auto column = [&](int cx) { return at(cx, yp, c) + 2 * at(cx, 2 * y, c) + at(cx, yb, c); };
            int smoothValue;
            if (x == 0)
              smoothValue = (2 * column(0) + column(std::min(1, width - 1))) / 12;
            else if (x == w - 1)
              smoothValue = (column(c0 - 1) + 2 * column(c0)) / 12;
            else
              smoothValue = (column(c0 - 1) + 2 * column(c0) + column(c0 + 1) + 8) >> 4;
            EXPECT_EQ(int(smoothRow[x * inChannels + c]), smoothValue) << width << "x" << height << " " << x << "," << y;
          }
      }
    }
}

TEST(Quarterer, MultiChannelImagesOfManySizesFollowTheFormulas) {
  CheckQuarterersAgainstFormulas<uint8_t>(PixelFormat_RGBA, 4);
  CheckQuarterersAgainstFormulas<uint8_t>(PixelFormat_RGB, 3);
  CheckQuarterersAgainstFormulas<uint8_t>(PixelFormat_GreyAlpah8, 2);
  CheckQuarterersAgainstFormulas<uint16_t>(PixelFormat_RGBA16, 4);
  CheckQuarterersAgainstFormulas<uint16_t>(PixelFormat_UInt16, 1);
}

TEST(SmoothQuarterer, OneRowFetchesRowZeroThreeTimes) {
  Tracking tracking;
  auto smooth = MakeSmoothQuartererSource(
      std::make_unique<TrackingSource>(GreyImage({{10, 20, 30, 40, 50}}), &tracking));
  EXPECT_EQ(RowValues(*smooth, 0), (std::vector<int>{(8 * 10 + 4 * 20) / 12, (16 * 30 + 8) >> 4,
                                                     (4 * 40 + 8 * 50) / 12}));
  EXPECT_EQ(tracking.rowsRead, (std::vector<int>{0, 0, 0}));
}

TEST(SmoothQuarterer, NarrowSourcesReadNothingPastTheRow) {
  // One column: the missing right neighbour is the centre itself.
  auto one = MakeSmoothQuartererSource(MakeImageSource(GreyImage({{10}, {40}, {100}})));
  ASSERT_EQ(one->GetWidth(), 1);
  EXPECT_EQ(RowValues(*one, 0)[0], (3 * 10 + 6 * 10 + 3 * 40) / 12);
  EXPECT_EQ(RowValues(*one, 1)[0], (3 * 40 + 6 * 100 + 3 * 100) / 12);
  // Two columns: the first-column rule, whose right neighbour exists.
  auto two = MakeSmoothQuartererSource(MakeImageSource(GreyImage({{12, 24}})));
  ASSERT_EQ(two->GetWidth(), 1);
  EXPECT_EQ(RowValues(*two, 0)[0], (8 * 12 + 4 * 24) / 12);
}

TEST(SmoothQuarterer, ChainedQuarterersSeeTheInnerRowFetchedLast) {
  auto chained =
      MakeSmoothQuartererSource(MakeSmoothQuartererSource(MakeImageSource(GreyImage(SmoothPattern()))));
  ASSERT_EQ(chained->GetWidth(), 2);
  ASSERT_EQ(chained->GetHeight(), 2);
  // Inner rows 1 = {34, 96, 170, 231} and 2 = {53, 115, 189, 122}, each alone.
  EXPECT_EQ(RowValues(*chained, 0), (std::vector<int>{(8 * 34 + 4 * 96) / 12, (4 * 96 + 8 * 170) / 12}));
  EXPECT_EQ(RowValues(*chained, 1), (std::vector<int>{(8 * 53 + 4 * 115) / 12, (4 * 115 + 8 * 189) / 12}));
}

// Rotation

TEST(RotateSource, QuarterTurns) {
  const Image image = PatternImage(4, 2, PixelFormat_RGBA);
  auto pixel = [&](int x, int y) {
    return std::vector<uint8_t>(image.GetRow(y) + x * 4, image.GetRow(y) + x * 4 + 4);
  };
  auto at = [](const std::vector<uint8_t>& row, int x) {
    return std::vector<uint8_t>(row.begin() + x * 4, row.begin() + x * 4 + 4);
  };
  for (int turns : {0, 1, 2, 3}) {
    SCOPED_TRACE(turns);
    auto rotate = MakeRotateSource(MakeImageSource(image), turns);
    const bool swap = turns % 2 != 0;
    ASSERT_EQ(rotate->GetWidth(), swap ? 2 : 4);
    ASSERT_EQ(rotate->GetHeight(), swap ? 4 : 2);
    EXPECT_EQ(rotate->GetValidRowCount(), 1);
    for (int y = 0; y < rotate->GetHeight(); ++y) {
      const auto row = Row(*rotate, y);
      for (int x = 0; x < rotate->GetWidth(); ++x) {
        const auto expected = turns == 1   ? pixel(y, 1 - x)
                              : turns == 2 ? pixel(3 - x, 1 - y)
                              : turns == 3 ? pixel(3 - y, x)
                                           : pixel(x, y);
        EXPECT_EQ(at(row, x), expected) << x << "," << y;
      }
    }
  }
}

TEST(RotateSource, OneTurnThenThreeGivesTheSourceBack) {
  for (int format : {PixelFormat_UInt8, PixelFormat_RGB565, PixelFormat_RGB, PixelFormat_RGBA16, PixelFormat_RGB32f,
                     PixelFormat_RGBA32f}) {
    const Image image = PatternImage(5, 3, format);
    auto back = MakeRotateSource(MakeRotateSource(MakeImageSource(image), 1), 3);
    ASSERT_EQ(back->GetWidth(), 5);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(*back, y), ImageRow(image, y)) << format;
  }
}

TEST(RotateSource, PackedYUVIsTurnedAsYUV) {
  auto rotate = MakeRotateSource(MakeImageSource(PatternImage(6, 2, PixelFormat_YUY2)), 1);
  EXPECT_EQ(rotate->GetFormat(), PixelFormat_YUV);
  EXPECT_EQ(rotate->GetWidth(), 2);
  EXPECT_EQ(rotate->GetHeight(), 6);
  auto clone = rotate->Clone();
  EXPECT_EQ(Row(*clone, 5), Row(*rotate, 5));
}

TEST(RotateSource, WithoutABackingImageRowsStayAsTheyWere) {
  // A flip over an image keeps its rows valid but has no image to walk.
  auto rotate = std::make_unique<RotateImageSource>(MakeFlipSource(MakeImageSource(PatternImage(3, 2, PixelFormat_RGB))), 2);
  EXPECT_EQ(Row(*rotate, 0), std::vector<uint8_t>(9, 0));
}

TEST(RotateSource, MadeOverASourceWithoutABackingImageRendersItFirst) {
  // Both keep their rows valid without an image to walk: a flip, and a one-row source.
  for (int height : {2, 1}) {
    const Image image = PatternImage(3, height, PixelFormat_RGB);
    const Image flipped = RenderToImage(MakeFlipSource(MakeImageSource(image)), false);
    for (int turns : {1, 3}) {
      auto rotate = MakeRotateSource(MakeFlipSource(MakeImageSource(image)), turns);
      auto expected = MakeRotateSource(MakeImageSource(flipped), turns);
      for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(*rotate, y), Row(*expected, y)) << height << " " << turns;
    }
  }
}

}  // namespace
}  // namespace vek::gfx
