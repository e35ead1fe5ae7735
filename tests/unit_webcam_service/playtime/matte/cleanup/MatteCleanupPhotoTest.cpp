// The fringe recolouring and the edge-preserving smoothing on the astronaut photo with a drawn
// person matte, against plain single-threaded forms of their rules.
#include "unit_webcam_service/playtime/matte/cleanup/EdgePreservingSmooth.h"
#include "unit_webcam_service/playtime/matte/cleanup/RecolourFringe.h"

#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "tests/unit_webcam_service/playtime/matte/MattePhotos.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

using Colour = std::array<uint8_t, 3>;

// A head ellipse over a shoulders ellipse cut by the bottom edge, with a soft edge 3 pixels wide.
Image HeadAndShoulders(uint32_t inWidth, uint32_t inHeight) {
  Image matte = mattetest::Filled(inWidth, inHeight, 0);
  struct Ellipse {
    double mX, mY, mA, mB;
  };
  const Ellipse parts[2] = {{0.45 * inWidth, 0.33 * inHeight, 0.14 * inWidth, 0.19 * inHeight},
                            {0.5 * inWidth, 1.0 * inHeight, 0.42 * inWidth, 0.38 * inHeight}};
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x) {
      double value = 0;
      for (const Ellipse& e : parts) {
        const double u = (x + 0.5 - e.mX) / e.mA, v = (y + 0.5 - e.mY) / e.mB;
        const double distance = (std::sqrt(u * u + v * v) - 1.0) * std::min(e.mA, e.mB);
        value = std::max(value, std::clamp(255.0 * (1.5 - distance) / 3.0, 0.0, 255.0));
      }
      matte.GetWritableRow(int(y))[x] = uint8_t(std::lround(value));
    }
  return matte;
}

struct Case {
  Image mColour;
  Image mAlpha;
};

// The whole photo and a crop of another size, each with its matte.
std::vector<Case> Cases(const Image& inPhoto) {
  const Image crop(inPhoto, Rect{40, 10, 340, 410}, true);
  return {{inPhoto, HeadAndShoulders(inPhoto.GetWidth(), inPhoto.GetHeight())},
          {crop, HeadAndShoulders(crop.GetWidth(), crop.GetHeight())}};
}

// ---- Fringe recolouring, written plainly ----

std::vector<uint8_t> Marks(const Image& inAlpha, int inRings) {
  const int w = int(inAlpha.GetWidth()), h = int(inAlpha.GetHeight());
  auto fg = [&](int x, int y) { return inAlpha.GetRow(y)[x] > 114; };
  std::vector<uint8_t> marks(size_t(w * h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (fg(x, y)) {
        marks[size_t(y * w + x)] = 255;
      } else if ((x > 0 && fg(x - 1, y)) || (y > 0 && fg(x, y - 1)) || (x + 1 < w && fg(x + 1, y)) ||
                 (y + 1 < h && fg(x, y + 1))) {
        marks[size_t(y * w + x)] = 1;
      }
    }
  for (int k = 2; k <= inRings; ++k) {
    std::vector<size_t> reached;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (marks[size_t(y * w + x)] != 255) continue;
        const bool next = (x > 0 && marks[size_t(y * w + x - 1)] == k - 1) ||
                          (y > 0 && marks[size_t((y - 1) * w + x)] == k - 1) ||
                          (x + 1 < w && marks[size_t(y * w + x + 1)] == k - 1) ||
                          (y + 1 < h && marks[size_t((y + 1) * w + x)] == k - 1);
        if (next) reached.push_back(size_t(y * w + x));
      }
    for (size_t i : reached) marks[i] = uint8_t(k);
  }
  return marks;
}

Image ReferenceCapAlpha(const Image& inAlpha) {
  Image alpha = mattetest::Copy(inAlpha);
  const std::vector<uint8_t> marks = Marks(inAlpha, 4);
  const int w = int(inAlpha.GetWidth());
  for (int y = 0; y < int(inAlpha.GetHeight()); ++y)
    for (int x = 0; x < w; ++x) {
      const int k = marks[size_t(y * w + x)];
      if (k >= 1 && k <= 4) alpha.GetWritableRow(y)[x] = uint8_t(std::min(alpha.GetRow(y)[x], uint8_t(116 + 4 * k)));
    }
  return alpha;
}

Image ReferenceMean(const Image& inColour, const Image& inAlpha) {
  Image colour = mattetest::Copy(inColour);
  const std::vector<uint8_t> marks = Marks(inAlpha, 4);
  const int w = int(inAlpha.GetWidth()), h = int(inAlpha.GetHeight());
  for (int k = 4; k >= 1; --k)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (marks[size_t(y * w + x)] != k) continue;
        int sum[3] = {0, 0, 0}, count = 0;
        for (int v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1); ++v)
          for (int u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u) {
            if (!(u == x && v == y) && marks[size_t(v * w + u)] <= k) continue;
            for (int c = 0; c < 3; ++c) sum[c] += colour.GetRow(v)[u * 3 + c];
            ++count;
          }
        for (int c = 0; c < 3; ++c) colour.GetWritableRow(y)[x * 3 + c] = uint8_t(sum[c] / count);
      }
  return colour;
}

// For every pixel, the colours the nearest-sample rule allows it to end with: the colours of the
// closest samples in the uppermost row that holds one (the order within a row is the workers').
std::vector<std::vector<Colour>> ReferenceNearest(const Image& inColour, const Image& inAlpha) {
  const std::vector<uint8_t> marks = Marks(inAlpha, 6);
  const int w = int(inAlpha.GetWidth()), h = int(inAlpha.GetHeight());
  auto colourAt = [&](int x, int y) {
    const uint8_t* p = inColour.GetRow(y) + x * 3;
    return Colour{p[0], p[1], p[2]};
  };
  std::vector<std::vector<std::pair<int, Colour>>> samples(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 1; x < w; ++x)
      if (marks[size_t(y * w + x)] >= 4 && marks[size_t(y * w + x)] <= 6) samples[size_t(y)].emplace_back(x - 1, colourAt(x - 1, y));
  std::vector<std::vector<Colour>> allowed(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Colour own = colourAt(x, y);
      std::vector<Colour>& out = allowed[size_t(y * w + x)];
      const int k = marks[size_t(y * w + x)];
      if (k < 1 || k > 4) {
        out.push_back(own);
        continue;
      }
      int best = 1000000, bestRow = -1;
      for (int v = std::max(y - 6, 0); v <= std::min(y + 6, h - 1); ++v)
        for (const auto& [sx, c] : samples[size_t(v)]) {
          if (std::abs(sx - x) > 6) continue;
          const int d = std::abs(own[0] - c[0]) + std::abs(own[1] - c[1]) + std::abs(own[2] - c[2]);
          if (d < best) best = d, bestRow = v;
        }
      if (bestRow < 0) {
        out.push_back(own);
        continue;
      }
      for (const auto& [sx, c] : samples[size_t(bestRow)]) {
        if (std::abs(sx - x) > 6) continue;
        const int d = std::abs(own[0] - c[0]) + std::abs(own[1] - c[1]) + std::abs(own[2] - c[2]);
        if (d == best && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
      }
    }
  return allowed;
}

// ---- Edge-preserving smoothing near edges, written plainly ----

Image ReferenceNearEdges(const Image& inColour, const Image& inAlpha, bool inClassMode, int inThreshold) {
  const int w = int(inAlpha.GetWidth()), h = int(inAlpha.GetHeight());
  auto alphaClass = [](int a) { return 10 * a - 1152 <= 0 ? 0 : 10 * a - 1152 < 255 ? 1 : 2; };
  std::vector<std::pair<int, int>> star = {{0, 0}};
  for (int k = 1; k <= 12; ++k) star.insert(star.end(), {{k, 0}, {-k, 0}, {0, k}, {0, -k}});
  for (int k = 1; k <= 8; ++k) star.insert(star.end(), {{k, k}, {-k, k}, {k, -k}, {-k, -k}});
  Image out = mattetest::Copy(inAlpha);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int low = 255, high = 0;
      for (int v = std::max(y - 12, 0); v <= std::min(y + 12, h - 1); ++v)
        for (int u = std::max(x - 12, 0); u <= std::min(x + 12, w - 1); ++u) {
          low = std::min<int>(low, inAlpha.GetRow(v)[u]);
          high = std::max<int>(high, inAlpha.GetRow(v)[u]);
        }
      const bool selected = inClassMode ? alphaClass(high) != alphaClass(low) || alphaClass(high) == 1 : high - low > 16;
      if (!selected) continue;
      const uint8_t* c = inColour.GetRow(y) + x * 3;
      long long weights = 0, values = 0;
      for (const auto& [dx, dy] : star) {
        const int u = x + dx, v = y + dy;
        const bool inside = u >= 0 && v >= 0 && u < w && v < h;
        const uint8_t magenta[3] = {255, 0, 255};
        const uint8_t* q = inside ? inColour.GetRow(v) + u * 3 : magenta;
        const int a = inside ? inAlpha.GetRow(v)[u] : 0;
        const int d = std::abs(c[0] - q[0]) + std::abs(c[1] - q[1]) + std::abs(c[2] - q[2]);
        if (d >= inThreshold) continue;
        weights += (inThreshold - d) * 255;
        values += (inThreshold - d) * 255LL * a;
      }
      if (weights > 0) out.GetWritableRow(y)[x] = uint8_t(values / weights);
    }
  return out;
}

class MatteCleanupPhotoTest : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override {
    WorkerPool::InitialiseWithCount(0, GetParam());
    mPhoto = mattetest::Astronaut();
    if (!mPhoto.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kAstronaut);
  }
  Image mPhoto;
};

TEST_P(MatteCleanupPhotoTest, MeanAndCapAlphaMatchTheirPlainForms) {
  auto filter = CreateRecolourFringe();
  ASSERT_TRUE(filter);
  for (const Case& c : Cases(mPhoto)) {
    Image colour = mattetest::Copy(c.mColour), alpha = mattetest::Copy(c.mAlpha);
    filter->Apply(colour, alpha, RecolourFringe_Mean);
    EXPECT_TRUE(mattetest::SameBytes(colour, ReferenceMean(c.mColour, c.mAlpha))) << c.mColour.GetWidth();
    EXPECT_TRUE(mattetest::SameBytes(alpha, c.mAlpha));

    Image capped = mattetest::Copy(c.mAlpha);
    colour = mattetest::Copy(c.mColour);
    filter->Apply(colour, capped, RecolourFringe_CapAlpha);
    EXPECT_TRUE(mattetest::SameBytes(capped, ReferenceCapAlpha(c.mAlpha))) << c.mColour.GetWidth();
    EXPECT_TRUE(mattetest::SameBytes(colour, c.mColour));
  }
}

TEST_P(MatteCleanupPhotoTest, NearestTakesOneOfTheClosestSamples) {
  auto filter = CreateRecolourFringe();
  ASSERT_TRUE(filter);
  for (const Case& c : Cases(mPhoto)) {
    Image colour = mattetest::Copy(c.mColour), alpha = mattetest::Copy(c.mAlpha);
    filter->Apply(colour, alpha, RecolourFringe_Nearest);
    const std::vector<std::vector<Colour>> allowed = ReferenceNearest(c.mColour, c.mAlpha);
    const int w = int(colour.GetWidth());
    size_t changed = 0, wrong = 0;
    for (int y = 0; y < int(colour.GetHeight()); ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = colour.GetRow(y) + x * 3;
        const Colour got{p[0], p[1], p[2]};
        const std::vector<Colour>& options = allowed[size_t(y * w + x)];
        if (std::find(options.begin(), options.end(), got) == options.end()) ++wrong;
        if (std::memcmp(p, c.mColour.GetRow(y) + x * 3, 3) != 0) ++changed;
      }
    EXPECT_EQ(wrong, 0u) << c.mColour.GetWidth();
    EXPECT_GT(changed, 500u);
    EXPECT_TRUE(mattetest::SameBytes(alpha, c.mAlpha));
  }
}

TEST_P(MatteCleanupPhotoTest, NearEdgesMatchesItsPlainFormInBothModes) {
  auto smooth = CreateEdgePreservingSmooth();
  ASSERT_TRUE(smooth);
  for (const Case& c : Cases(mPhoto)) {
    for (bool classMode : {false, true}) {
      Image alpha = mattetest::Copy(c.mAlpha);
      smooth->ApplyNearEdges(c.mColour, alpha, classMode, 32);
      const Image expected = ReferenceNearEdges(c.mColour, c.mAlpha, classMode, 32);
      EXPECT_TRUE(mattetest::SameBytes(alpha, expected)) << c.mColour.GetWidth() << (classMode ? " class" : " range");
      EXPECT_FALSE(mattetest::SameBytes(alpha, c.mAlpha));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, MatteCleanupPhotoTest, ::testing::Values(1u, 8u));

}  // namespace
}  // namespace vek::gfx
