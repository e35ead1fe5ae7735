// The background detector's frame on small made pictures with a scripted face: the gates that end
// the engine's frame, the lost torso fading out, the motion value and result flag it leaves, the
// maximiser mix worked out from its costs, the short cuts of the motion and occlusion modes, the
// debug views, and refused inputs. The torso comes in through "torsoRefinement" "input" (the
// matte the earlier stages left), so every case starts from a torso picture the test draws.
#include "unit_webcam_service/playtime/core/BlurHelpers.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/detector/BackgroundDetector.h"
#include "unit_webcam_service/playtime/matte/cues/BackgroundMotion.h"
#include "unit_webcam_service/playtime/matte/cues/HistoOcclusion.h"
#include "unit_webcam_service/playtime/matte/cues/MotionMemory.h"
#include "unit_webcam_service/playtime/torso/cues/ForegroundEdgeDetector.h"
#include "unit_webcam_service/playtime/torso/cues/SkinDetector.h"
#include "unit_webcam_service/playtime/torso/models/Torso.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumora {
namespace {

using vek::gfx::Image;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
const PlayTimeRect kFace{24, 4, 40, 20};

using Settings = std::vector<std::pair<std::string, vek::Variant>>;

// Only the torso and the cut: no colour histogram, background statistics, gain tracking or depth,
// so the matte is what the steps under test make of the torso picture.
Settings Isolated(Settings inMore = {}) {
  Settings s = {{"torsoRefinement", "input"}, {"ghisto", false}, {"bgprocess", "off"},
                {"rgbTrack", "off"},          {"useDepth", "Off"}};
  for (auto& entry : inMore) s.push_back(std::move(entry));
  return s;
}

Image Filled(int inWidth, int inHeight, int32_t inFormat, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y)
    std::memset(image.GetWritableRow(y), inValue, size_t(inWidth) * size_t(image.GetBytesPerPixel()));
  return image;
}

// A picture with structure in every channel, so colour-guided steps have something to follow.
Image Textured(int inWidth, int inHeight, int32_t inFormat = vek::gfx::PixelFormat_RGB, int inShift = 0) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      const int u = x + inShift;
      row[3 * x] = uint8_t((u * 7 + y * 3) & 255);
      row[3 * x + 1] = uint8_t(((u / 8 + y / 8) & 1) ? 200 : 40);
      row[3 * x + 2] = uint8_t((u * y) & 255);
    }
  }
  return image;
}

// A torso picture: inValue inside the rectangle, 0 elsewhere.
Image Block(int inX0, int inY0, int inX1, int inY1, uint8_t inValue = 255) {
  Image image = Filled(kWidth, kHeight, vek::gfx::PixelFormat_UInt8, 0);
  for (int y = inY0; y < inY1; ++y) std::memset(image.GetWritableRow(y) + inX0, inValue, size_t(inX1 - inX0));
  return image;
}

std::vector<uint8_t> Bytes(const Image& inImage) {
  std::vector<uint8_t> out;
  const size_t rowBytes = size_t(inImage.GetWidth()) * size_t(inImage.GetBytesPerPixel());
  for (int y = 0; y < int(inImage.GetHeight()); ++y) out.insert(out.end(), inImage.GetRow(y), inImage.GetRow(y) + rowBytes);
  return out;
}

bool AllEqual(const Image& inImage, uint8_t inValue) {
  const std::vector<uint8_t> bytes = Bytes(inImage);
  return !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [&](uint8_t v) { return v == inValue; });
}

// The bounding box of the non-zero pixels; empty when there are none.
vek::Rect NonZeroBox(const Image& inImage) {
  vek::Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int y = 0; y < int(inImage.GetHeight()); ++y)
    for (int x = 0; x < int(inImage.GetWidth()); ++x)
      if (inImage.GetRow(y)[x] != 0) {
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x + 1);
        box.y1 = std::max(box.y1, y + 1);
      }
  return box.x0 == INT32_MAX ? vek::Rect{} : box;
}

// Captures what the stage draws for the debug overlay.
class CapturingView : public PlayTimeDebugView {
public:
  void BeginFrame(int) override {}
  void DrawRect(const PlayTimeRect& inRect, uint32_t inColour) override { rects.push_back({inRect, inColour}); }
  void DrawLine(const float inFrom[3], const float inTo[3], float, float, float) override {
    lines.push_back({inFrom[0], inFrom[1], inTo[0], inTo[1]});
  }
  std::vector<std::pair<PlayTimeRect, uint32_t>> rects;
  std::vector<std::vector<float>> lines;
};

// The stage with its members open to the test, so a scripted torso model or skin detector can
// stand in.
class Probe : public BackgroundDetector {
public:
  using BackgroundDetector::BackgroundDetector;
  using BackgroundDetector::mDepthAgreement;
  using BackgroundDetector::mSceneMotionLevel;
  using BackgroundDetector::mSkinDetector;
  using BackgroundDetector::mTorso;
};

// The stage and the engine's context, run frame by frame as the engine does in its motion step.
struct Detector {
  explicit Detector(const Settings& inSettings, int inWidth = kWidth, int inHeight = kHeight, bool inProbe = false) {
    // The cues spread over the pool: eight workers, so ThreadSanitizer sees them share it.
    vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, 8);
    params.mMotionDetection = 17;
    params.mCustom = vek::Variant(vek::Variant::kStringMap);
    for (const auto& [key, value] : inSettings) params.mCustom[key] = value;
    if (inProbe)
      stage = std::make_unique<Probe>(params, inWidth, inHeight);
    else
      stage.reset(CreateBackgroundDetector(params, inWidth, inHeight));
    context.mProcessingWidth = inWidth;
    context.mProcessingHeight = inHeight;
    context.mInputWidth = inWidth * 4;
    context.mInputHeight = inHeight * 4;
    context.mVideoMode = true;
  }

  // One frame: the picture, this frame's face (none when absent) and the matte the earlier stages
  // left (all 0 when absent).
  void Run(const Image& inFrame, std::optional<PlayTimeRect> inFace, const Image* inMatte = nullptr) {
    PlayTimeContext& c = context;
    c.mCurrentImage = inFrame;
    c.mMatte = inMatte ? *inMatte : Filled(kWidth, kHeight, vek::gfx::PixelFormat_UInt8, 0);
    c.mDebugImage.Reset();
    c.mContinue = true;
    c.mRunStages = true;
    c.mPersonValid = resultFlagAtStart;
    c.mFaceState.NewFrame();
    if (inFace) c.mFaceState.mFace = *inFace;
    c.mFaceState.mDone = true;
    stage->Process(c);
  }

  Probe& probe() { return static_cast<Probe&>(*stage); }

  // The result flag as the engine and the earlier stages leave it for the stage.
  bool resultFlagAtStart = false;

  PlayTimeParams params;
  std::unique_ptr<PlayTimeProcess> stage;
  PlayTimeContext context;
};

TEST(BackgroundDetectorFrame, StartupGatesFillTheMatteAndEndTheFrameUntilATorsoIsSeen) {
  struct Case {
    const char* key;
    uint8_t fill;
  };
  for (const Case& c : {Case{"startupAll", 255}, Case{"startupCleared", 0}}) {
    SCOPED_TRACE(c.key);
    Detector d(Isolated({{c.key, true}}));
    ASSERT_NE(d.stage, nullptr);
    d.context.mSideImages[3] = Filled(kWidth, kHeight, vek::gfx::PixelFormat_UInt8, 9);
    for (int i = 0; i < 3; ++i) {
      d.Run(Textured(kWidth, kHeight), std::nullopt);
      EXPECT_TRUE(AllEqual(d.context.mMatte, c.fill));
      EXPECT_EQ(d.context.mMatte.GetFormat(), vek::gfx::PixelFormat_UInt8);
      EXPECT_FALSE(d.context.mContinue);
      EXPECT_TRUE(d.context.mRunStages);
      EXPECT_FALSE(d.context.mSideImages[3].IsValid());
    }
    // A torso latches the stage for good: frames without one no longer end the engine's frame.
    const Image torso = Block(20, 10, 44, 48);
    d.Run(Textured(kWidth, kHeight), kFace, &torso);
    EXPECT_TRUE(d.context.mContinue);
    EXPECT_EQ(Bytes(d.context.mSideImages[3]), Bytes(torso));
    d.Run(Textured(kWidth, kHeight), std::nullopt);
    EXPECT_TRUE(d.context.mContinue);
    EXPECT_FALSE(AllEqual(d.context.mMatte, c.fill));
  }
}

TEST(BackgroundDetectorFrame, LossDetectionClearsTheMatteAndTheForegroundFlagWithoutAFace) {
  Detector d(Isolated({{"respectFaceRect", "Loss Detection"}}));
  const Image torso = Block(20, 10, 44, 48);
  d.Run(Textured(kWidth, kHeight), kFace, &torso);
  EXPECT_TRUE(d.context.mRunStages);
  EXPECT_EQ(Bytes(d.context.mMatte), Bytes(torso));
  // Even with a torso handed in, a frame without a face is all background.
  d.context.mSideImages[3] = torso;
  d.Run(Textured(kWidth, kHeight), std::nullopt, &torso);
  EXPECT_TRUE(AllEqual(d.context.mMatte, 0));
  EXPECT_FALSE(d.context.mRunStages);
  EXPECT_TRUE(d.context.mContinue);
  EXPECT_FALSE(d.context.mSideImages[3].IsValid());
}

// The last torso blurs wider every lost frame (radius frames + 1, at most a fifth of the width),
// for 99 frames; the hundredth is all background. Meanwhile the motion value climbs from the 31st
// lost frame over 90 frames, and the result flag drops with no torso rectangle to keep it.
TEST(BackgroundDetectorFrame, LostTorsoFadesOutAndTheMotionValueClimbs) {
  Detector d(Isolated({{"torsoFilter", "off"}}));
  const Image torso = Block(24, 16, 40, 32);
  d.context.mSceneChange = 0.0;
  d.Run(Textured(kWidth, kHeight), kFace, &torso);
  EXPECT_TRUE(d.context.mPersonValid);
  EXPECT_EQ(Bytes(d.context.mMatte), Bytes(torso));
  const int maxRadius = kWidth / 5;
  for (int lost = 1; lost <= 100; ++lost) {
    SCOPED_TRACE(lost);
    d.context.mSceneChange = 0.0;
    d.Run(Textured(kWidth, kHeight), std::nullopt);
    const double ramp = lost > 30 ? std::min((lost - 30) / 90.0, 1.0) : 0.0;
    EXPECT_NEAR(d.context.mSceneChange, ramp, 1e-9);
    EXPECT_FALSE(d.context.mPersonValid);
    if (lost == 100) {
      EXPECT_TRUE(AllEqual(d.context.mMatte, 0));
      continue;
    }
    const int r = std::min(maxRadius, lost + 1);
    const vek::Rect expected{std::max(24 - r, 0), std::max(16 - r, 0), std::min(40 + r, kWidth),
                             std::min(32 + r, kHeight)};
    const vek::Rect box = NonZeroBox(d.context.mMatte);
    EXPECT_EQ(box.x0, expected.x0);
    EXPECT_EQ(box.y0, expected.y0);
    EXPECT_EQ(box.x1, expected.x1);
    EXPECT_EQ(box.y1, expected.y1);
  }
}

TEST(BackgroundDetectorFrame, BeforeAnyTorsoTheMotionValueIsFull) {
  Detector d(Isolated());
  d.context.mSceneChange = 0.25;
  d.Run(Textured(kWidth, kHeight), std::nullopt);
  EXPECT_EQ(d.context.mSceneChange, 1.0);
}

// A uniform picture makes every maximiser step cost the edge gain (3): the person side reaches a
// band pixel at distance d with 255 - 3d, the background side one at distance e with 255 - 3e.
// The band is columns 20 to 29, person to its left, background to its right.
TEST(BackgroundDetectorFrame, MaximiserMixFollowsTheGrowthsFromBothSides) {
  Image trimap = Block(0, 0, 20, kHeight, 255);
  for (int y = 0; y < kHeight; ++y) std::memset(trimap.GetWritableRow(y) + 20, 128, 10);
  struct Case {
    const char* filter;
    std::function<int(int)> expected;  // by column
  };
  const auto inner = [](int x) { return x < 20 ? 255 : x < 30 ? 255 - 3 * (x - 19) : 0; };
  const auto outer = [](int x) { return x < 20 ? 0 : x < 30 ? 255 - 3 * (30 - x) : 255; };
  const Case cases[] = {
      {"inner", inner},
      {"outer", [&](int x) { return 255 - outer(x); }},
      {"mixed", [&](int x) { return std::clamp(inner(x) - outer(x) + 128, 0, 255); }},
      {"off", [&](int x) { return x < 20 ? 255 : x < 30 ? 128 : 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    Detector d(Isolated({{"torsoFilter", c.filter}}));
    d.Run(Filled(kWidth, kHeight, vek::gfx::PixelFormat_RGB, 90), kFace, &trimap);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) ASSERT_EQ(d.context.mMatte.GetRow(y)[x], c.expected(x)) << x << "," << y;
  }
  // Spot values of the mixed rule: the band's middle is even, its ends lean to their side.
  EXPECT_EQ(std::clamp(inner(24) - outer(24) + 128, 0, 255), 131);
  EXPECT_EQ(std::clamp(inner(25) - outer(25) + 128, 0, 255), 125);
}

TEST(BackgroundDetectorFrame, PackedYuvFramesAreProcessedLikeRgb) {
  const Image trimap = [] {
    Image t = Block(16, 8, 48, 48, 255);
    for (int y = 4; y < kHeight; ++y)
      for (int x = 10; x < 54; ++x)
        if (t.GetRow(y)[x] == 0) t.GetWritableRow(y)[x] = 128;
    return t;
  }();
  Detector rgb(Isolated());
  Detector yuv(Isolated());
  rgb.Run(Textured(kWidth, kHeight, vek::gfx::PixelFormat_RGB), kFace, &trimap);
  yuv.Run(Textured(kWidth, kHeight, vek::gfx::PixelFormat_YUV), kFace, &trimap);
  EXPECT_NE(Bytes(yuv.context.mMatte), Bytes(trimap));
  EXPECT_EQ(Bytes(yuv.context.mMatte), Bytes(rgb.context.mMatte));
}

TEST(BackgroundDetectorFrame, FramesOfAnotherSizeOrTypeLeaveTheContextUntouched) {
  const Image frames[] = {Textured(kWidth / 2, kHeight), Filled(kWidth, kHeight, vek::gfx::PixelFormat_RGBA, 50),
                          Filled(kWidth, kHeight, vek::gfx::PixelFormat_UInt8, 50), Image()};
  for (const Image& frame : frames) {
    Detector d(Isolated({{"startupAll", true}}));
    const Image matte = Block(20, 10, 44, 48, 77);
    const Image trimap = Block(0, 0, 8, 8, 200);
    d.context.mSideImages[2] = trimap;
    d.context.mSceneChange = 0.5;
    d.Run(frame, kFace, &matte);
    EXPECT_EQ(Bytes(d.context.mMatte), Bytes(matte));
    EXPECT_EQ(Bytes(d.context.mSideImages[2]), Bytes(trimap));
    EXPECT_TRUE(d.context.mContinue);
    EXPECT_TRUE(d.context.mRunStages);
    EXPECT_FALSE(d.context.mPersonValid);
    EXPECT_EQ(d.context.mSceneChange, 0.5);
    EXPECT_FALSE(d.context.mDebugImage.IsValid());
  }
}

// "detectMotion" "raw" and "memory" hand the frame to the block-matching motion (and the motion
// memory): their picture is the matte, and the torso chain does not run.
TEST(BackgroundDetectorFrame, MotionModesReplaceTheTorsoChain) {
  for (const char* mode : {"raw", "memory"}) {
    SCOPED_TRACE(mode);
    Detector d(Isolated({{"detectMotion", mode}}));
    auto motion = vek::gfx::CreateBackgroundMotion(kWidth, kHeight);
    auto memory = vek::gfx::CreateMotionMemory(kWidth, kHeight);
    const Image torso = Block(20, 10, 44, 48);
    for (int i = 0; i < 3; ++i) {
      const Image frame = Textured(kWidth, kHeight, vek::gfx::PixelFormat_RGB, i);
      Image expected;
      motion->Process(frame, expected);
      if (std::string(mode) == "memory") memory->Process(frame, expected);
      d.Run(frame, kFace, &torso);
      EXPECT_EQ(Bytes(d.context.mMatte), Bytes(expected)) << i;
      EXPECT_FALSE(d.context.mSideImages[3].IsValid());
    }
  }
}

TEST(BackgroundDetectorFrame, OcclusionViewShowsTheDetectorOutputAsTheMatte) {
  Detector d(Isolated({{"bgDebug", "occlusion"}}));
  auto occlusion = vek::gfx::CreateHistoOcclusion(kWidth, kHeight);
  occlusion->SetBaseLevel(128);
  const Image torso = Block(20, 10, 44, 48);
  for (int i = 0; i < 7; ++i) {
    const Image frame = Textured(kWidth, kHeight, vek::gfx::PixelFormat_RGB, 2 * i);
    Image expected;
    occlusion->Detect(frame, expected);
    d.Run(frame, kFace, &torso);
    EXPECT_EQ(Bytes(d.context.mMatte), Bytes(expected)) << i;
    EXPECT_FALSE(d.context.mSideImages[3].IsValid());
  }
}

TEST(BackgroundDetectorFrame, DebugViewsShowTheirPictures) {
  const Image torso = Block(20, 10, 44, 48, 200);
  const Image frame = Textured(kWidth, kHeight);
  const Image groundTruth = Block(1, 2, 3, 4, 255);
  struct Case {
    const char* view;
    std::function<Image(const Detector&)> expected;
  };
  const Case cases[] = {
      {"input res", [&](const Detector&) { return frame; }},
      {"raw torso", [&](const Detector&) { return torso; }},
      {"torso", [&](const Detector& d) { return d.context.mMatte; }},
      {"Ground Truth", [&](const Detector&) { return groundTruth; }},
      {"Adjusted Torso",
       [&](const Detector&) {
         // Colour where the matte is 255, magenta where it is 0 ("torsoFilter" "off": the torso).
         Image view(kWidth, kHeight, vek::gfx::PixelFormat_RGB);
         for (int y = 0; y < kHeight; ++y)
           for (int x = 0; x < kWidth; ++x) {
             const int m = torso.GetRow(y)[x];
             const uint8_t* c = frame.GetRow(y) + 3 * x;
             uint8_t* o = view.GetWritableRow(y) + 3 * x;
             o[0] = uint8_t(((c[0] - 255) * m + 65025) >> 8);
             o[1] = uint8_t((c[1] * m) >> 8);
             o[2] = uint8_t(((c[2] - 255) * m + 65025) >> 8);
           }
         return view;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    Detector d(Isolated({{"bgDebug", c.view}, {"torsoFilter", "off"}}));
    d.context.mSideImages[4] = groundTruth;
    d.Run(frame, kFace, &torso);
    const Image expected = c.expected(d);
    ASSERT_TRUE(d.context.mDebugImage.IsValid());
    EXPECT_EQ(d.context.mDebugImage.GetFormat(), expected.GetFormat());
    EXPECT_EQ(Bytes(d.context.mDebugImage), Bytes(expected));
  }
}

// Views drawn by the members the view's settings switch on: an RGB picture of the frame's size.
TEST(BackgroundDetectorFrame, MemberViewsAreDrawnAtTheFrameSize) {
  const Settings cases[] = {
      {{"bgDebug", "background"}, {"bgprocess", "simple"}},
      {{"bgDebug", "seg index"}, {"torsoFilter", "segs"}},
      {{"bgDebug", "seg motion"}},
      {{"bgDebug", "torso logic"}, {"torsoFilter", "segs"}},
      {{"bgDebug", "Adjusted Torso Score"}, {"torsoRefinement", "just adjusted"}},
  };
  const Image torso = Block(20, 10, 44, 48);
  for (const Settings& c : cases) {
    SCOPED_TRACE(c[0].second.AsString(""));
    Settings s = Isolated();
    s.insert(s.end(), c.begin(), c.end());
    Detector d(s);
    for (int i = 0; i < 2; ++i) d.Run(Textured(kWidth, kHeight, vek::gfx::PixelFormat_RGB, i), kFace, &torso);
    const Image& view = d.context.mDebugImage;
    ASSERT_TRUE(view.IsValid());
    EXPECT_EQ(int(view.GetWidth()), kWidth);
    EXPECT_EQ(int(view.GetHeight()), kHeight);
    EXPECT_EQ(view.GetBytesPerPixel(), 3);
  }
}

// Two equal frames: the tracker maps every value to itself, so column i of each table is lit from
// row 0 up to row i.
TEST(BackgroundDetectorFrame, GainTrackerViewDrawsTheTablesAsAreas) {
  constexpr int kRampWidth = 256;
  Image ramp(kRampWidth, 16, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < kRampWidth; ++x) std::memset(ramp.GetWritableRow(y) + 3 * x, x, 3);
  Settings s = Isolated({{"bgDebug", "Gain Tracker"}, {"rgbTrack", "raw rgb"}});
  Detector d(s, kRampWidth, 16);
  const Image torso = Filled(kRampWidth, 16, vek::gfx::PixelFormat_UInt8, 0);
  d.Run(ramp, std::nullopt, &torso);
  EXPECT_FALSE(d.context.mDebugImage.IsValid());  // nothing to track against yet
  d.Run(ramp, std::nullopt, &torso);
  const Image& view = d.context.mDebugImage;
  ASSERT_TRUE(view.IsValid());
  ASSERT_EQ(view.GetWidth(), 256u);
  ASSERT_EQ(view.GetHeight(), 256u);
  ASSERT_EQ(view.GetFormat(), vek::gfx::PixelFormat_RGB);
  for (int j = 0; j < 256; ++j)
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(view.GetRow(j)[3 * i + c], i >= j ? 255 : 0) << i << "," << j << "," << c;
}

// "just adjusted" fits the torso by the adjustment alone, which needs a face: without one there
// is no torso, so nothing reaches slot 3 and the matte is background.
TEST(BackgroundDetectorFrame, JustAdjustedNeedsAFace) {
  Detector d(Isolated({{"torsoRefinement", "just adjusted"}, {"bgDebug", "Foreground Edges"}}));
  const Image frame = Textured(kWidth, kHeight);
  d.Run(frame, std::nullopt);
  EXPECT_FALSE(d.context.mSideImages[3].IsValid());
  EXPECT_TRUE(AllEqual(d.context.mMatte, 0));
  // The edges are the foreground edge detector's on the smoothed frame, drawn with or without a face.
  auto edges = vek::gfx::CreateForegroundEdgeDetector();
  Image expected;
  edges->Detect(vek::gfx::BlurImage(frame, 1, nullptr), expected, 0.0f);
  EXPECT_EQ(Bytes(d.context.mDebugImage), Bytes(expected));

  d.Run(frame, kFace);
  const Image& torso = d.context.mSideImages[3];
  ASSERT_TRUE(torso.IsValid());
  EXPECT_EQ(int(torso.GetWidth()), kWidth);
  EXPECT_EQ(torso.GetFormat(), vek::gfx::PixelFormat_UInt8);
  EXPECT_FALSE(AllEqual(torso, 0));
}

// The pictures the stage keeps between frames (smoothed frames, edges, torso, filled mattes) over a
// run of changing frames, with a face on some and the gain tracker keeping smoothed frames: each
// frame's edges are those of one edge detector fed the smoothed frames in turn, results match a run
// whose incoming mattes and results are all held elsewhere (as the template holds its matte) and
// which is given a spare matte now and then, and nothing held from an earlier frame changes.
TEST(BackgroundDetectorFrame, KeptPicturesFollowEveryFrameWhetherOrNotResultsAreHeld) {
  const Settings settings =
      Isolated({{"torsoRefinement", "just adjusted"}, {"bgDebug", "Foreground Edges"}, {"rgbTrack", "rgb"}});
  Detector loose(settings);
  Detector holding(settings);
  auto edges = vek::gfx::CreateForegroundEdgeDetector();
  const bool faces[] = {false, false, true, true, false, false, true, false, false, false};
  struct Held {
    Image image;
    std::vector<uint8_t> bytes;
  };
  std::vector<Held> held;
  auto hold = [&](const Image& inImage) {
    if (inImage.IsValid()) held.push_back({inImage, Bytes(inImage)});
  };
  for (int i = 0; i < int(std::size(faces)); ++i) {
    SCOPED_TRACE(::testing::Message() << "frame " << i);
    const Image frame = Textured(kWidth, kHeight, vek::gfx::PixelFormat_RGB, 5 * i);
    const std::optional<PlayTimeRect> face = faces[i] ? std::optional<PlayTimeRect>(kFace) : std::nullopt;
    loose.Run(frame, face);
    const Image incoming = Filled(kWidth, kHeight, vek::gfx::PixelFormat_UInt8, 0);
    hold(incoming);
    // The engine's spare matte, left with stale values on some frames.
    if (i % 2 == 1) holding.context.mSpareMatte = Filled(kWidth, kHeight, vek::gfx::PixelFormat_UInt8, 77);
    holding.Run(frame, face, &incoming);
    hold(holding.context.mMatte);
    hold(holding.context.mDebugImage);
    hold(holding.context.mSideImages[3]);

    Image expected;
    edges->Detect(vek::gfx::BlurImage(frame, 1, nullptr), expected, 0.0f);
    EXPECT_EQ(Bytes(loose.context.mDebugImage), Bytes(expected));
    EXPECT_EQ(Bytes(holding.context.mDebugImage), Bytes(expected));
    EXPECT_EQ(Bytes(loose.context.mMatte), Bytes(holding.context.mMatte));
    EXPECT_EQ(Bytes(loose.context.mSideImages[3]), Bytes(holding.context.mSideImages[3]));
    EXPECT_EQ(loose.context.mPersonValid, holding.context.mPersonValid);
  }
  for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(Bytes(held[i].image), held[i].bytes) << "held result " << i;
}

// A torso model that reports what it was handed and answers with pictures of known values.
class ScriptedTorso : public vek::gfx::Torso {
public:
  bool Update(const vek::gfx::ImageView<vek::gfx::vekBGR>&, const vek::gfx::TorsoFace& inFace) override {
    faces.push_back(inFace);
    return found;
  }
  void GetTrimap(Image& outImage) override { outImage = Picture(1); }
  void GetTrimap4(Image& outImage) override { outImage = Picture(4); }
  void GetShapeMask(Image& outImage) override { outImage = Picture(2); }
  void GetRefinedTrimap(Image& outImage, int) override { outImage = Picture(7); }
  void GetProbabilityImage(Image& outImage, bool inCached) override { outImage = Picture(inCached ? 6 : 5); }
  void GetTorsoMask(Image& outImage) override { outImage = Block(24, 16, 40, 48); }
  void GetTorsoRect(vek::Rect& outRect) override { outRect = rect; }
  void GetHeadRect(vek::Rect& outRect) override { outRect = rect; }
  void GetCellImage(const vek::gfx::ImageView<vek::gfx::vekBGR>&, Image&, bool) override {}
  void DrawOverlay(const vek::gfx::ImageView<vek::gfx::vekBGR>&) override {}
  void SetVideoMode(bool inVideo) override { video = inVideo; }
  void SetLineMode(bool inLines) override { lineMode = inLines; }
  void GetLines(std::vector<vek::gfx::TorsoLine>& outLines) override { outLines = lines; }
  void Configure(const vek::Variant&) override {}
  void SetDepthForeground(const Image&, double inWeight) override { depthWeight = inWeight; }

  static Image Picture(uint8_t inValue) { return Filled(kWidth, kHeight, vek::gfx::PixelFormat_UInt8, inValue); }

  bool found = true;
  vek::Rect rect{10, 10, 60, 40};
  std::vector<vek::gfx::TorsoLine> lines;
  std::vector<vek::gfx::TorsoFace> faces;
  bool video = false;
  bool lineMode = false;
  double depthWeight = -1.0;
};

// A skin detector that finds the same skin everywhere and remembers where it was told to look.
class ScriptedSkin : public vek::gfx::SkinDetector {
public:
  bool LearnRegion(const Image&, const vek::Rect&) override { return true; }
  bool GetHistogramMap(const Image&, bool, Image&) override { return false; }
  bool GetChromaMap(const Image& inImage, const vek::Rect& inRect, Image& outMap) override {
    rects.push_back(inRect);
    outMap = Filled(int(inImage.GetWidth()), int(inImage.GetHeight()), vek::gfx::PixelFormat_UInt8, 100);
    return true;
  }
  std::vector<vek::Rect> rects;
};

// Three bands of the matte: 0, 100 and 200.
Image Bands() {
  Image image = Filled(kWidth, kHeight, vek::gfx::PixelFormat_UInt8, 0);
  for (int y = 0; y < kHeight; ++y) {
    std::memset(image.GetWritableRow(y) + 20, 100, 20);
    std::memset(image.GetWritableRow(y) + 40, 200, 24);
  }
  return image;
}

// The bands after a cue of inCue everywhere: values below 160 rise by it, up to 160.
std::vector<uint8_t> LiftedBands(int inCue) {
  Image image = Bands();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t& v = image.GetWritableRow(y)[x];
      if (v < 160) v = uint8_t(std::min(v + inCue, 160));
    }
  return Bytes(image);
}

struct Scripted {
  explicit Scripted(Settings inSettings) : d(Isolated(std::move(inSettings)), kWidth, kHeight, true) {
    auto owned = std::make_unique<ScriptedTorso>();
    torso = owned.get();
    d.probe().mTorso = std::move(owned);
  }
  Detector d;
  ScriptedTorso* torso;
};

TEST(BackgroundDetectorTorsoPass, ModelGetsTheFaceTheModesAndTheDepthWeight) {
  Scripted s({{"torsoRefinement", "none"}, {"torsoFilter", "off"}, {"depthBasedFGWeight", 50}});
  Detector& d = s.d;
  d.context.mMode = 3;
  d.context.mFaceState.mAngle = 7.5;
  const PlayTimeRect face{24, 4, 41, 21};
  d.Run(Textured(kWidth, kHeight), face);
  ASSERT_EQ(s.torso->faces.size(), 1u);
  const vek::gfx::TorsoFace& f = s.torso->faces[0];
  // The centre halves the size in integers: 24 + 17 / 2.
  EXPECT_EQ(f.mCentreX, 32.0);
  EXPECT_EQ(f.mCentreY, 12.0);
  EXPECT_EQ(f.mWidth, 17.0);
  EXPECT_EQ(f.mHeight, 17.0);
  EXPECT_EQ(f.mX0, 24);
  EXPECT_EQ(f.mY0, 4);
  EXPECT_EQ(f.mX1, 41);
  EXPECT_EQ(f.mY1, 21);
  EXPECT_EQ(f.mFullFrame, nullptr);
  EXPECT_TRUE(s.torso->video);
  EXPECT_TRUE(s.torso->lineMode);
  // No agreement measured yet: depth does not steer the model.
  EXPECT_EQ(s.torso->depthWeight, 0.0);

  // Agreement 0.65 gives half of "depthBasedFGWeight" (50 hundredths), 0.9 all of it; a wider
  // full-size frame goes with the face.
  struct Step {
    float agreement;
    double weight;
  };
  d.context.mMode = 2;
  d.context.mFullRGB = Textured(2 * kWidth, 2 * kHeight);
  for (const Step& step : {Step{0.65f, 0.25}, Step{0.9f, 0.5}, Step{0.3f, 0.0}}) {
    d.probe().mDepthAgreement = step.agreement;
    d.Run(Textured(kWidth, kHeight), face);
    EXPECT_NEAR(s.torso->depthWeight, step.weight, 1e-6) << step.agreement;
    EXPECT_FALSE(s.torso->lineMode);
    EXPECT_EQ(s.torso->faces.back().mFullFrame, &d.context.mFullRGB);
  }
}

TEST(BackgroundDetectorTorsoPass, TorsoBaseChoosesTheModelPicture) {
  struct Case {
    const char* base;
    Image expected;
  };
  const Case cases[] = {
      {"trimap", ScriptedTorso::Picture(1)},        {"torsoProb", ScriptedTorso::Picture(2)},
      {"nmap", ScriptedTorso::Picture(4)},          {"torsoBits", ScriptedTorso::Picture(5)},
      {"torsoTemplate", ScriptedTorso::Picture(6)}, {"torsoTriHistoMap", ScriptedTorso::Picture(7)},
      {"other", Block(24, 16, 40, 48)},
      // The mask blurred by a thirtieth of the width.
      {"torsoBlur", vek::gfx::BlurImage(Block(24, 16, 40, 48), kWidth / 30, nullptr)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    Scripted s({{"torsoRefinement", "none"}, {"torsoFilter", "off"}, {"torsoBase", c.base}});
    s.d.Run(Textured(kWidth, kHeight), kFace);
    EXPECT_EQ(Bytes(s.d.context.mSideImages[3]), Bytes(c.expected));
    EXPECT_EQ(Bytes(s.d.context.mMatte), Bytes(c.expected));
  }
}

// While the face is lost, the result flag keeps what the earlier stages left as long as the torso
// box is valid, and after 60 frames only while the box lies within the picture's width.
TEST(BackgroundDetectorTorsoPass, ResultFlagFollowsTheTorsoBoxWhileTheFaceIsLost) {
  struct Case {
    int lost;
    vek::Rect rect;
    bool kept;
  };
  const Case cases[] = {
      {1, {10, 10, 30, 30}, true}, {1, {}, false},
      {60, {-5, 10, 30, 30}, true}, {61, {-5, 10, 30, 30}, false},
      {61, {10, 10, kWidth, 30}, true}, {61, {10, 10, kWidth + 1, 30}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lost);
    Scripted s({{"torsoRefinement", "none"}, {"torsoFilter", "off"}});
    s.torso->rect = c.rect;
    s.d.Run(Textured(kWidth, kHeight), kFace);
    s.d.resultFlagAtStart = true;  // as an earlier stage may leave it
    for (int i = 0; i < c.lost; ++i) s.d.Run(Textured(kWidth, kHeight), std::nullopt);
    EXPECT_EQ(s.d.context.mPersonValid, c.kept);
  }
}

// A face back after more than 60 lost frames marks the scene as moved for that frame.
TEST(BackgroundDetectorTorsoPass, FaceBackAfterALongLossMarksSceneMotion) {
  for (int lost : {60, 61}) {
    SCOPED_TRACE(lost);
    Scripted s({{"torsoRefinement", "none"}, {"torsoFilter", "off"}});
    s.d.Run(Textured(kWidth, kHeight), kFace);
    for (int i = 0; i < lost; ++i) s.d.Run(Textured(kWidth, kHeight), std::nullopt);
    s.d.Run(Textured(kWidth, kHeight), kFace);
    EXPECT_EQ(s.d.probe().mSceneMotionLevel, lost > 60 ? 1.0f : 0.0f);
    s.d.Run(Textured(kWidth, kHeight), kFace);
    EXPECT_EQ(s.d.probe().mSceneMotionLevel, 0.0f);
  }
}

// With mode flag 2 the torso box goes to the overlay in input pixels (here four times the
// processing size) and the model's lines in fractions of the picture.
TEST(BackgroundDetectorTorsoPass, OverlayGetsTheTorsoBoxAndLines) {
  Scripted s({{"torsoRefinement", "none"}, {"torsoFilter", "off"}});
  auto view = std::make_unique<CapturingView>();
  CapturingView* captured = view.get();
  s.d.context.mDebugView = std::move(view);
  s.torso->lines = {vek::gfx::TorsoLine{16.0f, 12.0f, 0.5f, 32.0f, 24.0f, 0.5f, 1.0f, 0.0f, 0.0f}};
  s.d.Run(Textured(kWidth, kHeight), kFace);
  EXPECT_TRUE(captured->rects.empty());  // mode flag 2 is off
  EXPECT_TRUE(captured->lines.empty());

  s.d.context.mMode = 2;
  s.d.Run(Textured(kWidth, kHeight), kFace);
  ASSERT_EQ(captured->rects.size(), 1u);
  EXPECT_EQ(captured->rects[0].first, (PlayTimeRect{40, 40, 240, 160}));
  EXPECT_EQ(captured->rects[0].second, 0xFF00FF00u);
  ASSERT_EQ(captured->lines.size(), 1u);
  EXPECT_EQ(captured->lines[0], (std::vector<float>{0.25f, 0.25f, 0.5f, 0.5f}));

  // Without a fitted model no box is drawn; the lines still are.
  s.torso->found = false;
  s.d.Run(Textured(kWidth, kHeight), kFace);
  EXPECT_EQ(captured->rects.size(), 1u);
  EXPECT_EQ(captured->lines.size(), 2u);
}

// The skin mask looks in the middle of the torso box (a fifth in from each side) and lifts every
// matte value below 160 by the skin found, up to 160.
TEST(BackgroundDetectorTorsoPass, SkinMaskLiftsUncertainPixelsUpTo160) {
  Scripted s({{"maskSkin", true}, {"torsoFilter", "off"}});
  auto skin = std::make_unique<ScriptedSkin>();
  ScriptedSkin* scripted = skin.get();
  s.d.probe().mSkinDetector = std::move(skin);
  const Image bands = Bands();
  s.d.Run(Textured(kWidth, kHeight), kFace, &bands);
  ASSERT_EQ(scripted->rects.size(), 1u);
  const vek::Rect inner = scripted->rects[0];
  EXPECT_EQ(inner.x0, 20);
  EXPECT_EQ(inner.y0, 16);
  EXPECT_EQ(inner.x1, 50);
  EXPECT_EQ(inner.y1, 34);
  EXPECT_EQ(Bytes(s.d.context.mMatte), LiftedBands(100));
  // Without a model the detector gets no box.
  s.d.Run(Textured(kWidth, kHeight), std::nullopt, &bands);
  ASSERT_EQ(scripted->rects.size(), 2u);
  EXPECT_TRUE(scripted->rects[1].IsEmpty());
}

// The motion mask remembers colour change between the very smooth frames: a step of 30 in every
// channel (90 in all) fills the memory (24 x (90 - 8) - 16 > 255), which then loses 16 a still
// frame.
TEST(BackgroundDetectorTorsoPass, MotionMaskRemembersChangeAndFades) {
  Detector d(Isolated({{"maskMotion", true}, {"torsoFilter", "off"}}));
  const Image bands = Bands();
  d.Run(Filled(kWidth, kHeight, vek::gfx::PixelFormat_RGB, 50), kFace, &bands);
  EXPECT_EQ(Bytes(d.context.mMatte), Bytes(bands));
  d.Run(Filled(kWidth, kHeight, vek::gfx::PixelFormat_RGB, 80), kFace, &bands);
  EXPECT_EQ(Bytes(d.context.mMatte), LiftedBands(255));
  for (int still = 1; still <= 16; ++still) {
    d.Run(Filled(kWidth, kHeight, vek::gfx::PixelFormat_RGB, 80), kFace, &bands);
    EXPECT_EQ(Bytes(d.context.mMatte), LiftedBands(std::max(255 - 16 * still, 0))) << still;
  }
}

// At "useDepth" "Torso" the near pixels of the depth trimap are person before the filter runs.
TEST(BackgroundDetectorTorsoPass, NearDepthForcesThePerson) {
  Detector d(Isolated({{"useDepth", "Torso"},
                       {"torsoFilter", "off"},
                       {"useDynamicForegroundDepthCutoff", false},
                       {"foregroundDepthCutoff", 100}}));
  Image depth = Filled(kWidth, kHeight, vek::gfx::PixelFormat_UInt8, 0);
  for (int y = 10; y < 40; ++y) std::memset(depth.GetWritableRow(y) + 10, 200, 20);
  d.context.mSideImages[0] = depth;
  const Image empty = Filled(kWidth, kHeight, vek::gfx::PixelFormat_UInt8, 0);
  d.Run(Textured(kWidth, kHeight), kFace, &empty);
  const Image& trimap = d.context.mSideImages[2];
  ASSERT_TRUE(trimap.IsValid());
  int near = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool isNear = trimap.GetRow(y)[x] == 255;
      near += isNear;
      ASSERT_EQ(d.context.mMatte.GetRow(y)[x], isNear ? 255 : 0) << x << "," << y;
    }
  EXPECT_GT(near, 0);
}

}  // namespace
}  // namespace lumora
