#include "unit_webcam_service/gfx/filters/Resizers.h"

#include "tests/unit_webcam_service/gfx/filters/FilterPhotos.h"
#include "tests/support/HeldPool.h"
#include "tests/support/WorkerCountTest.h"
#include "unit_webcam_service/gfx/filters/BlockMeanRow.h"
#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace vek::gfx {
namespace {

using filtertest::Bytes;
using filtertest::DecodeRGB;
using filtertest::PhotoAs;
using filtertest::SameImage;
using filtertest::kFewerVariants;

class Resizers : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(0, 8); }
};

// Runs the call on the pool and again with the pool held by this thread (one routine); both
// results must be the same bytes.
void ExpectSameAlone(const std::function<Image()>& inCall, const std::string& inWhat) {
  const Image pooled = inCall();
  Image alone;
  {
    const vek::testing::HeldPool held;
    ASSERT_GE(held.Workers(), 2);
    alone = inCall();
  }
  EXPECT_TRUE(SameImage(pooled, alone)) << inWhat;
}

// ---- Block statistics, as the rules read: histograms walked from 0 up to k^2 / 2.
Image ReferenceHQ(const Image& inSource, const int inMap[3], int inK, int inMode, int32_t inFormat) {
  const int bpp = inSource.GetBytesPerPixel();
  const int dw = int(inSource.GetWidth()) / inK, dh = int(inSource.GetHeight()) / inK;
  const int h = (inK * inK) >> 1;
  Image out(uint32_t(dw), uint32_t(dh), inFormat);
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      std::vector<std::array<int, 3>> pixels;
      for (int i = 0; i < inK; ++i) {
        for (int j = 0; j < inK; ++j) {
          const uint8_t* p = inSource.GetRow(inK * y + i) + (inK * x + j) * bpp;
          pixels.push_back({p[inMap[0]], p[inMap[1]], p[inMap[2]]});
        }
      }
      uint8_t* o = out.GetWritableRow(y) + 3 * x;
      if (inMode == 1) {
        for (int c = 0; c < 3; ++c) {
          int histogram[256] = {};
          for (const auto& p : pixels) ++histogram[p[c]];
          int total = 0, v = 0;
          for (; v < 256; ++v) {
            total += histogram[v];
            if (total >= h) break;
          }
          o[c] = uint8_t(v);
        }
      } else if (inMode == 2) {
        int count[192] = {}, sums[192][3] = {};
        for (const auto& p : pixels) {
          const int bin = (p[0] + p[1] + p[2]) >> 2;
          ++count[bin];
          for (int c = 0; c < 3; ++c) sums[bin][c] += p[c];
        }
        int total = 0, m = 0;
        for (; m < 192; ++m) {
          total += count[m];
          if (total >= h) break;
        }
        for (int c = 0; c < 3; ++c) o[c] = uint8_t(sums[m][c] / count[m]);
      } else {
        for (int c = 0; c < 3; ++c) {
          unsigned sum = 0;
          for (const auto& p : pixels) sum += unsigned(p[c]);
          o[c] = uint8_t(sum / unsigned(inK * inK));
        }
      }
    }
  }
  return out;
}

TEST_F(Resizers, ResizeHQEqualsTheBlockRulesOnPhotos) {
  VEK_REQUIRE_TEST_DATA(astronautPath, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffeePath, vek::testing::data::kCoffee);
  const Image astronaut = DecodeRGB(astronautPath);
  const Image coffee = DecodeRGB(coffeePath);
  static const int kKeep[3] = {0, 1, 2}, kSwap[3] = {2, 1, 0};
  struct Case {
    const Image* photo;
    int32_t source, dest;
    const int* map;
    int k, width, height;
  };
  const Case cases[] = {
      {&astronaut, PixelFormat_RGB, PixelFormat_RGB, kKeep, 2, 512, 512},
      {&astronaut, PixelFormat_BGR, PixelFormat_RGB, kSwap, 3, 510, 510},
      {&astronaut, PixelFormat_BGR, PixelFormat_BGR, kKeep, 2, 512, 512},
      {&coffee, PixelFormat_RGBA, PixelFormat_RGB, kKeep, 4, 600, 400},
      {&coffee, PixelFormat_BGRA, PixelFormat_RGB, kSwap, 2, 600, 400},
      {&coffee, PixelFormat_YUV, PixelFormat_YUV, kKeep, 5, 600, 400},
  };
  for (const Case& c : cases) {
    if (kFewerVariants && (&c - cases) % 2 == 1) continue;
    const Image source = PhotoAs(*c.photo, c.source, c.width, c.height);
    for (int mode : {0, 1, 2, 7}) {
      if (kFewerVariants && mode % 2 == 0) continue;
      const std::string what = "format " + std::to_string(c.source) + " k " + std::to_string(c.k) + " mode " +
                                std::to_string(mode);
      auto call = [&] {
        Image dest(uint32_t(c.width / c.k), uint32_t(c.height / c.k), c.dest);
        EXPECT_TRUE(ResizeHQ(source, dest, mode)) << what;
        return dest;
      };
      const Image result = call();
      EXPECT_TRUE(SameImage(result, ReferenceHQ(source, c.map, c.k, mode, c.dest))) << what;
      ExpectSameAlone(call, what);
    }
  }
}

TEST_F(Resizers, ResizeHQSmallBlocksAndYUV) {
  // Two black and two white pixels: the running count reaches 2 in bin 0, so black; the median per
  // channel is the second smallest.
  Image pair(2, 2, PixelFormat_RGB);
  const uint8_t pixels[12] = {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0};
  std::memcpy(pair.GetWritablePixels(), pixels, 12);
  Image one(1, 1, PixelFormat_RGB);
  ASSERT_TRUE(ResizeHQ(pair, one, 2));
  EXPECT_EQ(Bytes(one), (std::vector<uint8_t>{0, 0, 0}));
  const uint8_t mixed[12] = {10, 200, 7, 40, 3, 9, 30, 100, 8, 20, 50, 6};
  std::memcpy(pair.GetWritablePixels(), mixed, 12);
  ASSERT_TRUE(ResizeHQ(pair, one, 1));
  EXPECT_EQ(Bytes(one), (std::vector<uint8_t>{20, 50, 7}));
  ASSERT_TRUE(ResizeHQ(pair, one, 0));
  EXPECT_EQ(Bytes(one), (std::vector<uint8_t>{25, 88, 7}));

  // YUV into RGB: the statistic of the Y, U and V bytes, converted afterwards.
  VEK_REQUIRE_TEST_DATA(coffeePath, vek::testing::data::kCoffee);
  const Image yuv = PhotoAs(DecodeRGB(coffeePath), PixelFormat_YUV, 300, 200);
  static const int kKeep[3] = {0, 1, 2};
  for (int mode : {0, 1, 2}) {
    Image expected;
    ASSERT_TRUE(ReferenceHQ(yuv, kKeep, 2, mode, PixelFormat_YUV).ConvertInto(expected, PixelFormat_RGB, 1));
    Image rgb(150, 100, PixelFormat_RGB);
    ASSERT_TRUE(ResizeHQ(yuv, rgb, mode));
    EXPECT_TRUE(SameImage(rgb, expected)) << mode;
  }
}

TEST_F(Resizers, ResizeHQDrawsWhatIsNoSquareBlock) {
  VEK_REQUIRE_TEST_DATA(astronautPath, vek::testing::data::kAstronaut);
  const Image source = PhotoAs(DecodeRGB(astronautPath), PixelFormat_RGB, 480, 360);
  // Width that does not divide, unequal factors, factor 1, a larger destination, a type pair
  // without a block job (UInt8 into RGB).
  struct Case {
    int width, height;
    int32_t source, dest;
  } cases[] = {{300, 240, PixelFormat_RGB, PixelFormat_RGB}, {240, 90, PixelFormat_RGB, PixelFormat_RGB},
               {480, 360, PixelFormat_RGB, PixelFormat_RGB}, {960, 720, PixelFormat_RGB, PixelFormat_RGB},
               {240, 180, PixelFormat_UInt8, PixelFormat_RGB}, {240, 180, PixelFormat_RGB, PixelFormat_BGRA}};
  for (const auto& c : cases) {
    const Image input = c.source == PixelFormat_RGB ? source : PhotoAs(DecodeRGB(astronautPath), c.source, 480, 360);
    Image ours(uint32_t(c.width), uint32_t(c.height), c.dest), drawn(uint32_t(c.width), uint32_t(c.height), c.dest);
    ours.Clear();
    drawn.Clear();
    EXPECT_EQ(ResizeHQ(input, ours, 1), BlitImage(input, drawn, 12)) << c.width << "x" << c.height;
    EXPECT_TRUE(SameImage(ours, drawn)) << c.width << "x" << c.height;
  }
  Image empty;
  EXPECT_FALSE(ResizeHQ(source, empty, 1));
}

// ---- Block means with separate factors.
Image ReferenceBlockMean(const Image& inSource, int inDw, int inDh, int32_t inFormat) {
  const int n = inSource.GetBytesPerPixel();
  const int fx = int(inSource.GetWidth()) / inDw, fy = int(inSource.GetHeight()) / inDh;
  Image out(uint32_t(inDw), uint32_t(inDh), inFormat);
  for (int y = 0; y < inDh; ++y) {
    uint8_t* row = out.GetWritableRow(y);  // once a row: it takes the image's lock
    for (int x = 0; x < inDw; ++x) {
      for (int c = 0; c < n; ++c) {
        unsigned sum = 0;
        for (int i = 0; i < fy; ++i) {
          for (int j = 0; j < fx; ++j) sum += inSource.GetRow(fy * y + i)[(fx * x + j) * n + c];
        }
        row[x * n + c] = uint8_t(sum / unsigned(fx * fy));
      }
    }
  }
  return out;
}

TEST_F(Resizers, DownscalersAreBlockMeans) {
  VEK_REQUIRE_TEST_DATA(coffeePath, vek::testing::data::kCoffee);
  const Image coffee = DecodeRGB(coffeePath);
  using Fn = bool (*)(const Image&, Image&);
  const struct {
    Fn fn;
    int32_t format;
  } kinds[] = {{DownscaleRGB, PixelFormat_RGB}, {DownscaleRGBA, PixelFormat_RGBA}, {DownscaleGrey, PixelFormat_UInt8}};
  const int sizes[][2] = {{300, 200}, {200, 80}, {599, 399}, {600, 400}, {1, 1}, {7, 400}};
  for (const auto& kind : kinds) {
    const Image source = PhotoAs(coffee, kind.format);
    for (const auto& size : sizes) {
      if (kFewerVariants && size[0] % 2 == 1) continue;
      const std::string what = std::to_string(kind.format) + " to " + std::to_string(size[0]) + "x" + std::to_string(size[1]);
      auto call = [&] {
        Image dest(static_cast<uint32_t>(size[0]), static_cast<uint32_t>(size[1]), kind.format);
        EXPECT_TRUE(kind.fn(source, dest)) << what;
        return dest;
      };
      EXPECT_TRUE(SameImage(call(), ReferenceBlockMean(source, size[0], size[1], kind.format))) << what;
      if (kind.format == PixelFormat_RGB) ExpectSameAlone(call, what);
    }
    // Refused: another type on either side, a larger or an empty destination; nothing written.
    Image other(10, 10, kind.format == PixelFormat_UInt8 ? PixelFormat_Alpha8 : PixelFormat_BGR);
    other.Clear();
    EXPECT_FALSE(kind.fn(source, other));
    EXPECT_EQ(Bytes(other), std::vector<uint8_t>(Bytes(other).size(), 0));
    Image larger(601, 10, kind.format), empty;
    larger.Clear();
    EXPECT_FALSE(kind.fn(source, larger));
    EXPECT_EQ(Bytes(larger), std::vector<uint8_t>(Bytes(larger).size(), 0));
    EXPECT_FALSE(kind.fn(source, empty));
    EXPECT_FALSE(kind.fn(PhotoAs(coffee, PixelFormat_YUV, 20, 20), other));
  }
}

TEST_F(Resizers, DownscalersLeaveTheRemainderUnreadAndAverageAlpha) {
  // 641 x 481 grey: column 640 and row 480 are 255, everything else 0.
  Image grey(641, 481, PixelFormat_UInt8);
  grey.Clear();
  for (int y = 0; y < 481; ++y) grey.GetWritableRow(y)[640] = 255;
  std::memset(grey.GetWritableRow(480), 255, 641);
  Image small(320, 240, PixelFormat_UInt8);
  ASSERT_TRUE(DownscaleGrey(grey, small));
  EXPECT_EQ(Bytes(small), std::vector<uint8_t>(320 * 240, 0));

  Image rgba(2, 2, PixelFormat_RGBA);
  const uint8_t block[16] = {10, 20, 30, 0, 11, 21, 31, 0, 12, 22, 32, 255, 13, 23, 33, 255};
  std::memcpy(rgba.GetWritablePixels(), block, 16);
  Image one(1, 1, PixelFormat_RGBA);
  ASSERT_TRUE(DownscaleRGBA(rgba, one));
  EXPECT_EQ(Bytes(one), (std::vector<uint8_t>{11, 21, 31, 127}));
}

// ---- Spans: destination j covers T((j + 1) r + 0.5) - T(j r + 0.5) source pixels.
std::vector<int> SpanStarts(int inSource, int inDest) {
  std::vector<int> starts;
  const double r = double(inSource) / double(inDest);
  for (int j = 0; j <= inDest; ++j) starts.push_back(int(std::trunc(j * r + 0.5)));
  return starts;
}

Image ReferenceSpans(const Image& inSource, int inDw, int inDh, bool inThreshold) {
  const int n = inSource.GetBytesPerPixel();
  const std::vector<int> xs = SpanStarts(int(inSource.GetWidth()), inDw), ys = SpanStarts(int(inSource.GetHeight()), inDh);
  Image out(uint32_t(inDw), uint32_t(inDh), inSource.GetFormat());
  for (int d = 0; d < inDh; ++d) {
    uint8_t* row = out.GetWritableRow(d);  // once a row: it takes the image's lock
    for (int j = 0; j < inDw; ++j) {
      for (int c = 0; c < n; ++c) {
        unsigned sum = 0, any = 0;
        for (int y = ys[d]; y < ys[d + 1]; ++y) {
          for (int x = xs[j]; x < xs[j + 1]; ++x) {
            sum += inSource.GetRow(y)[x * n + c];
            any |= inSource.GetRow(y)[x * n] >= 115;
          }
        }
        const unsigned count = unsigned((ys[d + 1] - ys[d]) * (xs[j + 1] - xs[j]));
        row[j * n + c] = inThreshold ? (c == 0 && any ? 255 : 0) : uint8_t(sum / count);
      }
    }
  }
  return out;
}

class PooledResizers : public vek::testing::WorkerCountTest {
protected:
  // Runs inCall on the pool and again with the pool held by this thread; both give the same bytes.
  static Image ExpectSameAlone(const std::function<Image()>& inCall, const std::string& inWhat) {
    const Image pooled = inCall();
    Image alone;
    {
      const vek::testing::HeldPool held;
      EXPECT_EQ(held.Workers(), GetParam() >= 2 ? int(GetParam()) : 0);
      alone = inCall();
    }
    EXPECT_TRUE(SameImage(pooled, alone)) << inWhat;
    return alone;
  }
};

// The halving's rows come from the vector twin and its plain tail alike whichever worker takes them:
// one thread, two and eight workers give the same bytes for grey, three- and four-byte pixels.
TEST_P(PooledResizers, HalvingIsTheSameOnOneTwoAndEightWorkers) {
  VEK_REQUIRE_TEST_DATA(astronautPath, vek::testing::data::kAstronaut);
  const Image astronaut = DecodeRGB(astronautPath);
  for (const int32_t format : {PixelFormat_UInt8, PixelFormat_RGB, PixelFormat_BGRA}) {
    const Image source = PhotoAs(astronaut, format, 502, 318);
    const Image alone = ExpectSameAlone(
        [&] {
          Image dest(251, 159, format);
          EXPECT_TRUE(WeightedResize(source, dest, 0)) << format;
          return dest;
        },
        std::to_string(format));
    EXPECT_TRUE(SameImage(alone, ReferenceBlockMean(source, 251, 159, format))) << format;
  }
}

// Every pooled resizer claims destination rows a few at a time, the last claim short on these odd
// sizes (all above the pool's inline threshold for their work): the rows are the same whoever
// takes them.
TEST_P(PooledResizers, EveryResizerIsTheSameOnOneTwoAndEightWorkers) {
  std::mt19937 random(17);
  auto noise = [&](uint32_t inWidth, uint32_t inHeight, int32_t inFormat) {
    Image image(inWidth, inHeight, inFormat);
    // One writable row a row: each call takes the image's lock, dear under a sanitizer.
    for (uint32_t y = 0; y < inHeight; ++y) {
      uint8_t* row = image.GetWritableRow(int(y));
      for (size_t i = 0; i < size_t(inWidth) * image.GetBytesPerPixel(); ++i) row[i] = uint8_t(random());
    }
    return image;
  };
  struct Case {
    const char* mWhat;
    int32_t mFormat;
    uint32_t mWidth, mHeight;
    int32_t mDestFormat;
    uint32_t mDestWidth, mDestHeight;
    std::function<bool(const Image&, Image&)> mResize;
  };
  const Case cases[] = {
      // Block means go to the pool only beyond a megapixel.
      {"block means", PixelFormat_BGRA, 1281, 822, PixelFormat_BGRA, 427, 274,
       [](const Image& s, Image& d) { return WeightedResize(s, d, 0); }},
      {"halving", PixelFormat_RGB, 1282, 822, PixelFormat_RGB, 641, 411,
       [](const Image& s, Image& d) { return WeightedResize(s, d, 0); }},
      {"spans", PixelFormat_RGB, 601, 333, PixelFormat_RGB, 257, 111,
       [](const Image& s, Image& d) { return WeightedResize(s, d, 0); }},
      {"threshold", PixelFormat_UInt8, 641, 301, PixelFormat_UInt8, 213, 97,
       [](const Image& s, Image& d) { return WeightedResize(s, d, kWeightedResizeThreshold); }},
      {"YUY2", PixelFormat_YUY2, 602, 333, PixelFormat_YUV, 301, 166,
       [](const Image& s, Image& d) { return WeightedResize(s, d, 0); }},
      {"DownscaleRGB", PixelFormat_RGB, 1283, 821, PixelFormat_RGB, 427, 410,
       [](const Image& s, Image& d) { return DownscaleRGB(s, d); }},
      {"two thirds", PixelFormat_RGB, 601, 331, PixelFormat_RGB, 0, 0,
       [](const Image& s, Image& d) {
         d = ResizeRGB_2_3(s);
         return d.IsValid();
       }},
      {"HQ mean", PixelFormat_BGRA, 603, 333, PixelFormat_RGB, 201, 111,
       [](const Image& s, Image& d) { return ResizeHQ(s, d, ResizeHQMode_Mean); }},
      {"HQ median", PixelFormat_RGB, 402, 222, PixelFormat_RGB, 201, 111,
       [](const Image& s, Image& d) { return ResizeHQ(s, d, ResizeHQMode_MedianChannels); }},
      {"HQ brightness", PixelFormat_BGR, 603, 333, PixelFormat_RGB, 201, 111,
       [](const Image& s, Image& d) { return ResizeHQ(s, d, ResizeHQMode_MedianBrightness); }},
  };
  for (const Case& c : cases) {
    const Image source = noise(c.mWidth, c.mHeight, c.mFormat);
    ExpectSameAlone(
        [&] {
          Image dest;
          if (c.mDestWidth > 0) dest = Image(c.mDestWidth, c.mDestHeight, c.mDestFormat);
          EXPECT_TRUE(c.mResize(source, dest)) << c.mWhat;
          return dest;
        },
        c.mWhat);
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, PooledResizers, ::testing::Values(1u, 2u, 8u));

TEST_F(Resizers, WeightedResizeEqualsTheSpanRules) {
  // The spans of 640 -> 300 and the rows of 480 -> 200, as the rules give them.
  const std::vector<int> columns = SpanStarts(640, 300), rows = SpanStarts(480, 200);
  EXPECT_EQ(std::vector<int>(columns.begin(), columns.begin() + 5), (std::vector<int>{0, 2, 4, 6, 9}));
  EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 5), (std::vector<int>{0, 2, 5, 7, 10}));
  EXPECT_EQ(columns.back(), 640);

  VEK_REQUIRE_TEST_DATA(astronautPath, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(cameraPath, vek::testing::data::kCamera);
  const Image astronaut = DecodeRGB(astronautPath);
  const Image camera = DecodeRGB(cameraPath);
  const struct {
    const Image* photo;
    int32_t format;
    int width, height;
  } sources[] = {{&camera, PixelFormat_UInt8, 512, 480}, {&astronaut, PixelFormat_RGB, 510, 400},
                 {&astronaut, PixelFormat_BGRA, 333, 512}, {&camera, PixelFormat_BGR, 400, 300}};
  const int sizes[][2] = {{300, 200}, {255, 200}, {17, 31}, {333, 300}, {400, 300}};
  for (const auto& s : sources) {
    if (kFewerVariants && s.format == PixelFormat_BGR) continue;
    const Image source = PhotoAs(*s.photo, s.format, s.width, s.height);
    for (const auto& size : sizes) {
      if (size[0] > s.width || size[1] > s.height) continue;
      if (kFewerVariants && (size[0] == 255 || size[0] == 400)) continue;
      for (bool threshold : {false, true}) {
        const std::string what = std::to_string(s.format) + " " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                                  " to " + std::to_string(size[0]) + "x" + std::to_string(size[1]) + (threshold ? " mask" : "");
        auto call = [&] {
          Image dest(static_cast<uint32_t>(size[0]), static_cast<uint32_t>(size[1]), s.format);
          EXPECT_TRUE(WeightedResize(source, dest, threshold ? kWeightedResizeThreshold : 0)) << what;
          return dest;
        };
        EXPECT_TRUE(SameImage(call(), ReferenceSpans(source, size[0], size[1], threshold))) << what;
        ExpectSameAlone(call, what);
      }
    }
  }
}

// The span and block resizers keep their spans and sums from call to call on a thread: over
// pictures that grow, shrink and change format, each result is still the rule's.
TEST_F(Resizers, JobsOfChangingSizesShareNothing) {
  std::mt19937 random(29);
  auto noise = [&](int inWidth, int inHeight, int32_t inFormat) {
    Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
    for (int y = 0; y < inHeight; ++y) {
      uint8_t* row = image.GetWritableRow(y);
      for (size_t i = 0; i < size_t(inWidth) * image.GetBytesPerPixel(); ++i) row[i] = uint8_t(random());
    }
    return image;
  };
  static const int kKeep[3] = {0, 1, 2};
  struct Call {
    int32_t format;
    int width, height, destWidth, destHeight;
    int hqMode;  // -1: WeightedResize, else ResizeHQ with this mode
    bool threshold;
  };
  const Call calls[] = {
      {PixelFormat_RGB, 300, 200, 97, 61, -1, false},   {PixelFormat_RGB, 300, 200, 150, 100, -1, false},
      {PixelFormat_UInt8, 90, 70, 40, 33, -1, true},    {PixelFormat_BGRA, 640, 360, 213, 120, -1, false},
      {PixelFormat_RGB, 64, 48, 16, 12, -1, false},     {PixelFormat_RGB, 300, 200, 97, 61, -1, false},
      {PixelFormat_RGB, 240, 159, 80, 53, 0, false},    {PixelFormat_RGB, 60, 40, 30, 20, 1, false},
      {PixelFormat_RGB, 250, 150, 50, 30, 2, false},    {PixelFormat_RGB, 90, 60, 45, 30, 0, false},
      {PixelFormat_RGB, 240, 159, 80, 53, 1, false},
      {PixelFormat_BGRA, 640, 360, 320, 180, -1, false},
  };
  for (const Call& c : calls) {
    const std::string what = std::to_string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                              " to " + std::to_string(c.destWidth) + "x" + std::to_string(c.destHeight) + " mode " +
                              std::to_string(c.hqMode) + (c.threshold ? " mask" : "");
    const Image source = noise(c.width, c.height, c.format);
    Image dest(uint32_t(c.destWidth), uint32_t(c.destHeight), c.format);
    if (c.hqMode < 0) {
      ASSERT_TRUE(WeightedResize(source, dest, c.threshold ? kWeightedResizeThreshold : 0)) << what;
      EXPECT_TRUE(SameImage(dest, ReferenceSpans(source, c.destWidth, c.destHeight, c.threshold))) << what;
    } else {
      const int k = c.width / c.destWidth;
      ASSERT_TRUE(ResizeHQ(source, dest, c.hqMode)) << what;
      EXPECT_TRUE(SameImage(dest, ReferenceHQ(source, kKeep, k, c.hqMode, c.format))) << what;
    }
  }
}

TEST_F(Resizers, WeightedResizeThresholdYUY2AndRefusals) {
  // All 114 but one pixel of 115 in the first channel: only its span lights up.
  Image grey(9, 6, PixelFormat_RGB);
  std::memset(grey.GetWritablePixels(), 114, 9 * 6 * 3);
  grey.GetWritableRow(4)[3 * 7] = 115;
  grey.GetWritableRow(1)[3 * 2 + 1] = 255;  // not the first channel: ignored
  Image mask(3, 2, PixelFormat_RGB);
  ASSERT_TRUE(WeightedResize(grey, mask, kWeightedResizeThreshold));
  EXPECT_EQ(Bytes(mask), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                               0, 0, 0, 0, 0, 0, 255, 0, 0}));

  // YUY2 into YUV: four luma bytes per 2 x 2 block, the pair's U and V over its two rows.
  Image yuy2(8, 4, PixelFormat_YUY2);
  for (int y = 0; y < 4; ++y) {
    for (int i = 0; i < 16; ++i) yuy2.GetWritableRow(y)[i] = uint8_t(i * 13 + y * 29);
  }
  Image yuv(4, 2, PixelFormat_YUV);
  ASSERT_TRUE(WeightedResize(yuy2, yuv, 0));
  for (int d = 0; d < 2; ++d) {
    for (int j = 0; j < 4; ++j) {
      unsigned ys = 0, us = 0, vs = 0;
      for (int y = 2 * d; y < 2 * d + 2; ++y) {
        const uint8_t* row = yuy2.GetRow(y);
        ys += row[4 * j] + row[4 * j + 2];
        us += 2u * row[4 * j + 1];
        vs += 2u * row[4 * j + 3];
      }
      const uint8_t* o = yuv.GetRow(d) + 3 * j;
      EXPECT_EQ((std::vector<int>{o[0], o[1], o[2]}), (std::vector<int>{int(ys / 4), int(us / 4), int(vs / 4)})) << j << "," << d;
    }
  }

  // A destination of the source's size is a copy.
  Image same(9, 6, PixelFormat_RGB);
  ASSERT_TRUE(WeightedResize(grey, same, 0));
  EXPECT_TRUE(SameImage(same, grey));

  // Refused, destination untouched: one wider, one taller, empty, another pixel size, a YUY2 source
  // into another type or of odd width, a type without a job.
  const auto refused = [](const Image& inSource, Image inDest) {
    if (inDest.IsValid()) std::memset(inDest.GetWritablePixels(), 77, size_t(inDest.GetStride()) * inDest.GetHeight());
    const std::vector<uint8_t> before = Bytes(inDest);
    const bool result = WeightedResize(inSource, inDest, 0);
    return !result && Bytes(inDest) == before;
  };
  EXPECT_TRUE(refused(grey, Image(10, 6, PixelFormat_RGB)));
  EXPECT_TRUE(refused(grey, Image(9, 7, PixelFormat_RGB)));
  EXPECT_TRUE(refused(grey, Image()));
  EXPECT_TRUE(refused(grey, Image(3, 2, PixelFormat_RGBA)));
  EXPECT_TRUE(refused(yuy2, Image(4, 2, PixelFormat_RGB)));
  EXPECT_TRUE(refused(Image(7, 4, PixelFormat_YUY2), Image(3, 2, PixelFormat_YUV)));
  EXPECT_TRUE(refused(Image(8, 4, PixelFormat_RGB565), Image(4, 2, PixelFormat_RGB565)));
}

// ---- Two thirds.
Image ReferenceTwoThirds(const Image& inSource) {
  const int sw = int(inSource.GetWidth()), sh = int(inSource.GetHeight());
  const int dw = 2 * sw / 3, dh = 2 * sh / 3;
  Image out(uint32_t(dw), uint32_t(dh), PixelFormat_RGB);
  for (int d = 0; d < dh; ++d) {
    const int a = std::min(sh - 1, (3 * d + 1) / 2), b = std::min(sh - 1, 3 * (d / 2) + 1);
    auto at = [&](int row, int x, int c) { return int(inSource.GetRow(row)[3 * x + c]); };
    for (int j = 0; j < dw; ++j) {
      for (int c = 0; c < 3; ++c) {
        const int g = j / 2, l = 3 * g, m = 3 * g + 1, r = 3 * g + 2;
        int v;
        if (j == dw - 1 && dw % 2 == 1) {
          v = (171 * at(a, 3 * (dw / 2), c) + 85 * at(b, 3 * (dw / 2), c) + 128) >> 8;
        } else if (j % 2 == 0) {
          v = (56 * (at(b, l, c) + 2 * at(a, l, c) + at(a, m, c)) + 32 * at(b, m, c) + 128) >> 8;
        } else {
          v = (56 * (at(b, r, c) + 2 * at(a, r, c) + at(a, m, c)) + 32 * at(b, m, c) + 128) >> 8;
        }
        out.GetWritableRow(d)[3 * j + c] = uint8_t(v);
      }
    }
  }
  return out;
}

TEST_F(Resizers, TwoThirdsEqualsItsWeights) {
  VEK_REQUIRE_TEST_DATA(astronautPath, vek::testing::data::kAstronaut);
  const Image astronaut = DecodeRGB(astronautPath);
  for (const auto& size : {std::pair{512, 512}, std::pair{511, 298}, std::pair{7, 5}}) {
    if (kFewerVariants && size.first == 512) continue;
    for (int32_t format : {PixelFormat_RGB, PixelFormat_BGR}) {
      const Image source = PhotoAs(astronaut, format, size.first, size.second);
      const std::string what = std::to_string(size.first) + "x" + std::to_string(size.second);
      const Image result = ResizeRGB_2_3(source);
      EXPECT_TRUE(SameImage(result, ReferenceTwoThirds(source))) << what;
      ExpectSameAlone([&] { return ResizeRGB_2_3(source); }, what);
    }
  }
  Image large(640, 480, PixelFormat_RGB);
  large.Clear();
  const Image shrunk = ResizeRGB_2_3(large);
  EXPECT_EQ(shrunk.GetWidth(), 426u);
  EXPECT_EQ(shrunk.GetHeight(), 320u);
  EXPECT_EQ(shrunk.GetFormat(), PixelFormat_RGB);
}

TEST_F(Resizers, TwoThirdsOfAFiveByThreeAndItsEdges) {
  // Rows a = 0 (near) and b = 1 (middle) for destination row 0; a = 2, b = 1 for row 1.
  Image source(5, 3, PixelFormat_RGB);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      for (int c = 0; c < 3; ++c) source.GetWritableRow(y)[3 * x + c] = uint8_t(10 * x + 60 * y + c);
    }
  }
  const Image result = ResizeRGB_2_3(source);
  ASSERT_EQ(result.GetWidth(), 3u);
  ASSERT_EQ(result.GetHeight(), 2u);
  // Channel 0 by hand: (56 (B_L + 2 A_L + A_M) + 32 B_M + 128) >> 8 and (171 A + 85 B + 128) >> 8.
  const uint8_t* r0 = result.GetRow(0);
  const uint8_t* r1 = result.GetRow(1);
  EXPECT_EQ(r0[0], (56 * (60 + 0 + 10) + 32 * 70 + 128) >> 8);         // 24
  EXPECT_EQ(r0[3], (56 * (80 + 2 * 20 + 10) + 32 * 70 + 128) >> 8);    // 37
  EXPECT_EQ(r0[6], (171 * 30 + 85 * 90 + 128) >> 8);                  // 50
  EXPECT_EQ(r1[0], (56 * (60 + 2 * 120 + 130) + 32 * 70 + 128) >> 8);  // 103
  EXPECT_EQ(r1[6], (171 * 150 + 85 * 90 + 128) >> 8);                 // 130

  // A uniform image stays uniform; an invalid or too small source gives the empty image.
  Image flat(31, 17, PixelFormat_BGR);
  std::memset(flat.GetWritablePixels(), 201, 31 * 17 * 3);
  EXPECT_EQ(Bytes(ResizeRGB_2_3(flat)), std::vector<uint8_t>(20 * 11 * 3, 201));
  EXPECT_FALSE(ResizeRGB_2_3(Image()).IsValid());
  EXPECT_FALSE(ResizeRGB_2_3(Image(1, 9, PixelFormat_RGB)).IsValid());
}

// One block-mean row three ways: the kernels of this processor (the vector twin, then the plain row
// for the rest), the plain row alone, and floor(sum / (fx x fy)) counted here. Widths and factors
// leave the twin every kind of tail; all-255 blocks reach the largest sums the twin keeps in 16 bits
// (16 x 16), and 17 x 16 passes them, so the plain row must do it all.
template <int N>
void ExpectBlockMeanRows(std::mt19937& ioRandom, bool inSaturated) {
  const int factors[][2] = {{1, 1}, {2, 2}, {4, 4}, {3, 2}, {2, 5}, {1, 7}, {6, 1}, {8, 8}, {16, 16}, {17, 16}};
  for (const auto& factor : factors) {
    const int fx = factor[0], fy = factor[1];
    // The halving twin takes 8 (3 bytes) or 32 / 16 (1 / 4 bytes) destination pixels at a time.
    for (const int width : {1, 2, 5, 8, 9, 11, 15, 16, 17, 31, 33, 63, 107, 299}) {
      const int64_t stride = int64_t(width) * fx * N + 3;
      std::vector<uint8_t> rows(size_t(stride) * fy);
      for (uint8_t& b : rows) b = inSaturated ? 255 : uint8_t(ioRandom());
      std::vector<uint8_t> expected(size_t(width) * N);
      for (int j = 0; j < width; ++j) {
        for (int c = 0; c < N; ++c) {
          uint32_t sum = 0;
          for (int y = 0; y < fy; ++y)
            for (int x = 0; x < fx; ++x) sum += rows[size_t(y * stride + (j * fx + x) * N + c)];
          expected[size_t(j * N + c)] = uint8_t(sum / uint32_t(fx * fy));
        }
      }
      std::vector<uint32_t> sums(size_t(width) * fx * N);
      std::vector<uint8_t> kernels(expected.size() + 1, 0xA5), plain(expected.size() + 1, 0xA5);
      BlockMeanRow<N>(rows.data(), stride, fx, fy, width, sums.data(), kernels.data());
      BlockMeanRowPlain<N>(rows.data(), stride, fx, fy, width, sums.data(), plain.data());
      const std::string what = std::to_string(N) + " channels, " + std::to_string(fx) + " x " + std::to_string(fy) +
                               ", width " + std::to_string(width) + (inSaturated ? ", all 255" : "");
      EXPECT_EQ(std::vector<uint8_t>(plain.begin(), plain.end() - 1), expected) << what;
      EXPECT_EQ(std::vector<uint8_t>(kernels.begin(), kernels.end() - 1), expected) << what;
      EXPECT_EQ(kernels.back(), 0xA5) << what << ": written past the row";
    }
  }
}

TEST(BlockMeanRowKernels, TwinAndPlainRowGiveTheBlockMeansOnOddWidths) {
  std::mt19937 random(4099);
  for (const bool saturated : {false, true}) {
    ExpectBlockMeanRows<1>(random, saturated);
    ExpectBlockMeanRows<3>(random, saturated);
    ExpectBlockMeanRows<4>(random, saturated);
  }
}

}  // namespace
}  // namespace vek::gfx
