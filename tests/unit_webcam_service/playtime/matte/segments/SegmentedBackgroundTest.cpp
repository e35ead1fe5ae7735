// The segment-based background model over segmentations the test sets: the settings, the first
// frames' mixed mask level, the store's gaps and thinning, the novelty history, rebalancing, the
// debug views, refused inputs, and the grid kernel against a sum over every record.
#include "unit_webcam_service/playtime/matte/segments/SegmentedBackground.h"

#include "tests/unit_webcam_service/playtime/matte/FixedSegmentation.h"
#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"
#include "vek/PixelFormat.h"
#include "vek/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace vek::gfx {
namespace {

using segmenttest::FixedSegmentation;

constexpr int kW = 64;
constexpr int kH = 48;

int Block(int x, int y) { return (y / 16) * 4 + x / 16; }

struct Model {
  Model() {
    segmentation = new FixedSegmentation(kW, kH, 12, Block);
    graph.reset(CreateSegmentGraph(segmentation, true));
    graph->Segment(ImageView<vekBGR>(), 1, false);
    model.reset(static_cast<SegmentedBackground*>(CreateSegmentedBackground(kW, kH, graph.get()).release()));
  }
  void Update(const Image& inFrame, Image& ioMask, float inKeep = 0.0f, int inView = 0) {
    model->Update(inFrame, Image(), false, false, nullptr, inView, ioMask, colour, inKeep);
  }
  std::vector<int32_t> Indices() const {
    std::vector<int32_t> indices;
    for (const auto& frame : model->GetFrames()) indices.push_back(frame->mIndex);
    return indices;
  }
  FixedSegmentation* segmentation;
  std::unique_ptr<SegmentGraph> graph;
  std::unique_ptr<SegmentedBackground> model;
  Image colour;
};

Image Plain(uint8_t inB0, uint8_t inB1, uint8_t inB2) {
  Image image(kW, kH, PixelFormat_RGB);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = image.GetWritableRow(y) + 3 * x;
      p[0] = inB0;
      p[1] = inB1;
      p[2] = inB2;
    }
  return image;
}

Image Textured(int inShift0 = 0, int inShift1 = 0, int inShift2 = 0) {
  Image image(kW, kH, PixelFormat_RGB);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = image.GetWritableRow(y) + 3 * x;
      p[0] = uint8_t(40 + (x * 3 + y) % 150 + inShift0);
      p[1] = uint8_t(60 + (x + 2 * y) % 120 + inShift1);
      p[2] = uint8_t(30 + (x * y) % 170 + inShift2);
    }
  return image;
}

Image Mask(const std::function<uint8_t(int, int)>& inValue) {
  Image mask(kW, kH, PixelFormat_UInt8);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) mask.GetWritableRow(y)[x] = inValue(x, y);
  return mask;
}

TEST(SegmentedBackground, Settings) {
  Model m;
  EXPECT_DOUBLE_EQ(m.model->GetXyWeight(), 0.5);
  EXPECT_DOUBLE_EQ(m.model->GetRgbCoeff(), 1.0 / 512.0);  // 1 / 16^2 x 50 / 100
  EXPECT_FALSE(m.model->IsRebalancing());
  Variant settings(Variant::kStringMap);
  settings["sbgXyWeight"] = 30;
  settings["sbgDRgb"] = 0;
  settings["sbgRgbWeight"] = 20;
  settings["rgbTrack"] = "rebalance";
  m.model->Configure(settings);
  EXPECT_DOUBLE_EQ(m.model->GetXyWeight(), 0.3);
  EXPECT_DOUBLE_EQ(m.model->GetRgbCoeff(), 20.0);  // 100 x 20 / 100
  EXPECT_TRUE(m.model->IsRebalancing());
}

TEST(SegmentedBackground, FirstFramesGiveTheMixedMaskLevel) {
  Model m;
  // Block s: 20 s on even columns, 20 s + 1 on odd ones: mean 20 s + 0.5.
  const Image mask = Mask([](int x, int y) { return uint8_t(20 * Block(x, y) + x % 2); });
  Image io = mattetest::Copy(mask);
  m.Update(Textured(), io);
  EXPECT_EQ(m.model->GetFrameCount(), 1);
  EXPECT_EQ(m.Indices(), std::vector<int32_t>{0});
  EXPECT_DOUBLE_EQ(m.model->GetXyCoeff(), 12 * 0.5 / (64.0 * 48.0));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(io.GetRow(y)[x], 20 * Block(x, y)) << x << "," << y;
  const SegmentStats& stats = m.model->GetLastStats()[5];
  EXPECT_EQ(stats.mPixelCount, 256);
  EXPECT_EQ(stats.mMaskSum, 256 * 100 + 128);
  EXPECT_FLOAT_EQ(stats.mLevel, float(100.5 / 255.0));

  // One stored frame: still the mixed level, (level + kernel sum of the stored levels) / (W + 1).
  // The records' colours are all alike; the centres are (16 i + 7, 16 j + 7), the radius
  // trunc(2 sqrt(64 x 48 / 12)) = 32 reaches the eight blocks around.
  Image uniform = Mask([](int, int) { return uint8_t(90); });
  m.Update(Textured(), uniform);
  const double xy = 12 * 0.5 / (64.0 * 48.0);
  for (int q = 0; q < 12; ++q) {
    double level = 0, weight = 0;
    for (int s = 0; s < 12; ++s) {
      const int dx = 16 * (s % 4 - q % 4), dy = 16 * (s / 4 - q / 4);
      if (std::abs(dx) >= 32 || std::abs(dy) >= 32) continue;
      const double w = std::exp(-xy * (dx * dx + dy * dy));
      level += (20 * s + 0.5) / 255.0 * w;
      weight += w;
    }
    const double mixed = (90 / 255.0 + level) / (weight + 1);
    EXPECT_NEAR(uniform.GetRow(16 * (q / 4) + 3)[16 * (q % 4) + 3], 255 * mixed, 1.0) << q;
  }
  EXPECT_EQ(m.Indices(), std::vector<int32_t>{0});
}

TEST(SegmentedBackground, StoreGapsGrowAndTheKeepFactorThins) {
  Model m;
  Image mask = Mask([](int, int) { return uint8_t(0); });
  // Gaps trunc(50 x stored / 9): 5, 11, 16, 22, 27, 33, 38, 44.
  for (int f = 0; f < 200; ++f) m.Update(Textured(), mask, 0.0f);
  EXPECT_EQ(m.Indices(), (std::vector<int32_t>{196, 152, 114, 81, 54, 32, 16, 5, 0}));
  // k = 0.5 keeps trunc(5.4) = 5.
  m.Update(Textured(), mask, 0.5f);
  EXPECT_EQ(m.Indices(), (std::vector<int32_t>{196, 152, 114, 81, 54}));
  // One superpixel: only the thinning happens.
  m.segmentation->Set(kW, kH, 1, [](int, int) { return 0; });
  m.graph->Segment(ImageView<vekBGR>(), 1, false);
  Image untouched = Mask([](int, int) { return uint8_t(77); });
  m.Update(Textured(), untouched, 0.8f);  // trunc(2.7) = 2
  EXPECT_EQ(m.Indices(), (std::vector<int32_t>{196, 152}));
  EXPECT_EQ(m.model->GetFrameCount(), 201);
  EXPECT_EQ(untouched.GetRow(3)[3], 77);
}

// The history is always the sum of the stored frames' novelty above 128, twice.
void ExpectHistoryMatchesStore(const SegmentedBackground& inModel) {
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      int32_t sum = 0;
      for (const auto& frame : inModel.GetFrames()) {
        const int m = frame->mNovelty.GetRow(y)[x];
        if (m > 128) sum += 2 * (m - 128);
      }
      ASSERT_EQ(reinterpret_cast<const int32_t*>(inModel.GetNoveltyHistory().GetRow(y))[x], sum) << x << "," << y;
    }
}

TEST(SegmentedBackground, NoveltyHistoryFollowsTheStore) {
  Model m;
  Image mask = Mask([](int, int) { return uint8_t(0); });
  bool sawNovelty = false;
  for (int f = 0; f < 60; ++f) {
    // Flat frames far apart in colour: each stored frame differs strongly from the ones before.
    const uint8_t v = uint8_t((f * 97) % 256);
    m.Update(Plain(v, uint8_t(255 - v), v), mask, f < 40 ? 0.0f : 0.6f);
    for (const auto& frame : m.model->GetFrames()) sawNovelty |= frame->mNovelty.GetRow(0)[0] > 128;
    ExpectHistoryMatchesStore(*m.model);
  }
  EXPECT_TRUE(sawNovelty);
}

TEST(SegmentedBackground, RebalanceOffsetsNeedAChangeAboveThree) {
  Model m;
  Variant settings(Variant::kStringMap);
  settings["rgbTrack"] = "rebalance";
  m.model->Configure(settings);
  Image mask = Mask([](int, int) { return uint8_t(0); });
  m.Update(Textured(), mask);
  const SegmentFrame& stored = *m.model->GetFrames().front();
  // A total change of 3 is not enough.
  m.Update(Textured(2, 1, 0), mask);
  EXPECT_FALSE(stored.mShifted.IsValid());
  EXPECT_EQ(stored.mOffsets[0], 0);
  // Every pixel shifted by (10, -5, 4): the weighted means are exactly the shift.
  m.Update(Textured(10, -5, 4), mask);
  EXPECT_EQ(stored.mOffsets[0], 10);
  EXPECT_EQ(stored.mOffsets[1], -5);
  EXPECT_EQ(stored.mOffsets[2], 4);
  ASSERT_TRUE(stored.mShifted.IsValid());
  const Image expected = Textured(10, -5, 4);
  EXPECT_EQ(std::memcmp(stored.mShifted.GetRow(17), expected.GetRow(17), 3 * kW), 0);
  EXPECT_EQ(m.model->GetLastStats()[5].mFrameDiffSum[0], 0);  // compared with the shifted copy
}

TEST(SegmentedBackground, DebugViews) {
  Model m;
  Image mask = Mask([](int, int) { return uint8_t(200); });
  m.Update(Textured(), mask, 0.0f, 1);
  ASSERT_EQ(m.colour.GetWidth(), uint32_t(3 * kW));
  ASSERT_EQ(m.colour.GetHeight(), uint32_t(3 * kH));
  ASSERT_EQ(m.colour.GetFormat(), PixelFormat_RGB);
  // Drawn before the frame is stored: nothing yet, all cleared.
  EXPECT_EQ(m.colour.GetRow(5)[5], 0);
  m.Update(Textured(), mask, 0.0f, 1);
  const Image first = Textured();
  const ImageView<vekBGR> drawn(m.colour);
  const ImageView<vekBGR> expected(first);
  EXPECT_EQ(std::memcmp(drawn.GetRow(5), expected.GetRow(5), 3 * kW), 0);
  EXPECT_EQ(drawn.GetRow(5)[3 * kW + 4], 0);

  m.Update(Textured(), mask, 0.0f, 3);
  ASSERT_EQ(m.colour.GetWidth(), uint32_t(kW));
  ASSERT_EQ(m.colour.GetFormat(), PixelFormat_RGB);
  EXPECT_NEAR(m.colour.GetRow(20)[3 * 20], 200, 1);  // fgMix
  EXPECT_EQ(m.colour.GetRow(20)[3 * 20 + 1], 0);     // no novelty on the same frame
  EXPECT_EQ(m.colour.GetRow(20)[3 * 20 + 2], 0);

  m.Update(Textured(), mask, 0.0f, 8);
  EXPECT_EQ(mask.GetRow(20)[20], 0);  // no history on identical frames
}

TEST(SegmentedBackground, RefusesPicturesOfAnotherSize) {
  struct Case {
    const char* mWhat;
    Image mCurrent;
    Image mMask;
    bool mPixelSize;
  };
  Case cases[] = {
      {"small frame", Image(kW - 1, kH, PixelFormat_RGB), Mask([](int, int) { return uint8_t(9); }), false},
      {"small mask", Textured(), mattetest::Filled(kW, kH - 1, 9), false},
      {"four-byte frame", Image(kW, kH, PixelFormat_RGBA), Mask([](int, int) { return uint8_t(9); }), true},
      {"three-byte mask", Textured(), Plain(9, 9, 9), true},
  };
  for (Case& c : cases) {
    Model m;
    Image before = mattetest::Copy(c.mMask);
#ifndef NDEBUG
    if (c.mPixelSize) {
      EXPECT_DEATH(m.Update(c.mCurrent, c.mMask), "");
      continue;
    }
#endif
    m.Update(c.mCurrent, c.mMask);
    EXPECT_EQ(m.model->GetFrameCount(), 0) << c.mWhat;
    EXPECT_TRUE(m.model->GetFrames().empty()) << c.mWhat;
    EXPECT_EQ(std::memcmp(c.mMask.GetRow(0), before.GetRow(0), size_t(c.mMask.GetStride())), 0) << c.mWhat;
  }
}

TEST(SegmentedBackground, GridKernelEqualsTheSumOverEveryRecord) {
  Model m;
  Image mask = Mask([](int, int) { return uint8_t(0); });
  m.Update(Textured(), mask);  // sets the position coefficient for 12 segments
  mattetest::Lcg random(5);
  for (const int radius : {6, 11, 30}) {
    SegmentFrame frame;
    frame.mStats.resize(300);
    for (SegmentStats& s : frame.mStats) {
      s = SegmentStats{};
      s.mCentreX = random.Below(kW);
      s.mCentreY = random.Below(kH);
      for (uint8_t& c : s.mColour) c = uint8_t(random.Below(256));
      s.mLevel = float(random.Below(1000)) / 1000.0f;
      s.mHistoryMean = float(random.Below(1000)) / 1000.0f;
    }
    SegmentedBackground::BuildGrid(frame, kW, kH, radius);
    for (int q = 0; q < 40; ++q) {
      SegmentStats query{};
      query.mCentreX = random.Below(kW + 20) - 10;  // also queries beyond the borders
      query.mCentreY = random.Below(kH + 20) - 10;
      for (uint8_t& c : query.mColour) c = uint8_t(random.Below(256));
      KernelSums grid;
      m.model->KernelSum(frame, query, grid);
      double level = 0, history = 0, weight = 0;
      for (const SegmentStats& s : frame.mStats) {
        const int dx = s.mCentreX - query.mCentreX, dy = s.mCentreY - query.mCentreY;
        if (std::abs(dx) >= radius || std::abs(dy) >= radius) continue;
        double colour = 0;
        for (int k = 0; k < 3; ++k) colour += (double(s.mColour[k]) - query.mColour[k]) * (double(s.mColour[k]) - query.mColour[k]);
        const double w = std::exp(-(colour / 512.0 + 12 * 0.5 / (64.0 * 48.0) * (dx * dx + dy * dy)));
        level += s.mLevel * w;
        history += s.mHistoryMean * w;
        weight += w;
      }
      EXPECT_NEAR(grid.mWeight, weight, 1e-9 * (1 + weight)) << radius;
      EXPECT_NEAR(grid.mLevel, level, 1e-9 * (1 + level));
      EXPECT_NEAR(grid.mHistory, history, 1e-9 * (1 + history));
    }
  }
}

}  // namespace
}  // namespace vek::gfx
