// The template enhancement: the mode and blend tables, the settings each mode derives, the stage's
// choice and replacement, the blends against their rules, and the estimates it blends into the
// matte (the occlusion cue, the torso for the face).
#include "unit_webcam_service/playtime/engine/enhance/EnhanceModes.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceProcess.h"
#include "unit_webcam_service/playtime/engine/enhance/TemplateEnhance.h"

#include "tests/unit_webcam_service/playtime/engine/StageFrames.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/torso/templates/TorsoFromFace.h"
#include "unit_webcam_service/playtime/depth/occlusion/Occlusion.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

namespace lumora {
namespace {

using vek::Variant;
using vek::gfx::Image;
using testing::Filled;

PlayTimeParams Params(int inEnhanceMode, const char* inMode = nullptr, const char* inBlend = nullptr) {
  PlayTimeParams params;
  params.mEnhanceMode = inEnhanceMode;
  params.mCustom = Variant(Variant::kStringMap);
  if (inMode) params.mCustom["templateEnhanceMode"] = Variant(std::string(inMode));
  if (inBlend) params.mCustom["templateEnhanceBlend"] = Variant(std::string(inBlend));
  return params;
}

TEST(EnhanceModes, NamesComparedInFullElseTheNumericMode) {
  const struct {
    const char* name;
    int numeric, code;
  } cases[] = {
      {nullptr, 7, 7},          {"", 2, 2},       {"Off", 8, 0},          {"WebCam", 0, 8},
      {"WebCamWithDepth", 0, 9}, {"WebCamWithPoorDepth", 0, 12}, {"WebCamTorso", 0, 15},
      {"webcam", 8, 0},         {"WebCam ", 8, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnhanceModeFromParams(Params(c.numeric, c.name)), c.code) << (c.name ? c.name : "(none)");
  }
}

TEST(TemplateEnhance, EachModeDerivesItsSettings) {
  const struct {
    int mode;
    const char* blend;
    bool colourDepth, occlusion;
    int method, blendCode;
    bool faceDepth, faceFlag, torso;
  } cases[] = {
      {0, nullptr, false, false, 17, 3, false, false, false},
      {1, "Max", true, false, 17, 1, false, false, false},
      {2, nullptr, false, true, 0, 3, false, false, false},
      {2, "Overwrite", false, true, 0, 2, false, false, false},
      {3, "Mask", false, false, 17, 4, true, false, false},
      {4, "Average", false, false, 17, 3, true, true, false},
      {5, "Max", false, true, 17, 0, true, false, false},
      {6, nullptr, false, true, 17, 0, true, true, false},
      {7, nullptr, false, true, 17, 0, false, false, false},
      {8, "max", false, false, 17, 3, true, false, false},
      {11, nullptr, false, false, 17, 3, true, false, false},
      {14, nullptr, false, false, 17, 3, false, false, false},
      {15, "Max", false, false, 17, 1, false, false, true},
  };
  for (const auto& c : cases) {
    TemplateEnhance stage(Params(c.mode, nullptr, c.blend));
    EXPECT_EQ(stage.GetMode(), c.mode);
    EXPECT_EQ(stage.UsesColourDepth(), c.colourDepth) << c.mode;
    EXPECT_EQ(stage.UsesOcclusion(), c.occlusion) << c.mode;
    EXPECT_EQ(stage.GetOcclusionMethod(), c.method) << c.mode;
    EXPECT_EQ(stage.GetBlend(), c.blendCode) << c.mode;
    EXPECT_EQ(stage.UsesFaceHandlerDepth(), c.faceDepth) << c.mode;
    EXPECT_EQ(stage.GetFaceHandlerFlag(), c.faceFlag) << c.mode;
    EXPECT_EQ(stage.UsesTorsoFromFace(), c.torso) << c.mode;
    EXPECT_EQ(stage.GetTorsoFromFaceModel() != nullptr, c.torso) << c.mode;
    EXPECT_EQ(stage.GetFaceHandler(), nullptr) << "made on the first frame that needs it";
    EXPECT_EQ(stage.GetInputType(15), 2);
  }
}

TEST(TemplateEnhance, TheTorsoModelLivesWhileTheModeIs15AndHearsItsOptions) {
  PlayTimeParams torso = Params(0, "WebCamTorso");
  torso.mCustom["templateOverride"] = Variant(std::string("Tensor"));
  TemplateEnhance stage(torso);
  ASSERT_TRUE(stage.GetTorsoFromFaceModel());
  EXPECT_EQ(stage.GetTorsoFromFaceModel()->mTemplateKind, 9);
  torso.mCustom["templateOverride"] = Variant(std::string("EnT"));
  EXPECT_EQ(stage.Reconfigure(torso, 32, 32), &stage);
  ASSERT_TRUE(stage.GetTorsoFromFaceModel());
  EXPECT_EQ(stage.GetTorsoFromFaceModel()->mTemplateKind, 5);
  EXPECT_EQ(stage.Reconfigure(Params(8), 32, 32), &stage);
  EXPECT_EQ(stage.GetTorsoFromFaceModel(), nullptr);
  EXPECT_EQ(stage.GetMode(), 8);
}

TEST(TemplateEnhance, TheDepthFamilysModesReplaceTheStage) {
  // Modes 9, 10, 12 and 13 belong to other stages; while those are not in this build the template
  // enhancement stands in, made afresh with the new mode.
  for (const int numeric : {0, 2, 15, 16}) {
    std::unique_ptr<PlayTimeProcess> stage(CreateEnhanceProcess(Params(numeric), 32, 32));
    ASSERT_TRUE(dynamic_cast<TemplateEnhance*>(stage.get())) << numeric;
    EXPECT_EQ(static_cast<TemplateEnhance*>(stage.get())->GetMode(), numeric);
  }
  for (const auto& [numeric, text] : {std::pair{9, ""}, std::pair{10, ""}, std::pair{12, ""}, std::pair{13, ""},
                                      std::pair{0, "WebCamWithDepth"}, std::pair{0, "WebCamWithPoorDepth"}}) {
    PlayTimeProcess* stage = CreateEnhanceProcess(Params(2), 32, 32);
    PlayTimeProcess* next = stage->Reconfigure(Params(numeric, text), 32, 32);
    ASSERT_TRUE(next);
    if (auto* enhance = dynamic_cast<TemplateEnhance*>(next)) {
      EXPECT_EQ(enhance->GetMode(), EnhanceModeFromParams(Params(numeric, text))) << numeric << text;
    }
    delete next;
  }
}

TEST(TemplateEnhance, BlendsFollowTheirRules) {
  const struct {
    int blend, matte, estimate, result;
  } cases[] = {
      {0, 200, 100, 172}, {0, 250, 200, 255}, {0, 10, 20, 0},    {1, 30, 200, 200}, {1, 200, 30, 200},
      {2, 30, 200, 200},  {3, 0, 255, 128},   {3, 10, 13, 12},    {4, 200, 64, 100}, {4, 200, 128, 200},
      {4, 200, 0, 0},     {4, 255, 127, 253},
  };
  for (const auto& c : cases) {
    Image matte = Filled(3, 2, vek::gfx::PixelFormat_UInt8, uint8_t(c.matte));
    const Image shared = matte;  // the previous matte shares the pixels until written
    const Image estimate = Filled(3, 2, vek::gfx::PixelFormat_UInt8, uint8_t(c.estimate));
    TemplateEnhance::Blend(estimate, matte, c.blend);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(matte.GetRow(y)[x], c.result) << c.blend << " " << c.matte << " " << c.estimate;
    EXPECT_EQ(shared.GetRow(0)[0], c.matte);
  }
}

struct EnhanceFrame {
  explicit EnhanceFrame(const PlayTimeParams& inParams) {
    context.SetProcessingSize(24, 16, false);
    context.SetParams(inParams);
    Image current(24, 16, vek::gfx::PixelFormat_RGB);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 72; ++x) current.GetWritableRow(y)[x] = uint8_t((x * 11 + y * 29) & 255);
    context.NewInput(current, Image(), 0);
    context.mMatte = Filled(24, 16, vek::gfx::PixelFormat_UInt8, 99);
  }
  PlayTimeContext context;
};

TEST(TemplateEnhance, TheOcclusionEstimateIsBlendedIntoTheMatte) {
  const PlayTimeParams params = Params(2, nullptr, "Overwrite");
  TemplateEnhance stage(params);
  EnhanceFrame frame(params);
  stage.Process(frame.context);
  Image expected;
  vek::gfx::ProcessOcclusion(frame.context.mCurrentImage, expected, 0);
  ASSERT_EQ(expected.GetWidth(), 24u);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(std::memcmp(frame.context.mMatte.GetRow(y), expected.GetRow(y), 24), 0) << y;
}

TEST(TemplateEnhance, TheFaceHandlerIsMadeOnTheFirstFrameThatNeedsItAndDroppedWithTheMode) {
  // Mode 8: no second estimate, only the face handler's depth figure.
  TemplateEnhance stage(Params(8));
  EXPECT_EQ(stage.GetFaceHandler(), nullptr);
  EnhanceFrame frame(Params(8));
  stage.Process(frame.context);
  ASSERT_NE(stage.GetFaceHandler(), nullptr);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) ASSERT_EQ(frame.context.mMatte.GetRow(y)[x], 99);
  EXPECT_EQ(stage.Reconfigure(Params(4), 24, 16), &stage);
  EXPECT_NE(stage.GetFaceHandler(), nullptr) << "kept while the mode needs it";
  EXPECT_EQ(stage.Reconfigure(Params(2), 24, 16), &stage);
  EXPECT_EQ(stage.GetFaceHandler(), nullptr);
}

TEST(TemplateEnhance, TheTorsoForTheSmoothedFaceOverwritesTheMatte) {
  // No face leaves the matte as it is; a face gives the torso-from-face mask for it.
  const PlayTimeParams params = Params(15, nullptr, "Overwrite");
  TemplateEnhance stage(params);
  for (const bool withFace : {false, true}) {
    EnhanceFrame frame(params);
    const PlayTimeRect face{8, 2, 16, 10};
    if (withFace) {
      frame.context.mFaceState.mSmoothedFace = face;
      frame.context.mFaceState.mFace = PlayTimeRect{0, 0, 4, 4};
      frame.context.mFaceState.mDone = true;
    }
    stage.Process(frame.context);
    Image expected = Filled(24, 16, vek::gfx::PixelFormat_UInt8, 99);
    if (withFace) {
      std::unique_ptr<vek::gfx::TorsoFromFace> torso(vek::gfx::CreateTorsoFromFace());
      torso->SetOptions(params.mCustom);
      ASSERT_TRUE(torso->Apply(vek::gfx::ImageView<vek::gfx::vekBGR>(frame.context.mCurrentImage), expected, face,
                               nullptr, Image()));
    }
    for (int y = 0; y < 16; ++y) {
      EXPECT_EQ(std::memcmp(frame.context.mMatte.GetRow(y), expected.GetRow(y), 24), 0) << withFace << " row " << y;
    }
  }
}

}  // namespace
}  // namespace lumora
