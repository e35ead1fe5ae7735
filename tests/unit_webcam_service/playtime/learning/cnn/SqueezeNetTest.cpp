// The network over model streams the test lays out: parsing, saving, shapes, fixed point against
// the float model of the same weights on real photos, and the same map for any worker count.
#include "tests/support/HeldPool.h"
#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/learning/cnn/SqueezeNetModel.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "unit_webcam_service/playtime/learning/cnn/Conv2DOp.h"
#include "unit_webcam_service/playtime/learning/cnn/SqueezeNet.h"
#include "unit_webcam_service/playtime/learning/cnn/SqueezeNetStreamController.h"
#include "unit_webcam_service/playtime/learning/cnn/TensorKernels.h"
#include "vek/ByteBuffer.h"
#include "vek/IByteStream.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

namespace vek {
namespace {

using testing::SqueezeNetModelStream;

// A controller over a copy of the bytes that records what it observes.
class RecordingController : public SqueezeNetStreamController {
public:
  explicit RecordingController(const std::vector<uint8_t>& inBytes)
      : SqueezeNetStreamController(nullptr), mBuffer(inBytes.data(), unsigned(inBytes.size())), mStream(&mBuffer) {}
  Conv2DOp* ReadConvolution() override { return Conv2DOp::Read(mStream); }
  void EndOfModel() override {
    mConsumed = mStream.Tell64();
    ++mEnds;
  }
  void ObserveTensor(TensorPtr inTensor, int inPoint, Observed) override {
    if (inTensor) mShapes[inPoint] = {inTensor->mShape[0], inTensor->mShape[1], inTensor->mShape[2], inTensor->mShape[3]};
  }
  ByteBuffer mBuffer;
  IByteStream mStream;
  uint64_t mConsumed = 0;
  int mEnds = 0;
  std::map<int, std::vector<int>> mShapes;
};

std::unique_ptr<SqueezeNet> NetFromBytes(const std::vector<uint8_t>& inBytes) {
  auto* buffer = new ByteBuffer(inBytes.data(), unsigned(inBytes.size()));
  // The stream wraps a buffer that must outlive it; the buffer leaks with the stream's end here.
  static std::vector<std::unique_ptr<ByteBuffer>> sBuffers;
  sBuffers.emplace_back(buffer);
  return CreateSqueezeNet(new SqueezeNetStreamController(std::make_unique<IByteStream>(buffer)));
}

const std::vector<uint8_t>& QuantisedModel() {
  static const std::vector<uint8_t> sModel = SqueezeNetModelStream(11, true);
  return sModel;
}

// A picture as a byte tensor {1, H, W, 3}, owning its copy.
TensorPtr Picture(int inWidth, int inHeight, uint32_t inSeed) {
  TensorPtr t = MakeByteTensor(1, inHeight, inWidth, 3, "in");
  std::mt19937 random(inSeed);
  for (int32_t i = 0; i < t->mElementCount; ++i) t->Data<uint8_t>()[i] = uint8_t((i / 3 % inWidth) + (random() & 63));
  return t;
}

TEST(SqueezeNetTest, TheModelStreamParsesToItsLastByteAndSavesBackTheSame) {
  const std::vector<uint8_t>& model = QuantisedModel();
  EXPECT_EQ(model.size(), 1659028u) << "the 32 records in the network's sizes";
  auto* controller = new RecordingController(model);
  std::unique_ptr<SqueezeNet> net = CreateSqueezeNet(controller);
  ASSERT_TRUE(net);
  EXPECT_EQ(controller->mConsumed, model.size());
  EXPECT_EQ(controller->mEnds, 1);

  vek::testing::ScopedTempFolder folder;
  const std::string path = folder.File("model.bin");
  ASSERT_TRUE(net->Save(path.c_str(), false));
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(saved == model);
  EXPECT_FALSE(net->Save(folder.File("no/such/folder").c_str(), false));
  testing::AddFuzzSeed("conv2d", "first-record", std::vector<uint8_t>(model.begin(), model.begin() + 2136));
}

TEST(SqueezeNetTest, SaveReportsAFullDisk) {
  std::unique_ptr<SqueezeNet> net = NetFromBytes(QuantisedModel());
  ASSERT_TRUE(net);
  EXPECT_FALSE(net->Save("/dev/full", false));
}

TEST(SqueezeNetTest, AnEmptyDamagedOrMisfittingStreamGivesNoNetwork) {
  std::vector<uint8_t> model = QuantisedModel();
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(NetFromBytes({}));
  EXPECT_FALSE(NetFromBytes(std::vector<uint8_t>(model.begin(), model.end() - 1)));
  std::vector<uint8_t> damaged = model;
  damaged[2136 + 16] ^= 1;  // the second record's first marker
  EXPECT_FALSE(NetFromBytes(damaged));
  // A first record of 4 outputs reads as a layer but does not fit the network.
  std::mt19937 random(1);
  const testing::ConvSpec small = {3, 2, 0, 3, 4, 0, 1, 0, 7};
  std::vector<uint8_t> misfit = testing::ConvRecord(small, testing::RandomWeights(small, random), true);
  misfit.insert(misfit.end(), model.begin() + 2136, model.end());
  EXPECT_FALSE(NetFromBytes(misfit));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Out of sync!\n"), std::string::npos);
  EXPECT_NE(printed.find("Out of sync 456!\n"), std::string::npos);
  EXPECT_NE(printed.find("SqueezeNet - model does not fit the network.\n"), std::string::npos);
}

TEST(SqueezeNetTest, ShapesOfTheForwardPass) {
  WorkerPool::InitialiseWithCount(0, 8);
  struct Case {
    int a, b;
  };
  for (const Case c : {Case{8, 8}, Case{1, 1}, Case{4, 5}}) {
    auto* controller = new RecordingController(QuantisedModel());
    std::unique_ptr<SqueezeNet> net = CreateSqueezeNet(controller);
    ASSERT_TRUE(net);
    TensorPtr out = net->Run(Picture(32 * c.b, 32 * c.a, 1), true);
    ASSERT_TRUE(out);
    const int a = c.a, b = c.b;
    const std::map<int, std::vector<int>> expected = {
        {1, {1, 16 * a - 1, 16 * b - 1, 64}}, {2, {1, 8 * a, 8 * b, 64}},   {3, {1, 8 * a, 8 * b, 128}},
        {4, {1, 4 * a, 4 * b, 128}},          {5, {1, 4 * a, 4 * b, 256}},  {6, {1, 2 * a, 2 * b, 256}},
        {7, {1, 2 * a, 2 * b, 512}},          {8, {1, a, b, 512}},          {9, {1, a, b, 64}},
        {10, {1, a, b, 64}},                  {11, {1, 2 * a, 2 * b, 64}},  {12, {1, 2 * a, 2 * b, 64}},
        {13, {1, 2 * a, 2 * b, 64}},          {14, {1, 4 * a, 4 * b, 16}},  {15, {1, 4 * a, 4 * b, 16}},
        {16, {1, 4 * a, 4 * b, 16}},          {17, {1, 4 * a, 4 * b, 1}},   {18, {1, 32 * a, 32 * b, 1}},
        {19, {1, 32 * a, 32 * b, 1}}};
    for (const auto& [point, shape] : expected) EXPECT_EQ(controller->mShapes[point], shape) << a << "x" << b << " step " << point;
  }
}

TEST(SqueezeNetTest, InputsItCannotTakeGiveNoOutput) {
  std::unique_ptr<SqueezeNet> net = NetFromBytes(QuantisedModel());
  ASSERT_TRUE(net);
  EXPECT_FALSE(net->Run(Picture(48, 32, 1), true));
  EXPECT_FALSE(net->Run(Picture(32, 40, 1), true));
  EXPECT_FALSE(net->Run(MakeByteTensor(1, 32, 32, 4, "rgba"), true));
  EXPECT_FALSE(net->Run(TensorPtr(), true));
  // A quantised model has no float weights.
  EXPECT_FALSE(net->Run(Picture(32, 32, 1), false));
}

TEST(SqueezeNetTest, AllZeroModelGives128Everywhere) {
  std::vector<uint8_t> zero;
  for (const testing::ConvSpec& spec : testing::SqueezeNetSpecs()) {
    testing::ConvWeights w;
    w.mWeights.assign(size_t(spec.mShift ? 4 : 1) * spec.mOutputs * testing::PatchLength(spec), 0);
    w.mBias.assign(size_t(spec.mOutputs), 0);
    const std::vector<uint8_t> record = testing::ConvRecord(spec, w, true);
    zero.insert(zero.end(), record.begin(), record.end());
  }
  std::unique_ptr<SqueezeNet> net = NetFromBytes(zero);
  ASSERT_TRUE(net);
  TensorPtr out = net->Run(Picture(64, 32, 4), true);
  ASSERT_TRUE(out);
  for (int32_t i = 0; i < out->mElementCount; ++i) ASSERT_EQ(out->Data<uint8_t>()[i], 128) << i;
}

// A photo's pixels as the stage hands them in: scaled down by a whole step, placed at the bottom
// left of a picture of the given size whose other pixels are 120.
TensorPtr PhotoTensor(const std::filesystem::path& inPath, int inStep, int inWidth, int inHeight) {
  std::ifstream file(inPath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const gfx::Image photo = gfx::DecodePNG(ByteBuffer(bytes.data(), unsigned(bytes.size())), gfx::PixelFormat_RGB);
  if (!photo.IsValid()) return TensorPtr();
  TensorPtr t = MakeByteTensor(1, inHeight, inWidth, 3, "photo");
  std::memset(t->mData, 120, size_t(t->mElementCount));
  const int w = std::min<int>(inWidth, int(photo.GetWidth()) / inStep);
  const int h = std::min<int>(inHeight, int(photo.GetHeight()) / inStep);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = photo.GetRow(y * inStep);
    uint8_t* dst = t->Row<uint8_t>(inHeight - h + y);
    for (int x = 0; x < w; ++x) std::memcpy(dst + 3 * x, src + 3 * x * inStep, 3);
  }
  return t;
}

// The fixed-point network against the float network of the same weights (w / 2^shift): activations
// carry 8 fractional bits and every convolution truncates, so the maps agree to a few levels.
TEST(SqueezeNetTest, FixedPointFollowsTheFloatModelOnPhotos) {
  VEK_REQUIRE_TEST_DATA(astronaut, testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(chelsea, testing::data::kChelsea);
  WorkerPool::InitialiseWithCount(0, 8);
  std::unique_ptr<SqueezeNet> fixedNet = NetFromBytes(QuantisedModel());
  std::unique_ptr<SqueezeNet> floatNet = NetFromBytes(SqueezeNetModelStream(11, false));
  ASSERT_TRUE(fixedNet && floatNet);
  struct Case {
    std::filesystem::path path;
    int step, width, height;
  };
  for (const Case& c : {Case{astronaut, 2, 256, 256}, Case{chelsea, 3, 160, 128}}) {
    TensorPtr input = PhotoTensor(c.path, c.step, c.width, c.height);
    ASSERT_TRUE(input);
    TensorPtr fixedMap = fixedNet->Run(input, true);
    TensorPtr floatMap = floatNet->Run(input, false);
    ASSERT_TRUE(fixedMap && floatMap);
    ASSERT_EQ(fixedMap->mElementCount, c.width * c.height);
    int worst = 0, spread = 0, beyondSix = 0;
    double total = 0.0;
    for (int32_t i = 0; i < fixedMap->mElementCount; ++i) {
      const int d = std::abs(int(fixedMap->Data<uint8_t>()[i]) - int(floatMap->Data<uint8_t>()[i]));
      worst = std::max(worst, d);
      beyondSix += d > 6 ? 1 : 0;
      total += d;
      spread = std::max(spread, std::abs(int(floatMap->Data<uint8_t>()[i]) - 128));
    }
    EXPECT_LE(worst, 16) << c.path << " mean " << total / fixedMap->mElementCount << " spread " << spread;
    EXPECT_LE(total / fixedMap->mElementCount, 1.0) << c.path;
    EXPECT_LE(beyondSix, fixedMap->mElementCount / 200) << c.path;
    EXPECT_GE(spread, 20) << "the model's map is not flat, so the comparison means something";
  }
}

TEST(SqueezeNetTest, PooledInlineAndPlainRunsGiveTheSameMapAndSteadyRunsAllocateNothing) {
  WorkerPool::InitialiseWithCount(0, 8);
  ASSERT_EQ(WorkerPool::GetWorkerCount(), 8);
  std::unique_ptr<SqueezeNet> net = NetFromBytes(QuantisedModel());
  ASSERT_TRUE(net);
  TensorPtr input = Picture(160, 128, 9);
  TensorPtr pooled = net->Run(input, true);
  ASSERT_TRUE(pooled);
  const std::vector<uint8_t> expected(pooled->Data<uint8_t>(), pooled->Data<uint8_t>() + pooled->mElementCount);

  const uint64_t before = GetTensorMemoryAllocationCount();
  TensorPtr again = net->Run(input, true);
  EXPECT_EQ(GetTensorMemoryAllocationCount(), before) << "a second run of one size reuses every tensor";
  EXPECT_EQ(again.Get(), pooled.Get());

  // With the pool held by this thread every layer runs inline with one worker.
  TensorPtr inlineMap;
  {
    const vek::testing::HeldPool held;
    ASSERT_GE(held.Workers(), 2);
    inlineMap = net->Run(input, true);
  }
  ASSERT_TRUE(inlineMap);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), inlineMap->Data<uint8_t>()));

  SetPlainTensorKernels(true);
  TensorPtr plainMap = net->Run(input, true);
  SetPlainTensorKernels(false);
  ASSERT_TRUE(plainMap);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), plainMap->Data<uint8_t>()));
}

}  // namespace
}  // namespace vek
