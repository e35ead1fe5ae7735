// The blend rules of the drawing path for every (work, destination) pair against a reference written
// from their tables, the rules' worked values, and the fused vertical combination.
#include "unit_webcam_service/gfx/draw/Compositing.h"

#include "tests/unit_webcam_service/gfx/draw/ResampleReference.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

using testing::Ref;
using testing::SamePixel;

constexpr double kInv255 = 1.0 / 255.0, kInv65535 = 1.0 / 65535.0;

int64_t Sat(int64_t v, int64_t max) { return v < 0 ? 0 : (v > max ? max : v); }
int64_t TruncD(double x) {
  if (std::isnan(x)) return 0;
  if (x > 4e9) return 4000000000LL;
  if (x < -4e9) return -4000000000LL;
  return int64_t(x);
}

// Integer working type onto itself: products divided separately, quotients added, limited.
template <class P>
void RefIntSame(P& d, const P& s, bool premultiplied) {
  using T = typename P::Element;
  constexpr int64_t M = sizeof(T) == 1 ? 255 : 65535;
  const int64_t a = s.mChannels[P::kAlpha];
  for (int c : {P::kRed, P::kGreen, P::kBlue}) {
    if (c < 0) continue;
    const int64_t dv = d.mChannels[c], sv = s.mChannels[c];
    d.mChannels[c] = T(premultiplied ? Sat(dv * (M - a) / M + sv, M) : Sat(sv * a / M + dv * (M - a) / M, M));
  }
  if (P::kCode == PixelFormat_GreyAlpah8) d.mChannels[1] = 255;
  else if (!premultiplied) d.mChannels[P::kAlpha] = T(Sat(a * a / M + d.mChannels[P::kAlpha] * (M - a) / M, M));
}

// Float RGBA onto a destination without alpha: the channel of the same colour, G for one channel.
template <class D>
void RefFromFloat(D& d, const PixelRGBA32f& s, bool premultiplied) {
  const double a = s.mChannels[3];
  auto integer = [&](int64_t dv, double sv, int64_t M, double inv) {
    const int64_t term = premultiplied ? TruncD(sv * double(M)) : TruncD(sv * a * double(M));
    return Sat(term + TruncD(double(dv) * (1.0 - a) * inv * double(M)), M);
  };
  auto real = [&](double dv, double sv) { return premultiplied ? dv * (1.0 - a) + sv : sv * a + dv * (1.0 - a); };
  const double r = s.mChannels[0], g = s.mChannels[1], b = s.mChannels[2];
  if constexpr (std::is_same_v<D, PixelBGR> || std::is_same_v<D, PixelRGB>) {
    d.mChannels[D::kRed] = uint8_t(integer(d.mChannels[D::kRed], r, 255, kInv255));
    d.mChannels[D::kGreen] = uint8_t(integer(d.mChannels[D::kGreen], g, 255, kInv255));
    d.mChannels[D::kBlue] = uint8_t(integer(d.mChannels[D::kBlue], b, 255, kInv255));
  } else if constexpr (std::is_same_v<D, PixelBGR16> || std::is_same_v<D, PixelRGB16>) {
    d.mChannels[D::kRed] = uint16_t(integer(d.mChannels[D::kRed], r, 65535, kInv65535));
    d.mChannels[D::kGreen] = uint16_t(integer(d.mChannels[D::kGreen], g, 65535, kInv65535));
    d.mChannels[D::kBlue] = uint16_t(integer(d.mChannels[D::kBlue], b, 65535, kInv65535));
  } else if constexpr (std::is_same_v<D, PixelUInt8>) {
    d.mValue = uint8_t(integer(d.mValue, g, 255, kInv255));
  } else if constexpr (std::is_same_v<D, PixelUInt16>) {
    d.mValue = uint16_t(integer(d.mValue, g, 65535, kInv65535));
  } else if constexpr (std::is_same_v<D, PixelRGB565>) {
    const int64_t R = integer((d.mWord >> 8) & 0xF8, r, 255, kInv255);
    const int64_t G = integer((d.mWord >> 3) & 0xFC, g, 255, kInv255);
    const int64_t B = integer((d.mWord << 3) & 0xFF, b, 255, kInv255);
    d.mWord = uint16_t((R >> 3) << 11 | (G >> 2) << 5 | (B >> 3));
  } else if constexpr (std::is_same_v<D, PixelRGB32f>) {
    for (int c = 0; c < 3; ++c) d.mChannels[c] = float(real(d.mChannels[c], s.mChannels[c]));
  } else if constexpr (std::is_same_v<D, Pixel2D32f>) {
    d.mChannels[0] = float(real(d.mChannels[0], r));
    d.mChannels[1] = float(real(d.mChannels[1], g));
  } else if constexpr (std::is_same_v<D, PixelFloat32>) {
    const float kept = float(double(d.mValue) * (1.0 - a));
    d.mValue = premultiplied ? kept + float(g) : kept + float(g * a);
  } else {
    static_assert(std::is_same_v<D, PixelDouble64>);
    d.mValue = real(d.mValue, g);
  }
}

template <class Work, class Dst>
void RefRule(Dst& d, const Work& s, bool premultiplied) {
  if constexpr (!std::is_same_v<Work, Dst>) {
    RefFromFloat(d, s, premultiplied);
  } else if constexpr (std::is_same_v<Dst, PixelAlpha8>) {
    const int64_t v = s.mValue;
    if (!premultiplied) d.mValue = uint8_t(Sat(v * v / 255 + d.mValue * (255 - v) / 255, 255));
  } else if constexpr (std::is_same_v<Dst, PixelRGBA32f>) {
    const double a = s.mChannels[3];
    for (int c = 0; c < 3; ++c) {
      const double dv = d.mChannels[c], sv = s.mChannels[c];
      d.mChannels[c] = float(premultiplied ? dv * (1.0 - a) + sv : sv * a + dv * (1.0 - a));
    }
    if (!premultiplied) d.mChannels[3] = float(a * a + double(d.mChannels[3]) * (1.0 - a));
  } else if constexpr (std::is_same_v<Dst, PixelGreyAlpah32f>) {
    const double a = s.mChannels[1], dv = d.mChannels[0], sv = s.mChannels[0];
    d.mChannels[0] = float(premultiplied ? dv * (1.0 - a) + sv : dv * (1.0 - a) + sv * a);
    d.mChannels[1] = 1.0f;
  } else {
    RefIntSame(d, s, premultiplied);
  }
}

template <class Pair>
class Compositing : public ::testing::Test {};

template <class W, class D>
struct Pair {
  using Work = W;
  using Dst = D;
};

using AllPairs = ::testing::Types<
    Pair<PixelBGRA, PixelBGRA>, Pair<PixelRGBA, PixelRGBA>, Pair<PixelBGRA16, PixelBGRA16>,
    Pair<PixelRGBA16, PixelRGBA16>, Pair<PixelRGBA32f, PixelRGBA32f>, Pair<PixelGreyAlpah8, PixelGreyAlpah8>,
    Pair<PixelGreyAlpah32f, PixelGreyAlpah32f>, Pair<PixelAlpha8, PixelAlpha8>, Pair<PixelRGBA32f, PixelBGR>,
    Pair<PixelRGBA32f, PixelRGB>, Pair<PixelRGBA32f, PixelBGR16>, Pair<PixelRGBA32f, PixelRGB16>,
    Pair<PixelRGBA32f, PixelRGB565>, Pair<PixelRGBA32f, PixelRGB32f>, Pair<PixelRGBA32f, Pixel2D32f>,
    Pair<PixelRGBA32f, PixelUInt8>, Pair<PixelRGBA32f, PixelUInt16>, Pair<PixelRGBA32f, PixelFloat32>,
    Pair<PixelRGBA32f, PixelDouble64>>;
TYPED_TEST_SUITE(Compositing, AllPairs);

template <class P>
std::vector<P> RandomRow(std::mt19937& r, int inWidth) {
  std::vector<P> row(static_cast<size_t>(inWidth));
  for (P& p : row) p = Ref<P>::Random(r);
  // Alphas at both ends of the range as well.
  if constexpr (std::is_same_v<P, PixelRGBA32f>) {
    row[0].mChannels[3] = 0.0f;
    row[1].mChannels[3] = 1.0f;
  } else if constexpr (std::is_same_v<P, PixelBGRA> || std::is_same_v<P, PixelRGBA>) {
    row[0].mChannels[3] = 0;
    row[1].mChannels[3] = 255;
  }
  return row;
}

TYPED_TEST(Compositing, CompositeRowAppliesTheRuleOfThePair) {
  using Work = typename TypeParam::Work;
  using Dst = typename TypeParam::Dst;
  std::mt19937 random(21);
  constexpr int kWidth = 203;
  for (bool premultiplied : {false, true}) {
    const auto work = RandomRow<Work>(random, kWidth);
    auto dst = RandomRow<Dst>(random, kWidth + 1);
    auto expected = dst;
    for (int k = 0; k < kWidth; ++k) RefRule(expected[size_t(k)], work[size_t(k)], premultiplied);
    if (premultiplied) CompositeRow<RowOp_BlendPremultiplied>(dst.data(), kWidth, work.data());
    else CompositeRow<RowOp_Blend>(dst.data(), kWidth, work.data());
    for (int k = 0; k <= kWidth; ++k)
      ASSERT_TRUE(SamePixel(dst[size_t(k)], expected[size_t(k)])) << "pixel " << k << " premultiplied " << premultiplied;
  }
}

TYPED_TEST(Compositing, CompositeRowsCombinesThenAppliesTheRule) {
  using Work = typename TypeParam::Work;
  using Dst = typename TypeParam::Dst;
  using W = ResampleWeightOf<Work>;
  std::mt19937 random(22);
  // Wider than the blocks the 8-bit pairs combine in, and not a multiple of the vector width.
  for (const int kWidth : {41, 299}) {
    const auto row0 = RandomRow<Work>(random, kWidth), row1 = RandomRow<Work>(random, kWidth);
    const auto m0 = RandomRow<Work>(random, kWidth), m1 = RandomRow<Work>(random, kWidth);
    const Work* middles[] = {m0.data(), m1.data()};
    const W w0 = Ref<Work>::isFloat ? W(0.375) : W(96), w1 = Ref<Work>::isFloat ? W(0.625) : W(161);
    for (bool premultiplied : {false, true}) {
      for (int middleCount : {0, 2}) {
        auto dst = RandomRow<Dst>(random, kWidth + 1);
        auto expected = dst;
        for (int x = 0; x < kWidth; ++x) {
          const Work c = middleCount == 0
                             ? testing::RefTwoSample(row0[size_t(x)], row1[size_t(x)], w0, w1)
                             : testing::RefMean(row0[size_t(x)], {m0[size_t(x)], m1[size_t(x)]}, row1[size_t(x)], w0,
                                                w1, true, true);
          RefRule(expected[size_t(x)], c, premultiplied);
        }
        if (premultiplied)
          CompositeRows<RowOp_BlendPremultiplied>(dst.data(), kWidth, row0.data(), row1.data(),
                                                  middleCount ? middles : nullptr, w0, w1, middleCount);
        else
          CompositeRows<RowOp_Blend>(dst.data(), kWidth, row0.data(), row1.data(), middleCount ? middles : nullptr, w0,
                                     w1, middleCount);
        for (int x = 0; x <= kWidth; ++x)
          ASSERT_TRUE(SamePixel(dst[size_t(x)], expected[size_t(x)]))
              << "pixel " << x << " middle " << middleCount << " " << ::testing::PrintToString(Ref<Dst>::Get(dst[size_t(x)]))
              << " " << ::testing::PrintToString(Ref<Dst>::Get(expected[size_t(x)]));
      }
    }
  }
}

TEST(CompositingValues, WorkedExamples) {
  // Opaque pure red and pure green float pixels into UInt8: the grey comes from G.
  PixelUInt8 grey[2] = {{77}, {77}};
  const PixelRGBA32f redGreen[2] = {{{1, 0, 0, 1}}, {{0, 1, 0, 1}}};
  CompositeRow<RowOp_Blend>(grey, 2, redGreen);
  EXPECT_EQ(grey[0].mValue, 0);
  EXPECT_EQ(grey[1].mValue, 255);

  // a = 0: 33 comes back as 32 through the 1/255 round trip, 32 stays.
  PixelBGR bgr[1] = {{{33, 32, 34}}};
  const PixelRGBA32f clear[1] = {{{0.5f, 0.5f, 0.5f, 0.0f}}};
  CompositeRow<RowOp_Blend>(bgr, 1, clear);
  EXPECT_EQ(bgr[0].mChannels[0], 32);
  EXPECT_EQ(bgr[0].mChannels[1], 32);
  EXPECT_EQ(bgr[0].mChannels[2], 34);

  // Premultiplied 200 at alpha 100 over 255: limited to 255; alpha kept.
  PixelBGRA d[1] = {{{255, 255, 255, 17}}};
  const PixelBGRA s[1] = {{{200, 200, 200, 100}}};
  CompositeRow<RowOp_BlendPremultiplied>(d, 1, s);
  EXPECT_EQ(d[0].mChannels[0], 255);
  EXPECT_EQ(d[0].mChannels[3], 17);

  // RGB565: opaque white writes 0xFFFF; a transparent pixel lowers the green values 33, 37 .. 61.
  std::vector<uint16_t> lowered;
  for (uint16_t g = 0; g < 64; ++g) {
    PixelRGB565 p[1] = {{uint16_t(0xF81F | (g << 5))}};
    CompositeRow<RowOp_Blend>(p, 1, clear);
    EXPECT_EQ(p[0].mWord & 0xF81F, 0xF81F);
    if (((p[0].mWord >> 5) & 0x3F) != g) lowered.push_back(g);
  }
  EXPECT_EQ(lowered, (std::vector<uint16_t>{33, 37, 41, 45, 49, 53, 57, 61}));
  PixelRGB565 white[1] = {{0}};
  const PixelRGBA32f opaqueWhite[1] = {{{1, 1, 1, 1}}};
  CompositeRow<RowOp_Blend>(white, 1, opaqueWhite);
  EXPECT_EQ(white[0].mWord, 0xFFFF);
}

TEST(CompositingValues, SelectLoopsForGreyAlphaAndAlpha8) {
  PixelGreyAlpah8 ga[1] = {{{90, 10}}};
  const PixelGreyAlpah8 transparent[1] = {{{200, 0}}};
  CompositeRowSelect(ga, 1, transparent, false);
  EXPECT_EQ(ga[0].mChannels[0], 90);
  EXPECT_EQ(ga[0].mChannels[1], 255);
  const PixelGreyAlpah8 half[1] = {{{100, 128}}};
  CompositeRowSelect(ga, 1, half, true);
  EXPECT_EQ(ga[0].mChannels[0], 90 * 127 / 255 + 100);

  PixelAlpha8 a[1] = {{255}};
  const PixelAlpha8 w[1] = {{128}};
  CompositeRowSelect(a, 1, w, true);
  EXPECT_EQ(a[0].mValue, 255);  // premultiplied: untouched
  CompositeRowSelect(a, 1, w, false);
  EXPECT_EQ(a[0].mValue, 191);  // 127 + 64
}

TEST(CompositingValues, VerticalCombinationExamples) {
  const PixelBGRA r0[1] = {{{200, 100, 40, 255}}}, r1[1] = {{{100, 50, 20, 255}}};
  PixelBGRA d[1] = {{{1, 2, 3, 4}}};
  CompositeRows<RowOp_Blend>(d, 1, r0, r1, static_cast<const PixelBGRA* const*>(nullptr), 128, 128, 0);
  EXPECT_TRUE(SamePixel(d[0], PixelBGRA{{150, 75, 30, 255}}));

  // (200, 100, 40, 128) over black and over white.
  const PixelBGRA c[1] = {{{200, 100, 40, 128}}};
  PixelBGRA black[1] = {{{0, 0, 0, 255}}};
  CompositeRows<RowOp_Blend>(black, 1, c, c, static_cast<const PixelBGRA* const*>(nullptr), 128, 128, 0);
  EXPECT_TRUE(SamePixel(black[0], PixelBGRA{{100, 50, 20, 191}}));
  PixelBGRA white[1] = {{{255, 255, 255, 255}}};
  CompositeRows<RowOp_BlendPremultiplied>(white, 1, c, c, static_cast<const PixelBGRA* const*>(nullptr), 128, 128, 0);
  EXPECT_TRUE(SamePixel(white[0], PixelBGRA{{255, 227, 167, 255}}));

  // Float RGBA onto BGR: red 1.0 at alpha 0.5 over 255 gives 127 + 127.
  const PixelRGBA32f f[1] = {{{1.0f, 0.0f, 0.0f, 0.5f}}};
  PixelBGR bgr[1] = {{{0, 0, 255}}};
  CompositeRows<RowOp_Blend>(bgr, 1, f, f, static_cast<const PixelRGBA32f* const*>(nullptr), 0.5, 0.5, 0);
  EXPECT_EQ(bgr[0].mChannels[2], 254);

  // Grey+alpha: transparent rows still replace the grey, and the pixel is opaque.
  const PixelGreyAlpah8 g0[1] = {{{100, 0}}}, g1[1] = {{{200, 0}}};
  PixelGreyAlpah8 g[1] = {{{7, 7}}};
  CompositeRows<RowOp_Blend>(g, 1, g0, g1, static_cast<const PixelGreyAlpah8* const*>(nullptr), 128, 128, 0);
  EXPECT_TRUE(SamePixel(g[0], PixelGreyAlpah8{{150, 255}}));

  // Alpha8: 128 over 255.
  const PixelAlpha8 a0[1] = {{128}};
  PixelAlpha8 a[1] = {{255}};
  CompositeRows<RowOp_Blend>(a, 1, a0, a0, static_cast<const PixelAlpha8* const*>(nullptr), 128, 128, 0);
  EXPECT_EQ(a[0].mValue, 191);

  // Width 0 leaves the row alone.
  PixelBGRA untouched[1] = {{{9, 9, 9, 9}}};
  CompositeRows<RowOp_Blend>(untouched, 0, r0, r1, static_cast<const PixelBGRA* const*>(nullptr), 128, 128, 0);
  EXPECT_TRUE(SamePixel(untouched[0], PixelBGRA{{9, 9, 9, 9}}));
}

}  // namespace
}  // namespace vek::gfx
