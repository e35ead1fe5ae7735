// The horizontal kernels and the row combination for the nineteen pixel types against the plain
// reference of ResampleReference.h, plus the values worked out by hand for single entries.
#include "unit_webcam_service/gfx/draw/resample/ResampleKernels.h"
#include "vek/CpuFeatures.h"

#include "tests/unit_webcam_service/gfx/draw/ResampleReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

using testing::Ref;
using testing::RefMean;
using testing::RefTwoSample;
using testing::SamePixel;
using testing::Rule;
using testing::RefEntry;
using testing::RuleFor;

template <class P>
class ResampleKernels : public ::testing::Test {};

using AllPixelTypes =
    ::testing::Types<PixelRGBA, PixelRGB, PixelRGB565, PixelUInt8, PixelUInt16, PixelBGRA, PixelBGR, PixelAlpha8,
                     PixelRGBA16, PixelRGB16, PixelBGRA16, PixelBGR16, PixelFloat32, PixelRGBA32f, PixelRGB32f,
                     PixelDouble64, PixelGreyAlpah32f, Pixel2D32f, PixelGreyAlpah8>;
TYPED_TEST_SUITE(ResampleKernels, AllPixelTypes);

TYPED_TEST(ResampleKernels, ResampleRowFollowsTheKernelChosenForTheTable) {
  using P = TypeParam;
  std::mt19937 random(11);
  // Linear up and down (two-tap), exact enlargement (two-tap or copy), nearest, area by 2, 3 and
  // 1.5 (area, mixed and adjacent-only tables), a one-pixel difference and a strong reduction.
  const std::vector<std::tuple<int, int, int>> cases = {
      {37, 61, 2}, {61, 37, 2}, {13, 39, 2}, {40, 23, 1}, {64, 32, 4}, {61, 20, 4},
      {30, 20, 4}, {31, 30, 4}, {30, 31, 2}, {200, 3, 4}, {5, 17, 4}, {23, 16, 4}, {1920, 640, 2}, {21, 8, 2}};
  for (const auto& [n, m, kind] : cases) {
    SCOPED_TRACE(::testing::Message() << n << " -> " << m << " kind " << kind);
    std::vector<P> source(static_cast<size_t>(n));
    for (P& p : source) p = Ref<P>::Random(random);
    const ResampleTableOf<P> table(n, m, kind);
    std::vector<P> out(static_cast<size_t>(m) + 1);
    std::memset(static_cast<void*>(out.data()), 0x5A, out.size() * sizeof(P));
    const P canary = out.back();
    ResampleRow(out.data(), source.data(), table);
    for (int i = 0; i < m; ++i) {
      const auto& e = table.entries[size_t(i)];
      ASSERT_TRUE(SamePixel(out[size_t(i)], RefEntry(source, e, RuleFor(table, e)))) << "entry " << i;
    }
    EXPECT_TRUE(SamePixel(out.back(), canary));
  }
}

// The prepared horizontal pass (the four-tap plan of 8-bit four-channel area tables) against the
// plain one and the reference: odd sizes that leave partial groups of entries, shrinks by less than
// two (mixed tables), by two and by three (area tables), the last entries leaning on the row's end,
// on random, black, white and alternating rows.
TYPED_TEST(ResampleKernels, PreparedRowGivesThePlainRowValues) {
  using P = TypeParam;
  std::mt19937 random(14);
  const std::vector<std::pair<int, int>> cases = {{1920, 1280}, {61, 40}, {37, 25}, {101, 67}, {31, 30}, {17, 9},
                                                  {64, 32},     {65, 32}, {31, 10}, {47, 16},  {27, 8},  {5, 3}};
  const P black = Ref<P>::Make(std::vector<double>(size_t(Ref<P>::n), 0.0));
  const P white = Ref<P>::Make(std::vector<double>(size_t(Ref<P>::n), Ref<P>::max));
  for (const auto& [n, m] : cases) {
    const ResampleTableOf<P> table(n, m, ResampleKind_Area);
    const ResampleRowPlan plan = PrepareResampleRow<P>(table);
    // The plan serves every table here with middle samples whose entries span at most four samples
    // and that has a whole group of eight entries.
    if constexpr (std::is_same_v<P, PixelBGRA> || std::is_same_v<P, PixelRGBA>) {
      if (vek::CpuHasAVX2() && m >= 8 && n < 3 * m && table.maxMiddleCount != 0) {
        EXPECT_EQ(plan.groups.size(), size_t(m / 8)) << n;
      }
    } else {
      EXPECT_TRUE(plan.groups.empty());
    }
    for (int fill = 0; fill < 4; ++fill) {
      SCOPED_TRACE(::testing::Message() << n << " -> " << m << " fill " << fill);
      std::vector<P> source(static_cast<size_t>(n));
      for (size_t i = 0; i < source.size(); ++i)
        source[i] = fill == 0 ? Ref<P>::Random(random) : fill == 1 ? black : fill == 2 ? white : (i % 2 ? white : black);
      std::vector<P> plain(static_cast<size_t>(m) + 1), prepared(static_cast<size_t>(m) + 1);
      std::memset(static_cast<void*>(plain.data()), 0x5A, plain.size() * sizeof(P));
      std::memset(static_cast<void*>(prepared.data()), 0x5A, prepared.size() * sizeof(P));
      ResampleRow(plain.data(), source.data(), table);
      ResampleRow(prepared.data(), source.data(), table, plan);
      ASSERT_EQ(std::memcmp(plain.data(), prepared.data(), plain.size() * sizeof(P)), 0);
      for (int i = 0; i < m; ++i) {
        const auto& e = table.entries[size_t(i)];
        ASSERT_TRUE(SamePixel(prepared[size_t(i)], RefEntry(source, e, RuleFor(table, e)))) << "entry " << i;
      }
    }
  }
}

TYPED_TEST(ResampleKernels, EachKernelAppliesItsRuleToEveryEntry) {
  using P = TypeParam;
  std::mt19937 random(12);
  std::vector<P> source(64);
  for (P& p : source) p = Ref<P>::Random(random);
  // A mixed table: copies, two-sample entries and entries with middle samples.
  const ResampleTableOf<P> table(64, 41, 4);
  const auto* entries = table.entries.data();
  const int count = int(table.entries.size());
  std::vector<P> out(static_cast<size_t>(count));
  ResampleRowTwoTapOrCopy(out.data(), source.data(), entries, count);
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(SamePixel(out[size_t(i)], RefEntry(source, entries[i], entries[i].twoTap ? Rule::TwoSample : Rule::Copy)));
  ResampleRowArea(out.data(), source.data(), entries, count);
  for (int i = 0; i < count; ++i) ASSERT_TRUE(SamePixel(out[size_t(i)], RefEntry(source, entries[i], Rule::Area)));
  ResampleRowTwoTap(out.data(), source.data(), entries, count);
  for (int i = 0; i < count; ++i) ASSERT_TRUE(SamePixel(out[size_t(i)], RefEntry(source, entries[i], Rule::TwoSample)));
}

TYPED_TEST(ResampleKernels, BlendRowsCombinesTwoRowsAndTheMiddleRows) {
  using P = TypeParam;
  using W = ResampleWeightOf<P>;
  std::mt19937 random(13);
  constexpr int kWidth = 37;
  auto randomRow = [&] {
    std::vector<P> row(kWidth);
    for (P& p : row) p = Ref<P>::Random(random);
    return row;
  };
  const auto row0 = randomRow(), row1 = randomRow();
  std::vector<std::vector<P>> middles = {randomRow(), randomRow(), randomRow()};
  std::vector<const P*> middlePointers = {middles[0].data(), middles[1].data(), middles[2].data()};
  const std::vector<std::pair<W, W>> weights =
      Ref<P>::isFloat ? std::vector<std::pair<W, W>>{{W(0.25), W(0.75)}, {W(0.5), W(0.5)}, {W(1), W(0.125)}}
                      : std::vector<std::pair<W, W>>{{W(64), W(192)}, {W(255), W(2)}, {W(256), W(0)}, {W(171), W(85)}};
  for (const auto& [w0, w1] : weights) {
    for (int middleCount : {0, 1, 3}) {
      std::vector<P> out(kWidth + 1);
      std::memset(static_cast<void*>(out.data()), 0x33, out.size() * sizeof(P));
      const P canary = out.back();
      BlendRows(out.data(), kWidth, row0.data(), row1.data(), middleCount ? middlePointers.data() : nullptr, w0, w1,
                middleCount);
      for (int x = 0; x < kWidth; ++x) {
        std::vector<P> middle;
        for (int j = 0; j < middleCount; ++j) middle.push_back(middles[size_t(j)][size_t(x)]);
        const P expected = middleCount == 0 ? RefTwoSample(row0[size_t(x)], row1[size_t(x)], w0, w1)
                                            : RefMean(row0[size_t(x)], middle, row1[size_t(x)], w0, w1, true);
        ASSERT_TRUE(SamePixel(out[size_t(x)], expected)) << "x " << x << " middle rows " << middleCount;
      }
      EXPECT_TRUE(SamePixel(out.back(), canary));
    }
  }
}

// Single entries worked out by hand.
ResampleTable<int>::Entry Entry(int twoTap, int i0, int i1, int middle, int w0, int w1) {
  ResampleTable<int>::Entry e;
  e.twoTap = uint8_t(twoTap);
  e.index0 = i0;
  e.index1 = i1;
  e.middleCount = middle;
  e.weight0 = w0;
  e.weight1 = w1;
  return e;
}

// Entries made by hand for a four-channel plan: copies and two-sample entries of a mixed table
// (the limit to 255 of weights that sum to 257), single-sample area entries, an area entry without
// weight (its first sample), and entries at the very end of the row.
TEST(ResampleKernelValues, PreparedRowTakesEveryRuleOfAMixedTable) {
  std::mt19937 random(15);
  for (int mostlyMiddle = 0; mostlyMiddle < 2; ++mostlyMiddle) {
    ResampleTable<int> table(0, 0, ResampleKind_Area);
    table.kind = ResampleKind_Area;
    table.maxMiddleCount = 2;
    table.mostlyMiddle = uint8_t(mostlyMiddle);
    auto add = [&](int twoTap, int i0, int i1, int middle, int w0, int w1) {
      table.entries.push_back(Entry(twoTap, i0, i1, middle, w0, w1));
    };
    add(1, 0, 1, 0, 255, 2);
    add(0, 3, 3, 0, 128, 128);
    add(1, 2, 5, 2, 200, 56);
    add(1, 6, 7, 0, 0, 0);
    add(0, 9, 9, 0, 0, 0);
    add(1, 8, 9, 0, 171, 86);
    add(1, 7, 9, 1, 1, 0);
    add(0, 9, 9, 0, 200, 100);
    add(1, 4, 5, 0, 128, 129);
    const ResampleRowPlan plan = PrepareResampleRow<PixelBGRA>(table);
    if (vek::CpuHasAVX2()) {
      EXPECT_EQ(plan.groups.size(), 1u);
    }
    for (int fill = 0; fill < 2; ++fill) {
      std::vector<PixelBGRA> source(10);
      for (auto& p : source) p = fill == 0 ? Ref<PixelBGRA>::Random(random) : PixelBGRA{{255, 255, 255, 255}};
      std::vector<PixelBGRA> plain(9), prepared(9);
      ResampleRow(plain.data(), source.data(), table);
      ResampleRow(prepared.data(), source.data(), table, plan);
      for (int i = 0; i < 9; ++i) {
        const auto& e = table.entries[size_t(i)];
        ASSERT_TRUE(SamePixel(prepared[size_t(i)], plain[size_t(i)])) << mostlyMiddle << " entry " << i;
        const bool noWeight = RuleFor(table, e) == Rule::Area && e.weight0 + e.weight1 + 256 * e.middleCount == 0;
        const PixelBGRA expected = noWeight ? source[size_t(e.index0)] : RefEntry(source, e, RuleFor(table, e));
        ASSERT_TRUE(SamePixel(prepared[size_t(i)], expected)) << mostlyMiddle << " " << i;
      }
    }
  }
}

// The two-sample-or-copy kernel on four-channel rows, whose vector form takes four entries at a
// time: copies whose unused weights and second index are arbitrary, two-sample entries up to the
// limit to 255 (weights 255 + 2 on white), weights too wide for 16-bit lanes (the plain rule takes
// over), on every count from 1 to 23, nothing written past the last entry.
TEST(ResampleKernelValues, TwoSampleOrCopyRowOnOddCounts) {
  std::mt19937 random(16);
  std::vector<PixelBGRA> source(40);
  for (auto& p : source) p = Ref<PixelBGRA>::Random(random);
  source[38] = source[39] = PixelBGRA{{255, 255, 255, 255}};
  std::vector<ResampleTable<int>::Entry> entries;
  for (int i = 0; i < 23; ++i) {
    switch (i % 5) {
      case 0: entries.push_back(Entry(0, i, 999999, 0, 77, -5)); break;
      case 1: entries.push_back(Entry(1, i, i + 1, 0, 256 - 11 * i, 11 * i)); break;
      case 2: entries.push_back(Entry(1, 38, 39, 0, 255, 2)); break;
      case 3: entries.push_back(Entry(1, i + 3, i, 0, 0, 0)); break;
      default: entries.push_back(Entry(i == 19 ? 1 : 0, i, i + 1, 0, 40000, 3)); break;
    }
  }
  for (int count = 1; count <= 23; ++count) {
    std::vector<PixelBGRA> out(size_t(count) + 1, PixelBGRA{{0x5A, 0x5A, 0x5A, 0x5A}});
    ResampleRowTwoTapOrCopy(out.data(), source.data(), entries.data(), count);
    for (int i = 0; i < count; ++i) {
      const auto& e = entries[size_t(i)];
      const PixelBGRA expected = e.twoTap ? RefEntry(source, e, Rule::TwoSample) : source[size_t(e.index0)];
      ASSERT_TRUE(SamePixel(out[size_t(i)], expected)) << "count " << count << " entry " << i;
    }
    EXPECT_EQ(out[size_t(count)].mChannels[0], 0x5A) << count;
  }
}

TEST(ResampleKernelValues, EightBitRules) {
  const PixelUInt8 samples[] = {{10}, {20}, {50}, {100}, {200}, {0}, {255}};
  PixelUInt8 out[1];
  const auto twoTap = Entry(1, 0, 1, 0, 192, 64);
  ResampleRowTwoTap(out, samples, &twoTap, 1);
  EXPECT_EQ(out[0].mValue, 12);  // (1920 + 1280) >> 8
  const auto area = Entry(1, 2, 4, 1, 128, 64);
  ResampleRowArea(out, samples, &area, 1);
  EXPECT_EQ(out[0].mValue, 100);  // (6400 + 25600 + 12800) / 448
  const auto truncating = Entry(1, 5, 6, 0, 128, 128);
  ResampleRowArea(out, samples, &truncating, 1);
  EXPECT_EQ(out[0].mValue, 127);
  ResampleRowTwoTap(out, samples, &truncating, 1);
  EXPECT_EQ(out[0].mValue, 127);  // (0 + 32640) >> 8
  // A single entry under the two-sample kernel reproduces its sample.
  const auto single = Entry(0, 6, 6, 0, 128, 128);
  ResampleRowTwoTap(out, samples, &single, 1);
  EXPECT_EQ(out[0].mValue, 255);
}

TEST(ResampleKernelValues, SixteenBitSumsNeitherWrapNorOverflow) {
  // Weights rounded up on both sides (255 + 2) on a white pair: limited, not 65791 stored as 255.
  const PixelUInt16 white[] = {{65535}, {65535}};
  PixelUInt16 out[1];
  const auto bright = Entry(1, 0, 1, 0, 255, 2);
  ResampleRowTwoTap(out, white, &bright, 1);
  EXPECT_EQ(out[0].mValue, 65535);
  PixelUInt16 row[1];
  const PixelUInt16* middle = white;
  BlendRows(row, 1, white, white + 1, &middle, 255, 2, 0);
  EXPECT_EQ(row[0].mValue, 65535);
  // Three hundred middle samples of 65535: the 32-bit sum would overflow.
  std::vector<PixelUInt16> wide(302, PixelUInt16{65535});
  const auto reduction = Entry(1, 0, 301, 300, 256, 256);
  ResampleRowArea(out, wide.data(), &reduction, 1);
  EXPECT_EQ(out[0].mValue, 65535);
  std::vector<const PixelUInt16*> rows(300, wide.data());
  BlendRows(row, 1, wide.data(), wide.data(), rows.data(), 256, 256, 300);
  EXPECT_EQ(row[0].mValue, 65535);
}

TEST(ResampleKernelValues, RGB565AndGreyAlpha) {
  PixelRGB565 out;
  LerpRGB565(&out, PixelRGB565{0xFFFF}, PixelRGB565{0xFFFF}, 128, 128);
  EXPECT_EQ(out.mWord, 0xFFFF);
  LerpRGB565(&out, PixelRGB565{0}, PixelRGB565{0}, 128, 128);
  EXPECT_EQ(out.mWord, 0);
  // Red 31 and 0 halfway: (248 * 128) >> 8 = 124, packed as 15.
  LerpRGB565(&out, PixelRGB565{0xF800}, PixelRGB565{0}, 128, 128);
  EXPECT_EQ(out.mWord, 15 << 11);

  const PixelGreyAlpah8 transparent[] = {{{100, 0}}, {{200, 0}}, {{50, 40}}};
  PixelGreyAlpah8 o[1];
  const auto pair = Entry(1, 0, 1, 0, 128, 128);
  ResampleRowTwoTap(o, transparent, &pair, 1);
  EXPECT_EQ(o[0].mChannels[0], 150);
  EXPECT_EQ(o[0].mChannels[1], 255);  // two samples: opaque
  ResampleRowArea(o, transparent, &pair, 1);
  EXPECT_EQ(o[0].mChannels[1], 0);  // area: the mean of the alphas
  const auto middle = Entry(1, 0, 2, 1, 256, 256);
  ResampleRowArea(o, transparent, &middle, 1);
  EXPECT_EQ(o[0].mChannels[0], 116);  // (25600 + 51200 + 12800) / 768
  EXPECT_EQ(o[0].mChannels[1], 13);   // (0 + 0 + 10240) / 768

  const PixelGreyAlpah32f f[] = {{{0.25f, 0.0f}}, {{0.75f, 0.0f}}};
  PixelGreyAlpah32f fo[1];
  ResampleTable<float>::Entry fe;
  fe.twoTap = 1;
  fe.index0 = 0;
  fe.index1 = 1;
  fe.weight0 = fe.weight1 = 0.5;
  ResampleRowTwoTap(fo, f, &fe, 1);
  EXPECT_EQ(fo[0].mChannels[0], 0.5f);
  EXPECT_EQ(fo[0].mChannels[1], 1.0f);
}

TEST(ResampleKernelValues, FloatCombinationRoundsOnceAndDoubleKeepsDouble) {
  const PixelRGBA32f r0{{0.2f, 0.2f, 0.2f, 0.2f}}, r1{{0.6f, 0.6f, 0.6f, 0.6f}}, m{{1.0f, 1.0f, 1.0f, 1.0f}};
  const PixelRGBA32f* middle = &m;
  PixelRGBA32f out;
  BlendRows(&out, 1, &r0, &r1, &middle, 0.5, 0.25, 1);
  const double sum = 0.5 * double(0.2f) + 0.25 * double(0.6f) + 1.0;
  EXPECT_EQ(out.mChannels[0], float(sum * (1.0 / 1.75)));
  EXPECT_NEAR(out.mChannels[0], 0.7142857f, 1e-6);

  const PixelDouble64 d0{0.1}, d1{0.7};
  PixelDouble64 dout;
  BlendRows(&dout, 1, &d0, &d1, static_cast<const PixelDouble64* const*>(nullptr), 1.0 / 3.0, 2.0 / 3.0, 0);
  EXPECT_EQ(dout.mValue, (1.0 / 3.0) * 0.1 + (2.0 / 3.0) * 0.7);
}

TEST(ResampleKernelValues, BlendRowsReadsNoMiddleRowWithoutMiddleCount) {
  const PixelBGRA r0{{200, 100, 40, 255}}, r1{{100, 50, 20, 255}};
  PixelBGRA out;
  BlendRows(&out, 1, &r0, &r1, static_cast<const PixelBGRA* const*>(nullptr), 128, 128, 0);
  EXPECT_EQ(out.mChannels[0], 150);
  EXPECT_EQ(out.mChannels[1], 75);
  EXPECT_EQ(out.mChannels[2], 30);
  EXPECT_EQ(out.mChannels[3], 255);
  BlendRows(&out, 0, &r0, &r1, static_cast<const PixelBGRA* const*>(nullptr), 128, 128, 0);  // width 0
  EXPECT_EQ(out.mChannels[0], 150);
}

}  // namespace
}  // namespace vek::gfx
