#include "unit_webcam_service/gfx/filters/FilterSourceFactory.h"
#include "unit_webcam_service/gfx/image/PixelTypes.h"

#include "tests/support/Sanitizers.h"
#include "tests/support/TestData.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>
#ifdef VEK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

class FilterSourceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(0, 8); }
};

// A source over an image that counts what is asked of it and says when it goes.
class ProbeSource : public ImageSource {
public:
  struct Counters {
    std::vector<int> rowReads;
    int widthCalls = 0;
    int heightCalls = 0;
    bool destroyed = false;
  };
  ProbeSource(const Image& inImage, Counters* inCounters, bool inCloneable = true)
      : mImage(inImage), mCounters(inCounters), mCloneable(inCloneable) {
    if (mCounters) mCounters->rowReads.assign(inImage.GetHeight(), 0);
  }
  ~ProbeSource() override {
    if (mCounters) mCounters->destroyed = true;
  }
  ImageSourcePtr Clone() const override {
    return mCloneable ? std::make_unique<ProbeSource>(mImage, nullptr) : nullptr;
  }
  int GetWidth() const override {
    if (mCounters) ++mCounters->widthCalls;
    return int(mImage.GetWidth());
  }
  int GetHeight() const override {
    if (mCounters) ++mCounters->heightCalls;
    return int(mImage.GetHeight());
  }
  int GetFormat() const override { return mImage.GetFormat(); }
  const uint8_t* GetRow(int inY) override {
    if (mCounters) ++mCounters->rowReads.at(size_t(inY));
    return mImage.GetRow(inY);
  }
  void ReadRow(int inY, void* outRow) override {
    std::memcpy(outRow, GetRow(inY), size_t(mImage.GetWidth()) * mImage.GetBytesPerPixel());
  }

private:
  Image mImage;
  Counters* mCounters;
  bool mCloneable;
};

// Five rows of no pixels.
class EmptySource : public ImageSource {
public:
  ImageSourcePtr Clone() const override { return std::make_unique<EmptySource>(); }
  int GetWidth() const override { return 0; }
  int GetHeight() const override { return 5; }
  int GetFormat() const override { return PixelFormat_UInt8; }
  const uint8_t* GetRow(int) override { return nullptr; }
  void ReadRow(int, void*) override {}
};

// The element layout of each of the nineteen formats; RGB565 reads as three fields.
struct Layout {
  int format;
  int elementBytes;
  int channels;
  bool isFloat;
};
constexpr Layout kLayouts[] = {
    {PixelFormat_RGBA, 1, 4, false},         {PixelFormat_RGB, 1, 3, false},      {PixelFormat_RGB565, 2, 3, false},
    {PixelFormat_UInt8, 1, 1, false},        {PixelFormat_UInt16, 2, 1, false},   {PixelFormat_BGRA, 1, 4, false},
    {PixelFormat_BGR, 1, 3, false},          {PixelFormat_Alpha8, 1, 1, false},   {PixelFormat_RGBA16, 2, 4, false},
    {PixelFormat_RGB16, 2, 3, false},        {PixelFormat_BGRA16, 2, 4, false},   {PixelFormat_BGR16, 2, 3, false},
    {PixelFormat_Float32, 4, 1, true},       {PixelFormat_RGBA32f, 4, 4, true},   {PixelFormat_RGB32f, 4, 3, true},
    {PixelFormat_Double64, 8, 1, true},      {PixelFormat_GreyAlpah32f, 4, 2, true}, {PixelFormat_2D32f, 4, 2, true},
    {PixelFormat_GreyAlpah8, 1, 2, false}};

// Channel c of pixel x as a number; RGB565 fields are raw (5, 6 and 5 bits).
double GetValue(const Layout& inLayout, const uint8_t* inRow, int inX, int inC) {
  if (inLayout.format == PixelFormat_RGB565) {
    uint16_t word;
    std::memcpy(&word, inRow + 2 * inX, 2);
    const int shift[3] = {11, 5, 0}, mask[3] = {31, 63, 31};
    return (word >> shift[inC]) & mask[inC];
  }
  const uint8_t* p = inRow + (size_t(inX) * inLayout.channels + inC) * inLayout.elementBytes;
  switch (inLayout.elementBytes) {
    case 1: return *p;
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { float v; std::memcpy(&v, p, 4); return v; }
    default: { double v; std::memcpy(&v, p, 8); return v; }
  }
}

void SetValue(const Layout& inLayout, uint8_t* ioRow, int inX, int inC, double inValue) {
  if (inLayout.format == PixelFormat_RGB565) {
    uint16_t word;
    std::memcpy(&word, ioRow + 2 * inX, 2);
    const int shift[3] = {11, 5, 0}, mask[3] = {31, 63, 31};
    word = uint16_t((word & ~(mask[inC] << shift[inC])) | (int(inValue) << shift[inC]));
    std::memcpy(ioRow + 2 * inX, &word, 2);
    return;
  }
  uint8_t* p = ioRow + (size_t(inX) * inLayout.channels + inC) * inLayout.elementBytes;
  switch (inLayout.elementBytes) {
    case 1: *p = uint8_t(inValue); break;
    case 2: { const uint16_t v = uint16_t(inValue); std::memcpy(p, &v, 2); break; }
    case 4: { const float v = float(inValue); std::memcpy(p, &v, 4); break; }
    default: std::memcpy(p, &inValue, 8); break;
  }
}

// One pass over samples in order: strict replacement for max and min; the mean truncated for
// integers (RGB565 fields widened to 8 bits and narrowed back), double sum x (1 / count) for floats.
double Combine(const Layout& inLayout, int inC, int inMode, const std::vector<double>& inSamples) {
  double v = inSamples[0];
  if (inMode == 0) {
    for (double s : inSamples) if (s > v) v = s;
    return v;
  }
  if (inMode == 1) {
    for (double s : inSamples) if (s < v) v = s;
    return v;
  }
  const int64_t n = int64_t(inSamples.size());
  if (inLayout.isFloat) {
    double sum = 0, count = 0;
    for (double s : inSamples) sum += s, count += 1.0;
    const double mean = sum * (1.0 / count);
    return inLayout.elementBytes == 4 ? double(float(mean)) : mean;
  }
  const int widen = inLayout.format != PixelFormat_RGB565 ? 0 : inC == 1 ? 2 : 3;
  int64_t sum = 0;
  for (double s : inSamples) sum += (int64_t(s) << widen) * 256;
  return double((sum / (256 * n)) >> widen);
}

// The filter as the rules read: every row's window along the row, then the rows' results down.
Image Reference(const Image& inImage, const FilterWindow& inW, int inMode) {
  const Layout& layout = *std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                       [&](const Layout& l) { return l.format == inImage.GetFormat(); });
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  Image out(inImage.GetWidth(), inImage.GetHeight(), inImage.GetFormat());
  for (int y = 0; y < height; ++y) std::memset(out.GetWritableRow(y), 0, size_t(width) * out.GetBytesPerPixel());
  // Each row's results along the row once, then down; the sample lists and the writable rows are
  // taken once too (a writable row takes the image's lock), all dear under a sanitizer.
  const int channels = layout.channels;
  std::vector<double> along(size_t(width) * size_t(height) * size_t(channels)), rows, columns;
  for (int r = 0; r < height; ++r)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        columns.clear();
        for (int k = std::max(0, x + inW.left); k <= std::min(width - 1, x + inW.right); ++k)
          columns.push_back(GetValue(layout, inImage.GetRow(r), k, c));
        along[(size_t(r) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)] = Combine(layout, c, inMode, columns);
      }
  for (int y = 0; y < height; ++y) {
    uint8_t* outRow = out.GetWritableRow(y);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        rows.clear();
        for (int r = std::max(0, y + inW.top); r <= std::min(height - 1, y + inW.bottom); ++r)
          rows.push_back(along[(size_t(r) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)]);
        SetValue(layout, outRow, x, c, Combine(layout, c, inMode, rows));
      }
    }
  }
  return out;
}

Image RandomImage(int inWidth, int inHeight, int inFormat, unsigned inSeed) {
  const Layout& layout = *std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                       [&](const Layout& l) { return l.format == inFormat; });
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  std::mt19937 random(inSeed);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      for (int c = 0; c < layout.channels; ++c) {
        double v;
        if (layout.isFloat) v = std::uniform_real_distribution<double>(-1000.0, 1000.0)(random);
        else if (layout.format == PixelFormat_RGB565) v = random() % (c == 1 ? 64 : 32);
        else v = random() % (layout.elementBytes == 1 ? 256u : 65536u);
        SetValue(layout, row, x, c, v);
      }
    }
  }
  return image;
}

Image Render(ImageSourcePtr inSource, bool inThreaded) { return RenderToImage(std::move(inSource), inThreaded); }

void ExpectSameBytes(const Image& inA, const Image& inB, const std::string& inWhat) {
  ASSERT_TRUE(inA.IsValid()) << inWhat;
  ASSERT_EQ(inA.GetWidth(), inB.GetWidth()) << inWhat;
  ASSERT_EQ(inA.GetHeight(), inB.GetHeight()) << inWhat;
  ASSERT_EQ(inA.GetFormat(), inB.GetFormat()) << inWhat;
  const size_t rowBytes = size_t(inA.GetWidth()) * inA.GetBytesPerPixel();
  for (uint32_t y = 0; y < inA.GetHeight(); ++y)
    ASSERT_EQ(std::memcmp(inA.GetRow(int(y)), inB.GetRow(int(y)), rowBytes), 0) << inWhat << " row " << y;
}

Image FromBytes(int inWidth, int inHeight, int inFormat, const void* inBytes) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  const size_t rowBytes = size_t(inWidth) * image.GetBytesPerPixel();
  for (int y = 0; y < inHeight; ++y)
    std::memcpy(image.GetWritableRow(y), static_cast<const uint8_t*>(inBytes) + y * rowBytes, rowBytes);
  return image;
}

template <class T>
std::vector<T> Filtered(const Image& inImage, const FilterWindow& inW, int inMode) {
  ImageSourcePtr filter = CreateFilterSource(MakeImageSource(inImage), inW, inMode);
  EXPECT_TRUE(filter);
  if (!filter) return {};
  const size_t perRow = size_t(inImage.GetWidth()) * inImage.GetBytesPerPixel() / sizeof(T);
  std::vector<T> out(perRow * inImage.GetHeight());
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y) filter->ReadRow(int(y), out.data() + y * perRow);
  return out;
}

TEST_F(FilterSourceTest, SmallCasesOfTheRules) {
  // Means truncate in each pass: borders average two samples.
  const uint8_t grey[] = {10, 20, 40};
  EXPECT_EQ(Filtered<uint8_t>(FromBytes(3, 1, PixelFormat_UInt8, grey), {-1, 0, 1, 0}, 2),
            (std::vector<uint8_t>{15, 23, 30}));
  const uint16_t deep[] = {65535, 65534};
  EXPECT_EQ(Filtered<uint16_t>(FromBytes(2, 1, PixelFormat_UInt16, deep), {-1, 0, 1, 0}, 2),
            (std::vector<uint16_t>{65534, 65534}));
  // Rows 1 2 / 2 3 under {0,0,1,1}: row means 1 and 2, then 1, not the 2 of the four samples.
  const uint8_t square[] = {1, 2, 2, 3};
  EXPECT_EQ(Filtered<uint8_t>(FromBytes(2, 2, PixelFormat_UInt8, square), {0, 0, 1, 1}, 2)[0], 1);
  // Channels are independent: the result mixes the two pixels.
  const uint8_t rgba[] = {1, 200, 3, 4, 5, 6, 7, 255};
  EXPECT_EQ(Filtered<uint8_t>(FromBytes(2, 1, PixelFormat_RGBA, rgba), {-1, 0, 1, 0}, 0),
            (std::vector<uint8_t>{5, 200, 7, 255, 5, 200, 7, 255}));
  EXPECT_EQ(Filtered<uint8_t>(FromBytes(2, 1, PixelFormat_BGRA, rgba), {-1, 0, 1, 0}, 1),
            (std::vector<uint8_t>{1, 6, 3, 4, 1, 6, 3, 4}));
  // RGB565 fields on their own; the mean of each field rounds down.
  const uint16_t packed[] = {0xF800, 0x001F};
  EXPECT_EQ(Filtered<uint16_t>(FromBytes(2, 1, PixelFormat_RGB565, packed), {-1, 0, 1, 0}, 0)[0], 0xF81F);
  const uint16_t redBlack[] = {0xF800, 0x0000};
  EXPECT_EQ(Filtered<uint16_t>(FromBytes(2, 1, PixelFormat_RGB565, redBlack), {0, 0, 1, 0}, 2)[0], 0x7800);
  // The grey of grey+alpha is combined like the alpha, down the rows too.
  const uint8_t greyAlpha[] = {10, 200, 50, 100, 30, 250, 5, 7};
  EXPECT_EQ(Filtered<uint8_t>(FromBytes(2, 2, PixelFormat_GreyAlpah8, greyAlpha), {-1, -1, 1, 1}, 0)[0], 50);
  EXPECT_EQ(Filtered<uint8_t>(FromBytes(2, 2, PixelFormat_GreyAlpah8, greyAlpha), {-1, -1, 1, 1}, 1)[0], 5);
  const float greyAlphaF[] = {0.5f, 0.25f, -2.0f, 1.0f};
  EXPECT_EQ(Filtered<float>(FromBytes(2, 1, PixelFormat_GreyAlpah32f, greyAlphaF), {-1, 0, 1, 0}, 1),
            (std::vector<float>{-2.0f, 0.25f, -2.0f, 0.25f}));
}

TEST_F(FilterSourceTest, FloatMaximumMinimumAndMean) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN after the first sample never wins; a NaN first sample stays.
  const float row[] = {1.0f, nan, 0.5f, 2.0f};
  const std::vector<float> minimum = Filtered<float>(FromBytes(4, 1, PixelFormat_Float32, row), {-1, 0, 1, 0}, 1);
  EXPECT_EQ(minimum[0], 1.0f);
  EXPECT_EQ(minimum[1], 0.5f);
  EXPECT_TRUE(std::isnan(minimum[2]));
  EXPECT_TRUE(std::isnan(Filtered<float>(FromBytes(4, 1, PixelFormat_Float32, row), {0, 0, 1, 0}, 0)[1]));
  const float column[] = {nan, 3.0f, -1.0f};
  EXPECT_TRUE(std::isnan(Filtered<float>(FromBytes(1, 3, PixelFormat_Float32, column), {0, 0, 0, 1}, 1)[0]));
  EXPECT_EQ(Filtered<float>(FromBytes(1, 3, PixelFormat_Float32, column), {0, -1, 0, 1}, 0)[2], 3.0f);
  // Equal values keep the earlier sample: the sign of zero shows it.
  const float zeros[] = {-0.0f, 0.0f};
  EXPECT_TRUE(std::signbit(Filtered<float>(FromBytes(2, 1, PixelFormat_Float32, zeros), {0, 0, 1, 0}, 0)[0]));
  const float zerosTheOtherWay[] = {0.0f, -0.0f};
  EXPECT_FALSE(
      std::signbit(Filtered<float>(FromBytes(2, 1, PixelFormat_Float32, zerosTheOtherWay), {-1, 0, 0, 0}, 1)[1]));
  // The mean of three floats is the double sum times 1 / 3, rounded once to float.
  const float three[] = {0.1f, 0.7f, 16777216.0f};
  const double sum = double(0.1f) + double(0.7f) + 16777216.0;
  EXPECT_EQ(Filtered<float>(FromBytes(3, 1, PixelFormat_Float32, three), {-1, 0, 1, 0}, 2)[1],
            float(sum * (1.0 / 3.0)));
  const double doubles[] = {0.1, 0.2, 0.4};
  EXPECT_EQ(Filtered<double>(FromBytes(3, 1, PixelFormat_Double64, doubles), {-1, 0, 1, 0}, 2)[1],
            (0.1 + 0.2 + 0.4) * (1.0 / 3.0));
}

// Every format, every mode, windows that are square, lopsided, one row, one column, wider than the
// image and the pixel alone, against the rules written out.
TEST_F(FilterSourceTest, EveryFormatAndModeEqualsTheRules) {
  const FilterWindow windows[] = {{-1, -1, 1, 1}, {-2, -1, 1, 2}, {-3, 0, 2, 0}, {0, -2, 0, 1},
                                  {-40, -30, 40, 30}, {0, 0, 0, 0}, {0, 0, 1, 1}};
  for (const Layout& layout : kLayouts) {
    const Image image = RandomImage(23, 11, layout.format, unsigned(layout.format));
    for (const FilterWindow& w : windows) {
      for (int mode = 0; mode < 3; ++mode) {
        const std::string what = "format " + std::to_string(layout.format) + " mode " + std::to_string(mode) +
                                 " window " + std::to_string(w.left) + "," + std::to_string(w.top) + "," +
                                 std::to_string(w.right) + "," + std::to_string(w.bottom);
        ImageSourcePtr filter = CreateFilterSource(MakeImageSource(image), w, mode);
        ASSERT_TRUE(filter) << what;
        EXPECT_EQ(filter->GetFormat(), layout.format) << what;
        ExpectSameBytes(Render(std::move(filter), false), Reference(image, w, mode), what);
      }
    }
  }
}

TEST_F(FilterSourceTest, WideWindowsKeepExactSums) {
  // 8-bit means over 21 and 281 samples along the row, and 19 down the rows.
  const Image grey = RandomImage(300, 40, PixelFormat_UInt8, 11);
  for (const FilterWindow& w : {FilterWindow{-10, -9, 10, 9}, FilterWindow{-140, -1, 140, 0}}) {
    for (int mode = 0; mode < 3; ++mode)
      ExpectSameBytes(Render(CreateFilterSource(MakeImageSource(grey), w, mode), false), Reference(grey, w, mode),
                      "grey " + std::to_string(w.right) + " mode " + std::to_string(mode));
  }
  // 300 samples of 65535 along a row and down the rows: far beyond what 32-bit sums hold.
  std::vector<uint16_t> white(300 * 3, 65535);
  white[0] = 0;
  const Image image = FromBytes(300, 3, PixelFormat_RGB16, white.data());
  ExpectSameBytes(Render(CreateFilterSource(MakeImageSource(image), {-299, -2, 299, 2}, 2), false),
                  Reference(image, {-299, -2, 299, 2}, 2), "wide");
  std::vector<uint16_t> tall(1 * 400, 65535);
  const Image column = FromBytes(1, 400, PixelFormat_UInt16, tall.data());
  const std::vector<uint16_t> out = Filtered<uint16_t>(column, {0, -399, 0, 399}, 2);
  EXPECT_EQ(out[0], 65535);
  EXPECT_EQ(out[399], 65535);
}

TEST_F(FilterSourceTest, EachSourceRowIsReadOnceInOrder) {
  const Image image = RandomImage(17, 12, PixelFormat_BGRA, 5);
  ProbeSource::Counters counters;
  ImageSourcePtr filter =
      CreateFilterSource(std::make_unique<ProbeSource>(image, &counters), {-2, -2, 2, 2}, 2);
  ASSERT_TRUE(filter);
  EXPECT_EQ(counters.widthCalls, 1);
  EXPECT_EQ(counters.heightCalls, 1);
  std::vector<uint8_t> row(17 * 4);
  for (int y = 0; y < 12; ++y) filter->ReadRow(y, row.data());
  EXPECT_EQ(counters.rowReads, std::vector<int>(12, 1));
  EXPECT_EQ(counters.widthCalls, 1);
  EXPECT_EQ(counters.heightCalls, 1);

  // A clone starts with its own, empty cache: the original reads nothing more.
  ImageSourcePtr clone = filter->Clone();
  ASSERT_TRUE(clone);
  for (int y = 0; y < 12; ++y) clone->ReadRow(y, row.data());
  EXPECT_EQ(counters.rowReads, std::vector<int>(12, 1));
  ExpectSameBytes(Render(std::move(clone), false), Reference(image, {-2, -2, 2, 2}, 2), "clone");
  filter.reset();
  EXPECT_TRUE(counters.destroyed);
}

TEST_F(FilterSourceTest, RowsInAnyOrderAndOutsideTheImage) {
  const Image image = RandomImage(9, 15, PixelFormat_UInt8, 8);
  for (const FilterWindow& w : {FilterWindow{-1, -1, 1, 1}, FilterWindow{0, -3, 0, 1}, FilterWindow{-1, -2, 2, 0}}) {
    for (int mode = 0; mode < 3; ++mode) {
      const Image expected = Reference(image, w, mode);
      ImageSourcePtr filter = CreateFilterSource(MakeImageSource(image), w, mode);
      std::vector<int> order(15);
      std::iota(order.begin(), order.end(), 0);
      std::mt19937 random(unsigned(mode * 7 + w.top));
      for (int round = 0; round < 4; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (int y : order) {
          const uint8_t* row = filter->GetRow(y);
          ASSERT_EQ(std::memcmp(row, expected.GetRow(y), 9), 0) << "mode " << mode << " row " << y;
        }
      }
      // Rows beyond the ends read as the nearest edge row.
      EXPECT_EQ(std::memcmp(filter->GetRow(-4), expected.GetRow(0), 9), 0);
      EXPECT_EQ(std::memcmp(filter->GetRow(15 + 3), expected.GetRow(14), 9), 0);
    }
  }
}

TEST_F(FilterSourceTest, WhatTheFactoryGivesBack) {
  const Image bgra = RandomImage(4, 3, PixelFormat_BGRA, 1);
  // Another mode passes the very source object through.
  ImageSourcePtr plain = MakeImageSource(bgra);
  ImageSource* raw = plain.get();
  ImageSourcePtr same = CreateFilterSource(std::move(plain), {-1, -1, 1, 1}, 3);
  EXPECT_EQ(same.get(), raw);
  EXPECT_EQ(CreateFilterSource(MakeImageSource(bgra), {-1, -1, 1, 1}, -1).get() != nullptr, true);

  // Formats without a filter and windows without their pixel give none, and the source goes.
  for (int format : {PixelFormat_YUY2, PixelFormat_BGRA32f, PixelFormat_Int32}) {
    ProbeSource::Counters counters;
    Image image(4, 2, format);
    EXPECT_FALSE(CreateFilterSource(std::make_unique<ProbeSource>(image, &counters), {-1, -1, 1, 1}, 2));
    EXPECT_TRUE(counters.destroyed) << format;
  }
  for (const FilterWindow& w : {FilterWindow{1, 0, 2, 0}, FilterWindow{-2, 0, -1, 0}, FilterWindow{0, 1, 0, 1},
                                FilterWindow{0, -2, 0, -1}}) {
    ProbeSource::Counters counters;
    EXPECT_FALSE(CreateFilterSource(std::make_unique<ProbeSource>(bgra, &counters), w, 0));
    EXPECT_TRUE(counters.destroyed);
  }
  EXPECT_FALSE(CreateFilterSource(nullptr, {-1, -1, 1, 1}, 2));

  // A source that cannot be cloned gives a filter that cannot be cloned.
  ImageSourcePtr lonely = CreateFilterSource(std::make_unique<ProbeSource>(bgra, nullptr, false), {-1, -1, 1, 1}, 2);
  ASSERT_TRUE(lonely);
  EXPECT_FALSE(lonely->Clone());

  // The record keeps what the creation made.
  FilterSourceArgs args;
  args.mSource = MakeImageSource(bgra);
  args.mWindow = {-1, -1, 1, 1};
  args.mMode = 1;
  MakeFilterSource<PixelBGRA>(args);
  EXPECT_FALSE(args.mSource);
  ASSERT_TRUE(args.mResult);
  EXPECT_EQ(args.mResult->GetWidth(), 4);
  EXPECT_EQ(args.mResult->GetHeight(), 3);

  // A one-pixel image gives its pixel whatever the window; an empty one gives empty rows.
  const Image dot = RandomImage(1, 1, PixelFormat_RGB32f, 4);
  for (int mode = 0; mode < 3; ++mode)
    ExpectSameBytes(Render(CreateFilterSource(MakeImageSource(dot), {-5, -5, 5, 5}, mode), false), dot, "dot");
  ImageSourcePtr empty = CreateFilterSource(std::make_unique<EmptySource>(), {-1, -1, 1, 1}, 2);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetWidth(), 0);
  EXPECT_EQ(empty->GetHeight(), 5);
  empty->GetRow(2);
}

Image PhotoIn(std::string_view inName, int inFormat, int inWidth, int inHeight) {
  const auto path = vek::testing::FindTestData(inName);
  if (!path) return Image();
  std::ifstream file(*path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const Image rgb = DecodePNG(ByteBuffer(bytes.data(), static_cast<unsigned>(bytes.size())), PixelFormat_RGB);
  if (!rgb.IsValid()) return Image();
  const int width = std::min<int>(inWidth, int(rgb.GetWidth())), height = std::min<int>(inHeight, int(rgb.GetHeight()));
  Image out(uint32_t(width), uint32_t(height), inFormat);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = rgb.GetRow(y);
    uint8_t* row = out.GetWritableRow(y);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = in + 3 * x;
      switch (inFormat) {
        case PixelFormat_RGB: std::memcpy(row + 3 * x, p, 3); break;
        case PixelFormat_BGRA:
          for (int c = 0; c < 3; ++c) row[4 * x + c] = p[2 - c];
          row[4 * x + 3] = uint8_t(x * 7 + y * 3);
          break;
        case PixelFormat_UInt8: row[x] = p[1]; break;
        case PixelFormat_UInt16: {
          const uint16_t v = uint16_t(p[1] * 257 + p[0] % 7);
          std::memcpy(row + 2 * x, &v, 2);
          break;
        }
        case PixelFormat_Float32: {
          const float v = float(p[1]) / 255.0f - float(p[2]) / 1024.0f;
          std::memcpy(row + 4 * x, &v, 4);
          break;
        }
        case PixelFormat_RGBA32f:
          for (int c = 0; c < 4; ++c) {
            const float v = c < 3 ? float(p[c]) / 255.0f : 0.5f;
            std::memcpy(row + 16 * x + 4 * c, &v, 4);
          }
          break;
        default: break;
      }
    }
  }
  return out;
}

TEST_F(FilterSourceTest, ThreadedRenderingEqualsOneThread) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(chelsea, vek::testing::data::kChelsea);
  ASSERT_GE(WorkerPool::GetWorkerCount(), 2);
  // Under ThreadSanitizer one photo takes every format and mode through the pool, and 120 rows
  // still give each of the 8 jobs 15 rows, more than the window's 5.
  const int height = vek::testing::kUnderThreadSanitizer ? 120 : 300;
  for (std::string_view name : {vek::testing::data::kAstronaut, vek::testing::data::kChelsea}) {
    if (vek::testing::kUnderThreadSanitizer && name != vek::testing::data::kAstronaut) continue;
    for (int format : {PixelFormat_BGRA, PixelFormat_RGBA32f, PixelFormat_UInt8}) {
      const Image photo = PhotoIn(name, format, 512, height);
      ASSERT_TRUE(photo.IsValid());
      for (int mode = 0; mode < 3; ++mode) {
        const FilterWindow w{-2, -2, 2, 2};
        const std::string what = std::string(name) + " format " + std::to_string(format) + " mode " + std::to_string(mode);
        const Image threaded = Render(CreateFilterSource(MakeImageSource(photo), w, mode), true);
        ExpectSameBytes(threaded, Render(CreateFilterSource(MakeImageSource(photo), w, mode), false), what);
      }
    }
  }
  // Two chained 3 x 3 means, as the stages use them.
  const Image photo = PhotoIn(vek::testing::data::kChelsea, PixelFormat_BGRA, 451, height);
  auto chain = [&] {
    return CreateFilterSource(CreateFilterSource(MakeImageSource(photo), {-1, -1, 1, 1}, 2), {-1, -1, 1, 1}, 2);
  };
  const Image once = Render(chain(), false);
  ExpectSameBytes(Render(chain(), true), once, "chain");
  ExpectSameBytes(once, Reference(Reference(photo, {-1, -1, 1, 1}, 2), {-1, -1, 1, 1}, 2), "chain rules");
}

#ifdef VEK_HAVE_OPENCV
TEST_F(FilterSourceTest, MaximumAndMinimumEqualDilateAndErode) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const std::pair<int, int> formats[] = {{PixelFormat_UInt8, CV_8UC1},   {PixelFormat_RGB, CV_8UC3},
                                         {PixelFormat_BGRA, CV_8UC4},    {PixelFormat_UInt16, CV_16UC1},
                                         {PixelFormat_Float32, CV_32FC1}};
  const FilterWindow windows[] = {{-1, -1, 1, 1}, {-2, -2, 2, 2}, {-3, -1, 1, 2}, {0, -4, 0, 0}};
  for (const auto& [format, type] : formats) {
    cv::setNumThreads(1);  // the oracle stays on this thread
    // Under ThreadSanitizer 60 rows: still many more than the tallest window's 5.
    const Image photo = PhotoIn(vek::testing::data::kAstronaut, format, 301, vek::testing::kUnderThreadSanitizer ? 60 : 177);
    ASSERT_TRUE(photo.IsValid());
    const cv::Mat in(int(photo.GetHeight()), int(photo.GetWidth()), type, const_cast<uint8_t*>(photo.GetRow(0)),
                     size_t(photo.GetStride()));
    for (const FilterWindow& w : windows) {
      const cv::Mat kernel =
          cv::getStructuringElement(cv::MORPH_RECT, cv::Size(w.right - w.left + 1, w.bottom - w.top + 1));
      for (int mode = 0; mode < 2; ++mode) {
        cv::Mat expected;
        if (mode == 0) cv::dilate(in, expected, kernel, cv::Point(-w.left, -w.top));
        else cv::erode(in, expected, kernel, cv::Point(-w.left, -w.top));
        const Image ours = Render(CreateFilterSource(MakeImageSource(photo), w, mode), false);
        const size_t rowBytes = size_t(photo.GetWidth()) * photo.GetBytesPerPixel();
        for (int y = 0; y < expected.rows; ++y)
          ASSERT_EQ(std::memcmp(ours.GetRow(y), expected.ptr(y), rowBytes), 0)
              << "format " << format << " mode " << mode << " row " << y;
      }
    }
  }
}
#endif

}  // namespace
}  // namespace vek::gfx
