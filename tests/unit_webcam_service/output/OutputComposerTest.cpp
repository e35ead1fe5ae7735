#include "unit_webcam_service/output/OutputComposer.h"

#include "tests/unit_webcam_service/output/ScriptedEngine.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

namespace lumora {
namespace {

using vek::gfx::Image;
using vek::gfx::ImageDescriptor;
using vek::gfx::PixelFormat_BGR;
using vek::gfx::PixelFormat_UInt8;
using Bgr = std::array<uint8_t, 3>;

Image Solid(uint32_t inWidth, uint32_t inHeight, Bgr inColour) {
  Image image(inWidth, inHeight, PixelFormat_BGR);
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x) std::memcpy(image.GetWritableRow(int(y)) + 3 * x, inColour.data(), 3);
  return image;
}

// Colours that change from pixel to pixel, so any mixing of neighbours shows.
Image Pattern(uint32_t inWidth, uint32_t inHeight, int inSeed) {
  Image image(inWidth, inHeight, PixelFormat_BGR);
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (uint32_t x = 0; x < inWidth; ++x) {
      const int k = int(x * 37 + y * 91) + inSeed;
      row[3 * x] = uint8_t(k), row[3 * x + 1] = uint8_t(k * 7), row[3 * x + 2] = uint8_t(k * 13);
    }
  }
  return image;
}

// A matte whose columns left of inPersonWidth are the person (255) and the rest background (0).
Image Matte(uint32_t inWidth, uint32_t inHeight, uint32_t inPersonWidth) {
  Image matte(inWidth, inHeight, PixelFormat_UInt8);
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x) matte.GetWritableRow(int(y))[x] = x < inPersonWidth ? 255 : 0;
  return matte;
}

Bgr At(const Image& inImage, uint32_t inX, uint32_t inY) {
  const uint8_t* pixel = inImage.GetRow(int(inY)) + 3 * inX;
  return {pixel[0], pixel[1], pixel[2]};
}

// A driver on a scripted engine that has run one frame, so it holds the engine's matte.
class OutputComposerTest : public ::testing::Test {
protected:
  void Start(const ImageDescriptor& inEngineInput) {
    mDriver = std::make_unique<EngineDriver>([this] { return new testing::ScriptedEngine(mScript); });
    ASSERT_TRUE(mDriver->Create(inEngineInput));
    mDriver->Run(Image(inEngineInput), 1000.0, false);
    mComposer.SetOutputFormat(PixelFormat_BGR);
  }

  testing::ScriptedEngine::Script mScript;
  std::unique_ptr<EngineDriver> mDriver;
  OutputComposer mComposer;
};

const Bgr kFrame{40, 80, 200}, kBackground{200, 120, 40}, kRecoloured{30, 220, 60};

// The person over the replacement, or the plain frame, as the options and the fade say; the
// engine's recoloured foreground only behind a composite. The left half is the person.
TEST_F(OutputComposerTest, ReplacementAndTheFadeAsTheOptionsSay) {
  struct Case {
    const char* name;
    bool composite, recoloured;
    double fade;
    Bgr person, background;
  };
  const Case cases[] = {
      {"replaced", true, false, 0.0, kFrame, kBackground},
      {"full positive fade: the frame", true, false, 1.0, kFrame, kFrame},
      {"full negative fade: the background", true, false, -1.0, kBackground, kBackground},
      {"recoloured person", true, true, 0.0, kRecoloured, kBackground},
      {"nothing replaced: the frame", false, true, 0.0, kFrame, kFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mScript.mMatte = Matte(32, 24, 16);
    mScript.mRecoloured = c.recoloured ? Solid(64, 48, kRecoloured) : Image();
    Start(ImageDescriptor(64, 48, PixelFormat_BGR));
    const Image frame = Solid(64, 48, kFrame), background = Solid(64, 48, kBackground);
    const OutputComposer::Frame input{&frame, &background, ImageDescriptor(64, 48, PixelFormat_BGR), c.composite,
                                      true, c.fade};
    Image output(64, 48, PixelFormat_BGR);
    ASSERT_TRUE(mComposer.Compose(*mDriver, OutputComposer::Options{}, input, output));
    EXPECT_EQ(At(output, 4, 24), c.person);
    EXPECT_EQ(At(output, 60, 24), c.background);
  }
}

// The smart blur: the frame over its own blurred copy, no replacement. The person stays sharp and
// the background's pattern is smoothed.
TEST_F(OutputComposerTest, TheSmartBlurBlursTheFrameBehindThePerson) {
  mScript.mMatte = Matte(32, 24, 16);
  Start(ImageDescriptor(64, 48, PixelFormat_BGR));
  const Image frame = Pattern(64, 48, 0), background = Solid(64, 48, kBackground);
  const OutputComposer::Frame input{&frame, &background, ImageDescriptor(64, 48, PixelFormat_BGR), true, true, 0.0};
  OutputComposer::Options options;
  options.mSmartBlur = true;
  options.mBlurRadius = 7;
  Image output(64, 48, PixelFormat_BGR);
  ASSERT_TRUE(mComposer.Compose(*mDriver, options, input, output));
  int sharp = 0, changed = 0;
  for (uint32_t y = 0; y < 48; ++y) {
    for (uint32_t x = 0; x < 8; ++x) sharp += At(output, x, y) == At(frame, x, y);
    for (uint32_t x = 48; x < 64; ++x) changed += At(output, x, y) != At(frame, x, y) && At(output, x, y) != kBackground;
  }
  EXPECT_EQ(sharp, 8 * 48);
  EXPECT_EQ(changed, 16 * 48);
}

// The rebalance recolours the person towards the background and the effects run on the result,
// each only while the effects are on and it is named.
TEST_F(OutputComposerTest, RebalanceAndEffectsOnlyWhenSwitchedOnAndNamed) {
  struct Case {
    const char* name;
    bool effects;
    const char* filter;
    bool rebalanced, vignetted;
  };
  const Case cases[] = {
      {"effects off", false, "Rebalance,Vignette 3", false, false},
      {"rebalance", true, "Rebalance", true, false},
      {"vignette", true, "Vignette 3", false, true},
      {"both", true, "Rebalance,Vignette 3", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mScript.mMatte = Matte(32, 24, 16);
    Start(ImageDescriptor(64, 48, PixelFormat_BGR));
    const Image frame = Solid(64, 48, kFrame), background = Solid(64, 48, kBackground);
    const OutputComposer::Frame input{&frame, &background, ImageDescriptor(64, 48, PixelFormat_BGR), true, true, 0.0};
    OutputComposer::Options options;
    options.mEffects = c.effects;
    options.mFilter = vek::MBString(c.filter);
    Image output(64, 48, PixelFormat_BGR);
    ASSERT_TRUE(mComposer.Compose(*mDriver, options, input, output));
    // The person's middle: its blue rises towards the background's and its red falls.
    const Bgr person = At(output, 16, 24);
    EXPECT_EQ(person[0] >= kFrame[0] + 4 && person[2] < kFrame[2], c.rebalanced);
    // The vignette darkens the border by far more than the middle: the corner (background) keeps
    // less than two thirds of the middle's every channel.
    const Bgr corner = At(output, 63, 0), middle = At(output, 48, 24);
    bool darkened = true;
    for (int i = 0; i < 3; ++i) darkened = darkened && corner[size_t(i)] * 3 < middle[size_t(i)] * 2;
    EXPECT_EQ(darkened, c.vignetted);
    // Untouched by what is not applied, and the background is never recoloured.
    if (!c.rebalanced && !c.vignetted) {
      EXPECT_EQ(person, kFrame);
    }
    if (!c.vignetted) {
      EXPECT_EQ(middle, kBackground);
      EXPECT_EQ(corner, kBackground);
    }
  }
}

// "Grainy" needs a matte of the output's size. A camera of another shape gives a matte that fits
// the output only one way; it goes bottom-aligned and centred, as the frame itself does, and the
// rest is background: frosted, while the person (all of the camera's picture here) stays sharp.
TEST_F(OutputComposerTest, AMatteSmallerThanTheOutputLandsBottomCentredForTheGrainyEffect) {
  struct Case {
    const char* name;
    uint32_t cameraWidth, cameraHeight;
    uint32_t left, top, right;  // where the camera's picture lands in the 64 x 48 output
  };
  const Case cases[] = {
      {"wider camera", 64, 36, 0, 12, 64},
      {"narrower camera", 48, 48, 8, 0, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mScript.mMatte = Matte(c.cameraWidth / 2, c.cameraHeight / 2, c.cameraWidth);
    const ImageDescriptor camera(c.cameraWidth, c.cameraHeight, PixelFormat_BGR);
    Start(camera);
    const Image frame = Pattern(c.cameraWidth, c.cameraHeight, 0), background = Pattern(64, 48, 50);
    const OutputComposer::Frame input{&frame, &background, camera, true, true, 0.0};
    Image plain(64, 48, PixelFormat_BGR), grainy(64, 48, PixelFormat_BGR);
    ASSERT_TRUE(mComposer.Compose(*mDriver, OutputComposer::Options{}, input, plain));
    OutputComposer::Options options;
    options.mEffects = true;
    options.mFilter = vek::MBString("Grainy");
    ASSERT_TRUE(mComposer.Compose(*mDriver, options, input, grainy));
    int personChanged = 0, backgroundKept = 0;
    for (uint32_t y = 0; y < 48; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        const bool person = y >= c.top && x >= c.left && x < c.right;
        const bool same = At(plain, x, y) == At(grainy, x, y);
        personChanged += person && !same;
        backgroundKept += !person && same;
      }
    }
    EXPECT_EQ(personChanged, 0);
    // The picks mix three neighbours of a pattern: hardly any background pixel keeps its colour.
    const int backgroundPixels = 64 * 48 - int(c.right - c.left) * int(48 - c.top);
    EXPECT_LT(backgroundKept, backgroundPixels / 10);
  }
}

}  // namespace
}  // namespace lumora
