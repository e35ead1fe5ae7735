// The template stages: the mode table and factory, reconfiguration, the synthetic templates against
// their formulas, the smoothing with the previous matte, and what the stages give while the depth
// family and the networks are absent.
#include "unit_webcam_service/playtime/engine/templates/BaseTemplateProcess.h"
#include "unit_webcam_service/playtime/engine/templates/ColYTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/ConstTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/DynamicTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/EigenDepthAndroidTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/EigenDepthTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/FeaturesTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/FilterInitialMixerTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/OcclusionTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/RampTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/RedBlueTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/TemplateModes.h"
#include "unit_webcam_service/playtime/engine/templates/TorsoCnn.h"
#include "unit_webcam_service/playtime/engine/templates/TorsoTenq.h"
#include "unit_webcam_service/playtime/engine/templates/WebCamDepthFilter.h"

#include "tests/unit_webcam_service/playtime/engine/StageFrames.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/depth/occlusion/Occlusion.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <typeinfo>
#include <vector>

namespace lumora {
namespace {

using vek::Variant;
using vek::gfx::Image;
using testing::Filled;
using testing::Frame;

PlayTimeParams Params(const char* inMode, int inDepthMode = 0) {
  PlayTimeParams params;
  params.mDepthMode = inDepthMode;
  params.mCustom = Variant(Variant::kStringMap);
  if (inMode) params.mCustom["templateMode"] = Variant(std::string(inMode));
  return params;
}

int Sample(const Image& inImage, int inX, int inY) {
  if (inImage.GetFormat() == vek::gfx::PixelFormat_UInt16) {
    return reinterpret_cast<const uint16_t*>(inImage.GetRow(inY))[inX];
  }
  return inImage.GetRow(inY)[inX];
}

::testing::AssertionResult AllEqual(const Image& inImage, int inValue) {
  if (!inImage.IsValid()) return ::testing::AssertionFailure() << "no image";
  for (int y = 0; y < int(inImage.GetHeight()); ++y) {
    for (int x = 0; x < int(inImage.GetWidth()); ++x) {
      if (Sample(inImage, x, y) != inValue) {
        return ::testing::AssertionFailure() << Sample(inImage, x, y) << " at (" << x << ", " << y << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(TemplateModes, NamesAreComparedInFullAndCaseSensitively) {
  const struct {
    const char* option;
    int depthMode;
    int code;
  } cases[] = {
      {"Ramp", 5, 0},         {"Nothing like it", 3, 0}, {"", 0, 0},       {"", 12, 12},
      {nullptr, 17, 17},      {"far", 0, 0},             {"Far", 0, 6},    {"Far ", 9, 0},
      {"Middle", 0, 7},       {"BDetect", 0, 1},         {"Zen", 0, 2},    {"ZenAndroid", 0, 9},
      {"Input Depth", 0, 10}, {"DesparkleDepth", 0, 11}, {"TorsoTenq", 0, 14},
      {"WebCam Depth Filter", 0, 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TemplateModeFromParams(Params(c.option, c.depthMode)), c.code)
        << (c.option ? c.option : "(none)") << " / " << c.depthMode;
  }
  PlayTimeParams noMap;
  noMap.mDepthMode = 4;
  EXPECT_EQ(TemplateModeFromParams(noMap), 4);
}

TEST(TemplateModes, TheFactoryMakesTheClassOfEachCode) {
  const struct {
    int code;
    const std::type_info& type;
  } cases[] = {
      {0, typeid(RampTemplate)},
      {1, typeid(DynamicTemplate)},
      {2, typeid(EigenDepthTemplate)},
      {3, typeid(OcclusionTemplate)},
      {4, typeid(RedBlueTemplate)},
      {5, typeid(ColYTemplate)},
      {6, typeid(ConstTemplate)},
      {7, typeid(ConstTemplate)},
      {8, typeid(FeaturesTemplate)},
      {9, typeid(EigenDepthAndroidTemplate)},
      {10, typeid(FilterInitialTemplate)},
      {11, typeid(FilterInitialDesparkleTemplate)},
      {12, typeid(FilterInitialMixerTemplate)},
      {13, typeid(TorsoCnn)},
      {14, typeid(TorsoTenq)},
      {15, typeid(WebCamDepthFilter)},
      {16, typeid(RampTemplate)},
      {17, typeid(RampTemplate)},
      {-3, typeid(RampTemplate)},
  };
  for (const auto& c : cases) {
    std::unique_ptr<BaseTemplateProcess> stage(CreateTemplateProcess(Params("", c.code), 32, 18));
    ASSERT_TRUE(stage) << c.code;
    EXPECT_EQ(typeid(*stage), c.type) << c.code;
  }
}

TEST(TemplateModes, ReconfigureKeepsAStageOnlyForItsSizeAndAcceptedCodes) {
  // "Far" to "Middle" keeps the object; the next matte is 128 instead of 0.
  PlayTimeProcess* stage = CreateTemplateProcess(Params("Far"), 8, 6);
  Frame frame(Params("Far"), Filled(8, 6, vek::gfx::PixelFormat_RGB, 90));
  stage->Process(frame.context);
  EXPECT_TRUE(AllEqual(frame.context.mMatte, 0));
  ASSERT_EQ(stage->Reconfigure(Params("Middle"), 8, 6), stage);
  stage->Process(frame.context);
  EXPECT_TRUE(AllEqual(frame.context.mMatte, 128));

  // A running eigen-depth stage accepts 17; a new size replaces even an unchanged mode.
  delete stage;
  stage = CreateTemplateProcess(Params("Zen"), 8, 6);
  ASSERT_EQ(stage->Reconfigure(Params("", 17), 8, 6), stage);
  stage = stage->Reconfigure(Params("BDetect"), 8, 6);
  ASSERT_EQ(typeid(*stage), typeid(DynamicTemplate));
  stage = stage->Reconfigure(Params("BDetect"), 16, 12);
  ASSERT_EQ(typeid(*stage), typeid(DynamicTemplate));
  EXPECT_EQ(static_cast<DynamicTemplate*>(stage)->GetBasis(0).GetWidth(), 16u);

  // The depth-input stages accept only the code of the parameters they hold.
  delete stage;
  stage = CreateTemplateProcess(Params("Input Depth"), 8, 6);
  ASSERT_EQ(stage->Reconfigure(Params("Input Depth"), 8, 6), stage);
  stage = stage->Reconfigure(Params("DesparkleDepth"), 8, 6);
  EXPECT_EQ(typeid(*stage), typeid(FilterInitialDesparkleTemplate));
  stage = stage->Reconfigure(Params("WebCam Depth Filter"), 8, 6);
  ASSERT_EQ(typeid(*stage), typeid(WebCamDepthFilter));
  ASSERT_EQ(stage->Reconfigure(Params("", 15), 8, 6), stage);
  delete stage;
}

TEST(RampTemplate, RampsOfEachKindAndFormat) {
  const struct {
    int kind, width, height;
    int32_t format;
    std::vector<int> rows;  // row after row
  } cases[] = {
      {2, 2, 2, vek::gfx::PixelFormat_UInt8, {0, 255, 0, 255}},
      {3, 2, 2, vek::gfx::PixelFormat_UInt8, {255, 0, 255, 0}},
      {0, 1, 3, vek::gfx::PixelFormat_UInt8, {0, 127, 255}},
      {7, 2, 3, vek::gfx::PixelFormat_UInt8, {0, 0, 127, 127, 255, 255}},
      {2, 3, 1, vek::gfx::PixelFormat_UInt16, {0, 32767, 65535}},
      {3, 4, 1, vek::gfx::PixelFormat_UInt8, {255, 170, 85, 0}},
      // A ramp along a side of one pixel has no slope.
      {2, 1, 2, vek::gfx::PixelFormat_UInt8, {0, 0}},
      {0, 3, 1, vek::gfx::PixelFormat_UInt16, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    PlayTimeParams params = Params("Ramp");
    params.mRampKind = c.kind;
    params.mTemplatePixelType = c.format;
    RampTemplate stage(params, c.width, c.height);
    Frame frame(params, Filled(c.width, c.height, vek::gfx::PixelFormat_RGB, 10));
    stage.Process(frame.context);
    const Image& matte = frame.context.mMatte;
    ASSERT_EQ(matte.GetFormat(), c.format);
    for (int i = 0; i < c.width * c.height; ++i) {
      EXPECT_EQ(Sample(matte, i % c.width, i / c.width), c.rows[size_t(i)]) << "kind " << c.kind << " sample " << i;
    }
  }
}

TEST(RampTemplate, TheRampIsSharedNotCopiedAndRebuiltOnlyForANewKind) {
  PlayTimeParams params = Params("Ramp");
  params.mAlgorithm = 1;
  RampTemplate stage(params, 16, 9);
  Frame frame(params, Filled(16, 9, vek::gfx::PixelFormat_RGB, 10));
  stage.Process(frame.context);
  const uint8_t* first = frame.context.mMatte.GetPixels();
  stage.Process(frame.context);
  EXPECT_EQ(frame.context.mMatte.GetPixels(), first);
  params.mRampKind = 2;
  ASSERT_EQ(stage.Reconfigure(params, 16, 9), &stage);
  stage.Process(frame.context);
  EXPECT_EQ(Sample(frame.context.mMatte, 15, 0), 255);
  EXPECT_EQ(Sample(frame.context.mMatte, 0, 8), 0);
}

TEST(TemplateSmoothing, BlendsWithAPreviousMatteOfTheSameDescriptorOnly) {
  const struct {
    const char* what;
    int algorithm, flag, previousWidth;
    int32_t format;
    bool valid;
    int wanted;  // at the bright column
  } cases[] = {
      {"blended", 2, 2, 2, vek::gfx::PixelFormat_UInt8, true, 32},
      {"16-bit blended", 2, 2, 2, vek::gfx::PixelFormat_UInt16, true, 8192},
      {"other size", 2, 2, 3, vek::gfx::PixelFormat_UInt8, true, 255},
      {"previous not valid", 2, 2, 2, vek::gfx::PixelFormat_UInt8, false, 255},
      {"other algorithm", 1, 2, 2, vek::gfx::PixelFormat_UInt8, true, 255},
      {"flag off", 2, 1, 2, vek::gfx::PixelFormat_UInt8, true, 255},
  };
  for (const auto& c : cases) {
    PlayTimeParams params = Params("Ramp");
    params.mRampKind = 2;
    params.mAlgorithm = c.algorithm;
    params.mAlgorithmFlag[2][7] = c.flag;
    params.mTemplatePixelType = c.format;
    RampTemplate stage(params, 2, 2);
    Frame frame(params, Filled(2, 2, vek::gfx::PixelFormat_RGB, 10));
    Image previous(uint32_t(c.previousWidth), 2, c.format);
    previous.Clear();
    frame.context.mPreviousMatte = previous;
    frame.context.mPreviousMatteValid = c.valid;
    stage.Process(frame.context);
    const int top = c.format == vek::gfx::PixelFormat_UInt16 ? 65535 : 255;
    EXPECT_EQ(Sample(frame.context.mMatte, 1, 1), c.wanted == 255 ? top : c.wanted) << c.what;
    EXPECT_EQ(Sample(frame.context.mMatte, 0, 1), 0) << c.what;
  }
}

// The bases from their formulas, in single precision, as T-scaled samples.
std::vector<int64_t> BasisFormula(int inIndex, int w, int h, bool inWide) {
  std::vector<int64_t> out(size_t(w) * size_t(h));
  const int cy = (h + 1) / 2, cx = (w + 1) / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int64_t v = 0;
      if (inIndex == 0) {
        v = (inWide ? 65535 : 255) * int64_t(y) / (h - 1);
      } else if (inIndex == 1) {
        const float hy = float(h / 2), hx = float(cx);
        const float e = float(std::abs(y - cy) * 255) / hy;
        const float g = y > cy ? float((y - cy) * 255) / hy : 0.0f;
        const float m = float(std::abs(x - cx) * 255) / hx;
        const float r = (m * m + e * e) * 5.0f * 0.25f;
        v = int64_t(r < 65025.0f ? 255.0f - std::sqrt(r) + g : g);
        if (inWide) v *= 257;
      } else {
        const int column = x < cx ? x : cx - 1 - (x - cx);
        const int b = h - h / 4 - 1;
        const float pi = std::numbers::pi_v<float>;
        const float a = 300.0f * std::sin(pi * float(y) / float(h));
        const float l = float((y > b ? (y - b) * 800 / h : 0) - 40);
        const float wave = std::sin(float(column) * 1.8f * pi / float(w)) * a + l;
        v = inWide ? int64_t(wave * 257.0f) : int64_t(wave);
        v = std::max<int64_t>(0, std::min<int64_t>(v, inWide ? 65535 : 255));
      }
      out[size_t(y) * size_t(w) + size_t(x)] = v;
    }
  }
  return out;
}

TEST(DynamicTemplate, BasesFollowTheirFormulas) {
  const struct {
    int width, height;
    int32_t format;
  } cases[] = {{64, 36, vek::gfx::PixelFormat_UInt8}, {7, 5, vek::gfx::PixelFormat_UInt8},
               {2, 2, vek::gfx::PixelFormat_UInt8},   {40, 30, vek::gfx::PixelFormat_UInt16}};
  for (const auto& c : cases) {
    PlayTimeParams params = Params("BDetect");
    params.mTemplatePixelType = c.format;
    DynamicTemplate stage(params, c.width, c.height);
    for (int k = 0; k < 3; ++k) {
      const Image& basis = stage.GetBasis(k);
      ASSERT_TRUE(basis.IsValid());
      const auto wanted = BasisFormula(k, c.width, c.height, c.format == vek::gfx::PixelFormat_UInt16);
      int wrong = 0;
      for (int y = 0; y < c.height && wrong < 3; ++y) {
        for (int x = 0; x < c.width && wrong < 3; ++x) {
          if (Sample(basis, x, y) != wanted[size_t(y) * c.width + x]) {
            ADD_FAILURE() << "B" << k << " " << c.width << "x" << c.height << " at (" << x << ", " << y
                          << "): " << Sample(basis, x, y) << " wanted " << wanted[size_t(y) * c.width + x];
            ++wrong;
          }
        }
      }
    }
  }
}

TEST(DynamicTemplate, AFlatFrameGivesTheVerticalRampAndNoBasesGiveZero) {
  PlayTimeParams params = Params("BDetect");
  params.mAlgorithm = 1;
  DynamicTemplate stage(params, 32, 18);
  Frame frame(params, Filled(32, 18, vek::gfx::PixelFormat_RGB, 77));
  stage.Process(frame.context);
  for (int y = 0; y < 18; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(Sample(frame.context.mMatte, x, y), 255 * y / 17) << x << ", " << y;
  }
  for (const auto& [w, h] : {std::pair{1, 9}, std::pair{9, 1}}) {
    DynamicTemplate thin(params, w, h);
    Frame thinFrame(params, Filled(w, h, vek::gfx::PixelFormat_RGB, 77));
    thin.Process(thinFrame.context);
    EXPECT_TRUE(AllEqual(thinFrame.context.mMatte, 0)) << w << "x" << h;
  }
}

TEST(TemplateStages, WithoutDepthEstimatorsOrNetworksEveryMatteIsZero) {
  // The depth estimators and the networks are not in this build: every estimate fails, "Data.dff"
  // is missing, and the network stages hold no network.
  for (const char* mode : {"Zen", "ColY", "Features", "TorsoCnn", "TorsoTenq"}) {
    const PlayTimeParams params = Params(mode);
    std::unique_ptr<BaseTemplateProcess> stage(CreateTemplateProcess(params, 24, 16));
    ASSERT_TRUE(stage) << mode;
    Frame frame(params, Filled(24, 16, vek::gfx::PixelFormat_RGB, 200));
    frame.context.mMatte = Filled(24, 16, vek::gfx::PixelFormat_UInt8, 99);  // last frame's matte
    stage->Process(frame.context);
    EXPECT_EQ(frame.context.mMatte.GetWidth(), 24u) << mode;
    EXPECT_EQ(frame.context.mMatte.GetHeight(), 16u) << mode;
    EXPECT_TRUE(AllEqual(frame.context.mMatte, 0)) << mode;
  }
}

TEST(TemplateStages, RedBlueIsARampFrom64To192PlusRedMinusBlue) {
  const struct {
    uint8_t red, green, blue;
  } frames[] = {{90, 90, 90}, {150, 20, 120}, {10, 0, 200}, {255, 0, 0}};
  for (const auto& f : frames) {
    Image colour(16, 9, vek::gfx::PixelFormat_RGB);
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 16; ++x) {
        uint8_t* p = colour.GetWritableRow(y) + 3 * x;
        p[0] = f.red;
        p[1] = f.green;
        p[2] = f.blue;
      }
    }
    const PlayTimeParams params = Params("RedBlue");
    RedBlueTemplate stage(params, 16, 9);
    Frame frame(params, colour);
    stage.Process(frame.context);
    for (int y = 0; y < 9; ++y) {
      const int wanted = std::clamp(64 + y * 128 / 8 + int(f.red) - int(f.blue), 0, 255);
      for (int x = 0; x < 16; ++x) ASSERT_EQ(Sample(frame.context.mMatte, x, y), wanted) << x << ", " << y;
    }
  }
}

TEST(TemplateStages, OcclusionIsTheCueMapOfMethodZero) {
  Image colour(48, 32, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48 * 3; ++x) colour.GetWritableRow(y)[x] = uint8_t(((x / 3) / 6 + y / 5) % 2 ? 200 : 40 + x);
  }
  const PlayTimeParams params = Params("Occlusion");
  OcclusionTemplate stage(params, 48, 32);
  Frame frame(params, colour);
  stage.Process(frame.context);
  Image wanted;
  ASSERT_TRUE(vek::gfx::ProcessOcclusion(colour, wanted, 0));
  ASSERT_EQ(frame.context.mMatte.GetWidth(), 48u);
  for (int y = 0; y < 32; ++y) {
    ASSERT_EQ(std::memcmp(frame.context.mMatte.GetRow(y), wanted.GetRow(y), 48), 0) << "row " << y;
  }
}

TEST(TemplateStages, InputTypesAndWishes) {
  const struct {
    const char* mode;
    int yv12, bgra;
    bool depth;
  } cases[] = {
      {"Ramp", vek::gfx::PixelFormat_YV12, vek::gfx::PixelFormat_BGRA, false},
      {"BDetect", vek::gfx::PixelFormat_YUV, vek::gfx::PixelFormat_BGRA, false},
      {"Zen", vek::gfx::PixelFormat_RGB, vek::gfx::PixelFormat_RGB, false},
      {"ZenAndroid", vek::gfx::PixelFormat_RGB, vek::gfx::PixelFormat_RGB, false},
      {"Far", vek::gfx::PixelFormat_YV12, vek::gfx::PixelFormat_BGRA, false},
      {"Input Depth", vek::gfx::PixelFormat_YV12, vek::gfx::PixelFormat_BGRA, true},
      {"WebCam Depth Filter", vek::gfx::PixelFormat_RGB, vek::gfx::PixelFormat_RGB, true},
  };
  for (const auto& c : cases) {
    std::unique_ptr<BaseTemplateProcess> stage(CreateTemplateProcess(Params(c.mode), 32, 18));
    EXPECT_EQ(stage->GetInputType(vek::gfx::PixelFormat_YV12), c.yv12) << c.mode;
    EXPECT_EQ(stage->GetInputType(vek::gfx::PixelFormat_BGRA), c.bgra) << c.mode;
    EXPECT_EQ(stage->Wants(0), c.depth) << c.mode;
    EXPECT_FALSE(stage->Wants(1)) << c.mode;
  }
}

TEST(EigenDepthAndroidTemplate, CellsOfTheFrameResizedToTheMatte) {
  const PlayTimeParams params = Params("ZenAndroid");
  EigenDepthAndroidTemplate stage(params, 96, 64);
  // A frame with structure, so the cells differ.
  Image frameImage(96, 64, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 96 * 3; ++x) frameImage.GetWritableRow(y)[x] = uint8_t((x * 5 + y * 11) & 255);
  }
  Frame frame(params, frameImage);
  stage.Process(frame.context);
  ASSERT_EQ(frame.context.mMatte.GetWidth(), 96u);
  ASSERT_EQ(frame.context.mMatte.GetHeight(), 64u);
  EXPECT_EQ(frame.context.mMatte.GetFormat(), vek::gfx::PixelFormat_UInt8);
  // A frame of another format than the network reads gives 0.
  Frame grey(params, Filled(96, 64, vek::gfx::PixelFormat_UInt8, 50));
  stage.Process(grey.context);
  EXPECT_TRUE(AllEqual(grey.context.mMatte, 0));
}

}  // namespace
}  // namespace lumora
