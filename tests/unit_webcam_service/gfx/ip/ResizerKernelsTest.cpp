// The resizers on whole images: the factory's choice by filter code and size, each kernel against
// a plain per-pixel reference written from the resizer rules (for both pixel types, odd and even
// sizes), small hand-worked results at the edges, and the size checks.
#include "unit_webcam_service/gfx/ip/CreateResizer.h"
#include "unit_webcam_service/gfx/ip/CubicResizer.h"
#include "unit_webcam_service/gfx/ip/HalvingResizer.h"
#include "unit_webcam_service/gfx/ip/LinearResizer.h"
#include "unit_webcam_service/gfx/ip/LinearRowKernels.h"
#include "unit_webcam_service/gfx/ip/NearestPixel.h"
#include "unit_webcam_service/gfx/ip/PixelWeighted.h"
#include "unit_webcam_service/gfx/ip/ResizerTables.h"
#include "vek/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace vek::ip;

// Channel c of pixel (x, y).
template <class I>
uint32_t Get(const I& inImage, int inX, int inY, int inC) {
  return ElementRow(inImage, inY)[inX * PixelTraits<I>::kChannels + inC];
}
template <class I>
void Set(I& ioImage, int inX, int inY, int inC, uint32_t inValue) {
  ElementRow(ioImage, inY)[inX * PixelTraits<I>::kChannels + inC] = static_cast<typename PixelTraits<I>::Element>(inValue);
}

template <class I>
void FillRandom(I& ioImage, uint32_t inSeed) {
  std::mt19937 random(inSeed);
  for (int y = 0; y < ioImage.GetHeight(); ++y)
    for (int x = 0; x < ioImage.GetWidth(); ++x)
      for (int c = 0; c < PixelTraits<I>::kChannels; ++c) Set(ioImage, x, y, c, random() % (PixelTraits<I>::kMax + 1));
}

// A reference result: channel values of a destination, row by row.
struct Planes {
  int width = 0;
  int height = 0;
  int channels = 1;
  std::vector<uint32_t> values;
  uint32_t& At(int inX, int inY, int inC) { return values[size_t((inY * width + inX) * channels + inC)]; }
};

template <class I>
Planes Empty(int inWidth, int inHeight) {
  Planes planes;
  planes.width = inWidth;
  planes.height = inHeight;
  planes.channels = PixelTraits<I>::kChannels;
  planes.values.assign(size_t(inWidth * inHeight * planes.channels), 0);
  return planes;
}

template <class I>
void ExpectEqual(const I& inImage, Planes& inExpected, const std::string& inWhat) {
  ASSERT_EQ(inImage.GetWidth(), inExpected.width) << inWhat;
  ASSERT_EQ(inImage.GetHeight(), inExpected.height) << inWhat;
  int wrong = 0;
  for (int y = 0; y < inExpected.height; ++y)
    for (int x = 0; x < inExpected.width; ++x)
      for (int c = 0; c < inExpected.channels; ++c)
        if (Get(inImage, x, y, c) != inExpected.At(x, y, c) && ++wrong <= 5)
          ADD_FAILURE() << inWhat << " at " << x << "," << y << " channel " << c << ": " << Get(inImage, x, y, c)
                        << " instead of " << inExpected.At(x, y, c);
  EXPECT_EQ(wrong, 0) << inWhat;
}

int Clamp(int inIndex, int inSide) { return std::clamp(inIndex, 0, inSide - 1); }

// Bilinear from the tables: (wy0 (wx0 a + wx1 b) + wy1 (wx0 c + wx1 d) + 0x8000) >> 16.
template <class I>
Planes LinearReference(const I& inSource, int inWidth, int inHeight, int inCode) {
  Planes out = Empty<I>(inWidth, inHeight);
  const auto columns = BuildLinearTable(inSource.GetWidth(), inWidth, inCode);
  const auto rows = BuildLinearTable(inSource.GetHeight(), inHeight, inCode);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x)
      for (int c = 0; c < out.channels; ++c) {
        const LinearTap& tx = columns[size_t(x)];
        const LinearTap& ty = rows[size_t(y)];
        const uint64_t top = uint64_t(tx.mFirstWeight) * Get(inSource, tx.mFirst, ty.mFirst, c) +
                             uint64_t(tx.mSecondWeight) * Get(inSource, tx.mSecond, ty.mFirst, c);
        const uint64_t bottom = uint64_t(tx.mFirstWeight) * Get(inSource, tx.mFirst, ty.mSecond, c) +
                                uint64_t(tx.mSecondWeight) * Get(inSource, tx.mSecond, ty.mSecond, c);
        out.At(x, y, c) = uint32_t((ty.mFirstWeight * top + ty.mSecondWeight * bottom + 0x8000) >> 16);
      }
  return out;
}

// Separable cubic without any ring: every output filters its four source rows afresh.
template <class I>
Planes CubicReference(const I& inSource, int inWidth, int inHeight, int inCode) {
  Planes out = Empty<I>(inWidth, inHeight);
  const auto columns = BuildCubicTable(inSource.GetWidth(), inWidth, inCode);
  const auto rows = BuildCubicTable(inSource.GetHeight(), inHeight, inCode);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x)
      for (int c = 0; c < out.channels; ++c) {
        uint64_t sum = 0;
        for (int k = 0; k < 4; ++k) {
          uint64_t row = 0;
          for (int j = 0; j < 4; ++j)
            row += uint64_t(columns[size_t(x)].mWeight[j]) *
                   Get(inSource, columns[size_t(x)].mIndex[j], rows[size_t(y)].mIndex[k], c);
          sum += uint64_t(rows[size_t(y)].mWeight[k]) * (row >> 16);
        }
        out.At(x, y, c) = uint32_t(sum >> 16);
      }
  return out;
}

uint64_t SpanWeight(const AreaSpan& inSpan, int inIndex) {
  if (inSpan.mFirst == inSpan.mLast) return uint64_t(inSpan.mFirstWeight + inSpan.mLastWeight);
  if (inIndex == inSpan.mFirst) return uint64_t(inSpan.mFirstWeight);
  if (inIndex == inSpan.mLast) return uint64_t(inSpan.mLastWeight);
  return 256;
}

// Area average: per covered row, the column-weighted sum times the row weight / 256, over the same
// with every value 1; clamped to the largest value.
template <class I>
Planes AreaReference(const I& inSource, int inWidth, int inHeight) {
  Planes out = Empty<I>(inWidth, inHeight);
  const auto columns = BuildPixelWeightedTable(inSource.GetWidth(), inWidth);
  const auto rows = BuildPixelWeightedTable(inSource.GetHeight(), inHeight);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x)
      for (int c = 0; c < out.channels; ++c) {
        const AreaSpan& sx = columns[size_t(x)];
        const AreaSpan& sy = rows[size_t(y)];
        uint64_t total = 0, ones = 0;
        for (int r = sy.mFirst; r <= sy.mLast; ++r) {
          uint64_t sum = 0, sumOnes = 0;
          for (int q = sx.mFirst; q <= sx.mLast; ++q) {
            sum += SpanWeight(sx, q) * Get(inSource, q, r, c);
            sumOnes += SpanWeight(sx, q);
          }
          total += (sum * SpanWeight(sy, r)) >> 8;
          ones += (sumOnes * SpanWeight(sy, r)) >> 8;
        }
        out.At(x, y, c) = uint32_t(std::min<uint64_t>(total / ones, PixelTraits<I>::kMax));
      }
  return out;
}

template <class I>
Planes NearestReference(const I& inSource, int inWidth, int inHeight, bool inWithStart) {
  Planes out = Empty<I>(inWidth, inHeight);
  const NearestSteps sx = NearestPixelSteps(inSource.GetWidth(), inWidth, inWithStart);
  const NearestSteps sy = NearestPixelSteps(inSource.GetHeight(), inHeight, inWithStart);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x)
      for (int c = 0; c < out.channels; ++c)
        out.At(x, y, c) = Get(inSource, sx.mStart + x * sx.mStep, sy.mStart + y * sy.mStep, c);
  return out;
}

enum class Halving { Corner, Centre, Cross, Max };

// The halving kernels with every missing neighbour replaced by the edge pixel.
template <class I>
Planes HalvingReference(const I& inSource, Halving inKind) {
  const int sw = inSource.GetWidth(), sh = inSource.GetHeight();
  Planes out = Empty<I>((sw + 1) / 2, (sh + 1) / 2);
  auto at = [&](int inX, int inY, int inC) { return Get(inSource, Clamp(inX, sw), Clamp(inY, sh), inC); };
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < out.channels; ++c) {
        const int cx = 2 * x, cy = 2 * y;
        uint32_t v = 0;
        switch (inKind) {
          case Halving::Corner: {
            const int k[3] = {1, 2, 1};
            uint32_t sum = 0;
            for (int j = -1; j <= 1; ++j)
              for (int i = -1; i <= 1; ++i) sum += uint32_t(k[i + 1] * k[j + 1]) * at(cx + i, cy + j, c);
            v = (sum + 8) >> 4;
            break;
          }
          case Halving::Centre:
            v = (at(cx, cy, c) + at(cx + 1, cy, c) + at(cx, cy + 1, c) + at(cx + 1, cy + 1, c) + 2) >> 2;
            break;
          case Halving::Cross:
            v = (at(cx - 1, cy, c) + at(cx + 1, cy, c) + at(cx, cy - 1, c) + at(cx, cy + 1, c) + 4 * at(cx, cy, c) + 4) >> 3;
            break;
          case Halving::Max:
            v = std::max({at(cx, cy, c), at(cx + 1, cy, c), at(cx, cy + 1, c), at(cx + 1, cy + 1, c)});
            break;
        }
        out.At(x, y, c) = v;
      }
  return out;
}

template <class I>
class ResizerKernels : public ::testing::Test {};
using PixelTypes = ::testing::Types<GreyImage, RGBImage>;
TYPED_TEST_SUITE(ResizerKernels, PixelTypes);

// Runs the factory's resizer for the code and compares with the reference.
template <class I>
void Check(const I& inSource, int inWidth, int inHeight, int inCode, Planes inExpected) {
  const std::string what = std::to_string(inSource.GetWidth()) + "x" + std::to_string(inSource.GetHeight()) + " to " +
                           std::to_string(inWidth) + "x" + std::to_string(inHeight) + " code " + std::to_string(inCode);
  auto resizer = CreateResizer<I>(inSource.GetWidth(), inSource.GetHeight(), inWidth, inHeight, inCode);
  ASSERT_NE(resizer, nullptr) << what;
  I out(inWidth, inHeight);
  ASSERT_TRUE(resizer->Resize(inSource, out)) << what;
  ExpectEqual(out, inExpected, what);
  // A second frame through the same resizer gives the same result (nothing carried over).
  I again(inWidth, inHeight);
  ASSERT_TRUE(resizer->Resize(inSource, again)) << what;
  ExpectEqual(again, inExpected, what + " again");
}

TYPED_TEST(ResizerKernels, TableKernelsEqualTheReference) {
  using I = TypeParam;
  struct Size {
    int sw, sh, dw, dh;
  };
  // Shrinking by whole and broken factors, enlarging, odd sizes, a single row.
  const Size sizes[] = {{64, 48, 16, 12}, {37, 29, 11, 7}, {13, 9, 31, 22}, {40, 1, 7, 1}, {101, 77, 100, 76}};
  uint32_t seed = 1;
  for (const Size& s : sizes) {
    I source(s.sw, s.sh);
    FillRandom(source, seed++);
    for (int code : {2, 3, 8}) Check(source, s.dw, s.dh, code, LinearReference(source, s.dw, s.dh, code));
    for (int code : {0, 1}) Check(source, s.dw, s.dh, code, CubicReference(source, s.dw, s.dh, code));
    Check(source, s.dw, s.dh, 9, AreaReference(source, s.dw, s.dh));
    Check(source, s.dw, s.dh, 4, NearestReference(source, s.dw, s.dh, false));
    Check(source, s.dw, s.dh, 5, NearestReference(source, s.dw, s.dh, true));
  }
}

// Whole factors take the block means: odd blocks, one axis left alone, a single output, and the
// largest values, where the sums are widest.
TYPED_TEST(ResizerKernels, AreaByWholeFactorsEqualsTheReference) {
  using I = TypeParam;
  struct Size {
    int sw, sh, dw, dh;
  };
  const Size sizes[] = {{33, 21, 11, 7}, {10, 7, 5, 7}, {9, 8, 9, 2}, {1280, 8, 320, 2}, {6, 6, 1, 1},
                        {35, 10, 7, 2}, {7, 3, 7, 3}};
  uint32_t seed = 40;
  for (const Size& s : sizes) {
    I source(s.sw, s.sh);
    FillRandom(source, seed++);
    Check(source, s.dw, s.dh, 9, AreaReference(source, s.dw, s.dh));
    I bright(s.sw, s.sh);
    for (int y = 0; y < s.sh; ++y)
      for (int x = 0; x < s.sw * PixelTraits<I>::kChannels; ++x) ElementRow(bright, y)[x] = PixelTraits<I>::kMax;
    Check(bright, s.dw, s.dh, 9, AreaReference(bright, s.dw, s.dh));
  }
}

TYPED_TEST(ResizerKernels, HalvingKernelsEqualTheReference) {
  using I = TypeParam;
  // Even and odd sides in both directions, and the smallest images.
  const int sizes[][2] = {{8, 6}, {9, 7}, {10, 5}, {1, 1}, {2, 1}, {1, 3}};
  uint32_t seed = 20;
  for (const auto& size : sizes) {
    I source(size[0], size[1]);
    FillRandom(source, seed++);
    const int dw = (size[0] + 1) / 2, dh = (size[1] + 1) / 2;
    Check(source, dw, dh, 3, HalvingReference(source, Halving::Centre));
    Check(source, dw, dh, 6, HalvingReference(source, Halving::Cross));
    Check(source, dw, dh, 7, HalvingReference(source, Halving::Corner));
    Check(source, dw, dh, 10, HalvingReference(source, Halving::Max));
  }
}

TYPED_TEST(ResizerKernels, SizesOtherThanMadeForAreRefused) {
  using I = TypeParam;
  I source(16, 12), wrongSource(15, 12), out(8, 6), wrongOut(8, 5);
  FillRandom(source, 3);
  FillRandom(wrongSource, 3);
  for (int code : {2, 3, 4, 5, 6, 7, 9, 10}) {
    auto resizer = CreateResizer<I>(16, 12, 8, 6, code);
    ASSERT_NE(resizer, nullptr);
    EXPECT_FALSE(resizer->Resize(wrongSource, out)) << "code " << code;
    EXPECT_FALSE(resizer->Resize(source, wrongOut)) << "code " << code;
    EXPECT_TRUE(resizer->Resize(source, out)) << "code " << code;
  }
}

TYPED_TEST(ResizerKernels, CubicWithAnotherDestinationSizeIsFatal) {
  using I = TypeParam;
  I source(16, 12), wrongOut(8, 5);
  FillRandom(source, 4);
  auto resizer = CreateResizer<I>(16, 12, 8, 6, 1);
  EXPECT_DEATH(resizer->Resize(source, wrongOut), "");
}

// Hand-worked results on a 3 by 3 ramp 1..9: every output touches an edge of an odd-sized image.
// The AVX2 twins of the RGB passes and the plain rows give the same sums and bytes on odd widths,
// shrinking and enlarging, the horizontal twin stopping before it would read past the row's end.
TEST(LinearRowKernels, VectorTwinMatchesThePlainRow) {
#if defined(__x86_64__)
  if (!vek::CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(41);
  const struct {
    int source, destination;
  } widths[] = {{1280, 320}, {37, 11}, {13, 31}, {101, 100}, {9, 17}, {67, 33}};
  for (const auto& w : widths) {
    for (int code : {2, 3, 8}) {
      const std::vector<LinearTap> columns = BuildLinearTable(w.source, w.destination, code);
      std::vector<uint8_t> row(size_t(w.source) * 3);
      for (uint8_t& v : row) v = uint8_t(random());
      const LinearRowLanes lanes = MakeLinearRowLanes(columns, w.source);
      std::vector<uint32_t> plain(size_t(w.destination) * 3, 7), twin = plain;
      LinearRowRGBPlain(row.data(), columns.data(), 0, w.destination, plain.data());
      const int done = LinearRowRGBAVX2(row.data(), lanes, twin.data());
      EXPECT_EQ(done, lanes.Count());
      // A wide row leaves only its last few columns to the plain row.
      if (w.source >= 64) {
        EXPECT_GE(done, w.destination - 16) << w.source << " to " << w.destination;
      }
      LinearRowRGBPlain(row.data(), columns.data(), done, w.destination, twin.data());
      EXPECT_EQ(twin, plain) << w.source << " to " << w.destination << " code " << code;
      // Then two such rows blended into bytes.
      std::vector<uint8_t> nextRow(row.size());
      for (uint8_t& v : nextRow) v = uint8_t(random());
      std::vector<uint32_t> other(plain.size());
      LinearRowRGBPlain(nextRow.data(), columns.data(), 0, w.destination, other.data());
      for (uint32_t weight : {0u, 1u, 97u, 255u, 256u}) {
        const int count = 3 * w.destination;
        std::vector<uint8_t> plainBytes(size_t(count), 7), twinBytes = plainBytes;
        LinearBlendRowsPlain(plain.data(), other.data(), weight, 256 - weight, 0, count, plainBytes.data());
        const int blended = LinearBlendRowsAVX2(plain.data(), other.data(), weight, 256 - weight, count, twinBytes.data());
        EXPECT_EQ(blended, count / 16 * 16);
        LinearBlendRowsPlain(plain.data(), other.data(), weight, 256 - weight, blended, count, twinBytes.data());
        EXPECT_EQ(twinBytes, plainBytes) << w.source << " to " << w.destination << " weight " << weight;
      }
    }
  }
#else
  GTEST_SKIP() << "no vector twins in this build";
#endif
}

TEST(ResizerKernelsByHand, HalvingEdgesRepeatTheEdgePixels) {
  GreyImage source(3, 3);
  for (int i = 0; i < 9; ++i) source.GetPixels()[i] = static_cast<unsigned short>(i + 1);
  struct Case {
    int code;
    unsigned short expected[4];
  };
  const Case cases[] = {
      {3, {3, 5, 8, 9}},   // (1+2+4+5+2)>>2, (2*3+2*6+2)>>2, (2*7+2*8+2)>>2, (4*9+2)>>2
      {6, {2, 3, 7, 9}},   // first column (5 c + right + up + down + 4) >> 3
      {7, {2, 4, 7, 8}},   // [1 2 1] with the last column 3 x last + previous
      {10, {5, 6, 8, 9}},  // the maximum of the block
  };
  for (const Case& c : cases) {
    auto resizer = CreateResizer<GreyImage>(3, 3, 2, 2, c.code);
    GreyImage out(2, 2);
    ASSERT_TRUE(resizer->Resize(source, out));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out.GetPixels()[i], c.expected[i]) << "code " << c.code << " pixel " << i;
  }
}

TEST(ResizerKernelsByHand, LinearAndAreaOnARow) {
  GreyImage ramp(5, 1);
  for (int i = 0; i < 5; ++i) ramp.GetPixels()[i] = static_cast<unsigned short>(100 * i);
  // Positions 0, 1.25, 2.5, 3.75: 125.5, 250.5 and 375.5 before truncation.
  GreyImage linear(4, 1);
  ASSERT_TRUE(CreateResizer<GreyImage>(5, 1, 4, 1, 2)->Resize(ramp, linear));
  const unsigned short linearExpected[] = {0, 125, 250, 375};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(linear.GetPixels()[i], linearExpected[i]) << i;

  // 4 to 3 over 10, 20, 30, 40: (10*192 + 20*64)/256, (20+30)/2, (30*64 + 40*192)/256, truncated.
  GreyImage four(4, 1);
  for (int i = 0; i < 4; ++i) four.GetPixels()[i] = static_cast<unsigned short>(10 * (i + 1));
  GreyImage area(3, 1);
  ASSERT_TRUE(CreateResizer<GreyImage>(4, 1, 3, 1, 9)->Resize(four, area));
  const unsigned short areaExpected[] = {12, 25, 37};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(area.GetPixels()[i], areaExpected[i]) << i;

  // Full-scale values over a wide span stay at full scale.
  GreyImage white(1000, 3);
  std::fill(white.GetPixels(), white.GetPixels() + white.GetPixelCount(), 65535);
  GreyImage one(3, 1);
  ASSERT_TRUE(CreateResizer<GreyImage>(1000, 3, 3, 1, 9)->Resize(white, one));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(one.GetPixels()[i], 65535) << i;
}

TEST(ResizerKernelsByHand, EnlargingNearestFillsWithTheFirstPixel) {
  RGBImage source(2, 2);
  FillRandom(source, 9);
  RGBImage out(5, 4);
  ASSERT_TRUE(CreateResizer<RGBImage>(2, 2, 5, 4, 5)->Resize(source, out));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(Get(out, x, y, c), Get(source, 0, 0, c));
}

TEST(ResizerFactory, ChoosesByCodeAndHalving) {
  using G = GreyImage;
  auto is = [](auto inResizer, auto* inTypeTag) {
    using T = std::remove_pointer_t<decltype(inTypeTag)>;
    return dynamic_cast<T*>(inResizer.get()) != nullptr;
  };
  EXPECT_TRUE(is(CreateResizer<G>(640, 480, 320, 240, 3), (LinearCentreResizer<G>*)nullptr));
  EXPECT_TRUE(is(CreateResizer<G>(641, 481, 321, 241, 3), (LinearCentreResizer<G>*)nullptr));
  // Halving needs both sides.
  EXPECT_TRUE(is(CreateResizer<G>(640, 480, 320, 200, 3), (LinearResizer<G>*)nullptr));
  // Not halving: linear, centre-aligned (offset 640/600 - 0.5 gives the fraction 145 first).
  auto linear = CreateResizer<G>(640, 480, 300, 200, 3);
  auto* centreAligned = dynamic_cast<LinearResizer<G>*>(linear.get());
  ASSERT_NE(centreAligned, nullptr);
  EXPECT_EQ(centreAligned->GetColumns()[0], (LinearTap {0, 111, 1, 145}));
  EXPECT_TRUE(is(CreateResizer<G>(641, 481, 321, 241, 7), (LinearCornerResizer<G>*)nullptr));
  EXPECT_TRUE(is(CreateResizer<G>(640, 480, 300, 200, 7), (NearestPixel<G, 1>*)nullptr));
  EXPECT_TRUE(is(CreateResizer<G>(640, 480, 320, 240, 6), (Down11411Resizer<G>*)nullptr));
  EXPECT_TRUE(is(CreateResizer<G>(640, 480, 300, 240, 6), (NearestPixel<G, 1>*)nullptr));
  EXPECT_TRUE(is(CreateResizer<G>(640, 480, 320, 240, 10), (MaxOfResizer<G>*)nullptr));
  EXPECT_TRUE(is(CreateResizer<G>(640, 480, 160, 120, 10), (NearestPixel<G, 1>*)nullptr));
  EXPECT_TRUE(is(CreateResizer<G>(640, 480, 320, 240, 0), (CubicResizer<G>*)nullptr));
  EXPECT_TRUE(is(CreateResizer<G>(640, 480, 320, 240, 1), (CubicResizer<G>*)nullptr));
  EXPECT_TRUE(is(CreateResizer<G>(640, 480, 320, 240, 2), (LinearResizer<G>*)nullptr));
  EXPECT_TRUE(is(CreateResizer<G>(640, 480, 320, 240, 8), (LinearResizer<G>*)nullptr));
  EXPECT_TRUE(is(CreateResizer<G>(640, 480, 320, 240, 9), (PixelWeighted<G>*)nullptr));
  EXPECT_TRUE(is(CreateResizer<G>(640, 480, 320, 240, 4), (NearestPixel<G, 0>*)nullptr));
  for (int code : {5, 11, -1, 1000}) {
    auto nearest = CreateResizer<RGBImage>(960, 640, 320, 320, code);
    auto* withStart = dynamic_cast<NearestPixel<RGBImage, 1>*>(nearest.get());
    ASSERT_NE(withStart, nullptr) << "code " << code;
    EXPECT_EQ(withStart->GetColumnSteps().mStep, 3);
    EXPECT_EQ(withStart->GetColumnSteps().mStart, 1);
    EXPECT_EQ(withStart->GetRowSteps().mStep, 2);
    EXPECT_EQ(withStart->GetRowSteps().mStart, 0);
  }
}

TEST(ResizerFactory, NothingForEmptySides) {
  for (int code : {0, 2, 3, 5, 9}) {
    EXPECT_EQ(CreateResizer<GreyImage>(0, 10, 5, 5, code), nullptr);
    EXPECT_EQ(CreateResizer<GreyImage>(10, 10, 5, 0, code), nullptr);
    EXPECT_EQ(CreateResizer<RGBImage>(10, -2, 5, 5, code), nullptr);
    EXPECT_EQ(CreateResizer<RGBImage>(10, 10, -5, 5, code), nullptr);
  }
}

}  // namespace
