// The refinement and global-filter stages: the three choices read from the parameters, the stage
// each combination makes, the replacement rule, the exact calls each stage makes into the
// smoothers, blobber and cubes (recording stand-ins), fast frames, the blurs around the cube, and
// the concrete cubes driven as the stage drives them.
#include "unit_webcam_service/playtime/engine/refine/CubeProcess.h"
#include "unit_webcam_service/playtime/engine/refine/DepthColourCubeGridProcess.h"
#include "unit_webcam_service/playtime/engine/refine/DepthColourCubeProcess.h"
#include "unit_webcam_service/playtime/engine/refine/DepthColourCubeRollingProcess.h"
#include "unit_webcam_service/playtime/engine/refine/FastDepthColourCubeGridProcess.h"
#include "unit_webcam_service/playtime/engine/refine/FasterColourCubeProcess.h"
#include "unit_webcam_service/playtime/engine/refine/NoRefinement.h"
#include "unit_webcam_service/playtime/engine/refine/RGBBinaryCubeProcess.h"
#include "unit_webcam_service/playtime/engine/refine/RefineSegmentedProcess.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementModes.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementProcess.h"
#include "unit_webcam_service/playtime/engine/refine/SmoothProcess.h"
#include "unit_webcam_service/playtime/engine/refine/VirtualCubeProcess.h"
#include "unit_webcam_service/playtime/engine/refine/VividProcess.h"

#include "tests/unit_webcam_service/playtime/engine/refine/RefinementFakes.h"
#include "tests/unit_webcam_service/playtime/engine/StageFrames.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCube.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCubeGrid.h"
#include "unit_webcam_service/playtime/cubes/colour/FastColourCubeGrid.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

namespace lumora {
namespace {

using vek::Variant;
using vek::gfx::Image;
using vek::gfx::ImageDescriptor;
using testing::Filled;
using testing::Recorder;
using Log = std::vector<std::string>;

constexpr int kW = 24;
constexpr int kH = 16;

struct Flags {
  int k0 = 0, k1 = 0, k2 = 0, k3 = 0, k4 = 0;
};

PlayTimeParams Params(int inAlgorithm, const char* inFilter = nullptr, const char* inQuality = nullptr,
                      Flags inFlags = {}) {
  PlayTimeParams params;
  params.mAlgorithm = inAlgorithm;
  params.mCustom = Variant(Variant::kStringMap);
  if (inFilter) params.mCustom["globalFilter"] = Variant(std::string(inFilter));
  if (inQuality) params.mCustom["globalFilterQuality"] = Variant(std::string(inQuality));
  if (inAlgorithm >= 0 && inAlgorithm < PlayTimeParams::kAlgorithmRows) {
    int32_t* row = params.mAlgorithmFlag[inAlgorithm];
    row[0] = inFlags.k0;
    row[1] = inFlags.k1;
    row[2] = inFlags.k2;
    row[3] = inFlags.k3;
    row[4] = inFlags.k4;
  }
  return params;
}

// The engine's input format: larger than the processing size, padded rows, non-square pixels.
ImageDescriptor InputDescriptor(uint32_t inWidth = 64, uint32_t inHeight = 48) {
  ImageDescriptor descriptor(inWidth, inHeight, vek::gfx::PixelFormat_RGB);
  descriptor.mStride = int32_t(inWidth * 3 + 8);
  descriptor.mPixelAspect = 2.0;
  return descriptor;
}

std::unique_ptr<PlayTimeProcess> Make(const PlayTimeParams& inParams, bool inRefine, Recorder& ioRecorder,
                                      const ImageDescriptor& inDescriptor = InputDescriptor()) {
  return std::unique_ptr<PlayTimeProcess>(CreateRefinementProcessWith(inParams, kW, kH, inDescriptor, inRefine,
                                                                      testing::RecordingNeighbours(ioRecorder)));
}

Image Gradient(int inWidth, int inHeight) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      row[3 * x] = uint8_t(x * 9);
      row[3 * x + 1] = uint8_t(y * 13);
      row[3 * x + 2] = uint8_t(x * y);
    }
  }
  return image;
}

// A frame at the processing size with a flat matte; the recorder names its images.
struct StageFrame {
  StageFrame(const PlayTimeParams& inParams, Recorder& ioRecorder, const Image& inCurrent = Gradient(kW, kH))
      : frame(inParams, inCurrent) {
    frame.context.mMatte = Filled(kW, kH, vek::gfx::PixelFormat_UInt8, 100);
    frame.context.mSceneChange = 0.25;
    ioRecorder.context = &frame.context;
  }
  PlayTimeContext& context() { return frame.context; }
  testing::Frame frame;
};

TEST(RefinementModes, TextsComparedInFullElseTheAlgorithmAndItsFlags) {
  const struct {
    const char* filter;
    const char* quality;
    int algorithm, flag0, flag1;
    int mode, cube, quality_;
  } cases[] = {
      {nullptr, nullptr, 2, 0, 0, 2, 0, 0},
      {"default", "default", 5, 3, 1, 5, 3, 1},
      {"CC", nullptr, 5, 3, 1, 4, 1, 1},
      {"Component CC", "high", 0, 3, 1, 4, 7, 2},
      {"Component CC Bin", "medium", 0, 3, 0, 4, 8, 1},
      {"CC Bin", "low", 6, 3, 2, 4, 5, 0},
      {"Ultrasmooth", nullptr, 0, 6, 2, 2, 6, 2},
      {"Debug", nullptr, 1, 2, 0, 3, 2, 0},
      {"cc", "High", 4, 9, 1, 4, 9, 1},
      {"CC ", "high ", 6, 4, 0, 6, 4, 0},
      // An algorithm outside the flag table reads its flags as 0.
      {nullptr, nullptr, 9, 0, 0, 9, 0, 0},
      {"CC", nullptr, 42, 0, 0, 4, 1, 0},
  };
  for (const auto& c : cases) {
    const PlayTimeParams params = Params(c.algorithm, c.filter, c.quality, {c.flag0, c.flag1});
    const std::string what = std::string(c.filter ? c.filter : "(none)") + " / " + (c.quality ? c.quality : "(none)");
    EXPECT_EQ(GlobalFilterModeFromParams(params), c.mode) << what;
    EXPECT_EQ(CubeModeFromParams(params), c.cube) << what;
    EXPECT_EQ(CubeQualityFromParams(params), c.quality_) << what;
  }
}

TEST(RefinementProcess, EachChoiceMakesItsStage) {
  const struct {
    bool refine;
    const char* filter;
    const char* quality;
    int algorithm;
    Flags flags;
    const std::type_info* type;
    Log made;
  } cases[] = {
      {true, "Debug", nullptr, 0, {}, &typeid(SmoothProcess), {}},
      {false, nullptr, nullptr, 2, {}, &typeid(SmoothProcess), {}},
      {false, nullptr, nullptr, 1, {}, &typeid(SmoothProcess), {}},
      {false, nullptr, nullptr, 8, {}, &typeid(SmoothProcess), {}},
      {false, "Ultrasmooth", nullptr, 0, {}, &typeid(SmoothProcess), {}},
      {false, nullptr, nullptr, 0, {}, &typeid(VividProcess), {}},
      {false, nullptr, nullptr, 3, {}, &typeid(NoRefinement), {}},
      {false, nullptr, nullptr, 5, {}, &typeid(NoRefinement), {}},
      {false, nullptr, nullptr, 6, {}, &typeid(NoRefinement), {}},
      {false, nullptr, nullptr, 7, {}, &typeid(NoRefinement), {}},
      {false, nullptr, nullptr, 42, {}, &typeid(NoRefinement), {}},
      {false, "Debug", nullptr, 2, {}, &typeid(NoRefinement), {}},
      {false, "cc", nullptr, 2, {}, &typeid(SmoothProcess), {}},
      {false, nullptr, nullptr, 9, {}, &typeid(RefineSegmentedProcess), {"make.blobber"}},
      {false, "CC Bin", "high", 2, {}, &typeid(RGBBinaryCubeProcess), {"make.fast 24 16 6"}},
      {false, "CC Bin", "low", 2, {}, &typeid(RGBBinaryCubeProcess), {"make.fast 24 16 4"}},
      {false, "CC", nullptr, 4, {0, 0, 0, 0, 4}, &typeid(VirtualCubeProcess), {"make.rgbxy 64 48 24 16 4"}},
      {false, "Component CC", nullptr, 2, {}, &typeid(VirtualCubeProcess), {"make.component 64 48 24 16"}},
      {false, "Component CC Bin", nullptr, 2, {}, &typeid(VirtualCubeProcess), {"make.component 64 48 24 16"}},
      {false, nullptr, nullptr, 4, {0}, &typeid(DepthColourCubeProcess), {}},
      {false, nullptr, nullptr, 4, {1, 0, 0, 0, 2}, &typeid(VirtualCubeProcess), {"make.rgbxy 64 48 24 16 2"}},
      {false, nullptr, nullptr, 4, {2}, &typeid(DepthColourCubeRollingProcess), {}},
      {false, nullptr, nullptr, 4, {3}, &typeid(DepthColourCubeGridProcess), {}},
      {false, nullptr, nullptr, 4, {4}, &typeid(FastDepthColourCubeGridProcess), {}},
      {false, nullptr, nullptr, 4, {6, 1}, &typeid(RGBBinaryCubeProcess), {"make.fast 24 16 5"}},
      {false, nullptr, nullptr, 4, {9}, &typeid(FasterColourCubeProcess), {"make.faster 24 16 5"}},
      {false, nullptr, nullptr, 4, {12}, &typeid(RefineSegmentedProcess), {"make.blobber"}},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    auto stage = Make(Params(c.algorithm, c.filter, c.quality, c.flags), c.refine, recorder);
    const std::string what = std::string(c.filter ? c.filter : "(none)") + " A=" + std::to_string(c.algorithm) +
                             " flag0=" + std::to_string(c.flags.k0);
    ASSERT_TRUE(stage) << what;
    EXPECT_EQ(typeid(*stage), *c.type) << what << ": " << typeid(*stage).name();
    EXPECT_EQ(recorder.log, c.made) << what;
    if (auto* smooth = dynamic_cast<SmoothProcess*>(stage.get())) {
      EXPECT_EQ(smooth->IsRefine(), c.refine) << what;
    }
  }
  // Single-pixel learning for "CC Bin", 2 x 2 for cube mode 6.
  Recorder recorder;
  EXPECT_FALSE(dynamic_cast<RGBBinaryCubeProcess&>(*Make(Params(2, "CC Bin"), false, recorder)).IsTwoByTwo());
  EXPECT_TRUE(dynamic_cast<RGBBinaryCubeProcess&>(*Make(Params(4, nullptr, nullptr, {6}), false, recorder)).IsTwoByTwo());
}

TEST(RefinementProcess, StagesKeptOnlyByTheirOwnConditionsElseMadeAfresh) {
  PlayTimeParams otherPixelType = Params(2);
  otherPixelType.mTemplatePixelType = 2;
  PlayTimeParams vividOtherPixelType = Params(0);
  vividOtherPixelType.mTemplatePixelType = 2;
  const struct {
    const char* what;
    PlayTimeParams first;
    bool refine;
    uint32_t madeWidth, madeHeight;
    PlayTimeParams next;
    int width, height;
    bool kept;
    const std::type_info* type;
  } cases[] = {
      {"no refinement, algorithm 3", Params(3), false, 64, 48, Params(3), 32, 20, true, &typeid(NoRefinement)},
      {"no refinement by Debug", Params(2, "Debug"), false, 64, 48, Params(2, "Debug"), kW, kH, false,
       &typeid(NoRefinement)},
      {"refinement", Params(2), true, 64, 48, Params(0), 32, 20, true, &typeid(SmoothProcess)},
      {"smooth 2 -> 8", Params(2), false, 64, 48, Params(8), 32, 20, true, &typeid(SmoothProcess)},
      {"smooth, pixel type", Params(2), false, 64, 48, otherPixelType, kW, kH, false, &typeid(SmoothProcess)},
      {"Ultrasmooth with algorithm 0", Params(0, "Ultrasmooth"), false, 64, 48, Params(0, "Ultrasmooth"), kW, kH,
       false, &typeid(SmoothProcess)},
      {"segmented, algorithm 9", Params(9), false, 64, 48, Params(9), 32, 20, true, &typeid(RefineSegmentedProcess)},
      {"segmented by cube mode 12", Params(4, nullptr, nullptr, {12}), false, 64, 48,
       Params(4, nullptr, nullptr, {12}), kW, kH, false, &typeid(RefineSegmentedProcess)},
      {"cube, same choice and size", Params(2, "CC Bin"), false, kW, kH, Params(2, "CC Bin", nullptr, {0, 0, 1, 2}),
       kW, kH, true, &typeid(RGBBinaryCubeProcess)},
      {"cube made at the input size", Params(2, "CC Bin"), false, 64, 48, Params(2, "CC Bin"), kW, kH, false,
       &typeid(RGBBinaryCubeProcess)},
      {"cube, quality", Params(2, "CC Bin"), false, kW, kH, Params(2, "CC Bin", "high"), kW, kH, false,
       &typeid(RGBBinaryCubeProcess)},
      {"cube, cell kind", Params(2, "CC Bin"), false, kW, kH, Params(2, "CC Bin", nullptr, {0, 0, 0, 0, 1}), kW, kH,
       false, &typeid(RGBBinaryCubeProcess)},
      {"cube, size", Params(2, "CC Bin"), false, kW, kH, Params(2, "CC Bin"), 32, 20, false,
       &typeid(RGBBinaryCubeProcess)},
      {"cube, mode", Params(2, "CC Bin"), false, kW, kH, Params(2, "Component CC"), kW, kH, false,
       &typeid(VirtualCubeProcess)},
      {"cube -> not a cube", Params(2, "CC Bin"), false, kW, kH, Params(2), kW, kH, false, &typeid(SmoothProcess)},
      {"vivid, same size", Params(0), false, kW, kH, Params(0), kW, kH, true, &typeid(VividProcess)},
      {"vivid, size", Params(0), false, kW, kH, Params(0), 32, 20, false, &typeid(VividProcess)},
      {"vivid, pixel type", Params(0), false, kW, kH, vividOtherPixelType, kW, kH, false, &typeid(VividProcess)},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    PlayTimeProcess* stage = Make(c.first, c.refine, recorder, InputDescriptor(c.madeWidth, c.madeHeight)).release();
    stage = stage->Reconfigure(c.next, c.width, c.height);
    std::unique_ptr<PlayTimeProcess> owner(stage);
    ASSERT_TRUE(stage) << c.what;
    EXPECT_EQ(typeid(*stage), *c.type) << c.what;
    const ImageDescriptor& descriptor = dynamic_cast<RefinementStage&>(*stage).GetDescriptor();
    if (c.kept) {
      EXPECT_EQ(descriptor, InputDescriptor(c.madeWidth, c.madeHeight)) << c.what;
    } else {
      // A compact descriptor of the new size in the old pixel format.
      ImageDescriptor expected;
      expected.mWidth = uint32_t(c.width);
      expected.mHeight = uint32_t(c.height);
      expected.mFormat = vek::gfx::PixelFormat_RGB;
      expected.mStride = 3 * c.width;
      EXPECT_EQ(descriptor, expected) << c.what;
    }
  }
}

TEST(RefinementProcess, SmoothingAndSegmentStagesPassTheirArguments) {
  // Algorithm 2's flags: downsampling 3, strong weights, no truncation, kind 6 or 5, strength 9,
  // percentile.
  auto diffusion = [](int inKind) {
    PlayTimeParams params = Params(2, nullptr, nullptr, {3, 1, 0, inKind});
    params.mAlgorithmFlag[2][5] = 9;
    params.mAlgorithmFlag[2][6] = 1;
    params.mAlgorithmParam[2] = 40;
    return params;
  };
  PlayTimeParams affinity = Params(1, nullptr, nullptr, {1, 0});
  affinity.mAlgorithmParam[1] = 33;
  const struct {
    const char* what;
    PlayTimeParams params;
    bool refine;
    Log calls;
  } cases[] = {
      {"diffusion", diffusion(6), false, {"diffusion current matte matte empty 0 16 40 3 1 0 0 0 9 6 1"}},
      {"refinement, kind 5", diffusion(5), true, {"diffusion current matte matte empty 0 16 40 3 1 0 0 0 9 7 1"}},
      {"refinement, kind 6", diffusion(6), true, {}},
      {"affinity", affinity, false, {"affinity current matte matte empty 0 16 33 1 0 0"}},
      {"box blurs", Params(8), false,
       {"boxBlur 6 24 16 24 24 1 matte matte", "boxBlur 6 24 16 24 24 1 matte matte", "ultraSmooth current matte 0 8"}},
      {"Ultrasmooth with algorithm 0", Params(0, "Ultrasmooth"), false, {}},
      {"segments, hard", Params(9), false,
       {"blobber.GetSegments current 0.25", "blobber.UpdateSegmentDepths matte",
        "blobber.GetHardDepthImage current matte"}},
      {"segments, smoothed and soft", Params(4, nullptr, nullptr, {12, 1}), false,
       {"blobber.GetSegments current 0.25", "blobber.UpdateSegmentDepths matte", "blobber.UltraSmoothDepths",
        "blobber.GetSoftDepthImage current matte"}},
      {"segments, soft", Params(4, nullptr, nullptr, {12, 0}), false,
       {"blobber.GetSegments current 0.25", "blobber.UpdateSegmentDepths matte",
        "blobber.GetSoftDepthImage current matte"}},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    auto stage = Make(c.params, c.refine, recorder);
    StageFrame frame(c.params, recorder);
    recorder.log.clear();
    stage->Process(frame.context());
    EXPECT_EQ(recorder.log, c.calls) << c.what;
  }
}

TEST(RefinementProcess, SmoothingInputTypes) {
  Recorder recorder;
  PlayTimeParams active = Params(2, nullptr, nullptr, {0, 0, 0, 5});
  auto idleRefinement = Make(Params(2), true, recorder);
  auto refinement = Make(active, true, recorder);
  auto smooth = Make(Params(1), false, recorder);
  for (int type : {1, 2, 5, 8, 9, 15, 17}) {
    EXPECT_EQ(idleRefinement->GetInputType(type), type);
    const int expected = (type == 1 || type == 2 || type == 8 || type == 9) ? type : 2;
    EXPECT_EQ(refinement->GetInputType(type), expected) << type;
    EXPECT_EQ(smooth->GetInputType(type), expected) << type;
  }
}

TEST(CubeProcess, CubesLearnOnFullFramesAndPaintOnEvery) {
  const struct {
    const char* what;
    PlayTimeParams params;
    bool fast;
    double sceneChange;
    Log calls;
  } cases[] = {
      {"single pixels", Params(2, "CC Bin"), false, 0.25,
       {"fast.Add current matte empty", "fast.GetValues current empty matte 0"}},
      {"single pixels, fast", Params(2, "CC Bin"), true, 0.25, {"fast.GetValues current empty matte 0"}},
      {"2 x 2", Params(4, nullptr, nullptr, {6}), false, 0.25,
       {"fast.Add2x2 current matte empty", "fast.GetValues current empty matte 0"}},
      {"votes, scene change", Params(4, nullptr, nullptr, {9}), false, 0.75,
       {"faster.SetSize 24 16", "faster.Reset", "faster.UpdateValues current matte", "faster.OutputValues current matte"}},
      {"votes, fast", Params(4, nullptr, nullptr, {9}), true, 0.5,
       {"faster.SetSize 24 16", "faster.OutputValues current matte"}},
      {"virtual", Params(2, "CC"), false, 0.25, {"cube.Update current matte 0.25", "cube.Apply current matte 24x16"}},
      {"virtual, fast", Params(2, "CC"), true, 0.25, {"cube.Apply current matte 24x16"}},
      {"edge smoothing after", Params(4, "CC Bin", nullptr, {0, 0, 0, 1}), true, 0.25,
       {"fast.GetValues current empty matte 0", "ultraSmooth current matte 0 1"}},
      {"diffusion after", Params(4, "CC Bin", nullptr, {0, 0, 0, 2}), true, 0.25,
       {"fast.GetValues current empty matte 0", "diffusion current matte matte empty 0 16 16 0 1 1 0 0 0 4 0"}},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    auto stage = Make(c.params, false, recorder);
    StageFrame frame(c.params, recorder);
    frame.context().mFastFrame = c.fast;
    frame.context().mSceneChange = c.sceneChange;
    recorder.log.clear();
    stage->Process(frame.context());
    EXPECT_EQ(recorder.log, c.calls) << c.what;
  }
}

TEST(CubeProcess, FullResolutionCubePaintsAtTheInputSizeWhenItHasTheImage) {
  PlayTimeParams params = Params(2, "CC");
  params.mCustom["outputScaling"] = Variant(std::string("Full Res Cube"));
  Recorder recorder;
  auto stage = Make(params, false, recorder);
  auto plain = Make(Params(2, "CC"), false, recorder);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(stage->NeedsHistory(i), i == PlayTimeProcess::kHistoryFullRGB) << i;
    EXPECT_FALSE(plain->NeedsHistory(i)) << i;
  }
  EXPECT_EQ(stage->GetInputType(17), 17);
  EXPECT_EQ(stage->GetInputType(1), 2);

  StageFrame frame(params, recorder);
  recorder.log.clear();
  stage->Process(frame.context());
  EXPECT_EQ(recorder.log, (Log{"cube.Update current matte 0.25", "cube.Apply current matte 24x16"}));

  frame.context().mFullRGB = Gradient(48, 32);
  frame.context().mInputWidth = 48;
  frame.context().mInputHeight = 32;
  recorder.log.clear();
  stage->Process(frame.context());
  EXPECT_EQ(recorder.log, (Log{"cube.Update current matte 0.25", "cube.Apply fullRGB matte 48x32"}));
  EXPECT_EQ(frame.context().mMatte.GetWidth(), 48u);
  EXPECT_EQ(frame.context().mMatte.GetFormat(), vek::gfx::PixelFormat_UInt8);
}

uint8_t At(const Image& inImage, int inX, int inY, int inChannel = 0) {
  return inImage.GetRow(inY)[inX * inImage.GetBytesPerPixel() + inChannel];
}

// The matte is one spike of 90 at (10, 8); the cube paints the same spike back. A 3 x 3 mean turns
// it into 10 over its block; twice, 10 at the centre, 90 x 3 / 81 -> 3 two columns off and
// 90 / 81 -> 1 two off diagonally. The Gaussian of sigma 1.5 peaks at 90 g0 g0 = 6.37 and 90 g0 g1
// = 5.10 beside it (g0 = 0.26596, g1 = 0.21297).
TEST(CubeProcess, BlursBeforeOrAfterTheCubeOrOnItsColours) {
  std::vector<uint8_t> spike(size_t(kW) * kH, 0);
  spike[8 * kW + 10] = 90;
  Image colourSpike = Filled(kW, kH, vek::gfx::PixelFormat_RGB, 0);
  std::memset(colourSpike.GetWritableRow(5) + 3 * 5, 90, 3);

  for (int blur : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(blur);
    Recorder recorder;
    recorder.paint = spike;
    const PlayTimeParams params = Params(4, "CC", nullptr, {0, 0, blur});
    auto stage = Make(params, false, recorder);
    StageFrame frame(params, recorder, colourSpike);
    std::memcpy(frame.context().mMatte.GetWritablePixels(), spike.data(), spike.size());
    stage->Process(frame.context());
    ASSERT_EQ(recorder.learnedGrey.size(), 1u);
    const Image& learned = recorder.learnedGrey[0];
    const Image& learnedColour = recorder.learnedColour[0];
    const Image& out = frame.context().mMatte;
    if (blur == 4) {
      EXPECT_EQ(At(learned, 10, 8), 10);
      EXPECT_EQ(At(learned, 9, 7), 10);
      EXPECT_EQ(At(learned, 12, 8), 0);
    } else {
      EXPECT_EQ(At(learned, 10, 8), 90);
      EXPECT_EQ(At(learned, 11, 8), 0);
    }
    EXPECT_EQ(At(learnedColour, 6, 4, 1), blur == 3 ? 10 : 0);
    EXPECT_EQ(At(learnedColour, 5, 5, 1), blur == 3 ? 10 : 90);
    if (blur == 1) {
      EXPECT_EQ(At(out, 10, 8), 10);
      EXPECT_EQ(At(out, 12, 8), 3);
      EXPECT_EQ(At(out, 12, 10), 1);
      EXPECT_EQ(At(out, 13, 8), 0);
    } else if (blur == 2) {
      EXPECT_NEAR(At(out, 10, 8), 6.37, 1.0);
      EXPECT_NEAR(At(out, 11, 8), 5.10, 1.0);
      EXPECT_EQ(At(out, 20, 8), 0);
    } else {
      EXPECT_EQ(At(out, 10, 8), 90);
      EXPECT_EQ(At(out, 11, 8), 0);
    }
  }
}

// Blocks of random colours and a matte that follows them loosely.
Image Blocks(int inWidth, int inHeight, uint32_t inSeed) {
  std::mt19937 random(inSeed);
  Image image(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB);
  std::vector<uint8_t> palette(3 * 64);
  for (uint8_t& b : palette) b = uint8_t(random());
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      const int cell = ((y / 6) * 7 + (x / 5)) % 64;
      for (int k = 0; k < 3; ++k) row[3 * x + k] = uint8_t(palette[3 * cell + k] + (random() & 7));
    }
  }
  return image;
}

Image NoisyMatte(int inWidth, int inHeight, uint32_t inSeed) {
  std::mt19937 random(inSeed);
  Image matte(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = matte.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) row[x] = uint8_t(x < inWidth / 2 ? 200 + (random() & 31) : random() & 63);
  }
  return matte;
}

bool SamePixels(const Image& inA, const Image& inB) {
  if (inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight()) return false;
  for (uint32_t y = 0; y < inA.GetHeight(); ++y) {
    if (std::memcmp(inA.GetRow(int(y)), inB.GetRow(int(y)), inA.GetWidth()) != 0) return false;
  }
  return true;
}

Image Copy(const Image& inImage) {
  return Image(inImage, vek::Rect{0, 0, int(inImage.GetWidth()), int(inImage.GetHeight())}, true);
}

// The stage's cube against the same cube taught and painted directly: a fast second frame paints
// with what the first frame taught.
TEST(CubeProcess, ConcreteCubesPaintWithoutLearningOnFastFrames) {
  constexpr int w = 64, h = 48;
  const Image colour1 = Blocks(w, h, 1), colour2 = Blocks(w, h, 2);
  const Image matte1 = NoisyMatte(w, h, 3), matte2 = NoisyMatte(w, h, 4);
  struct Reference {
    std::function<void(const Image&, const Image&)> learn;
    std::function<void(const Image&, Image&)> paint;
  };
  for (int mode : {0, 3, 4}) {
    SCOPED_TRACE(mode);
    vek::gfx::ColourCube cube(128);
    cube.SetQualityMode(1);
    vek::gfx::ColourCubeGrid grid(16, 16);
    vek::gfx::FastColourCubeGrid fastGrid;
    Reference reference;
    if (mode == 0) {
      reference = {[&](const Image& c, const Image& m) { cube.ProcessColourDepths(c, m, 0.25f); },
                   [&](const Image& c, Image& m) { cube.Apply(c, m); }};
    } else if (mode == 3) {
      reference = {[&](const Image& c, const Image& m) { grid.Process(c, m, 0.25f); },
                   [&](const Image& c, Image& m) { grid.Apply(c, m); }};
    } else {
      reference = {[&](const Image& c, const Image& m) { fastGrid.Process(c, m, 0.25f); },
                   [&](const Image& c, Image& m) { fastGrid.Apply(c, m); }};
    }
    const PlayTimeParams params = Params(4, nullptr, "medium", {mode});
    std::unique_ptr<PlayTimeProcess> stage(
        CreateRefinementProcess(params, w, h, ImageDescriptor(w, h, vek::gfx::PixelFormat_RGB), false));
    testing::Frame frame(params, colour1);
    frame.context.mSceneChange = 0.25;
    frame.context.mMatte = Copy(matte1);
    stage->Process(frame.context);
    reference.learn(colour1, matte1);
    Image expected1 = Copy(matte1);
    reference.paint(colour1, expected1);
    EXPECT_TRUE(SamePixels(frame.context.mMatte, expected1));

    frame.context.NewInput(colour2, Image(), 0);
    frame.context.mFastFrame = true;
    frame.context.mMatte = Copy(matte2);
    stage->Process(frame.context);
    Image expected2 = Copy(matte2);
    reference.paint(colour2, expected2);
    EXPECT_TRUE(SamePixels(frame.context.mMatte, expected2));
    // Taught with the second frame the cube would paint otherwise.
    reference.learn(colour2, matte2);
    Image taught = Copy(matte2);
    reference.paint(colour2, taught);
    EXPECT_FALSE(SamePixels(taught, expected2));
  }
}

}  // namespace
}  // namespace lumora
