#include "unit_webcam_service/playtime/core/Maximiser.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/core/NeighbourhoodTestImages.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <queue>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

struct Parameters {
  int direct = 16, diagonal = 12, minimumStep = 3, colourScale = 1;
};

// A plain priority-queue model of the propagation: the highest value first and, among equal
// values, the one queued last; stale entries are skipped instead of unlinked.
std::vector<uint8_t> ReferenceMaximise(const Image& inColour, const std::vector<uint8_t>& inValues, double inScale,
                                       double inOffset, const Parameters& inParameters) {
  const int w = int(inColour.GetWidth()), h = int(inColour.GetHeight());
  std::vector<int> value(size_t(w) * h);
  std::vector<const uint8_t*> own(value.size()), reference(value.size());
  for (int i = 0; i < w * h; ++i) {
    const int v = inValues[size_t(i)];
    own[size_t(i)] = reference[size_t(i)] = inColour.GetRow(i / w) + 3 * (i % w);
    if (inScale == 1.0 && inOffset == 0.0) {
      value[size_t(i)] = v;
    } else if (inScale >= 255.0) {
      value[size_t(i)] = v == 255 ? 255 : v == 0 ? 0 : 1;
    } else if (inScale <= -255.0 && inOffset == 255.0) {
      value[size_t(i)] = v == 0 ? 255 : v == 255 ? 0 : 1;
    } else {
      value[size_t(i)] = 128;
    }
  }
  struct Entry {
    int value;
    long sequence;
    int index;
    bool operator<(const Entry& inOther) const {
      return value != inOther.value ? value < inOther.value : sequence < inOther.sequence;
    }
  };
  std::priority_queue<Entry> queue;
  long sequence = 0;
  for (int i = 0; i < w * h; ++i) {
    if (value[size_t(i)] >= 20) queue.push({value[size_t(i)], sequence++, i});
  }
  // Left column side (up-left, left, down-left), right side, then up and down.
  const int dx[8] = {-1, -1, -1, 1, 1, 1, 0, 0};
  const int dy[8] = {-1, 0, 1, -1, 0, 1, -1, 1};
  while (!queue.empty()) {
    const Entry e = queue.top();
    queue.pop();
    if (value[size_t(e.index)] != e.value) continue;
    const int px = e.index % w, py = e.index / w, d = e.value;
    for (int k = 0; k < 8; ++k) {
      const int qx = px + dx[k], qy = py + dy[k];
      if (qx < 0 || qx >= w || qy < 0 || qy >= h) continue;
      const int q = qy * w + qx;
      const int c = value[size_t(q)];
      if (c == 0 || c >= d) continue;
      int difference = 0;
      for (int ch = 0; ch < 3; ++ch) difference += std::abs(reference[size_t(e.index)][ch] - own[size_t(q)][ch]);
      const bool diagonal = dx[k] != 0 && dy[k] != 0;
      const int cost =
          ((difference * inParameters.colourScale) >> 8) - (diagonal ? inParameters.diagonal : inParameters.direct);
      const int step = cost < inParameters.minimumStep ? inParameters.minimumStep : std::min(cost, 255);
      const int n = d - step;
      if (n <= c || n < 20) continue;
      value[size_t(q)] = n;
      reference[size_t(q)] = reference[size_t(e.index)];
      queue.push({n, sequence++, q});
    }
  }
  return std::vector<uint8_t>(value.begin(), value.end());
}

std::vector<uint8_t> Maximise(const Image& inColour, const std::vector<uint8_t>& inValues, double inScale,
                              double inOffset, const Parameters* inParameters = nullptr) {
  const int w = int(inColour.GetWidth()), h = int(inColour.GetHeight());
  auto maximiser = CreateMaximiser(w, h);
  if (!maximiser) return {};
  if (inParameters) {
    maximiser->SetParameters(inParameters->direct, inParameters->diagonal, inParameters->minimumStep,
                             inParameters->colourScale);
  }
  Image values(uint32_t(w), uint32_t(h), PixelFormat_UInt8);
  for (int y = 0; y < h; ++y) std::copy_n(&inValues[size_t(y) * w], w, values.GetWritableRow(y));
  maximiser->Process(ImageView<vekBGR>(inColour), ImageView<vekA>::Writable(values), inScale, inOffset);
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y) out.insert(out.end(), values.GetRow(y), values.GetRow(y) + w);
  return out;
}

Image Flat(int inWidth, int inHeight) {
  Image colour(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB);
  colour.Clear();
  return colour;
}

TEST(MaximiserTest, DefaultsCostThreeAStepInEveryDirection) {
  const int w = 15, h = 15;
  std::vector<uint8_t> values(w * h, 128);
  values[7 * w + 7] = 255;
  const auto out = Maximise(Flat(w, h), values, 255.0, 0.0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int k = std::max(std::abs(x - 7), std::abs(y - 7));
      ASSERT_EQ(out[size_t(y) * w + x], 255 - 3 * k) << x << ", " << y;
    }
  }
}

TEST(MaximiserTest, OneRowAndOneColumnGridsSpreadAlongTheirLength) {
  for (const bool row : {true, false}) {
    const int n = 100;
    std::vector<uint8_t> values(n, 60);
    values[0] = 255;
    const auto out = Maximise(row ? Flat(n, 1) : Flat(1, n), values, 255.0, 0.0);
    for (int i = 0; i < n; ++i) {
      // 255 - 3k while at least 20 (k up to 78), the open value 1 beyond.
      ASSERT_EQ(out[size_t(i)], i <= 78 ? 255 - 3 * i : 1) << (row ? "row " : "column ") << i;
    }
  }
}

TEST(MaximiserTest, BarriersAndOpenCellsOutsideEveryChain) {
  const int w = 9, h = 9;
  std::vector<uint8_t> values(w * h, 9);
  for (int y = 0; y < h; ++y) values[size_t(y) * w + 4] = 0;  // a wall down column 4
  values[4 * w + 0] = 200;
  const auto out = Maximise(Flat(w, h), values, 1.0, 0.0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int wanted = x == 4 ? 0 : x > 4 ? 9 : 200 - 3 * std::max(x, std::abs(y - 4));
      ASSERT_EQ(out[size_t(y) * w + x], wanted) << x << ", " << y;
    }
  }
}

TEST(MaximiserTest, TheInputRules) {
  const int w = 4, h = 1;
  const std::vector<uint8_t> values = {0, 255, 100, 7};
  // Neighbours of a 255 seed rise to 252 only where they are open.
  EXPECT_EQ(Maximise(Flat(w, h), values, 300.0, 17.0), (std::vector<uint8_t>{0, 255, 252, 249}));
  EXPECT_EQ(Maximise(Flat(w, h), values, -255.0, 255.0), (std::vector<uint8_t>{255, 0, 1, 1}));
  EXPECT_EQ(Maximise(Flat(w, h), values, -255.0, 254.0), (std::vector<uint8_t>{128, 128, 128, 128}));
  EXPECT_EQ(Maximise(Flat(w, h), values, 2.0, 0.0), (std::vector<uint8_t>{128, 128, 128, 128}));
  EXPECT_EQ(Maximise(Flat(w, h), values, 1.0, 0.0), (std::vector<uint8_t>{0, 255, 252, 249}));
}

TEST(MaximiserTest, ColourDifferenceFromTheChainsStart) {
  // The initial mixer's parameters: a step costs (D x 768 >> 8) - allowance, at least 10.
  const Parameters mixer{32, 23, 10, 768};
  const struct {
    uint8_t second, third;
    std::vector<uint8_t> wanted;
  } cases[] = {
      {20, 20, {255, 227, 199}},  // D 20 twice: 60 - 32 = 28 per step, both measured from the seed
      {20, 0, {255, 227, 217}},   // the third is the seed's colour again: the minimum step
      {120, 0, {255, 1, 1}},      // 360 - 32 = 328, clipped to 255: nothing is left to pass on
  };
  for (const auto& c : cases) {
    Image colour = Flat(3, 1);
    colour.GetWritableRow(0)[3] = c.second;
    colour.GetWritableRow(0)[6] = c.third;
    const std::vector<uint8_t> values = {255, 1, 1};
    EXPECT_EQ(Maximise(colour, values, 1.0, 0.0, &mixer), c.wanted) << int(c.second) << ", " << int(c.third);
  }
}

TEST(MaximiserTest, EqualsAPriorityQueueModel) {
  const Parameters defaults;
  const Parameters mixer{32, 23, 10, 768};
  const Parameters steep{16, 12, 0, 300};
  const struct {
    int width, height, levels;
  } sizes[] = {{31, 23, 0}, {40, 30, 3}, {1, 17, 2}, {17, 1, 2}, {2, 2, 0}};
  uint32_t seed = 11;
  for (const auto& size : sizes) {
    const Image colour = testing::NoiseImage(size.width, size.height, PixelFormat_RGB, seed++, size.levels);
    const Image seeds = testing::NoiseImage(size.width, size.height, PixelFormat_UInt8, seed++, 0);
    std::vector<uint8_t> values;
    for (int y = 0; y < size.height; ++y) values.insert(values.end(), seeds.GetRow(y), seeds.GetRow(y) + size.width);
    for (const Parameters* p : {&defaults, &mixer, &steep}) {
      for (const double scale : {1.0, 255.0}) {
        const auto got = Maximise(colour, values, scale, 0.0, p);
        EXPECT_EQ(got, ReferenceMaximise(colour, values, scale, 0.0, *p))
            << size.width << "x" << size.height << " scale " << scale << " scale parameter " << p->colourScale;
        for (size_t i = 0; i < got.size(); ++i) {
          const int input = scale == 1.0 ? values[i] : values[i] == 255 ? 255 : values[i] == 0 ? 0 : 1;
          ASSERT_GE(got[i], input) << "lowered at " << i;
          if (input == 0) ASSERT_EQ(got[i], 0) << "barrier at " << i;
        }
      }
    }
  }
}

TEST(MaximiserTest, CoffeeSeedsGrowLikeThePriorityQueueModel) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  const Image photo = testing::LoadPhoto(coffee, PixelFormat_RGB);
  ASSERT_TRUE(photo.IsValid());
  const Image colour(photo, Rect{150, 100, 406, 244});  // 256 x 144
  Image packed(256, 144, PixelFormat_RGB);
  for (int y = 0; y < 144; ++y) std::copy_n(colour.GetRow(y), 256 * 3, packed.GetWritableRow(y));
  // Seeds: a bright disc, a dark frame, the rest undecided.
  std::vector<uint8_t> values(256 * 144, 128);
  for (int y = 0; y < 144; ++y) {
    for (int x = 0; x < 256; ++x) {
      if ((x - 128) * (x - 128) + (y - 72) * (y - 72) < 30 * 30) values[size_t(y) * 256 + x] = 255;
      if (x < 4 || y < 4 || x >= 252 || y >= 140) values[size_t(y) * 256 + x] = 0;
    }
  }
  const Parameters mixer{32, 23, 10, 768};
  EXPECT_EQ(Maximise(packed, values, 255.0, 0.0, &mixer), ReferenceMaximise(packed, values, 255.0, 0.0, mixer));
  EXPECT_EQ(Maximise(packed, values, 255.0, 0.0), ReferenceMaximise(packed, values, 255.0, 0.0, Parameters()));
}

}  // namespace
}  // namespace vek::gfx
