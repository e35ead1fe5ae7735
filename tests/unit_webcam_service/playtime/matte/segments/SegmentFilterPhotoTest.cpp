// The segment graph's cut and filters on the coffee photo's 1000 SLIC segments with a drawn prior:
// the cut's labelling costs exactly the minimum an Edmonds-Karp oracle finds on capacities built
// here from the rules (both capacity forms, with seeds), and the relaxation and message passing
// paint what a plain reading of their update rules gives.
#include "unit_webcam_service/playtime/matte/segments/MySegmentGraph.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/matte/segments/MaxFlowOracle.h"
#include "tests/unit_webcam_service/playtime/matte/PhotoPrior.h"
#include "tests/unit_webcam_service/playtime/matte/segments/SuperpixelImages.h"
#include "unit_webcam_service/playtime/core/DRgbXyWeighter.h"
#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

using maxflowtest::CapacityList;
using phototest::kHeight;
using phototest::kWidth;

const SegmentSeed kSeeds[] = {{5, 230, 0, false}, {300, 10, 0, false}, {165, 60, 0, true}, {160, 120, 0, true},
                              {161, 121, 0, false}, {400, 10, 0, true}};

struct PhotoGraph {
  explicit PhotoGraph(const Image& inPhoto, const Variant& inSettings) {
    graph.reset(static_cast<MySegmentGraph*>(CreateSegmentGraph(CreateSLICSegmentation(kWidth, kHeight), true)));
    graph->SetParams(inSettings);
    graph->SetEdgeWeighter("filter", &weighter);
    graph->Segment(ImageView<vekBGR>(inPhoto), 1000, false);
    graph->GetLabelImage(labels);
    count = graph->GetSegmentCount();
  }
  int Label(int inX, int inY) const { return reinterpret_cast<const uint16_t*>(labels.GetRow(inY))[inX]; }
  int PixelCount(int inSegment) { return graph->GetSegments()[inSegment]->mPixelCount; }
  std::vector<float> Means(const Image& inPrior) {
    std::vector<uint64_t> sums(static_cast<size_t>(count), 0);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) sums[size_t(Label(x, y))] += inPrior.GetRow(y)[x];
    }
    std::vector<float> means(static_cast<size_t>(count), 0.0f);
    for (int s = 0; s < count; ++s) {
      if (PixelCount(s) != 0) means[size_t(s)] = float(sums[size_t(s)]) / float(PixelCount(s));
    }
    return means;
  }
  // One painted byte per segment (the first pixel of each), 0 for segments without pixels.
  std::vector<int> Painted(const Image& inImage) const {
    std::vector<int> bytes(static_cast<size_t>(count), -1);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        int& byte = bytes[size_t(Label(x, y))];
        if (byte < 0) byte = inImage.GetRow(y)[x];
        EXPECT_EQ(byte, inImage.GetRow(y)[x]) << "segment " << Label(x, y) << " is not one value";
      }
    }
    for (int& byte : bytes) byte = std::max(byte, 0);
    return bytes;
  }

  DRgbXyWeighter weighter;
  std::unique_ptr<MySegmentGraph> graph;
  Image labels;
  int count = 0;
};

using SegmentFilterPhoto = phototest::CoffeePhoto;

TEST_F(SegmentFilterPhoto, CutCostsTheOraclesMinimum) {
  for (const bool normalized : {false, true}) {
    SCOPED_TRACE(normalized ? "normalized" : "by pixel counts");
    PhotoGraph photo(mPhoto, superpixeltest::Settings({{"segmentXYNormalized", normalized}}));
    ASSERT_EQ(photo.count, 1000);
    const float* weights = photo.graph->GetEdgeWeights("filter", true);
    ASSERT_NE(weights, nullptr);
    Image image = phototest::DrawPrior(true);
    std::vector<float> values = photo.Means(image);
    const int seedCount = normalized ? int(std::size(kSeeds)) : 0;
    for (int k = 0; k < seedCount; ++k) {
      const SegmentSeed& seed = kSeeds[k];
      if (seed.mX >= kWidth) continue;
      float& value = values[size_t(photo.Label(seed.mX, seed.mY))];
      if (std::fabs(value) < 1e19f) value += seed.mForeground ? 1e20f : -1e20f;
    }

    // Capacities from the rules: d = 76800 / (320 x 240) = 1, e = 125000 / 1000.
    CapacityList list(photo.count);
    for (int i = 0; i < photo.count; ++i) {
      const double t = (double(values[size_t(i)]) - 128.0) * 0.0078125 * photo.PixelCount(i);
      (t > 0 ? list.mSource : list.mSink)[size_t(i)] = std::fabs(t);
    }
    const SegmentNeighbours& neighbours = photo.graph->GetNeighbours();
    for (int i = 0; i < photo.count; ++i) {
      for (const SegmentNeighbour& entry : neighbours[size_t(i)]) {
        if (entry.mNeighbour >= i) continue;
        const double w = weights[entry.mEdge];
        if (normalized) {
          list.mPairs.push_back({i, entry.mNeighbour, (w + 0.01) * 125.0, (w + 0.01) * 125.0});
        } else {
          list.mPairs.push_back({i, entry.mNeighbour, w * photo.PixelCount(i), w * photo.PixelCount(entry.mNeighbour)});
        }
      }
    }
    const double minimum = maxflowtest::EdmondsKarp(list);

    ASSERT_TRUE(photo.graph->GraphCut(image, "filter", kSeeds, seedCount));
    const std::vector<int> painted = photo.Painted(image);
    std::vector<bool> sink(static_cast<size_t>(photo.count));
    int sinkCount = 0;
    for (int i = 0; i < photo.count; ++i) {
      const float value = values[size_t(i)];
      const int byte = painted[size_t(i)];
      sink[size_t(i)] = byte == 0 || byte == 64;
      sinkCount += sink[size_t(i)];
      if (photo.PixelCount(i) == 0) continue;
      EXPECT_EQ(byte, sink[size_t(i)] ? (value <= 0.0f ? 0 : 64) : (value >= 255.0f ? 255 : 192)) << "segment " << i;
    }
    EXPECT_GT(sinkCount, 100);
    EXPECT_LT(sinkCount, 900);
    EXPECT_NEAR(maxflowtest::CutCapacity(list, sink), minimum, 1e-4 * minimum);
    if (normalized) {
      EXPECT_EQ(painted[size_t(photo.Label(165, 60))], 255);
      EXPECT_EQ(painted[size_t(photo.Label(5, 230))], 0);
    }
  }
}

// The update rules read straight: relaxation over the previous pass's values.
std::vector<float> Relaxed(const SegmentNeighbours& inNeighbours, const float* inWeights, std::vector<float> inValues,
                           const std::vector<bool>& inFixed, int inPasses, double inHard) {
  for (int i = 0; i < inPasses; ++i) {
    std::vector<float> out = inValues;
    for (size_t j = 0; j < inValues.size(); ++j) {
      float f = inValues[j];
      if (inFixed[j] || inNeighbours[j].empty() || (i > 0 && (f <= 0.0f || f >= 255.0f))) continue;
      float s = 0.0f, t = 0.0f;
      for (const SegmentNeighbour& entry : inNeighbours[j]) {
        if (inWeights[entry.mEdge] == 0.0f) continue;
        s += inWeights[entry.mEdge] * inValues[size_t(entry.mNeighbour)];
        t += inWeights[entry.mEdge];
      }
      if (t != 0.0f) f = f + (s / t - f) * 0.5f;
      if (inHard > 1.0 && i == inPasses - 1) {
        f = float(std::min(255.0, std::max(0.0, (double(f) - 128.0) * inHard + 128.0)));
      } else if (f < 128.0f) {
        f = std::max(f - float(i), 0.0f);
      } else if (f > 128.0f) {
        f = std::min(f + float(i), 255.0f);
      }
      out[j] = f;
    }
    inValues = out;
  }
  return inValues;
}

// Message passing with the messages kept by (sender, receiver): a receiver reads them in its
// neighbour order, a sender writes them in ascending order of the receiver.
std::vector<float> Believed(const SegmentNeighbours& inNeighbours, const float* inWeights, std::vector<float> inValues,
                            const std::vector<bool>& inFixed, int inPasses, double inHard) {
  struct Message {
    float mSlot[2] = {0.5f, 0.0f};
    float mWeight = 0.0f;
  };
  std::map<std::pair<size_t, size_t>, Message> messages;
  for (size_t j = 0; j < inNeighbours.size(); ++j) {
    for (const SegmentNeighbour& entry : inNeighbours[j]) {
      messages[{size_t(entry.mNeighbour), j}].mWeight = 10.0f * std::max(inWeights[entry.mEdge], 0.01f);
    }
  }
  const auto term = [](const Message& inMessage, int inSlot, float& ioG, float& ioH) {
    const float o = inMessage.mSlot[inSlot];
    const float c = std::fabs(o - 0.5f) * 2.0f;
    ioG += inMessage.mWeight * o * c;
    ioH += inMessage.mWeight * (1.0f - o) * c;
  };
  for (int i = 0; i < inPasses; ++i) {
    const int a = i % 2, b = 1 - a;
    const bool last = i == inPasses - 1;
    for (size_t j = 0; j < inValues.size(); ++j) {
      auto sent = messages.lower_bound({j, 0});
      const auto sentEnd = messages.lower_bound({j + 1, 0});
      if (inFixed[j]) {
        for (auto it = sent; !last && it != sentEnd; ++it) it->second.mSlot[b] = inValues[j] > 128.0f ? 1.0f : 0.0f;
        continue;
      }
      float g = inValues[j] / 255.0f, h = 1.0f - g;
      for (const SegmentNeighbour& entry : inNeighbours[j]) {
        if (i > 0) term(messages.at({size_t(entry.mNeighbour), j}), a, g, h);
      }
      if (last) {
        const float q = g == 0.0f && h == 0.0f ? 0.5f : g / (g + h);
        if (inHard > 1.0) {
          inValues[j] = float(std::min(255.0, std::max(0.0, ((double(q) - 0.5) * inHard + 0.5) * 255.0)));
        } else {
          inValues[j] = q < 0.1 ? 0.0f : (q > 0.9 ? 255.0f : q * 255.0f);
        }
        continue;
      }
      for (auto it = sent; it != sentEnd; ++it) {
        float m = g == 0.0f && h == 0.0f ? 0.5f : g / (g + h);
        m = m < 0.1 ? 0.0f : (m > 0.9 ? 1.0f : m);
        it->second.mSlot[b] = m;
        if (i > 0) term(it->second, a, g, h);
      }
    }
  }
  return inValues;
}

TEST_F(SegmentFilterPhoto, FiltersFollowTheirUpdateRules) {
  struct Case {
    bool mBelief;
    int mPasses;
    double mHard;
    bool mSeeds;
  };
  const Case cases[] = {
      {false, 20, 1.0, false}, {false, 7, 2.5, true}, {false, 1, 1.0, true},
      {true, 20, 1.0, false},  {true, 6, 3.0, true},  {true, 2, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.mBelief ? "belief" : "relaxation") << ", " << c.mPasses << " passes, stretch "
                                    << c.mHard << (c.mSeeds ? ", seeds" : ""));
    PhotoGraph photo(mPhoto, superpixeltest::Settings({{"segHardFilter", c.mHard}}));
    const float* weights = photo.graph->GetEdgeWeights("filter", true);
    ASSERT_NE(weights, nullptr);
    Image image = phototest::DrawPrior(false);
    std::vector<float> values = photo.Means(image);
    std::vector<bool> fixed(static_cast<size_t>(photo.count), false);
    for (int k = 0; c.mSeeds && k < int(std::size(kSeeds)); ++k) {
      if (kSeeds[k].mX >= kWidth) continue;
      const size_t s = size_t(photo.Label(kSeeds[k].mX, kSeeds[k].mY));
      if (fixed[s]) continue;
      fixed[s] = true;
      values[s] = kSeeds[k].mForeground ? 255.0f : 0.0f;
    }
    const SegmentNeighbours& neighbours = photo.graph->GetNeighbours();
    const std::vector<float> expected = c.mBelief ? Believed(neighbours, weights, values, fixed, c.mPasses, c.mHard)
                                                  : Relaxed(neighbours, weights, values, fixed, c.mPasses, c.mHard);
    if (c.mSeeds) {
      ASSERT_TRUE(photo.graph->FilterNeighbourhood(image, "filter", c.mPasses, c.mBelief, kSeeds, int(std::size(kSeeds))));
    } else {
      ASSERT_TRUE(photo.graph->FilterBySegments(image, "filter", c.mBelief ? 2 : 1, c.mPasses));
    }
    const std::vector<int> painted = photo.Painted(image);
    int differing = 0;
    for (int s = 0; s < photo.count; ++s) {
      if (photo.PixelCount(s) == 0) continue;
      const float v = expected[size_t(s)];
      const int byte = v >= 255.0f ? 255 : (v > 0.0f ? int(v) : 0);
      EXPECT_EQ(painted[size_t(s)], byte) << "segment " << s;
      differing += byte != int(values[size_t(s)]);
    }
    // The filters did something.
    EXPECT_GT(differing, 10);
  }
}

}  // namespace
}  // namespace vek::gfx
