#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "unit_webcam_service/gfx/filters/BoxBlurRowKernels.h"

#include "tests/support/HeldPool.h"
#include "tests/support/TestData.h"
#include "tests/support/WorkerCountTest.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

class BoxBlurTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(0, 8); }
};

int Channels(int32_t inFormat) {
  switch (inFormat) {
    case PixelFormat_RGBA:
    case PixelFormat_BGRA:
      return 4;
    case PixelFormat_RGB:
    case PixelFormat_BGR:
    case PixelFormat_YUV:
      return 3;
    default:
      return 1;
  }
}

int64_t Get(const Image& inImage, int inX, int inY, int inC) {
  const uint8_t* row = inImage.GetRow(inY);
  if (inImage.GetFormat() == PixelFormat_Int32) {
    int32_t value;
    std::memcpy(&value, row + 4 * inX, 4);
    return value;
  }
  return row[inX * Channels(inImage.GetFormat()) + inC];
}

void Set(Image& ioImage, int inX, int inY, int inC, int64_t inValue) {
  uint8_t* row = ioImage.GetWritableRow(inY);
  if (ioImage.GetFormat() == PixelFormat_Int32) {
    const int32_t value = static_cast<int32_t>(inValue);
    std::memcpy(row + 4 * inX, &value, 4);
  } else {
    row[inX * Channels(ioImage.GetFormat()) + inC] = static_cast<uint8_t>(inValue);
  }
}

int64_t FloorDiv(int64_t inA, int64_t inB) { return inA >= 0 ? inA / inB : -((-inA + inB - 1) / inB); }

// The blur as the rules read, a whole window per pixel.
Image Reference(const Image& inSource, int inRadius) {
  const int w = static_cast<int>(inSource.GetWidth());
  const int h = static_cast<int>(inSource.GetHeight());
  const int channels = Channels(inSource.GetFormat());
  Image out(inSource.GetWidth(), inSource.GetHeight(), inSource.GetFormat());
  auto clampX = [&](int x) { return std::clamp(x, 0, w - 1); };
  auto clampY = [&](int y) { return std::clamp(y, 0, h - 1); };
  for (int c = 0; c < channels; ++c) {
    if (inRadius <= 1) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          int64_t sum = 0;
          int taps = 0;
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              if (inRadius == 0 && dx != 0 && dy != 0) continue;
              sum += Get(inSource, clampX(x + dx), clampY(y + dy), c);
              ++taps;
            }
          }
          Set(out, x, y, c, FloorDiv(sum, taps));
        }
      }
    } else if (inSource.GetFormat() == PixelFormat_UInt8) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          int64_t sum = 0, count = 0;
          for (int yy = std::max(y - inRadius, 0); yy < std::min(y + inRadius + 1, h); ++yy) {
            for (int xx = std::max(x - inRadius, 0); xx < std::min(x + inRadius + 1, w); ++xx) {
              sum += Get(inSource, xx, yy, c);
              ++count;
            }
          }
          Set(out, x, y, c, sum / count);
        }
      }
    } else {
      const int taps = 2 * inRadius + 1;
      std::vector<int64_t> rows(static_cast<size_t>(w) * h);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          int64_t sum = 0;
          for (int k = -inRadius; k <= inRadius; ++k) sum += Get(inSource, clampX(x + k), y, c);
          rows[static_cast<size_t>(y) * w + x] = FloorDiv(sum, taps);
        }
      }
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          int64_t sum = 0;
          for (int k = -inRadius; k <= inRadius; ++k) sum += rows[static_cast<size_t>(clampY(y + k)) * w + x];
          Set(out, x, y, c, FloorDiv(sum, taps));
        }
      }
    }
  }
  return out;
}

void ExpectSame(const Image& inA, const Image& inB, const std::string& inWhat) {
  ASSERT_EQ(inA.GetWidth(), inB.GetWidth()) << inWhat;
  ASSERT_EQ(inA.GetHeight(), inB.GetHeight()) << inWhat;
  ASSERT_EQ(inA.GetFormat(), inB.GetFormat()) << inWhat;
  const size_t rowBytes = size_t(inA.GetWidth()) * inA.GetBytesPerPixel();
  for (uint32_t y = 0; y < inA.GetHeight(); ++y) {
    ASSERT_EQ(std::memcmp(inA.GetRow(int(y)), inB.GetRow(int(y)), rowBytes), 0) << inWhat << " row " << y;
  }
}

// A part of a photo in the given format (grey from the green channel; Int32 holds the grey).
Image PhotoIn(const std::filesystem::path& inPath, int32_t inFormat, int inWidth, int inHeight) {
  std::ifstream file(inPath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const Image rgb = DecodePNG(ByteBuffer(bytes.data(), static_cast<unsigned>(bytes.size())), PixelFormat_RGB);
  Image out(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y) {
    for (int x = 0; x < inWidth; ++x) {
      const uint8_t* p = rgb.GetRow(y + 100) + 3 * (x + 150);
      switch (inFormat) {
        case PixelFormat_RGB:
          for (int c = 0; c < 3; ++c) Set(out, x, y, c, p[c]);
          break;
        case PixelFormat_BGRA:
          for (int c = 0; c < 3; ++c) Set(out, x, y, c, p[2 - c]);
          Set(out, x, y, 3, (x * 7 + y * 3) & 255);
          break;
        default:
          Set(out, x, y, 0, p[1]);
          break;
      }
    }
  }
  return out;
}

TEST_F(BoxBlurTest, EqualsTheRuleOnRealPhotos) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  for (int32_t format : {PixelFormat_RGB, PixelFormat_BGRA, PixelFormat_UInt8, PixelFormat_Int32}) {
    const Image photo = PhotoIn(astronaut, format, 173, 91);
    ASSERT_TRUE(photo.IsValid());
    for (int radius : {0, 1, 2, 5, 20}) {
      const std::string what = "format " + std::to_string(format) + " radius " + std::to_string(radius);
      Image out;
      ASSERT_TRUE(BoxBlur(photo, radius, out)) << what;
      ExpectSame(out, Reference(photo, radius), what);

      Image inPlace = photo;
      inPlace.MakeWritable();
      ASSERT_TRUE(BoxBlur(inPlace, radius, inPlace)) << what;
      ExpectSame(inPlace, out, what + " in place");

      // In place on pixels another image shares: the blur gets a buffer of its own (and must then
      // treat it as in place), the other image keeps its pixels.
      Image before = photo;
      before.MakeWritable();
      Image shared = photo;
      ASSERT_TRUE(BoxBlur(shared, radius, shared)) << what;
      ExpectSame(shared, out, what + " in place on shared pixels");
      ExpectSame(photo, before, what + " the sharer");
    }
  }
}

TEST_F(BoxBlurTest, PaddedRowsAndAView) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  const Image photo = PhotoIn(coffee, PixelFormat_BGRA, 120, 80);
  const Image window(photo, Rect{7, 5, 107, 75});  // a view with the parent's longer rows
  ASSERT_GT(window.GetStride(), int32_t(window.GetWidth()) * 4);
  for (int radius : {1, 3}) {
    Image out;
    ASSERT_TRUE(BoxBlur(window, radius, out));
    ExpectSame(out, Reference(window, radius), "view radius " + std::to_string(radius));
  }
}

TEST_F(BoxBlurTest, ThePartsSmallCases) {
  Image dot(5, 5, PixelFormat_UInt8);
  dot.Clear();
  dot.GetWritableRow(2)[2] = 255;
  Image out;
  ASSERT_TRUE(BoxBlur(dot, 0, out));
  EXPECT_EQ(out.GetRow(2)[2], 51);
  EXPECT_EQ(out.GetRow(1)[2], 51);
  EXPECT_EQ(out.GetRow(2)[3], 51);
  EXPECT_EQ(out.GetRow(1)[1], 0);
  ASSERT_TRUE(BoxBlur(dot, 1, out));
  EXPECT_EQ(out.GetRow(1)[1], 28);
  EXPECT_EQ(out.GetRow(3)[3], 28);
  EXPECT_EQ(out.GetRow(0)[0], 0);

  Image one(1, 1, PixelFormat_RGB);
  std::memcpy(one.GetWritableRow(0), "\x10\x20\x30", 3);
  for (int radius : {0, 1, 4}) {
    ASSERT_TRUE(BoxBlur(one, radius, out));
    EXPECT_EQ(std::memcmp(out.GetRow(0), "\x10\x20\x30", 3), 0) << radius;
  }

  // UInt8 radius 2 at a corner: the mean of the 3x3 inside; RGB weights the replicated corner.
  Image ramp(6, 6, PixelFormat_UInt8);
  Image rampRGB(6, 6, PixelFormat_RGB);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      ramp.GetWritableRow(y)[x] = uint8_t(10 * x + y);
      for (int c = 0; c < 3; ++c) rampRGB.GetWritableRow(y)[3 * x + c] = uint8_t(10 * x + y);
    }
  }
  ASSERT_TRUE(BoxBlur(ramp, 2, out));
  EXPECT_EQ(out.GetRow(0)[0], 11);  // (3 * (0 + 10 + 20) + 3 * (0 + 1 + 2)) / 9
  ASSERT_TRUE(BoxBlur(rampRGB, 2, out));
  // Rows: (0+0+0+10+20)/5 = 6 for each y; then columns (y terms): (6*5 + 0+0+0+1+2)/5 = 6.
  EXPECT_EQ(out.GetRow(0)[0], 6);
}

TEST_F(BoxBlurTest, ConstantImagesStayConstant) {
  for (int32_t format : {PixelFormat_RGBA, PixelFormat_RGB, PixelFormat_UInt8, PixelFormat_Int32}) {
    Image flat(37, 23, format);
    for (int y = 0; y < 23; ++y) {
      for (int x = 0; x < 37; ++x) {
        for (int c = 0; c < Channels(format); ++c) Set(flat, x, y, c, 77);
      }
    }
    for (int radius : {0, 1, 2, 9, 40}) {
      Image out;
      ASSERT_TRUE(BoxBlur(flat, radius, out));
      ExpectSame(out, flat, "format " + std::to_string(format) + " radius " + std::to_string(radius));
    }
  }
}

TEST_F(BoxBlurTest, RefusalsSayFalse) {
  Image alpha(8, 4, PixelFormat_Alpha8);
  Image out;
  EXPECT_FALSE(BoxBlur(alpha, 3, out));
  EXPECT_EQ(out.GetWidth(), 8u) << "out takes the source's size first";
  EXPECT_EQ(out.GetFormat(), PixelFormat_Alpha8);
  Image rgb565(8, 4, PixelFormat_RGB565);
  EXPECT_FALSE(BoxBlur(rgb565, 0, out));

  Image grey(8, 4, PixelFormat_UInt8);
  Image untouched(3, 3, PixelFormat_RGB);
  EXPECT_FALSE(BoxBlur(grey, -1, untouched));
  EXPECT_EQ(untouched.GetWidth(), 3u);
  EXPECT_EQ(untouched.GetFormat(), PixelFormat_RGB);
}

// The pool's rows, columns and bands and the calling thread alone give the same bytes for every
// box blur, on 1, 2 and 8 workers. Each worker count is its own test, and so its own process under
// CTest: the pool lives for the process. The odd sizes are above the pool's inline threshold, so
// claims end in short ones.
class PooledBoxBlurs : public vek::testing::WorkerCountTest {};

TEST_P(PooledBoxBlurs, PooledEqualsOneThread) {
  std::mt19937 random(31);
  auto noise = [&](int inWidth, int inHeight, int32_t inFormat) {
    Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
    const int bytes = inWidth * (inFormat == PixelFormat_Int32 ? 4 : Channels(inFormat));
    // One writable row a row: each call takes the image's lock, dear under a sanitizer.
    for (int y = 0; y < inHeight; ++y) {
      uint8_t* row = image.GetWritableRow(y);
      for (int i = 0; i < bytes; ++i) row[i] = uint8_t(random());
    }
    return image;
  };
  // A disc of 255 with a ramp around it on 0: mixed, empty and full blocks, masked and kept pixels.
  auto matte = [](int inWidth, int inHeight) {
    Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
    for (int y = 0; y < inHeight; ++y) {
      uint8_t* row = image.GetWritableRow(y);
      for (int x = 0; x < inWidth; ++x) {
        const int d = int(std::hypot(x - inWidth / 2, y - inHeight / 2));
        row[x] = uint8_t(std::clamp(255 - 4 * (d - inHeight / 3), 0, 255));
      }
    }
    return image;
  };
  uint8_t curve[256];
  for (int v = 0; v < 256; ++v) curve[v] = uint8_t(v);
  struct Case {
    const char* mWhat;
    int32_t mFormat;
    std::function<bool(const Image&, const Image&, Image&)> mBlur;
  };
  const Case cases[] = {
      {"radius 0", PixelFormat_BGRA, [](const Image& s, const Image&, Image& o) { return BoxBlur(s, 0, o); }},
      {"radius 1", PixelFormat_RGB, [](const Image& s, const Image&, Image& o) { return BoxBlur(s, 1, o); }},
      {"radius 1 Int32", PixelFormat_Int32, [](const Image& s, const Image&, Image& o) { return BoxBlur(s, 1, o); }},
      {"radius 2", PixelFormat_BGRA, [](const Image& s, const Image&, Image& o) { return BoxBlur(s, 2, o); }},
      {"radius 20", PixelFormat_RGB, [](const Image& s, const Image&, Image& o) { return BoxBlur(s, 20, o); }},
      {"radius 200", PixelFormat_RGB, [](const Image& s, const Image&, Image& o) { return BoxBlur(s, 200, o); }},
      {"radius 5 Int32", PixelFormat_Int32, [](const Image& s, const Image&, Image& o) { return BoxBlur(s, 5, o); }},
      {"radius 12 grey", PixelFormat_UInt8, [](const Image& s, const Image&, Image& o) { return BoxBlur(s, 12, o); }},
      {"masked", PixelFormat_BGRA, [](const Image& s, const Image& m, Image& o) { return AlphaBoxBlur(s, m, 8, o); }},
      {"weighted", PixelFormat_RGB,
       [](const Image& s, const Image& m, Image& o) { return AlphaWeightedBoxBlur(s, m, 6.5, 30, 765, o); }},
      {"block tag", PixelFormat_UInt8,
       [&curve](const Image&, const Image& m, Image& o) {
         o = Image(m.GetWidth(), m.GetHeight(), PixelFormat_UInt8);  // it writes into a matte of its own size
         return BlockTagBoxBlur(m, 12, curve, o);
       }},
  };
  for (const auto& [width, height] : {std::pair{301, 223}, std::pair{1031, 67}}) {
    const Image mask = matte(width, height);
    for (const Case& c : cases) {
      const std::string what = std::string(c.mWhat) + " " + std::to_string(width) + "x" + std::to_string(height);
      const Image source = noise(width, height, c.mFormat);
      Image pooled, alone;
      ASSERT_TRUE(c.mBlur(source, mask, pooled)) << what;
      {
        const vek::testing::HeldPool held;
        ASSERT_EQ(held.Workers(), GetParam() >= 2 ? int(GetParam()) : 0);
        ASSERT_TRUE(c.mBlur(source, mask, alone)) << what;
      }
      ExpectSame(pooled, alone, what);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, PooledBoxBlurs, ::testing::Values(1u, 2u, 8u));

// The AVX2 twins and the plain rows give the same bytes on odd widths; the plain row is the window
// mean itself, and the divisor floors like a division for every sum, with or without a multiplier.
TEST(BoxBlurRowKernels, VectorTwinsMatchThePlainRows) {
  for (int taps : {1, 3, 5, 41, 101, 257, 301}) {
    const BoxDivisor divisor = BoxDivisor::Make(taps);
    for (uint32_t sum = 0; sum <= 255u * uint32_t(taps); ++sum)
      ASSERT_EQ(divisor.Divide(sum), sum / uint32_t(taps)) << taps << " taps, sum " << sum;
  }
  std::mt19937 random(37);
  for (int pixels : {1, 3, 5, 7, 9, 13, 31, 33, 67}) {
    for (int radius : {2, 5, 20}) {
      const BoxDivisor divisor = BoxDivisor::Make(2 * radius + 1);
      const int bytes = 4 * pixels;
      std::vector<uint8_t> padded(size_t(bytes + 4 * (2 * radius + 1) + 32));
      for (uint8_t& v : padded) v = uint8_t(random());
      std::vector<uint8_t> plain(size_t(bytes), 0xA5);
      BoxRowPlain(padded.data(), 4, divisor, 0, bytes, plain.data());
      for (int i = 0; i < bytes; ++i) {
        uint32_t sum = 0;
        for (int k = 0; k <= 2 * radius; ++k) sum += padded[size_t(i + 4 * k)];
        ASSERT_EQ(plain[size_t(i)], sum / uint32_t(2 * radius + 1)) << pixels << " pixels, radius " << radius;
      }
      std::vector<uint8_t> entering(static_cast<size_t>(bytes)), leaving(static_cast<size_t>(bytes));
      std::vector<uint16_t> sums(static_cast<size_t>(bytes));
      for (int i = 0; i < bytes; ++i) {
        leaving[size_t(i)] = uint8_t(random());
        entering[size_t(i)] = uint8_t(random());
        sums[size_t(i)] = uint16_t(leaving[size_t(i)] + random() % (255u * uint32_t(2 * radius)));
      }
      std::vector<uint16_t> plainSums = sums;
      std::vector<uint8_t> plainStep(size_t(bytes), 0xA5);
      BoxColumnStepPlain(entering.data(), leaving.data(), plainSums.data(), divisor, 0, bytes, plainStep.data());
#if defined(__x86_64__)
      if (!CpuHasAVX2()) continue;
      std::vector<uint8_t> twin(size_t(bytes), 0xA5);
      const int done = BoxRow4AVX2(padded.data(), divisor, bytes, twin.data());
      EXPECT_EQ(done, bytes / 16 * 16);
      BoxRowPlain(padded.data(), 4, divisor, done, bytes, twin.data());
      EXPECT_EQ(twin, plain) << pixels << " pixels, radius " << radius;
      std::vector<uint16_t> twinSums = sums;
      std::vector<uint8_t> twinStep(size_t(bytes), 0xA5);
      const int stepped = BoxColumnStepAVX2(entering.data(), leaving.data(), twinSums.data(), divisor, bytes, twinStep.data());
      BoxColumnStepPlain(entering.data(), leaving.data(), twinSums.data(), divisor, stepped, bytes, twinStep.data());
      EXPECT_EQ(twinStep, plainStep) << pixels << " pixels, radius " << radius;
      EXPECT_EQ(twinSums, plainSums) << pixels << " pixels, radius " << radius;
#endif
    }
  }
}

// Int32 values beyond 0..255 are divided for real (the 8-bit table would be read past its end).
TEST_F(BoxBlurTest, Int32BeyondEightBits) {
  Image values(9, 7, PixelFormat_Int32);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 9; ++x) Set(values, x, y, 0, (x - 4) * 100000 + y * 7);
  }
  for (int radius : {0, 1, 3}) {
    Image out;
    ASSERT_TRUE(BoxBlur(values, radius, out));
    ExpectSame(out, Reference(values, radius), "radius " + std::to_string(radius));
  }
}

}  // namespace
}  // namespace vek::gfx
