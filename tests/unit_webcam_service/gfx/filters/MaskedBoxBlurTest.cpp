#include "unit_webcam_service/gfx/filters/BoxBlur.h"

#include "tests/support/TestData.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <vector>

namespace vek::gfx {
namespace {

class MaskedBoxBlurTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(0, 8); }
};

int Channels(int32_t inFormat) {
  return inFormat == PixelFormat_BGRA || inFormat == PixelFormat_RGBA ? 4 : inFormat == PixelFormat_RGB ? 3 : 1;
}

// Pixels as rows of channel values.
struct Plane {
  int w = 0, h = 0, n = 0;
  std::vector<int64_t> v;
  int64_t& At(int x, int y, int c) { return v[(size_t(y) * w + x) * n + c]; }
  int64_t At(int x, int y, int c) const { return v[(size_t(y) * w + x) * n + c]; }
};

Plane FromImage(const Image& inImage) {
  Plane p{int(inImage.GetWidth()), int(inImage.GetHeight()), Channels(inImage.GetFormat()), {}};
  p.v.resize(size_t(p.w) * p.h * p.n);
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      for (int c = 0; c < p.n; ++c) {
        if (inImage.GetFormat() == PixelFormat_Int32) {
          int32_t value;
          std::memcpy(&value, inImage.GetRow(y) + 4 * x, 4);
          p.At(x, y, c) = value;
        } else {
          p.At(x, y, c) = inImage.GetRow(y)[x * p.n + c];
        }
      }
    }
  }
  return p;
}

Image Load(std::string_view inName, int32_t inFormat) {
  const auto path = vek::testing::FindTestData(inName);
  if (!path) return Image();
  std::ifstream file(*path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return DecodePNG(ByteBuffer(bytes.data(), unsigned(bytes.size())), inFormat);
}

// One pass of the masked blur along a line, as the rule reads, a whole window per pixel.
void MaskedLine(Plane& ioOut, const Plane& inIn, const std::vector<int>& inMask, int inCount, int inRadius,
                const std::function<std::pair<int, int>(int)>& inPos) {
  std::vector<int64_t> result;
  for (int i = 0; i < inCount; ++i) {
    const auto [x, y] = inPos(i);
    if (inMask[size_t(y) * ioOut.w + x] >= 128) continue;
    std::vector<int64_t> sum(size_t(inIn.n), 0);
    int n = 0;
    for (int k = -inRadius; k <= inRadius; ++k) {
      const auto [xx, yy] = inPos(std::clamp(i + k, 0, inCount - 1));
      if (inMask[size_t(yy) * ioOut.w + xx] > 128) continue;
      bool counts = false;
      for (int c = 0; c < inIn.n; ++c) counts = counts || inIn.At(xx, yy, c) != 0;
      if (!counts) continue;
      ++n;
      for (int c = 0; c < inIn.n; ++c) sum[size_t(c)] += inIn.At(xx, yy, c);
    }
    if (n == 0) continue;
    for (int c = 0; c < inIn.n; ++c) ioOut.At(x, y, c) = sum[size_t(c)] / n;
  }
}

Plane MaskedReference(const Plane& inSource, const std::vector<int>& inMask, int inRadius) {
  Plane rows = inSource;
  for (int y = 0; y < inSource.h; ++y) {
    MaskedLine(rows, inSource, inMask, inSource.w, inRadius, [y](int i) { return std::pair{i, y}; });
  }
  Plane out = rows;
  for (int x = 0; x < inSource.w; ++x) {
    MaskedLine(out, rows, inMask, inSource.h, inRadius, [x](int i) { return std::pair{x, i}; });
  }
  return out;
}

// The weighted blur as the rule reads, each window's sums taken whole (from summed-area tables,
// so that windows of a few hundred pixels across stay cheap).
Plane WeightedReference(const Plane& inSource, const std::vector<int>& inWeight, double inRadius, int inMaxRadius,
                        int64_t inMinimum, Plane inOut) {
  const int r = int(inRadius);
  const int frac = int(std::floor((inRadius - r) * 256.0));
  const int maxRadius = std::max(inMaxRadius, r + 1);
  const int64_t minimum = std::clamp<int64_t>(inMinimum, 1, 255LL * (2 * r + 1) * (2 * r + 1));
  const int w = inSource.w, h = inSource.h, n = inSource.n;
  // table[((y * (w + 1)) + x) * (n + 1) + k]: the sum over rows < y and columns < x of the weight
  // (k = 0) and of the weight times channel k - 1.
  const size_t stride = size_t(n) + 1;
  std::vector<int64_t> table(size_t(w + 1) * (h + 1) * stride, 0);
  auto at = [&](int y, int x, int k) -> int64_t& { return table[(size_t(y) * (w + 1) + x) * stride + k]; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int64_t t = 255 - inWeight[size_t(y) * w + x];
      for (int k = 0; k <= n; ++k) {
        const int64_t v = k == 0 ? t : t * inSource.At(x, y, k - 1);
        at(y + 1, x + 1, k) = v + at(y, x + 1, k) + at(y + 1, x, k) - at(y, x, k);
      }
    }
  }
  auto sums = [&](int ylo, int yhi, int xlo, int xhi, std::vector<int64_t>& out) {
    for (int k = 0; k <= n; ++k) out[size_t(k)] = at(yhi, xhi, k) - at(ylo, xhi, k) - at(yhi, xlo, k) + at(ylo, xlo, k);
  };
  std::vector<int64_t> s(size_t(n) + 1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool done = false;
      if (r > 0) {
        sums(std::max(y - r, 0), std::min(y + r + 1, h), std::max(x - r, 0), std::min(x + r + 1, w), s);
        if (s[0] >= minimum) {
          for (int c = 0; c < n; ++c) inOut.At(x, y, c) = s[size_t(c) + 1] / s[0];
          done = true;
        }
      } else if (255 - inWeight[size_t(y) * w + x] >= minimum) {
        for (int c = 0; c < n; ++c) inOut.At(x, y, c) = inSource.At(x, y, c);
        done = true;
      }
      for (int q = r + 1; !done && q <= maxRadius; ++q) {
        sums(std::max(y - q, 0), std::min(y + q + 1, h), std::max(x - q, 0), std::min(x + q + 1, w), s);
        if (s[0] >= minimum) {
          for (int c = 0; c < n; ++c) inOut.At(x, y, c) = s[size_t(c) + 1] / s[0];
          done = true;
        }
      }
    }
    if (frac > 0) {
      for (int x = 0; x < w; ++x) {
        const int q = r + 1;
        sums(std::max(y - q, 0), std::min(y + q + 1, h), std::max(x - q, 0), std::min(x + q + 1, w), s);
        if (s[0] < minimum) continue;
        for (int c = 0; c < n; ++c) {
          const int64_t v = s[size_t(c) + 1] / s[0];
          const int64_t now = inOut.At(x, y, c);
          inOut.At(x, y, c) = now + int64_t(std::floor(double((v - now) * frac) / 256.0));
        }
      }
    }
  }
  return inOut;
}

void ExpectEqual(const Plane& inA, const Plane& inB, const std::string& inWhat) {
  ASSERT_EQ(inA.v.size(), inB.v.size()) << inWhat;
  for (size_t i = 0; i < inA.v.size(); ++i) {
    ASSERT_EQ(inA.v[i], inB.v[i]) << inWhat << " at element " << i << " (pixel " << i / inA.n << ")";
  }
}

struct RealPair {
  Image photo;
  std::vector<int> matte;
};

// A photo part and a real matte part of the same size.
bool RealInputs(int32_t inFormat, RealPair& outPair) {
  const Image photo = Load(vek::testing::data::kAstronaut, PixelFormat_RGB);
  const Image matte = Load(vek::testing::data::kPlantMatte, PixelFormat_UInt8);
  if (!photo.IsValid() || !matte.IsValid()) return false;
  const int w = 151, h = 97;
  outPair.photo = Image(uint32_t(w), uint32_t(h), inFormat);
  outPair.matte.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = photo.GetRow(y + 150) + 3 * (x + 160);
      uint8_t* out = outPair.photo.GetWritableRow(y);
      if (inFormat == PixelFormat_UInt8) {
        out[x] = p[1];
      } else if (inFormat == PixelFormat_BGRA) {
        out[4 * x] = p[2], out[4 * x + 1] = p[1], out[4 * x + 2] = p[0], out[4 * x + 3] = 255;
      } else {
        std::memcpy(out + 3 * x, p, 3);
        if ((x + y) % 17 == 0) std::memset(out + 3 * x, 0, 3);  // black pixels never count
      }
      outPair.matte[size_t(y) * w + x] = matte.GetRow(int(matte.GetHeight()) / 3 + y)[int(matte.GetWidth()) / 3 + x];
    }
  }
  return true;
}

Image MaskImage(const std::vector<int>& inValues, int inWidth, int inHeight) {
  Image mask(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) {
    for (int x = 0; x < inWidth; ++x) mask.GetWritableRow(y)[x] = uint8_t(inValues[size_t(y) * inWidth + x]);
  }
  return mask;
}

TEST_F(MaskedBoxBlurTest, MaskedBlurEqualsTheRuleOnARealMatte) {
  for (int32_t format : {PixelFormat_RGB, PixelFormat_BGRA, PixelFormat_UInt8}) {
    RealPair pair;
    if (!RealInputs(format, pair)) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kPlantMatte);
    const int w = int(pair.photo.GetWidth()), h = int(pair.photo.GetHeight());
    const Image mask = MaskImage(pair.matte, w, h);
    for (int radius : {0, 1, 4, 12}) {
      const std::string what = "format " + std::to_string(format) + " radius " + std::to_string(radius);
      Image out;
      ASSERT_TRUE(AlphaBoxBlur(pair.photo, mask, radius, out)) << what;
      ExpectEqual(FromImage(out), MaskedReference(FromImage(pair.photo), pair.matte, radius), what);
      Image inPlace = pair.photo;
      inPlace.MakeWritable();
      ASSERT_TRUE(AlphaBoxBlur(inPlace, mask, radius, inPlace)) << what;
      ExpectEqual(FromImage(inPlace), FromImage(out), what + " in place");
    }
  }
}

TEST_F(MaskedBoxBlurTest, MaskedBlurRefusals) {
  Image source(10, 6, PixelFormat_RGB);
  Image out;
  EXPECT_FALSE(AlphaBoxBlur(source, Image(10, 5, PixelFormat_UInt8), 1, out)) << "a mask of another size";
  EXPECT_FALSE(AlphaBoxBlur(source, Image(10, 6, PixelFormat_RGB), 1, out)) << "a mask of another format";
  EXPECT_FALSE(AlphaBoxBlur(Image(10, 6, PixelFormat_YUV), Image(10, 6, PixelFormat_Alpha8), 1, out));
  EXPECT_FALSE(AlphaBoxBlur(source, Image(10, 6, PixelFormat_UInt8), -1, out));
}

TEST_F(MaskedBoxBlurTest, WeightedBlurEqualsTheRuleOnARealMatte) {
  for (int32_t format : {PixelFormat_RGB, PixelFormat_BGRA, PixelFormat_UInt8}) {
    RealPair pair;
    if (!RealInputs(format, pair)) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kPlantMatte);
    const int w = int(pair.photo.GetWidth()), h = int(pair.photo.GetHeight());
    const Image weight = MaskImage(pair.matte, w, h);
    struct Case {
      double radius;
      int maxRadius;
      int minimum;
    } cases[] = {{0.0, 3, 765}, {2.0, 5, 765}, {2.5, 4, 1}, {4.75, 7, 2000}, {1.0, 0, 0}, {3.0, 200, 765}};
    for (const Case& c : cases) {
      const std::string what = "format " + std::to_string(format) + " radius " + std::to_string(c.radius) + " max " +
                               std::to_string(c.maxRadius);
      Image out;
      ASSERT_TRUE(AlphaWeightedBoxBlur(pair.photo, weight, c.radius, c.maxRadius, c.minimum, out)) << what;
      ExpectEqual(FromImage(out),
                  WeightedReference(FromImage(pair.photo), pair.matte, c.radius, c.maxRadius, c.minimum, FromImage(pair.photo)),
                  what);
      Image inPlace = pair.photo;
      inPlace.MakeWritable();
      ASSERT_TRUE(AlphaWeightedBoxBlur(inPlace, weight, c.radius, c.maxRadius, c.minimum, inPlace)) << what;
      ExpectEqual(FromImage(inPlace), FromImage(out), what + " in place");
    }
  }
}

// The weighted blur keeps its windows, copy and tables from call to call on a thread: over
// pictures that grow, shrink and change format, in place and not, each result is still the rule's.
TEST_F(MaskedBoxBlurTest, WeightedBlurOfChangingSizesSharesNothing) {
  struct Call {
    int32_t format;
    int w, h;
    double radius;
    int maxRadius;
    bool inPlace;
  };
  const Call calls[] = {{PixelFormat_RGB, 120, 80, 2.5, 6, false},  {PixelFormat_RGB, 120, 80, 2.5, 6, true},
                        {PixelFormat_UInt8, 45, 31, 4.0, 9, false}, {PixelFormat_BGRA, 160, 90, 1.25, 3, true},
                        {PixelFormat_RGB, 33, 20, 3.0, 5, true},    {PixelFormat_RGB, 120, 80, 2.5, 6, false},
                        {PixelFormat_UInt8, 45, 31, 0.0, 2, true}};
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return int(seed >> 16);
  };
  for (const Call& c : calls) {
    const std::string what = "format " + std::to_string(c.format) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                             " radius " + std::to_string(c.radius) + (c.inPlace ? " in place" : "");
    Image source(uint32_t(c.w), uint32_t(c.h), c.format);
    for (int y = 0; y < c.h; ++y) {
      uint8_t* row = source.GetWritableRow(y);
      for (int i = 0; i < c.w * source.GetBytesPerPixel(); ++i) row[i] = uint8_t(next());
    }
    // Opaque blocks where windows must widen, between pixels of random weight.
    std::vector<int> weights(size_t(c.w) * c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        weights[size_t(y) * c.w + x] = (x / 8 + y / 6) % 3 == 0 ? 255 : next() & 255;
    const Image weight = MaskImage(weights, c.w, c.h);
    const Plane expected = WeightedReference(FromImage(source), weights, c.radius, c.maxRadius, 765, FromImage(source));
    Image out;
    Image& target = c.inPlace ? source : out;
    ASSERT_TRUE(AlphaWeightedBoxBlur(source, weight, c.radius, c.maxRadius, 765, target)) << what;
    ExpectEqual(FromImage(target), expected, what);
  }
}

TEST_F(MaskedBoxBlurTest, WeightedBlurSmallCases) {
  Image grey(6, 5, PixelFormat_UInt8);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) grey.GetWritableRow(y)[x] = uint8_t(x * 40 + y);
  }
  Image none(6, 5, PixelFormat_UInt8);
  none.Clear();
  Image all(6, 5, PixelFormat_UInt8);
  for (int y = 0; y < 5; ++y) std::fill_n(all.GetWritableRow(y), 6, 255);

  Image out;
  ASSERT_TRUE(AlphaWeightedBoxBlur(grey, none, 0.0, 1, 1, out));
  ExpectEqual(FromImage(out), FromImage(grey), "radius 0 is a copy");
  ASSERT_TRUE(AlphaWeightedBoxBlur(grey, none, 2.0, 3, 1, out));
  // Corner: the 3x3 inside the image, x in 0..2 and y in 0..2: (3 * 120 + 3 * 3) / 9 = 41.
  EXPECT_EQ(out.GetRow(0)[0], 41);
  Image inPlace = grey;
  inPlace.MakeWritable();
  ASSERT_TRUE(AlphaWeightedBoxBlur(inPlace, all, 2.0, 3, 1, inPlace));
  ExpectEqual(FromImage(inPlace), FromImage(grey), "all weight removed: nothing written");
  EXPECT_FALSE(AlphaWeightedBoxBlur(grey, Image(6, 4, PixelFormat_UInt8), 1.0, 2, 1, out));
  EXPECT_FALSE(AlphaWeightedBoxBlur(grey, Image(6, 5, PixelFormat_Alpha8), 1.0, 2, 1, out));
  EXPECT_FALSE(AlphaWeightedBoxBlur(grey, none, -0.5, 2, 1, out));
}

}  // namespace
}  // namespace vek::gfx
