// The landmark model reader and tracker on models the tests write: the four layouts plain and
// gzip-compressed, refused damage, planted splits whose leaves are known, the blur stack, edge
// clamping, the affine and similarity fits, and the outline and face measures.
#include "unit_webcam_service/playtime/torso/landmarks/LandmarkTracker.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/unit_webcam_service/playtime/torso/landmarks/LandmarkModelWriter.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using testing::Gzip;
using testing::LandmarkTestFeature;
using testing::LandmarkTestLevel;
using testing::LandmarkTestModel;
using testing::LandmarkTestTree;
using testing::ModelBytes;
using testing::WriteLandmarkModel;

LandmarkTestTree Leaf(std::vector<float> inOffsets) {
  LandmarkTestTree leaf;
  leaf.mLeaf = std::move(inOffsets);
  return leaf;
}

LandmarkTestTree Split(int32_t inA, int32_t inB, int32_t inThreshold, LandmarkTestTree inFirst,
                       LandmarkTestTree inSecond) {
  LandmarkTestTree split;
  split.mA = inA;
  split.mB = inB;
  split.mThreshold = inThreshold;
  split.mChildren = {std::move(inFirst), std::move(inSecond)};
  return split;
}

std::unique_ptr<ILandmarkTracker> Create(const std::string& inBytes) {
  return std::unique_ptr<ILandmarkTracker>(
      CreateLandmarkTracker(reinterpret_cast<const uint8_t*>(inBytes.data()), inBytes.size()));
}

bool Reads(const std::string& inBytes, size_t inLength) {
  LandmarkTracker tracker;
  return ReadLandmarkModel(tracker, reinterpret_cast<const uint8_t*>(inBytes.data()), inLength);
}

Image Grey(int inWidth, int inHeight, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) std::memset(image.GetWritableRow(y), inValue, size_t(inWidth));
  return image;
}

std::vector<LandmarkPoint> Track(ILandmarkTracker& ioTracker, const Image& inImage, int inLeft, int inTop, int inRight,
                                 int inBottom) {
  std::vector<LandmarkPoint> shape;
  ioTracker.Track(inImage, inLeft, inTop, inRight, inBottom, shape);
  return shape;
}

// Two points at (0.25, 0.5) and (0.75, 0.5); in the rectangle (0, 0)-(40, 40) they sit on the pixels
// (10, 20) and (30, 20). Feature 0 is point 0 itself, feature 1 two pixels right of point 1.
LandmarkTestModel PlantedSplit(int32_t inThreshold, float inStep) {
  LandmarkTestModel model;
  model.mMean = {0.25f, 0.5f, 0.75f, 0.5f};
  LandmarkTestLevel level;
  level.mStep = inStep;
  level.mFeatures = {{0, 0, 0.0f, 0.0f}, {1, 0, 0.05f, 0.0f}};
  level.mTrees = {Split(0, 1, inThreshold, Leaf({-1.0f, -1.0f, -1.0f, -1.0f}), Leaf({0.125f, 0.0f, 0.0f, -0.25f})),
                  Leaf({0.0f, 0.25f, 0.0f, 0.0f})};
  model.mLevels = {level};
  return model;
}

// Point 0 at the middle of the rectangle and two more below its corners, so that the first level's
// similarity fit is the identity.
const std::vector<float> kTriangle = {0.5f, 0.5f, 0.2f, 0.2f, 0.8f, 0.2f};

Image PlantedImage() {
  Image image = Grey(64, 48, 0);
  image.GetWritableRow(20)[10] = 50;
  image.GetWritableRow(20)[32] = 120;
  return image;
}

TEST(LandmarkModel, EveryLayoutPlainOrCompressedGivesTheSameShapes) {
  // Leaves that are multiples of the step (a power of two) read the same as bytes or floats.
  const Image image = PlantedImage();
  for (const auto& [threshold, expected] : std::vector<std::pair<int32_t, std::vector<float>>>{
           {69, {0.375f, 0.75f, 0.75f, 0.25f}}, {70, {-0.75f, -0.25f, -0.25f, -0.5f}}}) {
    SCOPED_TRACE(threshold);
    for (const char* magic : {"LMTR", "LMTQ", "LMTr", "LMTq"}) {
      SCOPED_TRACE(magic);
      const std::string plain = WriteLandmarkModel(PlantedSplit(threshold, 0.125f), magic).mBytes;
      if (threshold == 69) {
        vek::testing::AddFuzzSeed("landmarks", magic, vek::testing::Bytes(plain.begin(), plain.end()));
        const std::string packed = Gzip(plain);
        vek::testing::AddFuzzSeed("landmarks", std::string(magic) + ".gz",
                                  vek::testing::Bytes(packed.begin(), packed.end()));
      }
      for (const std::string& bytes : {plain, Gzip(plain)}) {
        auto tracker = Create(bytes);
        ASSERT_TRUE(tracker);
        EXPECT_EQ(tracker->GetLandmarkCount(), 2);
        const auto shape = Track(*tracker, image, 0, 0, 40, 40);
        ASSERT_EQ(shape.size(), 2u);
        // 120 - 50 = 70 is above 69 (second child) but not above 70 (first).
        EXPECT_FLOAT_EQ(shape[0].mX, expected[0]);
        EXPECT_FLOAT_EQ(shape[0].mY, expected[1]);
        EXPECT_FLOAT_EQ(shape[1].mX, expected[2]);
        EXPECT_FLOAT_EQ(shape[1].mY, expected[3]);
      }
    }
  }
  // What the reader keeps: flags, the step and the image count.
  LandmarkTestModel model = PlantedSplit(0, 0.125f);
  model.mFlags = 1;
  const std::string bytes = WriteLandmarkModel(model, "LMTq").mBytes;
  LandmarkTracker tracker;
  ASSERT_TRUE(ReadLandmarkModel(tracker, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(tracker.GetModelFlags(), 1);
  EXPECT_EQ(tracker.GetImageCount(), 1);
  ASSERT_EQ(tracker.GetLevels().size(), 1u);
  EXPECT_TRUE(tracker.GetLevels()[0].mAffine);
  EXPECT_EQ(tracker.GetLevels()[0].mStep, 0.125f);
  EXPECT_EQ(tracker.GetLevels()[0].mTrees.size(), 2u);
  // The split lists the entries of its two features; the leaf tree lists none.
  double values[2] = {};
  std::vector<double*> a, b;
  for (const auto& tree : tracker.GetLevels()[0].mTrees) tree->CollectSplitFeatures(values, a, b);
  EXPECT_EQ(a, std::vector<double*>({&values[0]}));
  EXPECT_EQ(b, std::vector<double*>({&values[1]}));
  EXPECT_NE(tracker.GetLevels()[0].mTrees[0]->AsSplit(), nullptr);
  EXPECT_EQ(tracker.GetLevels()[0].mTrees[1]->AsSplit(), nullptr);
}

TEST(LandmarkModel, ABadMagicIsReportedAndLoadsNothing) {
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(Create("LMTX\0\0\0\0\0\0\0\0"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Bad magic.\n");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(Create("LMT"));
  EXPECT_FALSE(CreateLandmarkTracker(nullptr, 0));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(LandmarkModel, NoLevelsMeansTheMeanShapeAndOneImage) {
  LandmarkTestModel model;
  model.mMean = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  const std::string bytes = WriteLandmarkModel(model, "LMTr").mBytes;
  LandmarkTracker tracker;
  ASSERT_TRUE(ReadLandmarkModel(tracker, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(tracker.GetImageCount(), 1);
  const auto shape = Track(tracker, Grey(8, 8, 1), 0, 0, 8, 8);
  ASSERT_EQ(shape.size(), 3u);
  EXPECT_EQ(shape[2].mX, 0.5f);
  EXPECT_EQ(shape[2].mY, 0.6f);
}

TEST(LandmarkModel, DamagedModelsAreRefused) {
  // Every cut of a plain block, and cuts well inside a compressed one, load nothing.
  LandmarkTestModel two = PlantedSplit(0, 0.125f);
  two.mLevels.push_back(two.mLevels[0]);
  for (const char* magic : {"LMTR", "LMTq"}) {
    const std::string plain = WriteLandmarkModel(two, magic).mBytes;
    ASSERT_TRUE(Reads(plain, plain.size()));
    for (size_t cut = 0; cut < plain.size(); ++cut) EXPECT_FALSE(Reads(plain, cut)) << magic << " cut at " << cut;
    const std::string packed = Gzip(plain);
    ASSERT_TRUE(Reads(packed, packed.size()));
    for (size_t cut : {size_t(11), packed.size() / 2, packed.size() - 12}) EXPECT_FALSE(Reads(packed, cut)) << cut;
  }

  const auto damaged = [](auto inChange) {
    LandmarkTestModel model = PlantedSplit(0, 0.0f);
    inChange(model);
    return WriteLandmarkModel(model, "LMTr").mBytes;
  };
  const auto chain = [](int inSplits) {
    LandmarkTestTree tree = Leaf({0, 0, 0, 0});
    for (int i = 0; i < inSplits; ++i) tree = Split(0, 1, 0, std::move(tree), Leaf({0, 0, 0, 0}));
    return tree;
  };
  // A tree of 31 splits down one side is 32 deep and loads.
  EXPECT_TRUE(Create(damaged([&](LandmarkTestModel& m) { m.mLevels[0].mTrees = {chain(31)}; })));
  const struct {
    const char* what;
    std::string bytes;
  } refused[] = {
      {"33 deep", damaged([&](LandmarkTestModel& m) { m.mLevels[0].mTrees = {chain(32)}; })},
      {"landmark index N", damaged([](LandmarkTestModel& m) { m.mLevels[0].mFeatures[1].mLandmark = 2; })},
      {"negative landmark", damaged([](LandmarkTestModel& m) { m.mLevels[0].mFeatures[1].mLandmark = -1; })},
      {"image 64", damaged([](LandmarkTestModel& m) { m.mLevels[0].mFeatures[0].mImage = 64; })},
      {"negative image", damaged([](LandmarkTestModel& m) { m.mLevels[0].mFeatures[0].mImage = -1; })},
      {"feature a = F", damaged([](LandmarkTestModel& m) { m.mLevels[0].mTrees[0].mA = 2; })},
      {"negative feature b", damaged([](LandmarkTestModel& m) { m.mLevels[0].mTrees[0].mB = -1; })},
  };
  for (const auto& r : refused) EXPECT_FALSE(Create(r.bytes)) << r.what;

  // Counts beyond what follows, in a plain block and, past the limits, in a compressed one.
  const struct {
    const char* what;
    size_t offset;  // of the count in an "LMTr" block of 2 points with one level
    int32_t plain;
    int32_t packed;
  } counts[] = {{"points", 8, 100, 257},
                {"levels", 28, 1000, 1001},
                {"features", 32, 100, 65537},
                {"trees", 32 + 4 + 32, 100, 65537}};
  for (const auto& c : counts) {
    for (const bool compressed : {false, true}) {
      std::string bytes = WriteLandmarkModel(PlantedSplit(0, 0.0f), "LMTr").mBytes;
      const int32_t value = compressed ? c.packed : c.plain;
      std::memcpy(bytes.data() + c.offset, &value, 4);
      EXPECT_FALSE(Create(compressed ? Gzip(bytes) : bytes)) << c.what << (compressed ? " compressed" : "");
    }
  }
}

TEST(LandmarkTracker, BlurredImagesAreMeansOfTheImageBefore) {
  // A single bright pixel of 250: the 5 x 5 mean there is 10. Feature 0 reads it on image 1,
  // feature 1 a dark pixel on image 0: 0 - 10 is above -11, 0 - 250 would not be.
  LandmarkTestModel model;
  model.mMean = kTriangle;
  LandmarkTestLevel level;
  level.mFeatures = {{0, 1, 0.0f, 0.0f}, {0, 0, 0.25f, 0.0f}};
  level.mTrees = {Split(0, 1, -11, Leaf(std::vector<float>(6, 0.0f)), Leaf({0.5f, 0, 0, 0, 0, 0}))};
  model.mLevels = {level};
  auto tracker = Create(WriteLandmarkModel(model, "LMTr").mBytes);
  ASSERT_TRUE(tracker);
  EXPECT_EQ(static_cast<LandmarkTracker&>(*tracker).GetImageCount(), 2);
  Image image = Grey(40, 40, 0);
  image.GetWritableRow(20)[20] = 250;
  EXPECT_FLOAT_EQ(Track(*tracker, image, 0, 0, 40, 40)[0].mX, 1.0f);
  model.mLevels[0].mFeatures[0].mImage = 0;
  tracker = Create(WriteLandmarkModel(model, "LMTr").mBytes);
  EXPECT_FLOAT_EQ(Track(*tracker, image, 0, 0, 40, 40)[0].mX, 0.5f);
}

TEST(LandmarkTracker, SamplesOutsideTheImageTakeItsEdgePixels) {
  // The rectangle fills the left of a 32 x 24 image; features reach far left, right, up and down.
  LandmarkTestModel model;
  model.mMean = kTriangle;
  LandmarkTestLevel level;
  level.mFeatures = {{0, 0, -5.0f, 0.0f}, {0, 0, 5.0f, 0.0f}, {0, 0, 0.0f, -5.0f}, {0, 0, 0.0f, 5.0f}};
  Image image = Grey(32, 24, 10);
  for (int y = 0; y < 24; ++y) {
    image.GetWritableRow(y)[0] = 200;
    image.GetWritableRow(y)[31] = 60;
  }
  std::memset(image.GetWritableRow(0) + 1, 90, 30);
  std::memset(image.GetWritableRow(23) + 1, 30, 30);
  const struct {
    int32_t a, b, threshold;
    float expected;
  } cases[] = {{1, 0, 139, 0.75f}, {1, 0, 140, 0.5f}, {3, 2, 59, 0.75f}, {3, 2, 60, 0.5f}};
  for (const auto& c : cases) {
    level.mTrees = {Split(c.a, c.b, c.threshold, Leaf(std::vector<float>(6, 0.0f)), Leaf({0.25f, 0, 0, 0, 0, 0}))};
    model.mLevels = {level};
    auto tracker = Create(WriteLandmarkModel(model, "LMTr").mBytes);
    ASSERT_TRUE(tracker);
    EXPECT_FLOAT_EQ(Track(*tracker, image, 0, 0, 20, 20)[0].mX, c.expected) << c.a << " " << c.threshold;
  }
}

TEST(LandmarkTracker, TheAffineFlagPlacesOffsetsWithTheAffineFit) {
  // Level 1 stretches three points to twice their width; level 2 looks 0.1 shape units right of
  // point 0. The affine fit maps that to 0.2 (20 pixels, a bright column); a similarity cannot
  // stretch one axis only and lands elsewhere.
  LandmarkTestModel model;
  model.mMean = {0.25f, 0.25f, 0.75f, 0.25f, 0.25f, 0.75f};
  LandmarkTestLevel stretch;
  stretch.mTrees = {Leaf({-0.25f, 0.0f, 0.25f, 0.0f, -0.25f, 0.0f})};
  LandmarkTestLevel look;
  look.mFeatures = {{2, 0, 0.0f, 0.0f}, {0, 0, 0.1f, 0.0f}};
  look.mTrees = {
      Split(0, 1, 100, Leaf({0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}), Leaf({0.015625f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}))};
  model.mLevels = {stretch, look};
  Image image = Grey(120, 120, 0);
  for (int y = 0; y < 120; ++y) image.GetWritableRow(y)[20] = 255;
  for (const int flags : {0, 1}) {
    model.mFlags = flags;
    auto tracker = Create(WriteLandmarkModel(model, "LMTr").mBytes);
    ASSERT_TRUE(tracker);
    EXPECT_FLOAT_EQ(Track(*tracker, image, 0, 0, 100, 100)[0].mX, flags ? 0.015625f : 0.0f) << flags;
  }
}

TEST(LandmarkTracker, AColourPictureGivesTheShapeOfItsGreyConversion) {
  std::mt19937 random(7);
  Image colour(96, 80, PixelFormat_RGB);
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 96 * 3; ++x) colour.GetWritableRow(y)[x] = uint8_t(random() % 256);
  }
  Image grey;
  ASSERT_TRUE(colour.ConvertInto(grey, PixelFormat_UInt8, 1));
  LandmarkTestModel model;
  model.mMean = {0.3f, 0.4f, 0.7f, 0.4f, 0.5f, 0.8f};
  for (int l = 0; l < 4; ++l) {
    LandmarkTestLevel level;
    for (int f = 0; f < 10; ++f) level.mFeatures.push_back({f % 3, 0, float(f) / 40 - 0.1f, float(f % 4) / 20 - 0.05f});
    for (int t = 0; t < 8; ++t) {
      level.mTrees.push_back(Split(t % 10, (t * 3 + 1) % 10, 0, Leaf({0.01f, 0, -0.02f, 0, 0, 0.01f}),
                                   Leaf({-0.01f, 0.02f, 0, 0.01f, 0.005f, 0})));
    }
    model.mLevels.push_back(level);
  }
  auto tracker = Create(WriteLandmarkModel(model, "LMTr").mBytes);
  ASSERT_TRUE(tracker);
  const auto fromColour = Track(*tracker, colour, 20, 10, 70, 70);
  const auto fromGrey = Track(*tracker, grey, 20, 10, 70, 70);
  ASSERT_EQ(fromColour.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fromColour[i].mX, fromGrey[i].mX);
    EXPECT_EQ(fromColour[i].mY, fromGrey[i].mY);
  }
}

// The shape of the product's model: 31 points, 25 levels of 400 features and 200 trees of 7
// splits with byte leaves, affine fits.
LandmarkTestModel FullSizeModel() {
  std::mt19937 random(31);
  const auto uniform = [&](float inLow, float inHigh) {
    return inLow + (inHigh - inLow) * float(random() % 10000) / 10000.0f;
  };
  LandmarkTestModel model;
  model.mFlags = 1;
  for (int i = 0; i < 31; ++i) {
    model.mMean.push_back(uniform(0.1f, 0.9f));
    model.mMean.push_back(uniform(0.1f, 0.9f));
  }
  const float step = 5.824246e-05f;
  const auto leaf = [&] {
    std::vector<float> offsets(62);
    for (float& v : offsets) v = float(int(random() % 61) - 30) * step;
    return Leaf(offsets);
  };
  for (int l = 0; l < 25; ++l) {
    LandmarkTestLevel level;
    level.mStep = step;
    for (int f = 0; f < 400; ++f)
      level.mFeatures.push_back({int32_t(random() % 31), 0, uniform(-0.1f, 0.1f), uniform(-0.1f, 0.1f)});
    const auto split = [&](LandmarkTestTree inFirst, LandmarkTestTree inSecond) {
      return Split(int32_t(random() % 400), int32_t(random() % 400), int32_t(random() % 41) - 20, std::move(inFirst),
                   std::move(inSecond));
    };
    for (int t = 0; t < 200; ++t) {
      LandmarkTestTree left = split(leaf(), leaf());
      LandmarkTestTree right = split(leaf(), leaf());
      LandmarkTestTree a = split(std::move(left), std::move(right));
      left = split(leaf(), leaf());
      right = split(leaf(), leaf());
      level.mTrees.push_back(split(std::move(a), split(std::move(left), std::move(right))));
    }
    model.mLevels.push_back(std::move(level));
  }
  return model;
}

TEST(LandmarkTracker, AFullSizeModelLoadsPlainOrCompressed) {
  const std::string plain = WriteLandmarkModel(FullSizeModel(), "LMTq").mBytes;
  // Magic, flags, point count, 31 mean points, level count; per level its step, 400 features of
  // 16 bytes and 200 trees of 7 splits (a mark and three integers) and 8 byte leaves (a mark and
  // 62 offsets).
  const size_t tree = 7 * (1 + 3 * 4) + 8 * (1 + 62);
  const size_t level = 4 + 4 + 400 * 16 + 4 + 200 * tree;
  EXPECT_EQ(plain.size(), 4 + 4 + 4 + 62 * 4 + 4 + 25 * level);
  auto fromPlain = Create(plain);
  auto fromPacked = Create(Gzip(plain));
  ASSERT_TRUE(fromPlain);
  ASSERT_TRUE(fromPacked);
  EXPECT_EQ(fromPlain->GetLandmarkCount(), 31);
  std::mt19937 random(5);
  Image image(160, 120, PixelFormat_UInt8);
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) image.GetWritableRow(y)[x] = uint8_t((x * 7 + y * 3 + random() % 32) % 256);
  }
  const auto a = Track(*fromPlain, image, 40, 20, 120, 100);
  const auto b = Track(*fromPacked, image, 40, 20, 120, 100);
  ASSERT_EQ(a.size(), 31u);
  ASSERT_EQ(b.size(), 31u);
  for (size_t i = 0; i < 31; ++i) {
    EXPECT_EQ(a[i].mX, b[i].mX);
    EXPECT_EQ(a[i].mY, b[i].mY);
  }
  std::vector<OutlineLine> lines;
  fromPlain->GetOutlineLines(a, lines, false);
  EXPECT_EQ(lines.size(), 24u);
}

// A model of n points whose mean shape is all at (0.5, 0.5), no levels; tracked once so that it
// holds the rectangle.
std::unique_ptr<ILandmarkTracker> Placed(int inPoints, const std::vector<float>& inMean, int inLeft, int inTop,
                                         int inRight, int inBottom) {
  LandmarkTestModel model;
  model.mMean = inMean;
  model.mMean.resize(size_t(2 * inPoints), 0.5f);
  auto tracker = Create(WriteLandmarkModel(model, "LMTr").mBytes);
  std::vector<LandmarkPoint> shape;
  if (tracker) tracker->Track(Grey(8, 8, 0), inLeft, inTop, inRight, inBottom, shape);
  return tracker;
}

TEST(LandmarkTracker, OutlinesFollowThePointCountAndStayInsideTheShape) {
  const struct {
    int points;
    size_t lines;
  } cases[] = {{31, 24}, {194, 187}, {47, 37}, {68, 24}, {20, 17}, {0, 0}};
  for (const auto& c : cases) {
    auto tracker = Placed(c.points, {}, 100, 50, 200, 170);
    ASSERT_TRUE(tracker);
    std::vector<LandmarkPoint> shape(size_t(c.points), LandmarkPoint{0.5f, 0.5f});
    std::vector<OutlineLine> lines(1);
    tracker->GetOutlineLines(shape, lines, true);
    EXPECT_EQ(lines.size(), c.lines + 1) << c.points;
  }
  auto tracker = Placed(31, {}, 100, 50, 200, 170);
  std::vector<LandmarkPoint> shape(31, LandmarkPoint{0.5f, 0.5f});
  shape[6] = {0.9f, 0.25f};
  shape[25] = {0.7f, 0.1f};
  std::vector<OutlineLine> lines;
  tracker->GetOutlineLines(shape, lines, false);
  // Line 6 runs from point 6 to point 25 in pixels of the rectangle.
  const float expected[9] = {190.0f, 80.0f, 0.5f, 170.0f, 62.0f, 0.5f, 1.0f, 0.0f, 0.0f};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(lines[6].mValues[i], expected[i], 1e-4) << i;
}

TEST(LandmarkTracker, FaceMeasuresAndTheRectangleFollowTheShape) {
  std::vector<float> mean(62, 0.5f);
  const auto set = [&](int inPoint, float inX, float inY) {
    mean[size_t(2 * inPoint)] = inX;
    mean[size_t(2 * inPoint + 1)] = inY;
  };
  set(0, 0.1f, 0.4f);
  set(6, 0.9f, 0.4f);
  set(3, 0.5f, 0.95f);
  set(25, 0.7f, 0.2f);
  set(29, 0.3f, 0.25f);
  auto tracker = Placed(31, mean, 100, 50, 200, 170);
  ASSERT_TRUE(tracker);
  // The mean moved by (0.1, -0.05): 10 pixels right and 6 up in a 100 x 120 rectangle.
  std::vector<LandmarkPoint> shape(31);
  for (size_t i = 0; i < 31; ++i) shape[i] = {mean[2 * i] + 0.1f, mean[2 * i + 1] - 0.05f};
  float ox = 0, oy = 0;
  double scale = 0;
  tracker->GetShapeOffsetAndScale(shape, ox, oy, scale);
  EXPECT_NEAR(ox, 0.1f, 1e-6);
  EXPECT_NEAR(oy, -0.05f, 1e-6);
  EXPECT_NEAR(scale, 1.0, 1e-5);

  FaceGeometry g;
  EXPECT_TRUE(tracker->GetFaceGeometry(shape, g));
  // Brows: point 25 (y 0.15) is not below point 29 (0.2), so the brow line is point 25's, 68.
  EXPECT_NEAR(g.mCentreX, 160.0, 1e-3);
  EXPECT_NEAR(g.mWidth, 80.0, 1e-3);
  EXPECT_NEAR(g.mHeight, 158.0 - 68.0, 1e-3);
  EXPECT_NEAR(g.mUpperY, 68.0 + 18.0, 1e-3);
  EXPECT_TRUE(g.mSidePointsValid);
  EXPECT_NEAR(g.mLeftX, 120.0f, 1e-3);
  EXPECT_NEAR(g.mLeftY, 92.0f, 1e-3);
  EXPECT_NEAR(g.mRightX, 200.0f, 1e-3);
  EXPECT_EQ(g.mLeft, 110);
  EXPECT_EQ(g.mTop, 44);
  EXPECT_EQ(g.mRight, 210);
  EXPECT_EQ(g.mBottom, 164);

  // With point 25 below point 29 the brow line is point 29's.
  shape[25].mY = 0.5f;
  tracker->GetFaceGeometry(shape, g);
  EXPECT_NEAR(g.mHeight, 158.0 - 74.0, 1e-3);

  // Twice the mean's spread about its centre is scale 2.
  auto centred = Placed(3, {-0.2f, 0.1f, 0.2f, 0.1f, 0.0f, -0.2f}, 0, 0, 10, 10);
  const std::vector<LandmarkPoint> doubled = {{-0.4f, 0.2f}, {0.4f, 0.2f}, {0.0f, -0.4f}};
  centred->GetShapeOffsetAndScale(doubled, ox, oy, scale);
  EXPECT_NEAR(scale, 2.0, 1e-6);

  // Other point counts: 30 points measure without side points; fewer have no brows to read.
  auto thirty = Placed(30, {}, 0, 0, 10, 10);
  EXPECT_TRUE(thirty->GetFaceGeometry(std::vector<LandmarkPoint>(30), g));
  EXPECT_FALSE(g.mSidePointsValid);
  auto few = Placed(5, {}, 0, 0, 10, 10);
  EXPECT_FALSE(few->GetFaceGeometry(std::vector<LandmarkPoint>(5), g));
  EXPECT_FALSE(g.mSidePointsValid);
}

}  // namespace
}  // namespace vek::gfx
