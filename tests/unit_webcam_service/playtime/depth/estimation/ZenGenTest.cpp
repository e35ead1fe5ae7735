// The learned depth models of both kinds, written by the tests: the linear map against a reference
// in exact arithmetic, the network chain, the stretch to 0..255, the pool-free path, and the files
// that must be refused.
#include "unit_webcam_service/playtime/depth/estimation/ZenGen.h"
#include "unit_webcam_service/playtime/depth/estimation/ZenLinear.h"

#include "tests/unit_webcam_service/playtime/depth/DepthModelFiles.h"
#include "unit_webcam_service/playtime/learning/networks/MLP.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/playtime/learning/StreamFile.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace vek::gfx {
namespace {

using testing::AsText;
using testing::LinearModel;
using testing::Pixels;
using vek::testing::RecordBuilder;
using vek::testing::ScopedTempFolder;

constexpr int kCount = 384;

// A 24 x 16 grey frame whose feature values ("z24x16") are exactly 0 or 1.
Image Checker() {
  Image frame(24, 16, PixelFormat_UInt8);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) frame.GetWritableRow(y)[x] = ((x + y) % 2 != 0 || x < 3) ? 255 : 0;
  return frame;
}

// The checker's feature values as the extractor gives them (white is not exactly 1 there).
const std::vector<double>& CheckerFeatures() {
  static const std::vector<double> values = [] {
    RegisterImageFeatures();
    std::vector<double> out;
    LookupImageFeature("z24x16", nullptr, nullptr)(Checker(), out);
    return out;
  }();
  return values;
}

double Feature(int inK) { return CheckerFeatures()[size_t(inK)]; }

// The stretch of the rules in the vector's precision.
template <class T>
std::vector<uint8_t> Stretch(const std::vector<T>& inValues) {
  T low = inValues[0], high = inValues[0];
  for (T v : inValues) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  const T c = T(255) / (high - low);
  std::vector<uint8_t> out;
  for (T v : inValues) {
    const T m = std::floor((v - low) * c + T(0.5));
    out.push_back(m > 0 ? uint8_t(std::min<T>(m, 255)) : 0);
  }
  return out;
}

std::unique_ptr<ZenGen> LoadBytes(const std::vector<uint8_t>& inBytes) {
  ScopedTempFolder folder;
  return ZenGen::Load(vek::Path(vek::MBString(folder.Write("Depth.zengen", AsText(inBytes)))));
}

struct LinearFixture {
  std::vector<float> mean, offset, matrix;
  std::vector<double> expected;  // the map in exact arithmetic

  LinearFixture() {
    // White features are centred to exactly 0, black ones to 0.5 or 1, so that every sum is exact
    // in single precision whatever order the workers add it in.
    for (int k = 0; k < kCount; ++k) mean.push_back(Feature(k) > 0 ? float(Feature(k)) : -0.5f * float(1 + k % 2));
    for (int j = 0; j < kCount; ++j) offset.push_back(float(j % 3 - 1));
    for (int k = 0; k < kCount; ++k)
      for (int j = 0; j < kCount; ++j) matrix.push_back(float((k * 7 + j * 3) % 5 - 2));
    for (int j = 0; j < kCount; ++j) {
      double sum = offset[size_t(j)];
      for (int k = 0; k < kCount; ++k)
        sum += (Feature(k) > 0 ? 0.0 : 0.5 * (1 + k % 2)) * matrix[size_t(k * kCount + j)];
      expected.push_back(sum);
    }
  }
  std::vector<uint8_t> Bytes() const {
    return LinearModel("z24x16", kCount, kCount, mean, offset, kCount, kCount, matrix);
  }
};

TEST(ZenGen, LinearModelMapsCentredFeaturesWithOrWithoutThePool) {
  WorkerPool::InitialiseWithCount(Thread::kLowest, 4);
  const LinearFixture fixture;
  const std::unique_ptr<ZenGen> model = LoadBytes(fixture.Bytes());
  ASSERT_NE(model, nullptr);
  ASSERT_NE(dynamic_cast<ZenLinear*>(model.get()), nullptr);
  std::vector<float> expected(fixture.expected.begin(), fixture.expected.end());
  const std::vector<uint8_t> golden = Stretch(expected);

  Image pooled;
  ASSERT_TRUE(model->Process(Checker(), pooled));
  EXPECT_EQ(pooled.GetWidth(), 24u);
  EXPECT_EQ(pooled.GetHeight(), 16u);
  EXPECT_EQ(pooled.GetFormat(), PixelFormat_UInt8);
  EXPECT_EQ(Pixels(pooled), golden);

  // Another thread holds the pool: the calling thread runs the transform alone.
  std::atomic<int> state{0};
  std::thread holder([&] {
    const int workers = WorkerPool::Acquire();
    state = workers > 0 ? 1 : 2;
    while (state != 3) std::this_thread::yield();
    if (workers > 0) WorkerPool::Release();
  });
  while (state == 0) std::this_thread::yield();
  EXPECT_EQ(state, 1);
  Image alone;
  ASSERT_TRUE(model->Process(Checker(), alone));
  state = 3;
  holder.join();
  EXPECT_EQ(Pixels(alone), golden);
}

TEST(ZenGen, DepthIsStretchedAndScaledIntoTheCallersImage) {
  // Features 0 and a zero mean leave the offsets: -3 maps to 0, -2 to 128 and -1 to 255.
  std::vector<float> offset;
  for (int j = 0; j < kCount; ++j) offset.push_back(j % 24 < 12 ? -3.0f : (j % 24 < 13 ? -2.0f : -1.0f));
  const std::unique_ptr<ZenGen> model = LoadBytes(LinearModel(
      "z24x16", kCount, kCount, std::vector<float>(kCount, 0.0f), offset, kCount, kCount,
      std::vector<float>(size_t(kCount) * kCount, 0.0f)));
  ASSERT_NE(model, nullptr);
  Image black(24, 16, PixelFormat_UInt8);
  black.Clear();
  Image small;
  ASSERT_TRUE(model->Process(Image(black), small));
  ASSERT_EQ(small.GetWidth(), 24u);
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(small.GetRow(y)[0], 0);
    EXPECT_EQ(small.GetRow(y)[12], 128);
    EXPECT_EQ(small.GetRow(y)[23], 255);
  }
  // A valid output keeps its size and format: the depth is resized into it.
  Image wide(256, 144, PixelFormat_UInt8);
  ASSERT_TRUE(model->Process(black, wide));
  EXPECT_EQ(wide.GetWidth(), 256u);
  EXPECT_EQ(wide.GetHeight(), 144u);
  EXPECT_EQ(wide.GetFormat(), PixelFormat_UInt8);
  EXPECT_EQ(wide.GetRow(70)[0], 0);
  EXPECT_EQ(wide.GetRow(70)[255], 255);
  Image floats(48, 32, PixelFormat_Float32);
  ASSERT_TRUE(model->Process(black, floats));
  EXPECT_EQ(floats.GetFormat(), PixelFormat_Float32);
  EXPECT_EQ(reinterpret_cast<const float*>(floats.GetRow(10))[0], 0.0f);
  EXPECT_GT(reinterpret_cast<const float*>(floats.GetRow(10))[47], 0.99f);

  // Equal values have no range: every pixel is 0.
  const std::unique_ptr<ZenGen> flat = LoadBytes(LinearModel(
      "z24x16", kCount, kCount, std::vector<float>(kCount, 0.0f), std::vector<float>(kCount, 2.0f), kCount, kCount,
      std::vector<float>(size_t(kCount) * kCount, 0.0f)));
  ASSERT_NE(flat, nullptr);
  Image zero;
  ASSERT_TRUE(flat->Process(black, zero));
  EXPECT_EQ(Pixels(zero), std::vector<uint8_t>(kCount, 0));
}

// A network model: features to 2 values (sums of the features), an identity perceptron, and 2
// values to 384 depth values.
std::vector<uint8_t> NetworkModel(const std::string& inName, std::vector<double>* outExpected) {
  RecordBuilder record;
  record.Text("ZENGN").Text(inName).Byte(0);
  std::vector<double> features(2 * kCount, 0.0);
  for (int k = 0; k < kCount; ++k) {
    features[size_t(k)] = 1.0;
    features[size_t(kCount + k)] = k < kCount / 2 ? 1.0 : 0.0;
  }
  testing::AddTransform(record, kCount, 2, {}, {}, features);
  std::vector<double> depth;
  for (int j = 0; j < kCount; ++j) {
    depth.push_back(j % 3 - 1);
    depth.push_back(j % 2);
  }
  testing::AddTransform(record, 2, kCount, {}, std::vector<double>(kCount, 0.5), depth);
  MLPParameters parameters;
  parameters.mInputs = 2;
  parameters.mOutputs = 2;
  parameters.mHiddenLayers = 0;
  parameters.mOutputTransfer = kPureLin;
  parameters.mBeta = 1.0;
  Matrix weights(2, 3);
  weights.Fill(0.0);
  weights[0][0] = weights[1][1] = 1.0;
  MLP network;
  EXPECT_TRUE(network.Assign(parameters, {}, {}, {weights}));
  vek::testing::StreamFile stream;
  EXPECT_TRUE(network.Write(stream.Get()));
  const std::vector<uint8_t> bytes = stream.Bytes();
  std::vector<uint8_t> out = record.Get();
  out.insert(out.end(), bytes.begin(), bytes.end());
  if (outExpected) {
    double u0 = 0, u1 = 0;
    for (int k = 0; k < kCount; ++k) {
      u0 += Feature(k);
      u1 += k < kCount / 2 ? Feature(k) : 0.0;
    }
    outExpected->clear();
    for (int j = 0; j < kCount; ++j) outExpected->push_back((j % 3 - 1) * u0 + (j % 2) * u1 + 0.5);
  }
  return out;
}

TEST(ZenGen, NetworkModelRunsItsChain) {
  std::vector<double> expected;
  const std::unique_ptr<ZenGen> model = LoadBytes(NetworkModel("z24x16", &expected));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(dynamic_cast<ZenLinear*>(model.get()), nullptr);
  Image depth;
  ASSERT_TRUE(model->Process(Checker(), depth));
  EXPECT_EQ(Pixels(depth), Stretch(expected));
}

TEST(ZenGen, MalformedFilesAreRefused) {
  const LinearFixture fixture;
  const std::vector<float> means(kCount, 0.0f), offsets(kCount, 0.0f), none;
  const std::vector<float> matrix(size_t(kCount) * kCount, 0.0f);
  std::vector<uint8_t> magic = fixture.Bytes();
  magic[4] = 'X';
  std::vector<uint8_t> unterminated = RecordBuilder().Text("ZENGLz24x16").Get();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"wrong magic", magic},
      {"unknown feature", LinearModel("z24x17", kCount, kCount, means, offsets, kCount, kCount, matrix)},
      {"name at the end of the file", unterminated},
      {"name over 255 bytes", LinearModel(std::string(256, 'a'), kCount, kCount, means, offsets, kCount, kCount, matrix)},
      {"no means", LinearModel("z24x16", 0, kCount, none, offsets, 0, kCount, none)},
      {"means short of the features", LinearModel("z24x16", 383, kCount, std::vector<float>(383), offsets, 383,
                                                  kCount, std::vector<float>(383 * kCount))},
      {"offsets short of 384", LinearModel("z24x16", kCount, 383, means, std::vector<float>(383), kCount, 383,
                                           std::vector<float>(size_t(kCount) * 383))},
      {"rows other than means", LinearModel("z24x16", kCount, kCount, means, offsets, 383, kCount,
                                            std::vector<float>(383 * kCount))},
      {"columns other than 384", LinearModel("z24x16", kCount, kCount, means, offsets, kCount, 385,
                                             std::vector<float>(size_t(kCount) * 385))},
      {"counts beyond the file", LinearModel("z24x16", kCount, kCount, means, offsets, kCount, kCount, none)},
      {"negative count", LinearModel("z24x16", -1, kCount, none, none, 0, 0, none)},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadBytes(c.bytes), nullptr) << c.what;

  // Cut anywhere, a good file of either kind is refused.
  const std::vector<uint8_t> linear = fixture.Bytes(), network = NetworkModel("z24x16", nullptr);
  testing::AddDepthModelSeed(0, "linear", linear);
  testing::AddDepthModelSeed(1, "network", network);
  for (const std::vector<uint8_t>* whole : {&linear, &network}) {
    ASSERT_NE(LoadBytes(*whole), nullptr);
    for (size_t cut : {size_t(3), size_t(9), size_t(13), size_t(20), whole->size() / 2, whole->size() - 1}) {
      EXPECT_EQ(LoadBytes(std::vector<uint8_t>(whole->begin(), whole->begin() + long(cut))), nullptr) << cut;
    }
  }
  // A network file naming an unknown feature fails, and then fails as a linear one on its magic.
  EXPECT_EQ(LoadBytes(NetworkModel("no-such-feature", nullptr)), nullptr);
  // A file that cannot be opened.
  EXPECT_EQ(ZenGen::Load(vek::Path(vek::MBString("/nonexistent/Depth.zengen"))), nullptr);
}

}  // namespace
}  // namespace vek::gfx
