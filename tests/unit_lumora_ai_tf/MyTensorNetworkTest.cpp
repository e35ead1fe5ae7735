#include "unit_lumora_ai_tf/MyTensorNetwork.h"

#include "tests/support/OnnxTestModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using lumora::tf::MyTensorNetwork;
using vek::gfx::TensorImageRecord;
using vek::gfx::TensorResultRecord;
using vek::testing::OnnxPixelNetwork;
using vek::testing::WriteOnnxPixelNetwork;
using vek::testing::WriteTensorModelFile;

// Hands a model out in chunks of a fixed size, as a stream other than ours might.
class ChunkedData : public vek::gfx::ITensorflowData {
public:
  ChunkedData(std::string inBytes, int inChunk) : mBytes(std::move(inBytes)), mChunk(inChunk) {}
  bool NextChunk(const void** outData, int* outLength) override {
    if (mPosition >= int(mBytes.size())) {
      *outData = nullptr;
      *outLength = 0;
      return false;
    }
    *outData = mBytes.data() + mPosition;
    *outLength = std::min(mChunk, int(mBytes.size()) - mPosition);
    mPosition += *outLength;
    return true;
  }
  void BackUp(int inCount) override { mPosition -= inCount; }
  bool Skip(int inCount) override {
    mPosition += inCount;
    return mPosition < int(mBytes.size());
  }
  int Position() override { return mPosition; }

private:
  std::string mBytes;
  int mChunk;
  int mPosition = 0;
};

// The networks' answer by hand: 255 / (1 + exp(-(w . rgb / 255 + bias))), rounded.
int Expected(const float inWeights[3], float inBias, int inR, int inG, int inB) {
  const double logit = inWeights[0] * inR / 255.0 + inWeights[1] * inG / 255.0 + inWeights[2] * inB / 255.0 + inBias;
  return int(std::lround(255.0 / (1.0 + std::exp(-logit))));
}

// A network on red (square input) and one on blue (input twice as wide as high).
constexpr float kRed[3] = {20.0f, 0.0f, 0.0f};
constexpr float kBlue[3] = {0.0f, 0.0f, 20.0f};
constexpr float kBias = -10.0f;

std::string TwoNetworkModel() {
  OnnxPixelNetwork square{{kRed[0], kRed[1], kRed[2]}, kBias, 16, 16};
  OnnxPixelNetwork wide{{kBlue[0], kBlue[1], kBlue[2]}, kBias, 32, 16};
  return WriteTensorModelFile(
      {{"general", 16, 16, WriteOnnxPixelNetwork(square)}, {"landscape", 32, 16, WriteOnnxPixelNetwork(wide)}});
}

struct Frame {
  Frame(int inWidth, int inHeight, int inStride) : mWidth(inWidth), mHeight(inHeight), mStride(inStride) {
    mPixels.assign(size_t(inStride) * size_t(inHeight), 0xEE);
  }
  void Fill(int inR, int inG, int inB) {
    for (int y = 0; y < mHeight; ++y)
      for (int x = 0; x < mWidth; ++x) Set(x, y, inR, inG, inB);
  }
  void Set(int inX, int inY, int inR, int inG, int inB) {
    uint8_t* p = mPixels.data() + size_t(inY) * size_t(mStride) + size_t(inX) * 3;
    p[0] = uint8_t(inR);
    p[1] = uint8_t(inG);
    p[2] = uint8_t(inB);
  }
  TensorImageRecord Record() const { return {mPixels.data(), mStride, mWidth, mHeight, 1}; }
  int mWidth;
  int mHeight;
  int mStride;
  std::vector<uint8_t> mPixels;
};

struct NetworkDeleter {
  void operator()(MyTensorNetwork* inNetwork) const { inNetwork->Release(); }
};
using NetworkPtr = std::unique_ptr<MyTensorNetwork, NetworkDeleter>;

NetworkPtr Loaded(const std::string& inModel, int inChunk = 1 << 30) {
  NetworkPtr network(new MyTensorNetwork());
  ChunkedData data(inModel, inChunk);
  if (!network->Load(&data)) return nullptr;
  return network;
}

TEST(MyTensorNetworkTest, EachFrameGoesToANetworkOfItsOrientation) {
  const NetworkPtr network = Loaded(TwoNetworkModel(), 7);
  ASSERT_TRUE(network);
  struct Case {
    int mWidth, mHeight;
    const float* mWeights;
  };
  // Frames wider than tall go to the wide network however near square; the others to the square one,
  // even when a tall frame's aspect is nearer neither.
  const Case cases[] = {{16, 16, kRed}, {15, 16, kRed}, {16, 48, kRed}, {17, 16, kBlue},
                        {64, 48, kBlue}, {256, 160, kBlue}, {40, 16, kBlue}};
  for (const Case& c : cases) {
    Frame frame(c.mWidth, c.mHeight, c.mWidth * 3 + 5);
    frame.Fill(200, 90, 50);
    const TensorImageRecord record = frame.Record();
    const TensorResultRecord* result = network->Run(&record);
    ASSERT_NE(result, nullptr) << c.mWidth << "x" << c.mHeight;
    ASSERT_GE(result->mStride, c.mWidth);
    const int expected = Expected(c.mWeights, kBias, 200, 90, 50);
    for (int y = 0; y < c.mHeight; ++y)
      for (int x = 0; x < c.mWidth; ++x)
        ASSERT_NEAR(result->mOutput[size_t(y) * size_t(result->mStride) + size_t(x)], expected, 1)
            << c.mWidth << "x" << c.mHeight << " at " << x << "," << y;
  }
}

TEST(MyTensorNetworkTest, AnswersEveryPixelOfAFrameOfItsInputSize) {
  const NetworkPtr network = Loaded(TwoNetworkModel());
  ASSERT_TRUE(network);
  // At the network's own size nothing is resampled: each pixel answers for itself.
  Frame frame(16, 16, 48);
  const int levels[] = {0, 100, 128, 140, 255};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) frame.Set(x, y, levels[(x + y) % 5], 10, 240);
  const TensorImageRecord record = frame.Record();
  const TensorResultRecord* result = network->Run(&record);
  ASSERT_NE(result, nullptr);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_NEAR(result->mOutput[size_t(y) * size_t(result->mStride) + size_t(x)],
                  Expected(kRed, kBias, levels[(x + y) % 5], 10, 240), 1)
          << x << "," << y;
}

TEST(MyTensorNetworkTest, TheEnginesPaddingIsLeftOutAndAnsweredAsBackground) {
  const NetworkPtr network = Loaded(TwoNetworkModel());
  ASSERT_TRUE(network);
  // A 24x14 picture at the bottom left of a 32x32 frame, grey 120 above and to its right, as the
  // engine pads. The picture is wide, so it goes to the wide network although the frame is square.
  Frame frame(32, 32, 96);
  frame.Fill(120, 120, 120);
  for (int y = 18; y < 32; ++y)
    for (int x = 0; x < 24; ++x) frame.Set(x, y, 200, 90, 50);
  const TensorImageRecord record = frame.Record();
  const TensorResultRecord* result = network->Run(&record);
  ASSERT_NE(result, nullptr);
  const int inside = Expected(kBlue, kBias, 200, 90, 50);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      ASSERT_NEAR(result->mOutput[size_t(y) * size_t(result->mStride) + size_t(x)], y >= 18 && x < 24 ? inside : 0, 1)
          << x << "," << y;
  // A frame of nothing but that grey still gets an answer for every pixel.
  Frame grey(16, 16, 48);
  grey.Fill(120, 120, 120);
  const TensorImageRecord greyRecord = grey.Record();
  EXPECT_NE(network->Run(&greyRecord), nullptr);
}

TEST(MyTensorNetworkTest, RefusesModelsThatAreNotSegmentationNetworks) {
  OnnxPixelNetwork twoChannels{{1, 1, 1}, 0, 16, 16, true};
  std::string truncatedOnnx = WriteOnnxPixelNetwork(OnnxPixelNetwork{{1, 1, 1}, 0, 16, 16});
  truncatedOnnx.resize(truncatedOnnx.size() / 2);
  const std::string cases[] = {
      "",
      "not a model file at all",
      WriteTensorModelFile({{"general", 16, 16, "these bytes are not a network"}}),
      WriteTensorModelFile({{"general", 16, 16, truncatedOnnx}}),
      WriteTensorModelFile({{"general", 16, 16, WriteOnnxPixelNetwork(twoChannels)}}),
  };
  for (const std::string& model : cases) EXPECT_FALSE(Loaded(model)) << model.size() << " bytes";
  MyTensorNetwork* network = new MyTensorNetwork();
  EXPECT_FALSE(network->Load(nullptr));
  network->Release();
}

TEST(MyTensorNetworkTest, GivesNoAnswerToRecordsItCannotServe) {
  NetworkPtr unloaded(new MyTensorNetwork());
  Frame frame(16, 16, 48);
  TensorImageRecord good = frame.Record();
  EXPECT_EQ(unloaded->Run(&good), nullptr);
  const NetworkPtr network = Loaded(TwoNetworkModel());
  ASSERT_TRUE(network);
  EXPECT_NE(network->Run(&good), nullptr);
  EXPECT_EQ(network->Run(nullptr), nullptr);
  const TensorImageRecord bad[] = {
      {nullptr, 48, 16, 16, 1},          {frame.mPixels.data(), 47, 16, 16, 1}, {frame.mPixels.data(), 48, 0, 16, 1},
      {frame.mPixels.data(), 48, 16, -1, 1}, {frame.mPixels.data(), 48, 16, 16, 2},
      {frame.mPixels.data(), 3 * 20000, 20000, 1, 1},
  };
  for (const TensorImageRecord& record : bad) EXPECT_EQ(network->Run(&record), nullptr) << record.mStride;
}

}  // namespace
