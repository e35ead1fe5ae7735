// The network template stages: the outside library's stage on the stand-in tensor library (padding,
// the astronaut segmented, every missing piece, the library's lifetime), the SqueezeNet stage with a
// recording network, and the person test.
#include "unit_webcam_service/playtime/engine/templates/NetworkTemplates.h"
#include "unit_webcam_service/playtime/engine/templates/TemplateModes.h"
#include "unit_webcam_service/playtime/engine/templates/TorsoCnn.h"
#include "unit_webcam_service/playtime/engine/templates/TorsoTenq.h"

#include "tests/support/ScopedFakeTensorLibrary.h"
#include "unit_webcam_service/playtime/core/TensorLibraryNetwork.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/engine/StageFrames.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "vek/ByteBuffer.h"
#include "vek/PixelFormat.h"
#include "vek/Rect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
namespace {

using vek::Variant;
using vek::gfx::Image;
using testing::Filled;
using testing::Frame;
using vek::testing::ScopedFakeTensorLibrary;

PlayTimeParams Params(const char* inMode, const std::string& inLibrary = "", const std::string& inModel = "") {
  PlayTimeParams params;
  params.mCustom = Variant(Variant::kStringMap);
  params.mCustom["templateMode"] = Variant(std::string(inMode));
  if (!inLibrary.empty()) params.mCustom["tensorDll"] = Variant(inLibrary);
  if (!inModel.empty()) params.mCustom["tensorData"] = Variant(inModel);
  return params;
}

bool AllEqual(const Image& inImage, uint8_t inValue) {
  for (int y = 0; y < int(inImage.GetHeight()); ++y)
    for (int x = 0; x < int(inImage.GetWidth()); ++x)
      if (inImage.GetRow(y)[x] != inValue) return false;
  return inImage.IsValid();
}

Image Astronaut(const vek::Rect& inCrop) {
  const auto path = vek::testing::FindTestData(vek::testing::data::kAstronaut);
  if (!path) return Image();
  std::ifstream file(*path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const Image photo = vek::gfx::DecodePNG(vek::ByteBuffer(bytes.data(), unsigned(bytes.size())),
                                          vek::gfx::PixelFormat_RGB);
  return Image(photo, inCrop, true);
}

uint8_t Person(const uint8_t* inPixel) {
  return ((77 * inPixel[0] + 150 * inPixel[1] + 29 * inPixel[2]) >> 8) > 128 ? 255 : 0;
}

class TorsoCnnStage : public ::testing::Test {
protected:
  vek::testing::ScopedMachineRoot mRoot;
  ScopedFakeTensorLibrary mFake{mRoot.Path()};
  PlayTimeParams Installed() { return Params("TorsoCnn", ScopedFakeTensorLibrary::kLibraryName, mFake.ModelPath()); }
};

TEST_F(TorsoCnnStage, TheAstronautIsSegmentedThroughAPaddedFrame) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const Image current = Astronaut(vek::Rect{128, 0, 384, 144});  // 256 x 144
  ASSERT_EQ(current.GetWidth(), 256u);
  const PlayTimeParams params = Installed();
  std::unique_ptr<BaseTemplateProcess> stage(CreateTemplateProcess(params, 256, 144));
  ASSERT_TRUE(dynamic_cast<TorsoCnn*>(stage.get()));
  ASSERT_TRUE(static_cast<TorsoCnn*>(stage.get())->HasNetwork());
  EXPECT_EQ(stage->GetInputType(15), 2);
  Frame frame(params, current);
  stage->Process(frame.context);
  // 256 x 144 pads to 256 x 160: 16 rows of 120 on top, the frame below them.
  const vek::gfx::TensorImageRecord record = ScopedFakeTensorLibrary::LastRecord();
  EXPECT_EQ(record.mWidth, 256);
  EXPECT_EQ(record.mHeight, 160);
  EXPECT_EQ(record.mBatch, 1);
  const std::string padded = ScopedFakeTensorLibrary::LastPixels();
  EXPECT_EQ(padded.substr(0, 16 * 768), std::string(16 * 768, char(120)));
  for (int y = 0; y < 144; ++y) {
    ASSERT_EQ(std::memcmp(padded.data() + (16 + y) * 768, current.GetRow(y), 768), 0) << y;
  }
  const Image& matte = frame.context.mMatte;
  ASSERT_EQ(matte.GetFormat(), vek::gfx::PixelFormat_UInt8);
  ASSERT_EQ(matte.GetWidth(), 256u);
  ASSERT_EQ(matte.GetHeight(), 144u);
  int persons = 0;
  for (int y = 0; y < 144; ++y) {
    for (int x = 0; x < 256; ++x) {
      const uint8_t expected = Person(current.GetRow(y) + 3 * x);
      persons += expected == 255;
      ASSERT_EQ(matte.GetRow(y)[x], expected) << x << ", " << y;
    }
  }
  EXPECT_EQ(frame.context.mPersonValid, persons > 256 * 144 / 10);
}

TEST_F(TorsoCnnStage, ASizeOfMultiplesOf32GoesToTheNetworkAsItIs) {
  const PlayTimeParams params = Installed();
  TorsoCnn stage(params, 160, 96);
  Frame frame(params, Filled(160, 96, vek::gfx::PixelFormat_RGB, 200));
  stage.Process(frame.context);
  const vek::gfx::TensorImageRecord record = ScopedFakeTensorLibrary::LastRecord();
  EXPECT_EQ(record.mPixels, frame.context.mCurrentImage.GetPixels());
  EXPECT_EQ(record.mStride, frame.context.mCurrentImage.GetStride());
  EXPECT_EQ(record.mWidth, 160);
  EXPECT_EQ(record.mHeight, 96);
  EXPECT_TRUE(AllEqual(frame.context.mMatte, 255));
  EXPECT_TRUE(frame.context.mPersonValid);
}

TEST_F(TorsoCnnStage, AnyMissingPieceLeavesTheStageClearingTheMatte) {
  const std::string rejected = mFake.WriteModel("rejected.au", "another model");
  const std::string unscrambled = mRoot.Path() + "/plain.au";
  {
    std::ofstream plain(unscrambled, std::ios::binary);
    plain << ScopedFakeTensorLibrary::kModelText;
  }
  const struct {
    const char* what;
    std::string library;
    std::string model;
    int behaviour;
    const char* failure;  // what the reason given to the user says
  } cases[] = {
      {"unknown library", "NoSuchTensorLibrary", mFake.ModelPath(), 0, "NoSuchTensorLibrary is not installed"},
      {"library by path", ScopedFakeTensorLibrary::LibraryPath(), mFake.ModelPath(), 0, "name"},
      {"library with a separator", std::string("..\\") + ScopedFakeTensorLibrary::kLibraryName, mFake.ModelPath(), 0,
       "is refused"},
      {"no object", ScopedFakeTensorLibrary::kLibraryName, mFake.ModelPath(), 1, "made no network"},
      {"no model file", ScopedFakeTensorLibrary::kLibraryName, mRoot.Path() + "/none.au", 0,
       "none.au is not installed or cannot be read"},
      {"model rejected", ScopedFakeTensorLibrary::kLibraryName, rejected, 0, "rejected.au was refused by LumoraFakeTf"},
      {"model not scrambled", ScopedFakeTensorLibrary::kLibraryName, unscrambled, 0, "scrambled with another key"},
      {"default names", "", "", 0, "LumoraAiTf is not installed"},
  };
  for (const auto& c : cases) {
    ScopedFakeTensorLibrary::SetBehaviour(c.behaviour);
    const PlayTimeParams params = Params("TorsoCnn", c.library, c.model);
    EXPECT_NE(TorsoCnn::NetworkFailure(params).find(c.failure), std::string::npos)
        << c.what << ": " << TorsoCnn::NetworkFailure(params);
    std::unique_ptr<BaseTemplateProcess> stage(CreateTemplateProcess(params, 24, 16));
    ASSERT_TRUE(dynamic_cast<TorsoCnn*>(stage.get())) << c.what;
    EXPECT_FALSE(static_cast<TorsoCnn*>(stage.get())->HasNetwork()) << c.what;
    EXPECT_FALSE(ScopedFakeTensorLibrary::IsLoaded()) << c.what;
    for (int run = 0; run < 2; ++run) {
      Frame frame(params, Filled(24, 16, vek::gfx::PixelFormat_RGB, 250));
      frame.context.mMatte = Filled(24, 16, vek::gfx::PixelFormat_UInt8, 99);
      stage->Process(frame.context);
      EXPECT_TRUE(AllEqual(frame.context.mMatte, 0)) << c.what;
      EXPECT_FALSE(frame.context.mPersonValid) << c.what;
    }
  }
  ScopedFakeTensorLibrary::SetBehaviour(0);
  // A network that loads, and a template that needs none, give no reason.
  EXPECT_EQ(TorsoCnn::NetworkFailure(Installed()), "");
  EXPECT_EQ(TorsoCnn::NetworkFailure(Params("TorsoTenq", "NoSuchTensorLibrary")), "");
  EXPECT_FALSE(ScopedFakeTensorLibrary::IsLoaded());
  ScopedFakeTensorLibrary::SetBehaviour(0);
}

TEST_F(TorsoCnnStage, TheLibraryStaysLoadedWhileItsNetworkLives) {
  const PlayTimeParams params = Installed();
  EXPECT_FALSE(ScopedFakeTensorLibrary::IsLoaded());
  auto stage = std::make_unique<TorsoCnn>(params, 32, 32);
  ASSERT_TRUE(stage->HasNetwork());
  EXPECT_TRUE(ScopedFakeTensorLibrary::IsLoaded());
  EXPECT_EQ(ScopedFakeTensorLibrary::LiveObjects(), 1);
  // A network without an answer leaves the person test alone, and is not counted as a run that
  // answered; one with an answer is.
  ScopedFakeTensorLibrary::SetBehaviour(2);
  Frame frame(params, Filled(32, 32, vek::gfx::PixelFormat_RGB, 255));
  const int runs = ScopedFakeTensorLibrary::Runs();
  const uint64_t answered = vek::gfx::TensorLibraryNetwork::GetAnsweredRunCount();
  stage->Process(frame.context);
  EXPECT_EQ(ScopedFakeTensorLibrary::Runs(), runs + 1);
  EXPECT_FALSE(frame.context.mPersonValid);
  EXPECT_EQ(vek::gfx::TensorLibraryNetwork::GetAnsweredRunCount(), answered);
  ScopedFakeTensorLibrary::SetBehaviour(0);
  stage->Process(frame.context);
  EXPECT_EQ(vek::gfx::TensorLibraryNetwork::GetAnsweredRunCount(), answered + 1);
  stage.reset();
  EXPECT_FALSE(ScopedFakeTensorLibrary::IsLoaded());
}

TEST(NetworkTemplates, MoreThanATenthAbove128IsAPerson) {
  // 20 x 10: the person needs more than 20 samples above 128.
  const struct {
    int above, at128;
    bool already, valid;
  } cases[] = {
      {20, 0, false, false}, {21, 0, false, true}, {20, 100, false, false}, {0, 0, true, true},
  };
  for (const auto& c : cases) {
    PlayTimeContext context;
    context.mMatte = Filled(20, 10, vek::gfx::PixelFormat_UInt8, 0);
    for (int i = 0; i < c.above; ++i) context.mMatte.GetWritableRow(i / 20)[i % 20] = 129;
    for (int i = 0; i < c.at128; ++i) context.mMatte.GetWritableRow(9 - i / 20)[i % 20] = 128;
    context.mPersonValid = c.already;
    MarkPersonValid(context);
    EXPECT_EQ(context.mPersonValid, c.valid) << c.above << " " << c.at128;
  }
}

// Keeps what the stage hands the network and answers with a ramp: value (3 row + column) & 255.
struct Recorded {
  std::vector<vek::Tensor*> inputs;
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<std::vector<int32_t>> shapes;
};

class RecordingNetwork : public vek::SqueezeNet {
public:
  explicit RecordingNetwork(Recorded& ioRecord) : mRecord(ioRecord) {}
  vek::TensorPtr Run(vek::TensorPtr inInput, bool inFixedPoint) override {
    vek::Tensor& input = *inInput;
    mRecord.inputs.push_back(inInput.Get());
    mRecord.shapes.push_back({input.mShape[0], input.mShape[1], input.mShape[2], input.mShape[3]});
    const uint8_t* data = input.Data<uint8_t>();
    mRecord.bytes.emplace_back(data, data + size_t(input.mElementCount));
    vek::TensorPtr output = vek::MakeByteTensor(1, input.GetHeight(), input.GetWidth(), 1, "out");
    for (int y = 0; y < input.GetHeight(); ++y)
      for (int x = 0; x < input.GetWidth(); ++x) output->Row<uint8_t>(y)[x] = uint8_t((3 * y + x) & 255);
    return output;
  }
  bool Save(const char*, bool) override { return false; }

private:
  Recorded& mRecord;
};

TEST(TorsoTenqStage, TheFrameGoesToTheNetworkPaddedInOneReusedTensor) {
  Recorded record;
  const PlayTimeParams params = Params("TorsoTenq");
  TorsoTenq stage(params, 250, 140, std::make_unique<RecordingNetwork>(record));
  ASSERT_TRUE(stage.HasNetwork());
  Image current(250, 140, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < 140; ++y)
    for (int x = 0; x < 750; ++x) current.GetWritableRow(y)[x] = uint8_t(x * 7 + y);
  for (int run = 0; run < 2; ++run) {
    Frame frame(params, current);
    stage.Process(frame.context);
    ASSERT_EQ(record.inputs.size(), size_t(run + 1));
    EXPECT_EQ(record.shapes[size_t(run)], (std::vector<int32_t>{1, 160, 256, 3}));
    // 20 rows of 120, then each frame row followed by 6 pixels of 120.
    const std::vector<uint8_t>& bytes = record.bytes[size_t(run)];
    for (int y = 0; y < 160; ++y) {
      for (int x = 0; x < 768; ++x) {
        const uint8_t expected = y >= 20 && x < 750 ? current.GetRow(y - 20)[x] : 120;
        ASSERT_EQ(bytes[size_t(y) * 768 + size_t(x)], expected) << x << ", " << y;
      }
    }
    // Matte row y is output row 20 + y.
    const Image& matte = frame.context.mMatte;
    for (int y = 0; y < 140; ++y)
      for (int x = 0; x < 250; ++x) ASSERT_EQ(matte.GetRow(y)[x], uint8_t((3 * (y + 20) + x) & 255)) << x << ", " << y;
  }
  EXPECT_EQ(record.inputs[0], record.inputs[1]) << "one tensor while the size stays";
  EXPECT_EQ(stage.GetInputTensor().Get(), record.inputs[0]);
}

TEST(TorsoTenqStage, WithoutANetworkTheMatteIsCleared) {
  const PlayTimeParams params = Params("TorsoTenq");
  // No trained network is embedded.
  std::unique_ptr<BaseTemplateProcess> stage(CreateTemplateProcess(params, 32, 32));
  ASSERT_TRUE(dynamic_cast<TorsoTenq*>(stage.get()));
  EXPECT_FALSE(static_cast<TorsoTenq*>(stage.get())->HasNetwork());
  Frame frame(params, Filled(32, 32, vek::gfx::PixelFormat_RGB, 255));
  frame.context.mMatte = Filled(32, 32, vek::gfx::PixelFormat_UInt8, 99);
  stage->Process(frame.context);
  EXPECT_TRUE(AllEqual(frame.context.mMatte, 0));
  EXPECT_FALSE(frame.context.mPersonValid);
}

}  // namespace
}  // namespace lumora
