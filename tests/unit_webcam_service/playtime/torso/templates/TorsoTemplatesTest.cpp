// The learned torso templates: Bonsai ensembles read from their byte streams, eigen models of
// every format against hand-made models (sampling, rendering, fading), the tensor template on a
// stand-in tensor library, the shared model cache and the tensor model stream.
#include "unit_webcam_service/playtime/torso/templates/BonsaiEnsemble.h"
#include "unit_webcam_service/playtime/torso/templates/BonsaiLeaf.h"
#include "unit_webcam_service/playtime/torso/templates/BonsaiQLeaf.h"
#include "unit_webcam_service/playtime/torso/templates/BonsaiSplit.h"
#include "unit_webcam_service/playtime/torso/templates/EigenTemplate.h"
#include "unit_webcam_service/playtime/core/MyTfData.h"
#include "unit_webcam_service/playtime/torso/templates/TemplateModels.h"
#include "unit_webcam_service/playtime/torso/templates/TensorTemplate.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedFakeTensorLibrary.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/templates/TorsoModelBytes.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/ByteBuffer.h"
#include "vek/PixelFormat.h"
#include "vek/Rect.h"
#include "vek/Registry.h"
#include "vek/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using lumora::PlayTimeRect;
using testing::ModelBytes;
using testing::ScopedFakeTensorLibrary;

// ---------------------------------------------------------------------------------------------
// Bonsai ensembles

ModelBytes EnsembleHeader(int32_t inInputs, int32_t inOutputs, int32_t inTrees, const std::vector<float>& inScales) {
  ModelBytes bytes;
  bytes.Int(inInputs).Int(inOutputs).Int(inTrees).Int(int32_t(inScales.size())).Floats(inScales);
  return bytes;
}

ModelBytes& Split(ModelBytes& ioBytes, uint8_t inFeature, float inThreshold) {
  return ioBytes.Byte(1).Byte(inFeature).Float(inThreshold);
}

std::unique_ptr<BonsaiEnsemble> LoadAll(const ModelBytes& inBytes, int inInputs, int inOutputs, size_t inSize) {
  const uint8_t* cursor = inBytes.Data();
  size_t remaining = inSize;
  return BonsaiEnsemble::Load(inInputs, inOutputs, cursor, remaining);
}

TEST(BonsaiEnsemble, ReadsASplitWithTwoFloatLeaves) {
  ModelBytes bytes = EnsembleHeader(3, 2, 1, {});
  Split(bytes, 2, 0.25f).Byte(0).Float(1.5f).Float(-2.0f).Byte(0).Float(3.0f).Float(4.0f);
  bytes.Int(99);  // what follows the ensemble
  const uint8_t* cursor = bytes.Data();
  size_t remaining = bytes.Size();
  const auto ensemble = BonsaiEnsemble::Load(3, 2, cursor, remaining);
  ASSERT_TRUE(ensemble);
  EXPECT_EQ(remaining, 4u);
  EXPECT_EQ(cursor, bytes.Data() + bytes.Size() - 4);
  ASSERT_EQ(ensemble->GetTreeCount(), 1u);
  EXPECT_TRUE(ensemble->GetScales().empty());
  const auto* split = dynamic_cast<const BonsaiSplit*>(ensemble->GetTree(0));
  ASSERT_TRUE(split);
  EXPECT_EQ(split->mFeature, 2);
  EXPECT_EQ(split->mThreshold, 0.25f);
  const auto* left = dynamic_cast<const BonsaiLeaf*>(split->mLeft.get());
  const auto* right = dynamic_cast<const BonsaiLeaf*>(split->mRight.get());
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->mValues, (std::vector<float>{1.5f, -2.0f}));
  EXPECT_EQ(right->mValues, (std::vector<float>{3.0f, 4.0f}));
}

TEST(BonsaiEnsemble, ByteLeavesComeWithAScaleForEveryOutput) {
  ModelBytes quantised = EnsembleHeader(1, 2, 2, {0.5f, 0.25f});
  quantised.Byte(0).Byte(uint8_t(-3)).Byte(7);
  Split(quantised, 0, 1.0f).Byte(0).Byte(1).Byte(2).Byte(0).Byte(3).Byte(4);
  const auto ensemble = LoadAll(quantised, 1, 2, quantised.Size());
  ASSERT_TRUE(ensemble);
  EXPECT_EQ(ensemble->GetScales(), (std::vector<float>{0.5f, 0.25f}));
  ASSERT_EQ(ensemble->GetTreeCount(), 2u);
  const auto* leaf = dynamic_cast<const BonsaiQLeaf*>(ensemble->GetTree(0));
  ASSERT_TRUE(leaf);
  EXPECT_EQ(leaf->mValues, (std::vector<int8_t>{-3, 7}));

  // One scale for two outputs is neither form.
  ModelBytes wrongScales = EnsembleHeader(1, 2, 1, {0.5f});
  wrongScales.Byte(0).Byte(1).Byte(2);
  EXPECT_FALSE(LoadAll(wrongScales, 1, 2, wrongScales.Size()));
}

TEST(BonsaiEnsemble, RefusesOtherCountsFeaturesBeyondTheInputsAndDeepTrees) {
  ModelBytes bytes = EnsembleHeader(3, 1, 1, {});
  Split(bytes, 1, 0.0f).Byte(0).Float(1.0f).Byte(0).Float(2.0f);
  const uint8_t* cursor = bytes.Data();
  size_t remaining = bytes.Size();
  EXPECT_FALSE(BonsaiEnsemble::Load(4, 1, cursor, remaining));
  EXPECT_EQ(remaining, bytes.Size()) << "a header of other counts is not read past";
  EXPECT_FALSE(LoadAll(bytes, 3, 2, bytes.Size()));
  EXPECT_TRUE(LoadAll(bytes, 3, 1, bytes.Size()));

  // Feature 3 of three inputs would be read past the feature vector.
  for (const auto& [feature, valid] : {std::pair{2, true}, std::pair{3, false}, std::pair{255, false}}) {
    ModelBytes tree = EnsembleHeader(3, 1, 1, {});
    Split(tree, uint8_t(feature), 0.0f).Byte(0).Float(1.0f).Byte(0).Float(2.0f);
    EXPECT_EQ(bool(LoadAll(tree, 3, 1, tree.Size())), valid) << feature;
  }

  // A chain of splits: 63 put the last leaves at depth 64, 64 one level deeper.
  for (const auto& [splits, valid] : {std::pair{63, true}, std::pair{64, false}}) {
    ModelBytes chain = EnsembleHeader(1, 1, 1, {});
    for (int i = 0; i < splits; ++i) Split(chain, 0, float(i)).Byte(0).Float(float(i));
    chain.Byte(0).Float(-1.0f);
    EXPECT_EQ(bool(LoadAll(chain, 1, 1, chain.Size())), valid) << splits;
  }
}

TEST(BonsaiEnsemble, AStreamCutShortAnywhereLoadsNothing) {
  ModelBytes bytes = EnsembleHeader(2, 2, 2, {0.5f, 2.0f});
  Split(bytes, 1, 0.5f).Byte(0).Byte(1).Byte(2).Byte(0).Byte(3).Byte(4);
  bytes.Byte(0).Byte(5).Byte(6);
  ASSERT_TRUE(LoadAll(bytes, 2, 2, bytes.Size()));
  for (size_t size = 0; size < bytes.Size(); ++size) EXPECT_FALSE(LoadAll(bytes, 2, 2, size)) << size;
}

// ---------------------------------------------------------------------------------------------
// Eigen templates

// A version 1 model with an 8 x 8 grid, n = m = 1: the appearance basis picks one sample (inCell:
// 3 (row x 8 + column) + channel), the regression and the reconstruction pass it on unchanged, so
// the template is 127 x that sample + the mean template.
ModelBytes VersionOne(const char* inMagic, const std::vector<float>& inMeanTemplate, int inCell) {
  std::vector<float> basis(192, 0.0f);
  basis[size_t(inCell)] = 1.0f;
  ModelBytes bytes;
  bytes.Text(inMagic).Int(1).Int(8).Int(8).Int(1).Int(1);
  bytes.Floats(std::vector<float>(192, 0.0f)).Floats(basis).Float(1.0f).Floats(inMeanTemplate);
  bytes.Floats(std::vector<float>(64, 1.0f));
  return bytes;
}

// A version 2 model: margins of 2 around an 8 x 8 core (a 12 x 12 grid), n = 1, k = 2 (one landmark
// point), m = 1; the appearance basis picks the first sample.
ModelBytes VersionTwo(const char* inMagic, int32_t inFlags, uint8_t inTreeFeature = 0) {
  const int cells = 144;
  std::vector<float> basis(3 * cells, 0.0f);
  basis[0] = 1.0f;
  ModelBytes bytes;
  bytes.Text(inMagic).Int(2).Int(inFlags).Int(2).Int(8).Int(2).Int(8).Int(2).Int(1).Int(2).Int(1);
  bytes.Matrix(1, 3 * cells, std::vector<float>(3 * cells, 0.0f)).Matrix(1, 3 * cells, basis);
  bytes.Int(1).Int(2).Float(0.5f).Float(0.5f);
  bytes.Matrix(2, 2, {1.0f, 0.0f, 0.0f, 1.0f});
  bytes.Matrix(1, cells, std::vector<float>(cells, 40.0f)).Matrix(cells, 1, std::vector<float>(cells, 1.0f));
  if ((inFlags & 3) != 1) bytes.Matrix(1, 3, {1.0f, 0.0f, 0.0f});
  if ((inFlags & 3) != 0) {
    bytes.Append(EnsembleHeader(3, 1, 1, {}));
    Split(bytes, inTreeFeature, 0.0f).Byte(0).Float(0.25f).Byte(0).Float(0.5f);
  }
  return bytes;
}

std::vector<float> Ramp(int inWidth, int inHeight) {
  // 4 + 8 row + 16 column: every half-step lands on a whole number.
  std::vector<float> values;
  for (int r = 0; r < inHeight; ++r)
    for (int c = 0; c < inWidth; ++c) values.push_back(float(4 + 8 * r + 16 * c));
  return values;
}

Image Filled(int inWidth, int inHeight, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y) std::memset(image.GetWritableRow(y), inValue, size_t(inWidth) * 3);
  return image;
}

int At(const Image& inImage, int inX, int inY) { return inImage.GetRow(inY)[inX]; }

TEST(EigenTemplate, ReadsEveryFormatAndRefusesEveryTruncation) {
  const struct {
    const char* name;
    ModelBytes bytes;
    bool landmarks;
    int version, flags, landmarkUse;
    bool ensemble;
  } cases[] = {
      {"DENT v1", VersionOne("DENT", std::vector<float>(64, 0.0f), 0), true, 1, 0, EigenTemplate::kNoLandmarks, false},
      {"LENT v1 without landmarks", VersionOne("LENT", std::vector<float>(64, 0.0f), 0), false, 1, 0,
       EigenTemplate::kNoLandmarks, false},
      {"DENT v2 flags 0", VersionTwo("DENT", 0), true, 2, 0, EigenTemplate::kNoLandmarks, false},
      {"LENT v2 flags 1", VersionTwo("LENT", 1), true, 2, 1, EigenTemplate::kLandmarks, true},
      {"LENT v2 flags 2", VersionTwo("LENT", 2), true, 2, 2, EigenTemplate::kLandmarks, true},
      {"LENT v2 flags 3", VersionTwo("LENT", 3), false, 2, 3, EigenTemplate::kNoLandmarks, true},
  };
  for (const auto& c : cases) {
    // The fuzzer reads a landmark byte, then the model.
    testing::Bytes seed(1, uint8_t(c.landmarks));
    seed.insert(seed.end(), c.bytes.Data(), c.bytes.Data() + c.bytes.Size());
    testing::AddFuzzSeed("eigen", "v" + std::to_string(c.version) + "-flags" + std::to_string(c.flags), seed);
    const EigenTemplate model(c.bytes.Data(), c.bytes.Size(), c.landmarks);
    ASSERT_TRUE(model.IsValid()) << c.name;
    EXPECT_EQ(model.GetVersion(), c.version) << c.name;
    EXPECT_EQ(model.GetFlags(), c.flags) << c.name;
    EXPECT_EQ(model.GetLandmarkUse(), c.landmarkUse) << c.name;
    EXPECT_EQ(model.HasEnsemble(), c.ensemble) << c.name;
    EXPECT_EQ(model.GetGridWidth(), c.version == 1 ? 8 : 12) << c.name;
    for (size_t size = 0; size < c.bytes.Size(); ++size) {
      EXPECT_FALSE(EigenTemplate(c.bytes.Data(), size, c.landmarks).IsValid()) << c.name << " cut at " << size;
    }
  }
  ModelBytes other = VersionOne("DENX", std::vector<float>(64, 0.0f), 0);
  const EigenTemplate unknown(other.Data(), other.Size(), true);
  EXPECT_FALSE(unknown.IsValid());
  EXPECT_EQ(unknown.GetLandmarkUse(), EigenTemplate::kUnrecognised);
  // A tree on feature 3 of k + n = 3 inputs.
  const ModelBytes badTree = VersionTwo("LENT", 2, 3);
  EXPECT_FALSE(EigenTemplate(badTree.Data(), badTree.Size(), true).IsValid());
}

TEST(EigenTemplate, TheMeanTemplateCoversTheFaceAndFadesBesideIt) {
  // A face as large as the core: one grid cell per pixel. The grid's column 0 falls on x = 20 and
  // its row 0 on y = 10 (centre (24, 14) at grid (4, 4)).
  const ModelBytes bytes = VersionOne("DENT", Ramp(8, 8), 0);
  EigenTemplate model(bytes.Data(), bytes.Size(), false);
  ASSERT_TRUE(model.IsValid());
  const Image frame = Filled(40, 30, 90);
  Image out;
  model.Apply(ImageView<vekBGR>(frame), PlayTimeRect{20, 10, 28, 18}, out, 7);
  ASSERT_EQ(out.GetWidth(), 40u);
  ASSERT_EQ(out.GetHeight(), 30u);
  ASSERT_EQ(out.GetFormat(), PixelFormat_UInt8);
  for (int y = 0; y < 30; ++y) {
    // Rows above and below the grid repeat its edge rows.
    const int r = std::clamp(y - 10, 0, 7);
    for (int x = 0; x < 40; ++x) {
      const int c = x - 20;
      int expected;
      if (c < -2 || c > 10) {
        expected = 0;  // beyond the fade of W / 4 = 2 columns
      } else if (c < 0) {
        expected = (4 + 8 * r) * (c + 2) / 2;
      } else if (c <= 8) {
        expected = 4 + 8 * r + 16 * std::min(c, 7);
      } else {
        expected = (10 - c) * (4 + 8 * r + 112) / 2;
      }
      ASSERT_EQ(At(out, x, y), expected) << x << ", " << y;
    }
  }
}

TEST(EigenTemplate, ALargerFaceInterpolatesBetweenGridCells) {
  // A face of 16 x 16 at (10, 6): two pixels per grid cell; pixel (x, y) lies at grid column
  // -5 + x / 2 and grid row -3 + y / 2. Along any grid line the ramp is 4 + 8 row + 16 column.
  const ModelBytes bytes = VersionOne("DENT", Ramp(8, 8), 0);
  EigenTemplate model(bytes.Data(), bytes.Size(), false);
  const Image frame = Filled(40, 40, 90);
  Image out;
  model.Apply(ImageView<vekBGR>(frame), PlayTimeRect{10, 6, 26, 22}, out, 7);
  const struct {
    int x, y, value;
  } cases[] = {
      {14, 20, 92},   // grid (7, 2)
      {15, 17, 88},   // grid (5.5, 2.5): between four cells
      {10, 10, 20},   // grid (2, 0)
      {23, 10, 124},  // grid (2, 6.5)
      {8, 10, 10},    // grid (2, -1): half way through the fade of column 0's 20
      {4, 10, 0},     // grid (2, -3): beyond the fade
      {14, 5, 32},    // grid (-0.5, 2): row 0 with a weight of -0.5 on row 1, 36 - 4
      {14, 2, 36},    // grid (-2, 2): row 0 repeated
  };
  for (const auto& c : cases) EXPECT_EQ(At(out, c.x, c.y), c.value) << c.x << ", " << c.y;
}

TEST(EigenTemplate, SamplesTheGridCellsUnderTheFaceRectangle) {
  // A face of 16 x 16 at (10, 6): grid cell (row i, column j) samples pixel (10 + 2 j, 6 + 2 i).
  // The basis picks cell (3, 5), red: only a red 127 at (20, 12) lifts the template by 127.
  const ModelBytes bytes = VersionOne("DENT", std::vector<float>(64, 10.0f), 3 * (3 * 8 + 5));
  EigenTemplate model(bytes.Data(), bytes.Size(), false);
  for (const auto& [x, y, lifted] : {std::tuple{20, 12, true}, std::tuple{21, 12, false}, std::tuple{20, 13, false}}) {
    Image frame = Filled(40, 40, 0);
    frame.GetWritableRow(y)[3 * x] = 127;
    Image out;
    model.Apply(ImageView<vekBGR>(frame), PlayTimeRect{10, 6, 26, 22}, out, 5);
    EXPECT_EQ(At(out, 18, 14), lifted ? 137 : 10) << x << ", " << y;
  }
  // Green at the sampled pixel is another sample.
  Image green = Filled(40, 40, 0);
  green.GetWritableRow(12)[3 * 20 + 1] = 127;
  Image out;
  model.Apply(ImageView<vekBGR>(green), PlayTimeRect{10, 6, 26, 22}, out, 5);
  EXPECT_EQ(At(out, 18, 14), 10);
  // Cells outside the frame sample 0: a face at (-11, 6) puts cell (3, 5) at x = -1.
  Image red = Filled(40, 40, 127);
  model.Apply(ImageView<vekBGR>(red), PlayTimeRect{-11, 6, 5, 22}, out, 5);
  EXPECT_EQ(At(out, 0, 14), 10);
  model.Apply(ImageView<vekBGR>(red), PlayTimeRect{10, 6, 26, 22}, out, 5);
  EXPECT_EQ(At(out, 18, 14), 137);
}

TEST(EigenTemplate, VersionTwoTakesAwayTheFacesMeanColour) {
  // A uniform frame: after the masked mean is taken away every sample is 0, so only the mean
  // template (40) remains; version 1 keeps the colour and adds 127.
  const Image frame = Filled(48, 48, 127);
  Image out;
  const ModelBytes two = VersionTwo("DENT", 0);
  EigenTemplate versionTwo(two.Data(), two.Size(), false);
  versionTwo.Apply(ImageView<vekBGR>(frame), PlayTimeRect{16, 16, 32, 32}, out, 5);
  EXPECT_EQ(At(out, 24, 24), 40);
  const ModelBytes one = VersionOne("DENT", std::vector<float>(64, 40.0f), 0);
  EigenTemplate versionOne(one.Data(), one.Size(), false);
  versionOne.Apply(ImageView<vekBGR>(frame), PlayTimeRect{16, 16, 32, 32}, out, 5);
  EXPECT_EQ(At(out, 24, 24), 167);
}

TEST(EigenTemplate, SubtractMaskedMeanTouchesOnlyMaskedTriples) {
  std::vector<float> sample = {1, 2, 3, 10, 20, 30, 4, 5, 6};
  const std::vector<float> before = sample;
  EigenTemplate::SubtractMaskedMean(sample, {0, 0, 0});
  EXPECT_EQ(sample, before);
  // Mean of 1..6 = 3.5 over the first and last triples.
  EigenTemplate::SubtractMaskedMean(sample, {1, 0, 1});
  EXPECT_EQ(sample, (std::vector<float>{-2.5f, -1.5f, -0.5f, 10, 20, 30, 0.5f, 1.5f, 2.5f}));
}

// ---------------------------------------------------------------------------------------------
// The tensor network: model stream, template and cache

class TensorTemplates : public ::testing::Test {
protected:
  testing::ScopedMachineRoot mRoot;
  ScopedFakeTensorLibrary mFake{mRoot.Path()};
};

TEST_F(TensorTemplates, TheModelStreamHandsOutTheModelOnceAndStepsBackOnlyOverIt) {
  MyTfData data(mFake.WriteModel("ten.au", "0123456789"));
  ASSERT_TRUE(data.IsLoaded());
  const void* chunk = nullptr;
  int length = -1;
  const auto next = [&] {
    const bool got = data.NextChunk(&chunk, &length);
    return got ? std::string(static_cast<const char*>(chunk), size_t(length)) : std::string("<none>");
  };
  EXPECT_EQ(next(), "0123456789");
  EXPECT_EQ(next(), "<none>");
  EXPECT_EQ(chunk, nullptr);
  EXPECT_EQ(length, 0);
  data.BackUp(4);
  EXPECT_EQ(next(), "6789");
  // Never before the start, and never forward.
  data.BackUp(100);
  EXPECT_EQ(data.Position(), 0);
  data.BackUp(-3);
  EXPECT_EQ(data.Position(), 0);
  EXPECT_FALSE(data.Skip(20));
  EXPECT_EQ(data.Position(), 10);
  data.BackUp(10);
  EXPECT_FALSE(data.Skip(-1));
  EXPECT_EQ(data.Position(), 0);
  EXPECT_TRUE(data.Skip(9));
  EXPECT_EQ(next(), "9");
  data.BackUp(1);
  EXPECT_FALSE(data.Skip(1));
  EXPECT_EQ(data.Position(), 10);

  MyTfData missing(mRoot.Path() + "/absent.au");
  EXPECT_FALSE(missing.IsLoaded());
  EXPECT_FALSE(missing.NextChunk(&chunk, &length));
}

TEST_F(TensorTemplates, TheModelIsUnscrambledWithTheKeyOfTheSettings) {
  const std::string plain = "a model longer than the sixteen characters of its key";
  MyTfData data(mFake.WriteModel("key.au", plain));
  const void* chunk = nullptr;
  int length = 0;
  ASSERT_TRUE(data.NextChunk(&chunk, &length));
  EXPECT_EQ(std::string(static_cast<const char*>(chunk), size_t(length)), plain);
  EXPECT_EQ(MyTfData::KeyText(), ScopedFakeTensorLibrary::kKeyText);
  EXPECT_EQ(MyTfData::StartByte(), ScopedFakeTensorLibrary::kStartByte);
  // A key of another length is not a key: the built-in one stands.
  RegistryWriteString(1, MBString("Software\\Vek\\TensorKey"), MBString("short"), 1);
  RegistryWriteValue(1, MBString("Software\\Vek"), MBString("TensorKeyStart"), Variant(300), false, 1);
  EXPECT_EQ(MyTfData::KeyText().size(), 16u);
  EXPECT_NE(MyTfData::KeyText(), ScopedFakeTensorLibrary::kKeyText);
  EXPECT_NE(MyTfData::KeyText(), "short");
  MyTfData other(mFake.WriteModel("key2.au", plain));
  ASSERT_TRUE(other.NextChunk(&chunk, &length));
  EXPECT_NE(std::string(static_cast<const char*>(chunk), size_t(length)), plain);
}

Image Astronaut() {
  const auto path = testing::FindTestData(testing::data::kAstronaut);
  if (!path) return Image();
  std::ifstream file(*path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return DecodePNG(ByteBuffer(bytes.data(), unsigned(bytes.size())), PixelFormat_RGB);
}

uint8_t Person(const uint8_t* inPixel) {
  return ((77 * inPixel[0] + 150 * inPixel[1] + 29 * inPixel[2]) >> 8) > 128 ? 255 : 0;
}

TEST_F(TensorTemplates, AFaceRightOfTheMiddlePutsTheFrameAtTheRightOfThePadding) {
  VEK_REQUIRE_TEST_DATA(astronaut, testing::data::kAstronaut);
  const Image photo = Astronaut();
  ASSERT_TRUE(photo.IsValid());
  const Image frame(photo, Rect{100, 40, 350, 180}, true);  // 250 x 140
  ASSERT_EQ(frame.GetWidth(), 250u);
  TensorTemplate model(ScopedFakeTensorLibrary::kLibraryName, mFake.ModelPath());
  ASSERT_TRUE(model.IsValid());
  // 250 x 140 pads to 256 x 160: 20 rows on top, 6 columns beside the frame.
  for (const auto& [face, column] : {std::pair{PlayTimeRect{150, 20, 200, 80}, 6}, std::pair{PlayTimeRect{20, 20, 70, 80}, 0},
                                     std::pair{PlayTimeRect{100, 20, 150, 80}, 0}}) {
    Image out(250, 140, PixelFormat_UInt8);
    model.Apply(ImageView<vekBGR>(frame), face, out, 9);
    const TensorImageRecord record = ScopedFakeTensorLibrary::LastRecord();
    ASSERT_EQ(record.mWidth, 256);
    ASSERT_EQ(record.mHeight, 160);
    EXPECT_EQ(record.mBatch, 1);
    const std::string padded = ScopedFakeTensorLibrary::LastPixels();
    for (int y = 0; y < 160; ++y) {
      for (int x = 0; x < 256; ++x) {
        const bool inside = y >= 20 && x >= column && x < column + 250;
        const uint8_t* expected = inside ? frame.GetRow(y - 20) + 3 * (x - column) : nullptr;
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(uint8_t(padded[size_t(y) * 768 + size_t(x) * 3 + size_t(c)]), inside ? expected[c] : 120)
              << column << ": " << x << ", " << y;
        }
      }
    }
    for (int y = 0; y < 140; ++y)
      for (int x = 0; x < 250; ++x) ASSERT_EQ(At(out, x, y), Person(frame.GetRow(y) + 3 * x)) << x << ", " << y;
  }
}

TEST_F(TensorTemplates, TheModelsAreSharedAndTheTensorOneFollowsItsNames) {
  for (const int kind : {-1, 0, 4, 10}) EXPECT_EQ(GetTemplateModel(kind, "", ""), nullptr) << kind;
  EigenTemplateBase* plain = GetTemplateModel(5, "", "");
  EigenTemplateBase* tracked = GetTemplateModel(6, "", "");
  ASSERT_TRUE(plain && tracked);
  EXPECT_NE(plain, tracked);
  EXPECT_EQ(GetTemplateModel(7, "x", "y"), tracked);
  EXPECT_EQ(GetTemplateModel(8, "", ""), tracked);
  // No trained eigen model ships.
  EXPECT_FALSE(plain->IsValid());
  EXPECT_FALSE(tracked->IsValid());

  EigenTemplateBase* tensor = GetTemplateModel(9, ScopedFakeTensorLibrary::kLibraryName, mFake.ModelPath());
  ASSERT_TRUE(tensor);
  EXPECT_TRUE(tensor->IsValid());
  EXPECT_EQ(GetTemplateModel(9, ScopedFakeTensorLibrary::kLibraryName, mFake.ModelPath()), tensor);
  const std::string other = mFake.WriteModel("other.au", ScopedFakeTensorLibrary::kModelText);
  EigenTemplateBase* replaced = GetTemplateModel(9, ScopedFakeTensorLibrary::kLibraryName, other);
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->Matches(ScopedFakeTensorLibrary::kLibraryName, other));
  EXPECT_FALSE(replaced->Matches(ScopedFakeTensorLibrary::kLibraryName, mFake.ModelPath()));
  EXPECT_EQ(GetTemplateModel(5, "", ""), plain);
  EXPECT_EQ(GetTemplateModel(6, "", ""), tracked);
  // A library that is not there gives an invalid tensor model.
  EXPECT_FALSE(GetTemplateModel(9, "NoSuchTensorLibrary", other)->IsValid());
}

}  // namespace
}  // namespace vek::gfx
