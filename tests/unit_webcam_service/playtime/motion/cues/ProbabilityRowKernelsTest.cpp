// The back/foreground probability's row kernels: each AVX2 twin followed by the plain rest gives
// the plain row's floats and bytes, bit for bit (not-a-numbers aside), on odd widths, with the values where the rules
// branch (no number, infinities, zeros of either sign, negative discriminants, bounds met exactly,
// probabilities at 0.1 and at halves of 1/255).
#include "unit_webcam_service/playtime/motion/cues/ProbabilityRowKernels.h"

#include "vek/CpuFeatures.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vek::gfx
