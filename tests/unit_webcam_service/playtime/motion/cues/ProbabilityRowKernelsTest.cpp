// The back/foreground probability's row kernels: each AVX2 twin followed by the plain rest gives
// the plain row's floats and bytes, bit for bit (not-a-numbers aside), on odd widths, with the values where the rules
// branch (no number, infinities, zeros of either sign, negative discriminants, bounds met exactly,
// probabilities at 0.1 and at halves of 1/255).
#include "unit_webcam_service/playtime/motion/cues/ProbabilityRowKernels.h"

#include "vek/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

using Floats = std::vector<float>;

// Bit for bit, except that any two not-a-numbers are the same: which operand's sign and payload a
// product of two of them carries is the compiler's choice, and nothing downstream reads them.
bool SameBits(const Floats& inA, const Floats& inB) {
  if (inA.size() != inB.size()) return false;
  for (size_t i = 0; i < inA.size(); ++i)
    if (std::memcmp(&inA[i], &inB[i], sizeof(float)) != 0 && !(std::isnan(inA[i]) && std::isnan(inB[i]))) return false;
  return true;
}

// Mostly ordinary values of both signs, now and then one where a rule branches.
float Sample(std::mt19937& ioRandom, float inScale) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float specials[] = {0.0f, -0.0f, nan, inf, -inf, 1.0f, 1e-30f};
  if (ioRandom() % 8 == 0) return specials[ioRandom() % std::size(specials)];
  return std::uniform_real_distribution<float>(-0.2f * inScale, inScale)(ioRandom);
}

TEST(ProbabilityRowKernels, VectorTwinsMatchThePlainRows) {
#if defined(__x86_64__)
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(120);
  for (int width : {1, 7, 8, 9, 15, 17, 33, 63, 301}) {
    SCOPED_TRACE(width);
    const size_t w = size_t(width);

    // Pixel terms from three-float gradients and differences.
    Floats gradient(3 * w), difference(3 * w);
    for (float& v : gradient) v = Sample(random, 200.0f);
    for (float& v : difference) v = Sample(random, 50.0f);
    std::vector<Floats> plain(5, Floats(w, -7.0f)), twin = plain;
    auto terms = [&](std::vector<Floats>& out) {
      return ProbabilityPixelTerms{gradient.data(), difference.data(), width,         out[0].data(),
                                   out[1].data(),   out[2].data(),    out[3].data(), out[4].data()};
    };
    PixelTermsPlain(terms(plain), 0);
    const int done = PixelTermsAVX2(terms(twin));
    EXPECT_EQ(done, width / 8 * 8);
    PixelTermsPlain(terms(twin), done);
    for (int q = 0; q < 5; ++q) EXPECT_TRUE(SameBits(plain[size_t(q)], twin[size_t(q)])) << "term " << q;

    // Measures from window sums: sums of squares near each other make discriminants that round
    // below 0; columns clip at both ends for both radii.
    Floats sums(5 * w);
    for (size_t x = 0; x < w; ++x) {
      const float sxx = Sample(random, 5000.0f), syy = x % 3 == 0 ? sxx : Sample(random, 5000.0f);
      sums[x] = Sample(random, 20000.0f);
      sums[w + x] = Sample(random, 3000.0f);
      sums[2 * w + x] = sxx;
      sums[3 * w + x] = x % 3 == 0 ? std::sqrt(std::fabs(sxx * syy)) * 1.0000001f : Sample(random, 5000.0f);
      sums[4 * w + x] = syy;
    }
    for (int radius : {1, 2}) {
      for (int rows : {0, 2, 5}) {
        std::vector<Floats> a(3, Floats(w, -7.0f)), b = a;
        auto row = [&](std::vector<Floats>& out) {
          return ProbabilityMeasureRow{sums.data(), width, radius, rows, out[0].data(), out[1].data(), out[2].data()};
        };
        MeasureRowPlain(row(a), 0);
        const int measured = MeasureRowAVX2(row(b));
        EXPECT_EQ(measured, width / 8 * 8);
        MeasureRowPlain(row(b), measured);
        for (int q = 0; q < 3; ++q)
          EXPECT_TRUE(SameBits(a[size_t(q)], b[size_t(q)])) << "radius " << radius << " rows " << rows << " measure " << q;
      }
    }

    // Probabilities: bounds met exactly, equal bounds, and probabilities at and either side of 0.1
    // and of k + 0.5 over 255.
    Floats measures(3 * w);
    for (size_t x = 0; x < w; ++x) {
      float lo = Sample(random, 1.0f), hi = x % 5 == 0 ? lo : Sample(random, 1.0f) + 0.5f, v = Sample(random, 1.5f);
      switch (x % 7) {
        case 0: v = lo; break;
        case 1: v = hi; break;
        case 2: lo = 0.0f, hi = 1.0f, v = std::nextafter(0.1f, float(random() % 2)); break;
        case 3: lo = 0.0f, hi = 1.0f, v = (float(random() % 230) + 25.5f) / 255.0f; break;
        default: break;
      }
      measures[3 * x] = v, measures[3 * x + 1] = lo, measures[3 * x + 2] = hi;
    }
    std::vector<uint8_t> plainBytes(w + 8, 0xCD), twinBytes = plainBytes;
    Floats plainFloats(w, -7.0f), twinFloats = plainFloats;
    ProbabilityRowPlain(measures.data(), 0, width, plainBytes.data(), nullptr);
    ProbabilityRowPlain(measures.data(), 0, width, nullptr, plainFloats.data());
    int converted = ProbabilityRowAVX2(measures.data(), width, twinBytes.data(), nullptr);
    EXPECT_EQ(converted, width / 8 * 8);
    ProbabilityRowPlain(measures.data(), converted, width, twinBytes.data(), nullptr);
    converted = ProbabilityRowAVX2(measures.data(), width, nullptr, twinFloats.data());
    ProbabilityRowPlain(measures.data(), converted, width, nullptr, twinFloats.data());
    EXPECT_EQ(twinBytes, plainBytes);
    EXPECT_TRUE(SameBits(plainFloats, twinFloats));
  }
#else
  GTEST_SKIP() << "no vector twins in this build";
#endif
}

// The window rows and means of the two passes: twin then plain rest against the plain row on every
// width up to 300, rows starting at several columns, with guards after the row (and, for the means,
// before the first pixel) that neither may touch.
TEST(ProbabilityRowKernels, WindowTwinsMatchThePlainRowsWithinTheRow) {
#if defined(__x86_64__)
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(121);
  const float kGuard = -7.5f;
  for (int width = 1; width <= 300; ++width) {
    SCOPED_TRACE(width);
    const size_t w = size_t(width);
    for (int radius : {1, 2}) {
      // Rows padded by the radius on both sides, as the measures pass keeps them.
      std::vector<Floats> rows(size_t(2 * radius + 1), Floats(w + 2 * size_t(radius)));
      for (Floats& row : rows)
        for (float& v : row) v = Sample(random, 1000.0f);
      const float* pointers[5];
      for (size_t i = 0; i < rows.size(); ++i) pointers[i] = rows[i].data();
      Floats plain(w + 1, kGuard), twin = plain;
      WindowSumsPlain(radius, pointers, plain.data(), 0, width);
      const int done = WindowSumsAVX2(radius, pointers, twin.data(), width);
      EXPECT_EQ(done, width / 8 * 8);
      WindowSumsPlain(radius, pointers, twin.data(), done, width);
      EXPECT_TRUE(SameBits(plain, twin)) << "radius " << radius;
      EXPECT_EQ(twin.back(), kGuard);
    }
    for (int channels : {1, 3}) {
      std::vector<int32_t> columns(w * size_t(channels));
      const int windowRows = 1 + int(random() % 5);
      for (int32_t& c : columns) c = int32_t(random() % (511 * 5)) - 255 * windowRows;
      // From the row's start, a margin of 2 or 3, and deep inside, to as far short of the end.
      for (int margin : {0, 2, 3, 10}) {
        const int from = std::min(margin, width), to = std::max(from, width - std::min(margin, 3));
        Floats plain(3 * w + 1, kGuard), twin = plain;
        const DifferenceMeanRow plainRow{columns.data(), channels, width, windowRows, plain.data()};
        const DifferenceMeanRow twinRow{columns.data(), channels, width, windowRows, twin.data()};
        DifferenceMeansPlain(plainRow, from, to);
        const int done = DifferenceMeansAVX2(twinRow, from, to);
        EXPECT_GE(done, from);
        EXPECT_LE(done, to);
        DifferenceMeansPlain(twinRow, done, to);
        EXPECT_TRUE(SameBits(plain, twin)) << channels << " channels from " << from;
        for (size_t i = 0; i < 3 * size_t(from); ++i) ASSERT_EQ(twin[i], kGuard) << i;
        for (size_t i = 3 * size_t(to); i < twin.size(); ++i) ASSERT_EQ(twin[i], kGuard) << i;
      }
    }
  }
#else
  GTEST_SKIP() << "no vector twins in this build";
#endif
}

// The grey and colour means on worked values: whole windows of five columns and a window clipped
// at the row's start, each sum over the pixels it holds.
TEST(ProbabilityRowKernels, DifferenceMeansDivideTheWindowByItsPixels) {
  // Grey, 6 pixels, 2 window rows: columns 10, -20, 30, 40, 50, 60.
  const int32_t grey[] = {10, -20, 30, 40, 50, 60};
  float out[18];
  std::fill(out, out + 18, -1.0f);
  DifferenceMeansPlain({grey, 1, 6, 2, out}, 0, 3);
  // x 0: columns 0..2 (6 pixels) = 20 / 6; x 1: 0..3 (8) = 60 / 8; x 2: 0..4 (10) = 110 / 10.
  const float expected[] = {20.0f / 6, 60.0f / 8, 11.0f};
  for (int x = 0; x < 3; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[3 * x + c], expected[x]) << x;
  EXPECT_EQ(out[9], -1.0f);
  // Colour, 5 pixels, 1 window row: channel c of pixel x is x + 10 c; pixel 2's window is all 5.
  int32_t colour[15];
  for (int x = 0; x < 5; ++x)
    for (int c = 0; c < 3; ++c) colour[3 * x + c] = x + 10 * c;
  DifferenceMeansPlain({colour, 3, 5, 1, out}, 2, 3);
  EXPECT_EQ(out[6], 2.0f);
  EXPECT_EQ(out[7], 12.0f);
  EXPECT_EQ(out[8], 22.0f);
}

}  // namespace
}  // namespace vek::gfx
