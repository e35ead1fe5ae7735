#include "unit_webcam_service/playtime/depth/cleanup/TriMapInterpolator.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

struct Colour {
  uint8_t r, g, b;
};

// One row of pixels with their tri-map values.
std::pair<Image, Image> Strip(const std::vector<Colour>& inColours, const std::vector<uint8_t>& inTriMap) {
  const uint32_t width = uint32_t(inColours.size());
  Image colour(width, 1, PixelFormat_RGB), triMap(width, 1, PixelFormat_UInt8);
  for (uint32_t x = 0; x < width; ++x) {
    testing::SetPixel(colour, int(x), 0, inColours[x].r, inColours[x].g, inColours[x].b);
    triMap.GetWritableRow(0)[x] = inTriMap[x];
  }
  return {colour, triMap};
}

std::vector<uint8_t> Interpolated(TriMapInterpolator& ioInterpolator, const Image& inColour, Image& ioTriMap) {
  ioInterpolator.Interpolate(ImageView<vekBGR>(inColour), ImageView<vekA>::Writable(ioTriMap));
  const uint8_t* row = ioTriMap.GetRow(0);
  return std::vector<uint8_t>(row, row + ioTriMap.GetWidth());
}

// Worked by hand from the distances along the strip and the blend's formulas (k = 512 for a
// boundary colour gap of 200).
TEST(TriMapInterpolator, BlendsStripsByDistanceAndColour) {
  auto interpolator = CreateTriMapInterpolator();
  ASSERT_TRUE(interpolator);
  struct Case {
    const char* what;
    std::vector<Colour> colours;
    std::vector<uint8_t> in, out;
  } cases[] = {
      // On the line between the boundary colours (q = 0): 128 +- trunc(0.25 x 512) / 2, and 128 halfway.
      {"on the line",
       {{200, 0, 0}, {150, 0, 0}, {100, 0, 0}, {50, 0, 0}, {0, 0, 0}},
       {255, 128, 128, 128, 0},
       {255, 192, 128, 64, 0}},
      // Off the line halfway: q = (160 + 160 - 200) / 2 = 60 pulls it to 128 + 30; the ends see
      // 270 / 320 of the path, t = 176.
      {"off the line",
       {{200, 0, 0}, {150, 0, 0}, {100, 60, 0}, {50, 0, 0}, {0, 0, 0}},
       {255, 128, 128, 128, 0},
       {255, 216, 158, 40, 0}},
      // Nearer the background but far off the line: t = trunc(0.1666667 x 512) - 200 = -115, so
      // 128 + 57; the other pixel t = trunc(0.4833333 x 512) = 247 gives 128 + 123.
      {"background side, negative t",
       {{200, 0, 0}, {190, 0, 0}, {0, 0, 200}, {0, 0, 0}},
       {255, 128, 128, 0},
       {255, 251, 185, 0}},
      // Unknown values other than 128 are unknown; the foreground here is met from the left.
      {"other unknown values",
       {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}, {150, 0, 0}, {200, 0, 0}},
       {0, 200, 7, 200, 255},
       {0, 64, 128, 192, 255}},
      {"no unknown", {{1, 2, 3}, {90, 0, 0}, {4, 5, 6}}, {255, 0, 255}, {255, 0, 255}},
      {"no foreground reached", {{0, 0, 0}, {60, 0, 0}, {120, 0, 0}, {0, 0, 0}}, {0, 128, 128, 0}, {0, 127, 127, 0}},
      {"no background reached",
       {{0, 0, 0}, {60, 0, 0}, {120, 0, 0}, {0, 0, 0}},
       {255, 128, 128, 255},
       {255, 129, 129, 255}},
      // Boundary colours 20 apart cannot decide.
      {"close boundary colours", {{100, 0, 0}, {110, 0, 0}, {120, 0, 0}}, {255, 128, 0}, {255, 128, 0}},
  };
  for (const Case& c : cases) {
    auto [colour, triMap] = Strip(c.colours, c.in);
    EXPECT_EQ(Interpolated(*interpolator, colour, triMap), c.out) << c.what;
  }
}

// Pass k of the relaxation reaches the pixels k steps from the boundary, and 128 passes are all
// there are: the band's first 128 pixels see only the foreground, the rest no foreground at all.
TEST(TriMapInterpolator, StopsAtThePassLimit) {
  std::vector<Colour> colours;
  std::vector<uint8_t> in;
  for (int x = 0; x < 300; ++x) {
    colours.push_back({uint8_t(x % 2 == 0 ? 10 : 30), 0, 0});
    in.push_back(x == 0 ? 255 : x == 299 ? 0 : 128);
  }
  auto [colour, triMap] = Strip(colours, in);
  auto interpolator = CreateTriMapInterpolator();
  const std::vector<uint8_t> out = Interpolated(*interpolator, colour, triMap);
  for (int x = 1; x < 299; ++x) EXPECT_EQ(out[size_t(x)], x <= 128 ? 129 : 127) << x;
}

// The interpolator's rules written plainly: whole-image arrays, full pixel indexes as seeds, the frontier
// relaxation pass by pass, then the blend.
class ReferenceInterpolator {
public:
  ReferenceInterpolator(const Image& inColour, std::vector<uint8_t> inTriMap)
      : mW(int(inColour.GetWidth())), mH(int(inColour.GetHeight())), mColour(inColour), mT(std::move(inTriMap)) {}

  std::vector<uint8_t> Run() {
    const size_t n = size_t(mW) * size_t(mH);
    mRight.assign(n, 0);
    mDown.assign(n, 0);
    std::vector<int> dF(n, 0), sF(n, 0), dB(n, 0), sB(n, 0);
    std::vector<std::pair<int, int>> seeds;
    for (int y = 0; y < mH; ++y)
      for (int x = 0; x < mW; ++x) {
        uint8_t& t = T(x, y);
        if (t == 255) {
          if (NextToUnknown(x, y)) {
            seeds.emplace_back(x, y);
            sF[Index(x, y)] = Index(x, y);
            Weigh(x, y);
          }
        } else if (t != 0) {
          t = 128;
          dF[Index(x, y)] = kFar;
          Weigh(x, y);
        }
      }
    Relax(seeds, dF, sF);
    seeds.clear();
    for (int y = 0; y < mH; ++y)
      for (int x = 0; x < mW; ++x) {
        if (T(x, y) == 0 && NextToUnknown(x, y)) {
          seeds.emplace_back(x, y);
          sB[Index(x, y)] = Index(x, y);
          Weigh(x, y);
        } else if (T(x, y) == 128) {
          dB[Index(x, y)] = kFar;
        }
      }
    Relax(seeds, dB, sB);
    for (int i = 0; i < int(n); ++i) {
      if (mT[size_t(i)] != 128 || dF[size_t(i)] + dB[size_t(i)] <= 0) continue;
      const int f = dF[size_t(i)], b = dB[size_t(i)], s = f + b;
      if (f == kFar) {
        mT[size_t(i)] = 127;
        continue;
      }
      if (b == kFar) {
        mT[size_t(i)] = 129;
        continue;
      }
      const int gap = Diff(sF[size_t(i)], sB[size_t(i)]);
      const int q = (Diff(i, sF[size_t(i)]) + Diff(i, sB[size_t(i)]) - gap) / 2;
      const int k = std::min(16 * gap, 512);
      int v;
      if (f > b) {
        const int t = int((float(f) / float(s) - 0.5f) * float(k)) - q;
        v = t > 0 ? 128 - std::min(t / 2, 128) : 128 + std::min(-(t / 2), 127);
      } else {
        const int t = int((float(b) / float(s) - 0.5f) * float(k));
        v = 128 + std::min((t + q) / 2, 127);
      }
      mT[size_t(i)] = uint8_t(gap < 32 ? 128 : v);
    }
    return mT;
  }

private:
  static constexpr int kFar = 16777215;
  int Index(int inX, int inY) const { return inY * mW + inX; }
  uint8_t& T(int inX, int inY) { return mT[size_t(Index(inX, inY))]; }
  const uint8_t* C(int inIndex) const { return mColour.GetRow(inIndex / mW) + 3 * (inIndex % mW); }
  int Diff(int inA, int inB) const {
    int sum = 0;
    for (int c = 0; c < 3; ++c) sum += std::abs(C(inA)[c] - C(inB)[c]);
    return sum;
  }
  bool NextToUnknown(int inX, int inY) {
    return (inX > 0 && T(inX - 1, inY) == 128) || (inY > 0 && T(inX, inY - 1) == 128) ||
           (inX < mW - 1 && T(inX + 1, inY) == 128) || (inY < mH - 1 && T(inX, inY + 1) == 128);
  }
  void Weigh(int inX, int inY) {
    if (inX < mW - 1) mRight[size_t(Index(inX, inY))] = Diff(Index(inX, inY), Index(inX + 1, inY));
    if (inY < mH - 1) mDown[size_t(Index(inX, inY))] = Diff(Index(inX, inY), Index(inX, inY + 1));
  }
  void Relax(std::vector<std::pair<int, int>> inList, std::vector<int>& ioD, std::vector<int>& ioS) {
    std::vector<bool> queued(ioD.size(), false);
    for (int pass = 0; pass < 128 && !inList.empty(); ++pass) {
      std::vector<std::pair<int, int>> next;
      for (const auto& [x, y] : inList) {
        const int d = ioD[size_t(Index(x, y))], seed = ioS[size_t(Index(x, y))];
        const auto step = [&](int inX, int inY, int inW) {
          const size_t to = size_t(Index(inX, inY));
          if (d < ioD[to] && d + inW < ioD[to]) {
            if (!queued[to]) {
              queued[to] = true;
              next.emplace_back(inX, inY);
            }
            ioD[to] = d + inW;
            ioS[to] = seed;
          }
        };
        if (y > 0) step(x, y - 1, mDown[size_t(Index(x, y - 1))]);
        if (x > 0) step(x - 1, y, mRight[size_t(Index(x - 1, y))]);
        if (x < mW - 1) step(x + 1, y, mRight[size_t(Index(x, y))]);
        if (y < mH - 1) step(x, y + 1, mDown[size_t(Index(x, y))]);
      }
      if (pass > 0)
        for (const auto& [x, y] : inList) queued[size_t(Index(x, y))] = false;
      inList = std::move(next);
    }
  }

  int mW, mH;
  const Image& mColour;
  std::vector<uint8_t> mT;
  std::vector<int> mRight, mDown;
};

// A hand-drawn band round the astronaut's head and shoulders on the 512 x 512 photo: a person
// region (an ellipse over a rectangle), a band of 6 to 14 pixels round it, unknown values of 128
// and 200. The photo holds four times 65,536 pixels, so boundary pixels far down the image must
// keep their own colours.
TEST(TriMapInterpolator, MatchesThePlainRulesOnAPhoto) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const Image photo = testing::LoadPhotoRGB(vek::testing::data::kAstronaut);
  ASSERT_TRUE(photo.IsValid());
  const int w = int(photo.GetWidth()), h = int(photo.GetHeight());
  Image triMap(uint32_t(w), uint32_t(h), PixelFormat_UInt8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double ex = (x - 220) / 90.0, ey = (y - 150) / 120.0;
      const double head = std::sqrt(ex * ex + ey * ey);
      // Signed distance-ish measure in pixels to the outline, wobbling in width along it.
      const double inside = std::max(90.0 * (1.0 - head), y > 230 ? std::min(double(x - 90), 400.0 - x) : -1e9);
      const double band = 10.0 + 4.0 * std::sin(x * 0.05 + y * 0.03);
      triMap.GetWritableRow(y)[x] = inside > band ? 255 : inside < -band ? 0 : ((x + y) % 7 == 0 ? 200 : 128);
    }
  std::vector<uint8_t> before(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) std::copy_n(triMap.GetRow(y), w, before.begin() + ptrdiff_t(y) * w);
  const std::vector<uint8_t> expected = ReferenceInterpolator(photo, before).Run();

  // The same object after a call of another size.
  auto interpolator = CreateTriMapInterpolator();
  auto [stripColour, stripTriMap] = Strip({{200, 0, 0}, {100, 0, 0}, {0, 0, 0}}, {255, 128, 0});
  Interpolated(*interpolator, stripColour, stripTriMap);
  interpolator->Interpolate(ImageView<vekBGR>(photo), ImageView<vekA>::Writable(triMap));
  int soft = 0, mismatches = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t got = triMap.GetRow(y)[x], want = expected[size_t(y) * size_t(w) + size_t(x)];
      if (got != want && ++mismatches <= 5) ADD_FAILURE() << "at " << x << "," << y << ": " << int(got) << " not " << int(want);
      soft += want != 0 && want != 255 && want != 127 && want != 128 && want != 129;
    }
  EXPECT_EQ(mismatches, 0);
  // The band is really blended, not left to the reserved values.
  EXPECT_GT(soft, 5000);
}

}  // namespace
}  // namespace vek::gfx
