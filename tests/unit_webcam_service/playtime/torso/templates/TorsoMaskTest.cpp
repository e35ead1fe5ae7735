// The face-to-torso mask: the Bonsai trees' evaluation, the colour-distance walk, per-segment
// averaging and the mask for a face (stored mask scaled to the face, the touches, the organic
// spreading and the segment filters), against values worked out from the rules.
#include "unit_webcam_service/playtime/torso/templates/BonsaiEnsemble.h"
#include "unit_webcam_service/playtime/torso/templates/ColourDistance.h"
#include "unit_webcam_service/playtime/torso/templates/TorsoEllipses.h"
#include "unit_webcam_service/playtime/torso/templates/TorsoFromFace.h"
#include "unit_webcam_service/playtime/torso/templates/TorsoMasks.h"
#include "unit_webcam_service/playtime/core/SegmentGraph.h"
#include "unit_webcam_service/playtime/torso/cues/AverageBySegments.h"

#include "tests/unit_webcam_service/playtime/torso/templates/TorsoModelBytes.h"
#include "tests/unit_webcam_service/playtime/matte/FixedSegmentation.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <cstring>
#include <memory>
#include <vector>

namespace vek::gfx {
namespace {

using lumora::PlayTimeRect;
using segmenttest::FixedSegmentation;
using testing::ModelBytes;

// ---------------------------------------------------------------------------------------------
// Bonsai evaluation

std::unique_ptr<BonsaiEnsemble> Load(const ModelBytes& inBytes, int inInputs, int inOutputs) {
  const uint8_t* cursor = inBytes.Data();
  size_t remaining = inBytes.Size();
  return BonsaiEnsemble::Load(inInputs, inOutputs, cursor, remaining);
}

TEST(BonsaiEvaluate, FloatLeavesAddUpAndEqualFeaturesGoRight) {
  // Two trees over 2 inputs, 2 outputs: split on feature 1 at 0.5; a single leaf.
  ModelBytes bytes;
  bytes.Int(2).Int(2).Int(2).Int(0);
  bytes.Byte(1).Byte(1).Float(0.5f).Byte(0).Floats({1.0f, 2.0f}).Byte(0).Floats({10.0f, 20.0f});
  bytes.Byte(0).Floats({0.25f, -0.5f});
  const auto ensemble = Load(bytes, 2, 2);
  ASSERT_TRUE(ensemble);
  const struct {
    float feature;
    float expected[2];
  } cases[] = {{0.4f, {1.25f, 1.5f}}, {0.5f, {10.25f, 19.5f}}, {0.6f, {10.25f, 19.5f}}};
  for (const auto& c : cases) {
    const float features[2] = {99.0f, c.feature};
    float outputs[2] = {7.0f, 7.0f};
    ensemble->Evaluate(features, outputs, true);
    EXPECT_FLOAT_EQ(outputs[0], c.expected[0]) << c.feature;
    EXPECT_FLOAT_EQ(outputs[1], c.expected[1]) << c.feature;
    ensemble->Evaluate(features, outputs, false);
    EXPECT_FLOAT_EQ(outputs[0], 2 * c.expected[0]) << c.feature;
  }
}

TEST(BonsaiEvaluate, ByteLeavesAreSummedThenScaledOnce) {
  // Scales 0.5 and 0.25; three trees whose bytes sum to (127 + 127 - 100, -128 + 3 + 0).
  ModelBytes bytes;
  bytes.Int(1).Int(2).Int(3).Int(2).Floats({0.5f, 0.25f});
  bytes.Byte(0).Byte(127).Byte(uint8_t(-128));
  bytes.Byte(1).Byte(0).Float(-1.0f).Byte(0).Byte(1).Byte(1).Byte(0).Byte(127).Byte(3);
  bytes.Byte(0).Byte(uint8_t(-100)).Byte(0);
  const auto ensemble = Load(bytes, 1, 2);
  ASSERT_TRUE(ensemble);
  const float features[1] = {0.0f};
  float outputs[2] = {1.0f, 2.0f};
  ensemble->Evaluate(features, outputs, false);
  EXPECT_FLOAT_EQ(outputs[0], 1.0f + 154 * 0.5f);
  EXPECT_FLOAT_EQ(outputs[1], 2.0f - 125 * 0.25f);
  ensemble->Evaluate(features, outputs, true);
  EXPECT_FLOAT_EQ(outputs[0], 77.0f);
  EXPECT_FLOAT_EQ(outputs[1], -31.25f);
}

// ---------------------------------------------------------------------------------------------
// Colour-distance walk

TEST(PropagateColourDistance, GrowsWithTheColourDifferenceAndStopsAt255) {
  // A uniform line: +1 per step from 250, so 5 positions are written before the value reaches 255.
  std::vector<uint8_t> mask(12, 255), pixels(12 * 3, 80);
  mask[2] = 0;
  PropagateColourDistance(mask.data(), pixels.data(), 250, 10, 1, true);
  const std::vector<uint8_t> uniform = {250, 251, 0, 253, 254, 255, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(mask, uniform);

  // Colour steps: SAD 30 adds 25, SAD 4 adds 1; walking backwards with a step of -1.
  std::vector<uint8_t> walk(6, 255), colours = {0, 0, 0, 0, 0, 0, 10, 10, 10, 10, 10, 10, 11, 11, 12, 11, 11, 12};
  PropagateColourDistance(walk.data() + 5, colours.data() + 15, 100, 6, -1, true);
  // From pixel 5 (11,11,12): pixel 4 differs by 0, pixel 3 by 4, pixel 2 by 4, pixels 1 and 0 by 34.
  EXPECT_EQ(walk, std::vector<uint8_t>({161, 132, 103, 102, 101, 100}));

  // Without colour only the start is lowered; the walk never writes beyond its count.
  std::vector<uint8_t> plain(4, 200);
  PropagateColourDistance(plain.data(), pixels.data(), 50, 3, 1, false);
  EXPECT_EQ(plain, std::vector<uint8_t>({50, 200, 200, 200}));
  std::vector<uint8_t> bounded(4, 200);
  PropagateColourDistance(bounded.data(), pixels.data(), 10, 3, 1, true);
  EXPECT_EQ(bounded, std::vector<uint8_t>({10, 11, 12, 200}));
}

// ---------------------------------------------------------------------------------------------
// Per-segment averaging

Image Grey(int inWidth, int inHeight, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) std::memset(image.GetWritableRow(y), inValue, size_t(inWidth));
  return image;
}

int At(const Image& inImage, int inX, int inY) { return inImage.GetRow(inY)[inX]; }

TEST(AverageBySegments, WritesEachSegmentsIntegerMean) {
  // Left half segment 0, right half segment 1, pixel (3, 0) unclaimed; segment 2 has no pixels.
  FixedSegmentation segments(4, 2, 3, [](int x, int) { return x / 2; });
  reinterpret_cast<uint16_t*>(segments.mLabels.GetWritableRow(0))[3] = 0xFFFF;
  segments.mRecords[1].mPixelCount = 3;
  Image image = Grey(4, 2, 0);
  const uint8_t rows[2][4] = {{10, 20, 100, 7}, {31, 40, 101, 103}};
  for (int y = 0; y < 2; ++y) std::memcpy(image.GetWritableRow(y), rows[y], 4);
  AverageBySegments(image, segments);
  // (10 + 20 + 31 + 40) / 4 = 25; (100 + 101 + 103) / 3 = 101; the unclaimed pixel keeps 7.
  const uint8_t expected[2][4] = {{25, 25, 101, 7}, {25, 25, 101, 101}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(image, x, y), expected[y][x]) << x << "," << y;
  }
  // An image of another size is left alone.
  Image other = Grey(3, 2, 9);
  AverageBySegments(other, segments);
  EXPECT_EQ(At(other, 0, 0), 9);
}

// ---------------------------------------------------------------------------------------------
// The mask for a face

// A graph over a fixed segmentation that records the filters asked of it.
class RecordingGraph : public SegmentGraph {
public:
  RecordingGraph(int inWidth, int inHeight) : mSegments(inWidth, inHeight, 2, [](int x, int) { return x % 2; }) {}
  void Segment(const ImageView<vekBGR>&, int, bool) override {}
  void SetParams(const Variant&) override {}
  int GetSegmentCount() override { return mSegments.GetSegmentCount(); }
  LabelView& GetLabelView(LabelView& outView) override { return mSegments.GetLabelView(outView); }
  Image& GetLabelImage(Image& outImage) override { return mSegments.GetLabelImage(outImage); }
  SegmentRecord** GetSegments() override { return mSegments.GetSegments(); }
  void DrawDebug(Image&) override {}
  const SegmentNeighbours& GetNeighbours() override { return mNeighbours; }
  int GetEdgeCount() override { return 0; }
  const SegmentEdge* GetEdges() override { return nullptr; }
  void SetEdgeWeighter(const char*, Weighter*) override {}
  float* GetEdgeWeights(const char*, bool) override { return nullptr; }
  float* CopyEdgeWeights(const char*, const char*) override { return nullptr; }
  void DrawEdgeImage(const ImageView<vekA>&, const char*) override {}
  bool FilterBySegments(Image&, const char* inName, int inMode, int inPasses) override {
    mCalls.push_back({std::string(inName), inMode, inPasses});
    return true;
  }
  bool GraphCut(Image&, const char*, const SegmentSeed*, int) override { return false; }
  bool FilterNeighbourhood(Image&, const char*, int, bool, const SegmentSeed*, int) override { return false; }
  Segmentation* GetSegmentation() override { return &mSegments; }

  struct Call {
    std::string mName;
    int mMode;
    int mPasses;
    bool operator==(const Call&) const = default;
  };
  FixedSegmentation mSegments;
  SegmentNeighbours mNeighbours;
  std::vector<Call> mCalls;
};

Image Frame(int inWidth, int inHeight, uint8_t inValue) {
  Image frame(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y) std::memset(frame.GetWritableRow(y), inValue, size_t(inWidth) * 3);
  return frame;
}

TEST(TorsoMask, TheStoredMaskIsScaledToTheFace) {
  const struct {
    int kind;
    int tw, th, s, tc, tr;
    PlayTimeRect face;
  } cases[] = {
      // A face of 32 x 32 whose centre lies at row 116: rows above 116 - 63 stay clear, and rows
      // below the mask's last row repeat it.
      {0, 256, 256, 64, 128, 128, {100, 100, 132, 132}},
      {2, 160, 120, 40, 80, 60, {150, 30, 190, 90}},
      {4, 256, 256, 64, 128, 128, {-20, 10, 60, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const Image& stored = GetTorsoMaskImage(c.kind);
    ASSERT_EQ(int(stored.GetWidth()), c.tw);
    ASSERT_EQ(int(stored.GetHeight()), c.th);
    std::unique_ptr<TorsoFromFace> model(CreateTorsoFromFace());
    model->mTemplateKind = c.kind;
    const Image frame = Frame(320, 240, 90);
    Image mask = Grey(320, 240, 77);
    ASSERT_TRUE(model->Apply(ImageView<vekBGR>(frame), mask, c.face, nullptr, Image()));
    const int d = c.face.mRight - c.face.mLeft, dh = c.face.mBottom - c.face.mTop;
    const int cx = c.face.mLeft + d / 2, cy = c.face.mTop + dh / 2;
    const int firstRow = std::max(cy + (1 - c.tr) * dh / c.s, 0);
    const int firstColumn = std::max(cx + (1 - c.tc) * d / c.s, 0);
    const int endColumn = std::min(cx + d * (c.tw - c.tc - 1) / c.s, 320);
    int differences = 0, nonZero = 0;
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        int expected = 0;
        if (y >= firstRow && x >= firstColumn && x < endColumn) {
          const int row = std::min((y - cy) * c.s / dh + c.tr, c.th - 1);
          expected = stored.GetRow(row)[((x - cx) * c.s + d * c.tc) / d];
        }
        differences += At(mask, x, y) != expected;
        nonZero += expected != 0;
      }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(nonZero, 0);
  }
}

TEST(TorsoMask, TouchesCutAndAddByTheirOptions) {
  const PlayTimeRect face{140, 80, 180, 120};
  const Image frame = Frame(320, 240, 90);
  const auto draw = [&](bool TorsoFromFace::*inFlag) {
    std::unique_ptr<TorsoFromFace> model(CreateTorsoFromFace());
    if (inFlag) model.get()->*inFlag = true;
    Image mask = Grey(320, 240, 0);
    EXPECT_TRUE(model->Apply(ImageView<vekBGR>(frame), mask, face, nullptr, Image()));
    return mask;
  };
  const Image plain = draw(nullptr);
  // Each touch drawn on the plain mask with the ellipse routines gives the expected picture.
  const struct {
    bool TorsoFromFace::*flag;
    bool core;
    std::vector<std::array<double, 5>> ellipses;
  } cases[] = {
      {&TorsoFromFace::mClearNeck, false, {{-1.2, 1.0, 0.9, 1.0, 1000.0}, {1.2, 1.0, 0.9, 1.0, 1000.0}}},
      {&TorsoFromFace::mThinFace, false, {{-1.9, 0, 1.5, 2.0, 1000.0}, {1.9, 0, 1.5, 2.0, 1000.0}}},
      {&TorsoFromFace::mHighHair, true, {{0, -2.0, 1.8, 1.8, 1000.0}}},
      {&TorsoFromFace::mHeadphones,
       true,
       {{0, -0.2, 2.0, 3.0, -0.2}, {-1.1, -0.2, 0.8, 1.0, 1000.0}, {1.1, -0.2, 0.8, 1.0, 1000.0}}},
  };
  for (const auto& c : cases) {
    Image expected = Grey(320, 240, 0);
    for (int y = 0; y < 240; ++y) std::memcpy(expected.GetWritableRow(y), plain.GetRow(y), 320);
    for (const auto& e : c.ellipses) {
      (c.core ? DrawEllipseCore : DrawEllipseDistance)(expected, face, e[0], e[1], e[2], e[3], e[4]);
    }
    const Image touched = draw(c.flag);
    int differences = 0, changed = 0;
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        differences += At(touched, x, y) != At(expected, x, y);
        changed += At(touched, x, y) != At(plain, x, y);
      }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(changed, 0);
  }
  // The hair blob reaches 255 at its centre, above the face; the neck holes are 0 at theirs.
  std::unique_ptr<TorsoFromFace> hair(CreateTorsoFromFace());
  hair->mHighHair = true;
  hair->mClearNeck = true;
  Image mask = Grey(320, 240, 0);
  hair->Apply(ImageView<vekBGR>(frame), mask, face, nullptr, Image());
  EXPECT_EQ(At(mask, 160, 60), 255);
  EXPECT_EQ(At(mask, 136, 120), 0);
}

TEST(TorsoMask, SegmentFiltersFollowTheFilterMode) {
  const Image frame = Frame(64, 48, 90);
  const PlayTimeRect face{24, 10, 40, 26};
  using Call = RecordingGraph::Call;
  const struct {
    int mode;
    std::vector<Call> calls;
  } cases[] = {{0, {}}, {1, {{"filter", 1, 0}}}, {2, {{"filter", 1, 4}}}, {3, {{"filter", 2, 4}}},
               {4, {}}, {7, {{"filter", 2, 4}}}, {-1, {{"filter", 1, 4}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::unique_ptr<TorsoFromFace> model(CreateTorsoFromFace());
    model->mFilterMode = c.mode;
    RecordingGraph graph(64, 48);
    Image mask;
    ASSERT_TRUE(model->Apply(ImageView<vekBGR>(frame), mask, face, &graph, Image()));
    EXPECT_EQ(int(mask.GetWidth()), 64);
    EXPECT_EQ(mask.GetFormat(), PixelFormat_UInt8);
    EXPECT_EQ(graph.mCalls, c.calls);
  }
}

TEST(TorsoMask, OrganicModesAverageBySegmentsAndPointsAreDrawnLast) {
  // Mode 5 averages the mask over the graph's two column segments before spreading: on a uniform
  // frame nothing spreads, so every even column holds one value and every odd column another.
  const Image frame = Frame(64, 48, 90);
  const PlayTimeRect face{24, 10, 40, 26};
  std::unique_ptr<TorsoFromFace> model(CreateTorsoFromFace());
  model->mFilterMode = 5;
  model->mPoints = {{0.5, 0.5, 200}};
  RecordingGraph graph(64, 48);
  Image mask;
  ASSERT_TRUE(model->Apply(ImageView<vekBGR>(frame), mask, face, &graph, Image()));
  // The point's disc (radius 1 + floor(0.02 sqrt(64 x 48)) = 2) lies around (32, 24).
  EXPECT_EQ(At(mask, 32, 24), 200);
  EXPECT_EQ(At(mask, 34, 24), 200);
  EXPECT_EQ(At(mask, 32, 22), 200);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      if (std::abs(x - 32) <= 3 && std::abs(y - 24) <= 3) continue;
      EXPECT_EQ(At(mask, x, y), At(mask, x % 2, 0)) << x << "," << y;
    }
  }
  EXPECT_EQ(graph.mCalls, std::vector<RecordingGraph::Call>({{"filter", 1, 0}}));
}

}  // namespace
}  // namespace vek::gfx
