// The built-in presets through the engine as the service runs them, on a real picture of a person,
// with the tensor library and the converted person model installed on the test's machine root: the
// matte follows the person (against the network's own mask, made by the converter's NumPy
// evaluation and kept in tests/data), stays put on a still picture, and without the library the
// network's stage leaves no person, which is why the service then runs the classical presets.
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/TestData.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/engine/PlayTime.h"
#include "unit_webcam_service/playtime/engine/templates/TorsoCnn.h"
#include "vek/ByteBuffer.h"
#include "vek/MBString.h"
#include "vek/Registry.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
namespace {

using vek::gfx::Image;

Image ReadPicture(const std::string& inPath, int32_t inFormat) {
  std::ifstream file(inPath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return vek::gfx::DecodePNG(vek::ByteBuffer(bytes.data(), unsigned(bytes.size())), inFormat);
}

// The picture moved inShift pixels to the right, its first column repeated.
Image Shifted(const Image& inPicture, int inShift) {
  Image moved(inPicture.GetWidth(), inPicture.GetHeight(), vek::gfx::PixelFormat_RGB);
  const int width = int(inPicture.GetWidth());
  for (int y = 0; y < int(inPicture.GetHeight()); ++y) {
    const uint8_t* from = inPicture.GetRow(y);
    uint8_t* to = moved.GetWritableRow(y);
    for (int x = 0; x < width; ++x) std::memcpy(to + 3 * x, from + 3 * std::max(x - inShift, 0), 3);
  }
  return moved;
}

// The parameters as the service gives them to the engine for a blurred background.
PlayTimeParams ServiceParams(const char* inPreset, int inQuality) {
  const vek::Variant entry = vek::Variant::FromFragments(GetPlayTimePresets(), inPreset, inQuality);
  PlayTimeParams params;
  params.FromVariant(entry);
  params.mCustom["useDepth"] = "Off";
  params.mCustom["hardAlphaCutoff"] = false;
  params.mCustom["smoothSmartAlpha"] = 2;
  params.mCustom["recolouring"] = "None";
  return params;
}

// Intersection over union of two masks of one size, each thresholded at 128.
double IoU(const Image& inA, const Image& inB) {
  int both = 0, either = 0;
  for (int y = 0; y < int(inA.GetHeight()); ++y) {
    for (int x = 0; x < int(inA.GetWidth()); ++x) {
      const bool a = inA.GetRow(y)[x] >= 128, b = inB.GetRow(y)[x] >= 128;
      both += a && b;
      either += a || b;
    }
  }
  return either ? double(both) / either : 1.0;
}

double MeanChange(const Image& inA, const Image& inB) {
  double sum = 0;
  for (int y = 0; y < int(inA.GetHeight()); ++y)
    for (int x = 0; x < int(inA.GetWidth()); ++x) sum += std::abs(int(inA.GetRow(y)[x]) - int(inB.GetRow(y)[x]));
  return sum / (double(inA.GetWidth()) * inA.GetHeight());
}

class PersonPresetsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { vek::WorkerPool::Initialise(1); }

  // The library and the model where an installation records them; false without the model.
  bool InstallNetwork() {
    const auto model = vek::testing::FindTestData(vek::testing::data::kPersonModel);
    if (!model) return false;
    for (int view : {1, 2}) {
      vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\Dlls\\LumoraAiTf"), vek::MBString(LUMORA_AI_TF_LIBRARY),
                               view);
      vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\Files\\BGRDat.au"), vek::MBString(model->string()),
                               view);
    }
    return true;
  }

  // Every frame through the engine as the service calls it; the last matte at the picture's size.
  static Image Run(const PlayTimeParams& inParams, const std::vector<Image>& inFrames, Image* outBeforeLast = nullptr) {
    std::unique_ptr<PlayTime> engine(CreatePlayTime());
    engine->SetInputFormat(inFrames.front().GetDescriptor(), true);
    engine->SetParams(inParams, true);
    Image matte;
    for (const Image& frame : inFrames) {
      if (outBeforeLast) *outBeforeLast = matte;
      engine->SetInput(frame);
      const Image* result = engine->GetResultGrey();
      if (!result) return Image();
      matte = *result;
      matte.Resize(int(frame.GetWidth()), int(frame.GetHeight()), 1);
    }
    return matte;
  }

  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(PersonPresetsTest, TheMatteFollowsAMovingPerson) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  if (!InstallNetwork()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kPersonModel);
  const Image picture = ReadPicture(astronaut.string(), vek::gfx::PixelFormat_RGB);
  Image reference = ReadPicture(VEK_TEST_FIXTURES "/astronaut-person-128.png", vek::gfx::PixelFormat_UInt8);
  ASSERT_TRUE(picture.IsValid());
  ASSERT_EQ(reference.GetWidth(), 128u);
  // Moved back and forth by up to 6 pixels, back in place on the last frame.
  std::vector<Image> frames;
  for (int i = 59; i >= 0; --i) frames.push_back(Shifted(picture, 2 * (i % 8 < 4 ? i % 4 : 4 - i % 4)));
  struct Case {
    const char* mPreset;
    int mQuality;
  };
  for (const Case& c : {Case{"WebCam", 50}, Case{"JustMe", 50}, Case{"WebCam", 10}, Case{"WebCam", 90}}) {
    const PlayTimeParams params = ServiceParams(c.mPreset, c.mQuality);
    EXPECT_EQ(TorsoCnn::NetworkFailure(params), "") << c.mPreset;
    Image matte = Run(params, frames);
    ASSERT_TRUE(matte.IsValid()) << c.mPreset << " " << c.mQuality;
    matte.Resize(128, 128, 1);
    EXPECT_GE(IoU(matte, reference), 0.9) << c.mPreset << " at quality " << c.mQuality;
  }
}

TEST_F(PersonPresetsTest, TheMatteOfAStillPictureStaysPut) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  if (!InstallNetwork()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kPersonModel);
  const Image picture = ReadPicture(astronaut.string(), vek::gfx::PixelFormat_RGB);
  Image reference = ReadPicture(VEK_TEST_FIXTURES "/astronaut-person-128.png", vek::gfx::PixelFormat_UInt8);
  ASSERT_EQ(reference.GetWidth(), 128u);
  Image beforeLast;
  const Image last = Run(ServiceParams("WebCam", 50), std::vector<Image>(60, picture), &beforeLast);
  ASSERT_TRUE(last.IsValid() && beforeLast.IsValid());
  // Under 1 % of full scale from one frame to the next.
  EXPECT_LT(MeanChange(last, beforeLast), 2.55);
  // And what stays put is the person: an empty or full matte would stay put too.
  Image small = last;
  small.Resize(128, 128, 1);
  EXPECT_GE(IoU(small, reference), 0.9);
}

TEST_F(PersonPresetsTest, WithoutTheLibraryTheNetworkLeavesNoPersonAndSaysWhy) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const Image picture = ReadPicture(astronaut.string(), vek::gfx::PixelFormat_RGB);
  const PlayTimeParams params = ServiceParams("WebCam", 50);
  EXPECT_NE(TorsoCnn::NetworkFailure(params).find("LumoraAiTf is not installed"), std::string::npos);
  const Image matte = Run(params, std::vector<Image>(3, picture));
  ASSERT_TRUE(matte.IsValid());
  int person = 0;
  for (int y = 0; y < int(matte.GetHeight()); ++y)
    for (int x = 0; x < int(matte.GetWidth()); ++x) person += matte.GetRow(y)[x] >= 128;
  EXPECT_EQ(person, 0);
  // The service's way out: the classical twin of every network preset exists.
  for (const char* name : {"WebCamClassic", "JustMeClassic"}) {
    EXPECT_EQ(vek::Variant::FromFragments(GetPlayTimePresets(), name, 50).GetType(), vek::Variant::kStringMap) << name;
  }
}

}  // namespace
}  // namespace lumora
