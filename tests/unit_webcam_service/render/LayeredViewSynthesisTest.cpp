// Views from colour-and-depth layers: the splatting and front-to-back resolve against a naive
// reference written from the rules (every fragment of a pixel kept in a list, sorted by depth),
// shifts of whole layers by view, the full-bin rule, refused layers, and the two finishing passes
// on small fixtures whose results were worked out by hand.
#include "unit_webcam_service/render/LayeredViewSynthesis.h"

#include "tests/support/ScopedDebugOutputFile.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using lumora::FragmentBin;
using lumora::SourceDepthLayer;
using lumora::SplatSample;
using vek::gfx::Image;

namespace {

const float kRed[4] = {1, 0, 0, 1}, kBlue[4] = {0, 0, 1, 1};

Image Colour(int inWidth, int inHeight) { return Image(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGBA32f); }
Image Grey(int inWidth, int inHeight) { return Image(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_Float32); }

float* At(Image& ioImage, int inX, int inY, int inChannels) {
  return reinterpret_cast<float*>(ioImage.GetWritableRow(inY)) + inX * inChannels;
}
const float* At(const Image& inImage, int inX, int inY, int inChannels) {
  return reinterpret_cast<const float*>(inImage.GetRow(inY)) + inX * inChannels;
}

// ---- The reference: fragments as plain lists, resolved by a stable sort, nearest first.

struct RefFragment {
  double c[4];
  double depth;
};

struct RefSample {
  double pos;
  float c[4];
  double depth;
};

RefFragment RefMix(const RefSample& a, const RefSample& b, double t) {
  RefFragment f{};
  for (int k = 0; k < 4; ++k) f.c[k] = float(double(a.c[k]) * (1.0 - t) + double(b.c[k]) * t);
  f.depth = a.depth + (b.depth - a.depth) * t;
  return f;
}

void RefPut(std::vector<std::vector<RefFragment>>& bins, long k, const RefFragment& f) {
  if (k >= 0 && k < long(bins.size())) bins[size_t(k)].push_back(f);
}

// One span, from the rules of the splat: start fragment, the lone previous sample across a depth
// step, else the end or interior pixels.
void RefSpan(std::vector<std::vector<RefFragment>>& bins, const RefSample& a, const RefSample& b, bool start, bool step) {
  const double s = a.pos, e = step ? a.pos + 1.0 : b.pos;
  if (e <= s) return;
  const long i0 = long(std::floor(s)), i1 = long(std::floor(e));
  const double f0 = s - double(i0), f1 = e - double(i1);
  if (start) {
    if (i0 < i1) {
      RefFragment f{{a.c[0], a.c[1], a.c[2], float((1.0 - f0) * double(a.c[3]))}, a.depth};
      RefPut(bins, i0, f);
    } else {
      RefFragment f = RefMix(a, b, (1.0 - f1) / (1.0 - f0));
      f.c[3] = float(f.c[3] * (1.0 - f0));
      RefPut(bins, i0, f);
    }
  }
  if (step) {
    RefPut(bins, i1, RefFragment{{a.c[0], a.c[1], a.c[2], float(double(a.c[3]) * f1)}, a.depth});
    return;
  }
  if (i1 == i0 + 1) {
    RefPut(bins, i1, RefMix(a, b, f0 >= f1 ? 1.0 - f1 : (f1 - f0) * 0.5 + (1.0 - f1)));
  } else if (i1 > i0 + 1) {
    const double L = e - s - 1.0;
    RefPut(bins, i0 + 1, RefMix(a, b, (1.0 - f0) * 0.5 / L));
    for (long k = i0 + 2; k < i1; ++k) RefPut(bins, k, RefMix(a, b, (double(k) - s - 0.5) / L));
    RefPut(bins, i1, RefMix(a, b, (L - 0.5 * f1) / L * f1 + (1.0 - f1)));
  }
}

struct RefView {
  std::vector<float> rgba, depth;
  size_t largestBin = 0;
};

RefView Reference(int view, int count, double S, double Z, const std::vector<SourceDepthLayer>& layers) {
  const int W = int(layers[0].mColour.GetWidth()), Hgt = int(layers[0].mColour.GetHeight());
  const double H = S * 0.05 * W;
  const double factor = (count < 2 || unsigned(view) > unsigned(count)) ? 0.0 : 1.0 - 2.0 * view / double(count - 1);
  const double V = factor * (-H * Z), K = factor * H;
  const double M = std::ceil(std::max(std::fabs((1.0 - Z) * H), std::fabs(Z * H)));
  RefView out;
  out.rgba.assign(size_t(W * Hgt * 4), 0.0f);
  out.depth.assign(size_t(W * Hgt), 0.0f);
  for (int y = 0; y < Hgt; ++y) {
    std::vector<std::vector<RefFragment>> bins(static_cast<size_t>(W));
    for (size_t l = 0; l < layers.size(); ++l) {
      RefSample prev{0.0, {0, 0, 0, 0}, 0.0};
      bool start = true;
      for (int x = 0; x < W; ++x) {
        const float* c = At(layers[l].mColour, x, y, 4);
        const double D = *At(layers[l].mDepth, x, y, 1);
        RefSample cur{double(x) + V + D * K, {c[0], c[1], c[2], c[3]}, D};
        const bool step = std::fabs(D - prev.depth) * M >= double(layers[l].mDiscontinuityThreshold);
        RefSample a = prev, b = cur;
        a.depth -= 0.001 * double(l);
        b.depth -= 0.001 * double(l);
        RefSpan(bins, a, b, start, step);
        prev = cur;
        start = step || x == 0;
      }
    }
    for (int j = 0; j < W; ++j) {
      std::vector<RefFragment>& list = bins[size_t(j)];
      out.largestBin = std::max(out.largestBin, list.size());
      std::stable_sort(list.begin(), list.end(), [](const RefFragment& p, const RefFragment& q) { return p.depth > q.depth; });
      float r = 0, g = 0, b = 0, A = 0, d = 0;
      for (const RefFragment& f : list) {
        const float a = float(f.c[3]);
        if (!(a > 0.0f)) continue;
        const float a2 = a * (1.0f - A), A2 = A + a2;
        r = (float(f.c[0]) * a2 + r * A) / A2;
        g = (float(f.c[1]) * a2 + g * A) / A2;
        b = (float(f.c[2]) * a2 + b * A) / A2;
        d = float((f.depth * a2 + d * A) / A2);
        A = A2;
        if (A2 >= 1.0f) break;
      }
      float* o = &out.rgba[size_t((y * W + j) * 4)];
      o[0] = r, o[1] = g, o[2] = b, o[3] = A;
      out.depth[size_t(y * W + j)] = d;
    }
  }
  return out;
}

// Random layers with smooth stretches, small and large depth steps, and some translucent pixels.
std::vector<SourceDepthLayer> RandomLayers(int inWidth, int inHeight, int inCount, uint32_t inSeed) {
  std::mt19937 random(inSeed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<SourceDepthLayer> layers;
  for (int l = 0; l < inCount; ++l) {
    SourceDepthLayer layer{Colour(inWidth, inHeight), Grey(inWidth, inHeight), 1 + l};
    for (int y = 0; y < inHeight; ++y) {
      float depth = unit(random);
      for (int x = 0; x < inWidth; ++x) {
        const uint32_t pick = random() % 8;
        if (pick == 0) depth = unit(random);                                      // a step
        else if (pick < 4) depth = std::clamp(depth + 0.1f * (unit(random) - 0.5f), 0.0f, 1.0f);  // a slope
        float* c = At(layer.mColour, x, y, 4);
        for (int k = 0; k < 3; ++k) c[k] = unit(random);
        c[3] = random() % 4 == 0 ? unit(random) : 1.0f;
        *At(layer.mDepth, x, y, 1) = depth;
      }
    }
    layers.push_back(layer);
  }
  return layers;
}

}  // namespace

TEST(LayeredViewSynthesisTest, MatchesTheNaiveReferenceBitForBit) {
  struct Case {
    int view, count;
    double strength, convergence;
    int layers;
    uint32_t seed;
  } cases[] = {
      {0, 2, 1.0, 0.5, 1, 1}, {1, 2, 1.0, 0.5, 1, 2}, {0, 2, 2.5, 0.0, 2, 3}, {1, 5, 2.5, 0.3, 2, 4},
      {3, 4, 0.7, 1.0, 3, 5}, {4, 5, 4.0, 0.5, 2, 6}, {0, 1, 3.0, 0.2, 2, 7}, {2, 3, -1.5, 0.6, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "view " << c.view << " of " << c.count << ", S " << c.strength << ", Z "
                                    << c.convergence << ", " << c.layers << " layers");
    const std::vector<SourceDepthLayer> layers = RandomLayers(32, 4, c.layers, c.seed);
    const RefView expected = Reference(c.view, c.count, c.strength, c.convergence, layers);
    // Beyond 16 a bin drops fragments, which the reference does not.
    ASSERT_LE(expected.largestBin, size_t(FragmentBin::kCapacity));
    Image depth;
    const Image view = lumora::RenderViewFromLayeredSourceDepth(c.view, c.count, c.strength, c.convergence, layers, depth);
    ASSERT_EQ(view.GetFormat(), vek::gfx::PixelFormat_RGBA32f);
    ASSERT_EQ(depth.GetFormat(), vek::gfx::PixelFormat_Float32);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 32; ++x) {
        ASSERT_EQ(std::memcmp(At(view, x, y, 4), &expected.rgba[size_t((y * 32 + x) * 4)], 16), 0) << x << "," << y;
        ASSERT_EQ(std::memcmp(At(depth, x, y, 1), &expected.depth[size_t(y * 32 + x)], 4), 0) << x << "," << y;
      }
  }
}

TEST(LayeredViewSynthesisTest, AFlatLayerMovesAsAWholeByItsParallax) {
  // 40 wide at strength 1: H = 2 pixels. P = x + V + D x K with V = -H Z f, K = H f.
  struct Case {
    float depth;
    double convergence;
    int view, count, shift;
  } cases[] = {
      {1.0f, 0.0, 0, 2, 2},  {1.0f, 0.0, 1, 2, -2}, {0.5f, 0.5, 0, 2, 0}, {0.5f, 0.5, 1, 2, 0},
      {0.25f, 0.25, 4, 5, 0}, {1.0f, 0.5, 0, 2, 1}, {1.0f, 0.5, 1, 2, -1}, {1.0f, 0.0, 0, 1, 0},
      {1.0f, 0.0, 2, 5, 0},  {1.0f, 0.0, 0, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", Z " << c.convergence << ", view " << c.view << " of "
                                    << c.count);
    SourceDepthLayer layer{Colour(40, 2), Grey(40, 2), 2};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 40; ++x) {
        float* p = At(layer.mColour, x, y, 4);
        p[0] = float(x) / 64.0f, p[1] = float(y) / 4.0f, p[2] = 0.5f, p[3] = 1.0f;
        *At(layer.mDepth, x, y, 1) = c.depth;
      }
    Image depth;
    const Image view = lumora::RenderViewFromLayeredSourceDepth(c.view, c.count, 1.0, c.convergence, {layer}, depth);
    ASSERT_TRUE(view.IsValid());
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 40; ++x) {
        const int from = x - c.shift;
        const float* p = At(view, x, y, 4);
        if (from < 0 || from >= 40) {
          EXPECT_EQ(p[3], 0.0f) << x;
          continue;
        }
        EXPECT_EQ(std::memcmp(p, At(layer.mColour, from, y, 4), 16), 0) << x << "," << y;
        EXPECT_EQ(*At(depth, x, y, 1), c.depth) << x;
      }
  }
}

TEST(LayeredViewSynthesisTest, AtEqualDepthTheEarlierLayerIsInFrontAndHidesTheOther) {
  SourceDepthLayer front{Colour(8, 1), Grey(8, 1), 2}, back{Colour(8, 1), Grey(8, 1), 2};
  front.mColour.FillRect(1.0f, 0.0f, 0.0f, 1.0f);
  back.mColour.FillRect(0.0f, 0.0f, 1.0f, 1.0f);
  front.mDepth.FillRect(0.5f, 0.5f, 0.5f, 1.0f);
  back.mDepth.FillRect(0.5f, 0.5f, 0.5f, 1.0f);  // equal depth: the later layer counts as farther
  Image depth;
  const Image view = lumora::RenderViewFromLayeredSourceDepth(0, 1, 1.0, 0.0, {back, front}, depth);
  for (int x = 0; x < 8; ++x) {
    const float* p = At(view, x, 0, 4);
    EXPECT_EQ(p[2], 1.0f) << x;  // the first layer in the list wins at equal depth
    EXPECT_EQ(p[0], 0.0f) << x;
    EXPECT_EQ(p[3], 1.0f) << x;
  }
}

TEST(LayeredViewSynthesisTest, AFullBinKeepsItsSixteenNearestFragments) {
  FragmentBin bins[2];
  std::vector<int> order(20);
  for (int i = 0; i < 20; ++i) order[size_t(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(9));
  for (int k : order) {
    // A span inside pixel 0 with a start: one fragment in bin 0 of depth k / 20.
    SplatSample from, to;
    from.mPosition = 0.25;
    to.mPosition = 0.75;
    from.mDepth = to.mDepth = k / 20.0;
    from.mColour[3] = to.mColour[3] = 1.0f;
    lumora::SplatSpan(bins, 2, from, to, true, false);
  }
  ASSERT_EQ(bins[0].mCount, 16);
  EXPECT_EQ(bins[1].mCount, 0);
  std::vector<double> kept;
  for (const auto& f : bins[0].mFragments) kept.push_back(f.mDepth);
  std::sort(kept.begin(), kept.end());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kept[size_t(i)], (i + 4) / 20.0);
  // The start fragment of a span inside one pixel: mix at (1 - f1) / (1 - f0) = 1/3, alpha x 0.75.
  EXPECT_EQ(bins[0].mFragments[0].mAlpha, 0.75f);
}

TEST(LayeredViewSynthesisTest, FragmentsOffTheRowAreDropped) {
  FragmentBin bins[4];
  SplatSample from, to;
  from.mPosition = -3.5;
  to.mPosition = 9.25;
  from.mColour[3] = to.mColour[3] = 1.0f;
  lumora::SplatSpan(bins, 4, from, to, true, false);
  for (const FragmentBin& bin : bins) EXPECT_EQ(bin.mCount, 1);
  // A span far off the row costs nothing and writes nothing.
  from.mPosition = -1e12;
  to.mPosition = -1e11;
  lumora::SplatSpan(bins, 4, from, to, true, false);
  for (const FragmentBin& bin : bins) EXPECT_EQ(bin.mCount, 1);
}

TEST(LayeredViewSynthesisTest, RefusedLayerLists) {
  const std::vector<SourceDepthLayer> good = RandomLayers(6, 3, 1, 1);
  Image depth = Grey(2, 2);
  const vek::gfx::ImageData* untouched = depth.GetData();
  EXPECT_FALSE(lumora::RenderViewFromLayeredSourceDepth(0, 2, 1.0, 0.5, {}, depth).IsValid());

  vek::testing::ScopedDebugOutputFile output;
  std::vector<SourceDepthLayer> sizes = good;
  sizes.push_back(RandomLayers(6, 2, 1, 2)[0]);
  EXPECT_FALSE(lumora::RenderViewFromLayeredSourceDepth(0, 2, 1.0, 0.5, sizes, depth).IsValid());
  EXPECT_EQ(depth.GetData(), untouched);
  EXPECT_NE(output.Read().find("  ERROR: Bad layer format or size"), std::string::npos);

  std::vector<SourceDepthLayer> empty = good;
  empty[0].mDepth = Image();
  EXPECT_FALSE(lumora::RenderViewFromLayeredSourceDepth(0, 2, 1.0, 0.5, empty, depth).IsValid());
  EXPECT_EQ(depth.GetData(), untouched);
  EXPECT_NE(output.Read().find("RenderViewFromLayeredSourceDepth: CONVERT DEPTH IMAGE FAILED"), std::string::npos);
}

TEST(FillViewHolesTest, OneRingPerSweepFromTheViewAsTheSweepBegan) {
  // red . . . . blue: the first sweep fills the two pixels beside the opaque ends (from red alone
  // and blue alone); the middle two are reached in the second sweep, from both.
  Image view = Colour(6, 1);
  view.Clear();
  std::memcpy(At(view, 0, 0, 4), kRed, 16);
  std::memcpy(At(view, 5, 0, 4), kBlue, 16);
  EXPECT_TRUE(lumora::FillViewHoles(view));
  const float expected[6][4] = {{1, 0, 0, 1}, {1, 0, 0, 1}, {0.5f, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};
  for (int x = 0; x < 6; ++x)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(At(view, x, 0, 4)[k], expected[x][k]) << x << "," << k;
}

TEST(FillViewHolesTest, UnreachableHolesStayAndAreReported) {
  Image view = Colour(3, 3);
  view.FillRect(0.25f, 0.5f, 0.75f, 0.9f);  // every pixel a hole, none opaque enough to grow from
  vek::testing::ScopedDebugOutputFile output;
  EXPECT_TRUE(lumora::FillViewHoles(view));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(At(view, x, y, 4)[3], 0.9f);
  EXPECT_NE(output.Read().find("WARNING: 9 pixels not resolved!"), std::string::npos);

  Image whole = Colour(3, 3);
  whole.FillRect(0.25f, 0.5f, 0.75f, 1.0f);
  vek::testing::ScopedDebugOutputFile quiet;
  EXPECT_TRUE(lumora::FillViewHoles(whole));
  const std::string text = quiet.Read();
  EXPECT_EQ(text.rfind("FillViewHoles  Finished in ", 0), 0u) << text;
  EXPECT_EQ(text.find("WARNING"), std::string::npos);
}

TEST(BlurDepthDiscontinuitiesTest, BlursAroundTheFrontEdgeByLevel) {
  // 40 x 1, threshold 1: T = 1 / ceil(2) = 0.5. The near side (depth 1) ends at x = 19, a front
  // edge; blur map 0.25 gives radius 4 and levels 1, 2, 3, 4, 3, 2, 1 at x = 16 .. 22. Where the
  // view is nearer than the edge by T (right side at depth 2), those pixels are skipped.
  struct Case {
    float rightViewDepth;
    float expected[8][3];  // x = 16 .. 23, worked out by a separate program from the rules
  } cases[] = {
      {0.0f,
       {{1, 0, 0}, {1, 0, 0}, {0.8518518805503845f, 0, 0.14814814925193787f}, {0.6172839403152466f, 0, 0.3827160596847534f},
        {0.37037038803100586f, 0, 0.6296296119689941f}, {0.1111111119389534f, 0, 0.8888888955116272f}, {0, 0, 1}, {0, 0, 1}}},
      {2.0f,
       {{1, 0, 0}, {1, 0, 0}, {0.8148148059844971f, 0, 0.18518519401550293f}, {0.43209877610206604f, 0, 0.5679012537002563f},
        {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
  };
  for (const Case& c : cases) {
    Image view = Colour(40, 1), viewDepth = Grey(40, 1), layerDepth = Grey(40, 1), blur = Grey(40, 1);
    blur.FillRect(0.25f, 0.25f, 0.25f, 1.0f);
    for (int x = 0; x < 40; ++x) {
      const bool near = x < 20;
      std::memcpy(At(view, x, 0, 4), near ? kRed : kBlue, 16);
      *At(layerDepth, x, 0, 1) = near ? 1.0f : 0.0f;
      *At(viewDepth, x, 0, 1) = near ? 1.0f : c.rightViewDepth;
    }
    EXPECT_TRUE(lumora::BlurDepthDiscontinuities(view, 0, 1, 1.0, 0.0, viewDepth, blur, layerDepth, 1));
    for (int x = 0; x < 40; ++x) {
      const float* p = At(view, x, 0, 4);
      const float* e = x < 16 ? kRed : x > 23 ? kBlue : c.expected[x - 16];
      for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k], e[k]) << x << "," << k;
      EXPECT_EQ(p[3], 1.0f);
    }
  }
}

TEST(BlurDepthDiscontinuitiesTest, AnInfiniteBlurMapChangesNothing) {
  const std::vector<SourceDepthLayer> layers = RandomLayers(16, 5, 1, 3);
  Image viewDepth;
  Image view = lumora::RenderViewFromLayeredSourceDepth(0, 2, 2.0, 0.5, layers, viewDepth);
  const Image before = Image(view, vek::Rect{0, 0, 16, 5}, true);
  Image blur = Grey(16, 5);
  blur.FillRect(INFINITY, INFINITY, INFINITY, 1.0f);
  EXPECT_TRUE(lumora::BlurDepthDiscontinuities(view, 0, 2, 2.0, 0.5, viewDepth, blur, layers[0].mDepth, 1));
  for (int y = 0; y < 5; ++y) EXPECT_EQ(std::memcmp(view.GetRow(y), before.GetRow(y), 16 * 16), 0) << y;
  // A zero blur map (infinite radius) blurs, but stays inside the view.
  blur.FillRect(0.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_TRUE(lumora::BlurDepthDiscontinuities(view, 0, 2, 2.0, 0.5, viewDepth, blur, layers[0].mDepth, 1));
}
