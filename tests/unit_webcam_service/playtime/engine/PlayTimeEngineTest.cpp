// The engine with recording stages: the processing size, the stage orders of creation,
// reconfiguration and the run, the stop points, the temporal step, the finishing of the matte,
// fast frames and the frame entries. Then the engine with the system's stages on a photo.
#include "unit_webcam_service/playtime/engine/MyPlayTime.h"
#include "unit_webcam_service/playtime/engine/templates/TorsoCnn.h"

#include "tests/support/TestData.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/ByteBuffer.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lumora {
namespace {

using vek::Variant;
using vek::gfx::Image;
using vek::gfx::ImageDescriptor;
using namespace vek::gfx;

using Log = std::vector<std::string>;

// What the recording stages do, by stage name.
struct Script {
  Log log;
  std::map<std::string, std::function<void(PlayTimeContext&)>> actions;
  std::map<std::string, int> inputTypes;
  std::set<std::pair<std::string, int>> history;
  std::set<std::pair<std::string, int>> wants;
  std::map<std::string, std::pair<int, int>> preferred;
  std::set<std::string> replacing;
  int alive = 0;

  Log Processed() const {
    Log out;
    for (const auto& entry : log)
      if (entry.find(':') == std::string::npos) out.push_back(entry);
    return out;
  }
  Log With(const std::string& inPrefix) const {
    Log out;
    for (const auto& entry : log)
      if (entry.rfind(inPrefix, 0) == 0) out.push_back(entry.substr(inPrefix.size()));
    return out;
  }
};

class RecordingStage : public PlayTimeProcess {
public:
  RecordingStage(Script& ioScript, std::string inName) : mScript(ioScript), mName(std::move(inName)) {
    ++mScript.alive;
    mScript.log.push_back("create:" + mName);
  }
  ~RecordingStage() override { --mScript.alive; }
  int GetInputType(int inType) override {
    auto found = mScript.inputTypes.find(mName);
    return found == mScript.inputTypes.end() ? PlayTimeProcess::GetInputType(inType) : found->second;
  }
  PlayTimeProcess* Reconfigure(const PlayTimeParams&, int inWidth, int inHeight) override {
    mScript.log.push_back("reconfigure:" + mName + "@" + std::to_string(inWidth) + "x" + std::to_string(inHeight));
    if (!mScript.replacing.count(mName)) return this;
    Script& script = mScript;
    const std::string name = mName;
    delete this;
    return new RecordingStage(script, name);
  }
  void Process(PlayTimeContext& ioContext) override {
    mScript.log.push_back(mName);
    auto found = mScript.actions.find(mName);
    if (found != mScript.actions.end()) found->second(ioContext);
  }
  bool NeedsHistory(int inIndex) override { return mScript.history.count({mName, inIndex}) != 0; }
  bool Wants(int inFeature) override { return mScript.wants.count({mName, inFeature}) != 0; }
  bool GetPreferredSize(int* outWidth, int* outHeight, PlayTimeContext&) override {
    auto found = mScript.preferred.find(mName);
    if (found == mScript.preferred.end()) return false;
    *outWidth = found->second.first;
    *outHeight = found->second.second;
    return true;
  }

private:
  Script& mScript;
  std::string mName;
};

PlayTimeStageTable RecordingTable(Script& ioScript) {
  auto factory = [&ioScript](const char* inName) {
    return [&ioScript, inName](const PlayTimeParams&, int, int) -> PlayTimeProcess* {
      return new RecordingStage(ioScript, inName);
    };
  };
  PlayTimeStageTable table;
  table.mTemplate = factory("template");
  table.mEnhance = factory("enhance");
  table.mFader = factory("fader");
  table.mTorso = factory("torso");
  table.mTorsoFilter = factory("torsoFilter");
  table.mMotion = factory("motion");
  table.mText = factory("text");
  table.mBlackBar = factory("blackBar");
  table.mNonNatural = factory("nonNatural");
  table.mSceneChange = factory("sceneChange");
  table.mRefinement = [&ioScript](const PlayTimeParams&, int, int, const ImageDescriptor&, bool inRefine) {
    return new RecordingStage(ioScript, inRefine ? "refinement" : "globalFilter");
  };
  table.mDepthFilter = factory("depthFilter");
  table.mAccumulation = factory("accumulation");
  table.mDeramp = factory("deramp");
  table.mRemap = factory("remap");
  table.mForegroundMotion = [&ioScript](const PlayTimeParams&) -> PlayTimeProcess* {
    return new RecordingStage(ioScript, "foregroundMotion");
  };
  return table;
}

const Log kRegistrationOrder = {"template", "enhance", "fader", "torso", "torsoFilter", "motion",
                                "text", "blackBar", "nonNatural", "sceneChange", "refinement", "globalFilter",
                                "depthFilter", "accumulation", "deramp", "remap", "foregroundMotion"};

PlayTimeParams Params(std::initializer_list<std::pair<const char*, Variant>> inCustom = {}) {
  PlayTimeParams params;
  params.mCustom = Variant(Variant::kStringMap);
  for (const auto& [key, value] : inCustom) params.mCustom[key] = value;
  return params;
}

// A frame whose bytes tell their position: byte k of pixel (x, y) is (x + 3y + 7k) mod 256.
Image Pattern(int inWidth, int inHeight, int32_t inFormat) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  const int bytes = image.GetBytesPerPixel();
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x)
      for (int k = 0; k < bytes; ++k) row[x * bytes + k] = uint8_t(x + 3 * y + 7 * k);
  }
  return image;
}

void FillImage(Image& matte, uint8_t inLeft, uint8_t inRight) {
  for (uint32_t y = 0; y < matte.GetHeight(); ++y) {
    uint8_t* row = matte.GetWritableRow(int(y));
    for (uint32_t x = 0; x < matte.GetWidth(); ++x) row[x] = x < matte.GetWidth() / 2 ? inLeft : inRight;
  }
}

void FillMatte(PlayTimeContext& ioContext, uint8_t inLeft, uint8_t inRight) { FillImage(ioContext.mMatte, inLeft, inRight); }

struct EngineFixture {
  Script script;
  MyPlayTime engine{RecordingTable(script)};
  Image frame;

  EngineFixture(int inWidth, int inHeight, const PlayTimeParams& inParams, bool inVideo = true,
                int32_t inFormat = PixelFormat_RGB) {
    frame = Pattern(inWidth, inHeight, inFormat);
    engine.SetInputFormat(frame.GetDescriptor(), inVideo);
    engine.SetParams(inParams, false);
    script.log.clear();
  }
  Log RunFrame() {
    script.log.clear();
    engine.SetInput(frame);
    return script.Processed();
  }
};

// ---- processing size ----

struct SizeCase {
  int width, height, maxPixels, factor, processingWidth, processingHeight;
};

TEST(PlayTimeEngineTest, ProcessingSizeFollowsTheBudgetAndPrefersDivisors) {
  const SizeCase cases[] = {
      {1280, 720, 19200, 8, 160, 90},   // 7 fits, does not divide; 8 does
      {640, 480, 19200, 4, 160, 120},   // the first that fits
      {640, 480, 76800, 2, 320, 240},   //
      {640, 480, 307200, 1, 640, 480},  //
      {1920, 1080, 19200, 12, 160, 90}, // 11 fits, 12 divides
      {1366, 768, 19200, 8, 170, 96},   // neither 8 nor 9 divides
      {641, 481, 100000, 2, 320, 240},  // 2 is kept without dividing
      {1000, 700, 40000, 5, 200, 140},  // fits and divides
      {640, 480, 0, 321, 1, 1},         // no budget: one pixel, never a side of 0
      {640, 480, -50, 321, 1, 1},       //
      {640, 1, 0, 1, 640, 1},           // a side of 1 cannot shrink
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " @" + std::to_string(c.maxPixels));
    PlayTimeParams params = Params();
    params.mMaxPixels = c.maxPixels;
    Script script;
    MyPlayTime engine(RecordingTable(script));
    engine.SetParams(params, false);
    EXPECT_TRUE(engine.SetInputFormat(ImageDescriptor(uint32_t(c.width), uint32_t(c.height), PixelFormat_RGB), true));
    EXPECT_EQ(engine.GetSubsampleFactor(), c.factor);
    EXPECT_EQ(engine.GetWidth(), c.processingWidth);
    EXPECT_EQ(engine.GetHeight(), c.processingHeight);
  }
}

// ---- stage lifecycle ----

TEST(PlayTimeEngineTest, StagesAreCreatedInCreationOrderAndReconfiguredInRegistrationOrder) {
  Script script;
  {
    MyPlayTime engine(RecordingTable(script));
    // Without a format the parameters are kept for later and nothing is made.
    EXPECT_FALSE(engine.SetParams(Params(), false));
    EXPECT_TRUE(script.log.empty());

    EXPECT_TRUE(engine.SetInputFormat(ImageDescriptor(640, 480, PixelFormat_RGB), true));
    EXPECT_EQ(script.With("create:"),
              (Log{"template", "fader", "torso", "torsoFilter", "enhance", "motion", "text", "blackBar",
                   "nonNatural", "sceneChange", "refinement", "globalFilter", "depthFilter", "accumulation",
                   "deramp", "remap", "foregroundMotion"}));

    // The same format again changes nothing and answers the ready flag.
    script.log.clear();
    EXPECT_TRUE(engine.SetInputFormat(ImageDescriptor(640, 480, PixelFormat_RGB), true));
    EXPECT_TRUE(script.log.empty());

    // A stage may replace itself: the replacement is used from then on, the old one is gone.
    script.replacing = {"fader"};
    EXPECT_TRUE(engine.SetParams(Params({{"x", Variant(1)}}), false));
    Log expected;
    for (const auto& name : kRegistrationOrder) expected.push_back(name + "@160x120");
    EXPECT_EQ(script.With("reconfigure:"), expected);
    EXPECT_EQ(script.With("create:"), Log{"fader"});
    EXPECT_EQ(script.alive, 17);

    // Another format: a new size for the same stages.
    script.log.clear();
    EXPECT_TRUE(engine.SetInputFormat(ImageDescriptor(1280, 720, PixelFormat_RGB), true));
    EXPECT_EQ(script.With("reconfigure:").front(), "template@160x90");

    // A side of 0 destroys the stages; frames are then refused.
    EXPECT_TRUE(engine.SetInputFormat(ImageDescriptor(), true));
    EXPECT_EQ(script.alive, 0);
    EXPECT_FALSE(engine.SetInput(Pattern(8, 8, PixelFormat_RGB).GetPixels()).mProcessed);
    EXPECT_FALSE(engine.IsReady());
  }
  EXPECT_EQ(script.alive, 0);
}

TEST(PlayTimeEngineTest, ABudgetChangeUnderAStagesPreferredSizeKeepsEverything) {
  PlayTimeParams params = Params();
  EngineFixture f(1280, 720, params);
  f.script.preferred["depthFilter"] = {256, 144};
  f.RunFrame();
  EXPECT_EQ(f.engine.GetWidth(), 256);
  EXPECT_EQ(f.engine.GetHeight(), 144);

  PlayTimeParams budget = params;  // the same shared "Custom" map
  budget.mMaxPixels = 76800;
  f.script.log.clear();
  EXPECT_TRUE(f.engine.SetParams(budget, false));
  EXPECT_EQ(f.engine.GetParams().mMaxPixels, 19200);
  EXPECT_EQ(f.engine.GetWidth(), 256);
  EXPECT_TRUE(f.script.log.empty());
}

TEST(PlayTimeEngineTest, NewParametersRestartTheTemporalSmoothing) {
  EngineFixture f(640, 480, Params());
  f.RunFrame();
  ASSERT_TRUE(f.engine.GetContext()->mPreviousMatteValid);
  f.engine.SetParams(Params({{"stopAt", Variant("End")}}), false);
  EXPECT_FALSE(f.engine.GetContext()->mPreviousMatteValid);
}

// ---- the run ----

const Log kFullRun = {"sceneChange", "template", "refinement", "remap", "enhance", "torso", "fader",
                      "torsoFilter", "motion", "text", "globalFilter", "blackBar", "depthFilter",
                      "nonNatural", "deramp"};

Log Upto(const Log& inRun, const std::string& inLast) {
  Log out;
  for (const auto& name : inRun) {
    out.push_back(name);
    if (name == inLast) break;
  }
  return out;
}

TEST(PlayTimeEngineTest, TheRunStopsAfterTheNamedStep) {
  const Log second = [] {
    Log run = kFullRun;
    run.push_back("accumulation");
    return run;
  }();
  struct Case {
    const char* stopAt;
    Log second;  // the second frame, when the temporal step takes the accumulation
  };
  const Case cases[] = {
      {"End", second},
      {"Torso Model", second},  // the torso step's stop name is "Torso"
      {"Template", Upto(kFullRun, "template")},
      {"Template Enhance", Upto(kFullRun, "enhance")},
      {"Torso", Upto(kFullRun, "torso")},
      {"Fader", Upto(kFullRun, "fader")},
      {"Torso Filter", Upto(kFullRun, "torsoFilter")},
      {"Motion Detect", Upto(kFullRun, "motion")},
      {"Global Filter", Upto(kFullRun, "globalFilter")},
      {"Island Filter", kFullRun},
      {"Accumulation", second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAt);
    EngineFixture f(640, 480, Params({{"stopAt", Variant(c.stopAt)}}));
    f.RunFrame();
    EXPECT_EQ(f.RunFrame(), c.second);
    EXPECT_TRUE(f.engine.GetFrameState().mProcessed);
  }
}

TEST(PlayTimeEngineTest, StageSwitchesMoveTheirStages) {
  struct Case {
    const char* what;
    std::function<void(PlayTimeParams&)> set;
    bool video;
    Log run;
  };
  const Case cases[] = {
      {"black bars first", [](PlayTimeParams& p) { p.mBlackBar = 1; }, true,
       {"sceneChange", "template", "refinement", "remap", "enhance", "torso", "fader", "torsoFilter", "motion",
        "text", "blackBar", "globalFilter", "depthFilter", "nonNatural", "deramp"}},
      {"remap at the end", [](PlayTimeParams& p) { p.mRemap = 3; }, true,
       {"sceneChange", "template", "refinement", "enhance", "torso", "fader", "torsoFilter", "motion", "text",
        "globalFilter", "blackBar", "depthFilter", "nonNatural", "deramp", "remap"}},
      {"still input", [](PlayTimeParams&) {}, false,
       {"template", "refinement", "remap", "enhance", "torso", "fader", "torsoFilter", "text", "globalFilter",
        "blackBar", "depthFilter", "nonNatural", "deramp"}},
      {"still input, background detector", [](PlayTimeParams& p) { p.mMotionDetection = 17; }, false,
       {"template", "refinement", "remap", "enhance", "torso", "fader", "torsoFilter", "motion", "text",
        "globalFilter", "blackBar", "depthFilter", "nonNatural", "deramp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayTimeParams params = Params();
    c.set(params);
    EngineFixture f(640, 480, params, c.video);
    EXPECT_EQ(f.RunFrame(), c.run);
    if (!c.video) {
      EXPECT_EQ(f.engine.GetContext()->mSceneChange, 1.0);
    }
  }
}

TEST(PlayTimeEngineTest, AStageCanEndTheRunOrSkipTheRemainingStages) {
  {
    EngineFixture f(640, 480, Params());
    f.script.actions["torso"] = [](PlayTimeContext& c) { c.mRunStages = false; };
    // The global filter still runs when only the stages are skipped.
    EXPECT_EQ(f.RunFrame(), (Log{"sceneChange", "template", "refinement", "remap", "enhance", "torso", "globalFilter"}));
  }
  {
    EngineFixture f(640, 480, Params());
    f.script.actions["torso"] = [](PlayTimeContext& c) { c.mContinue = false; };
    EXPECT_EQ(f.RunFrame(), Upto(kFullRun, "torso"));
    EXPECT_TRUE(f.engine.GetFrameState().mProcessed);
  }
}

TEST(PlayTimeEngineTest, TheMatteIsAccumulatedFadedAndCutOff) {
  static const uint8_t kFade[256] = {};  // every value to 0
  {
    // The accumulation's result, kept in the previous matte, becomes the frame's matte.
    EngineFixture f(640, 480, Params());
    f.script.actions["template"] = [](PlayTimeContext& c) { FillMatte(c, 10, 10); };
    f.RunFrame();
    f.script.actions["accumulation"] = [](PlayTimeContext& c) { FillImage(c.mPreviousMatte, 33, 33); };
    f.RunFrame();
    EXPECT_EQ(f.engine.GetResultGrey()->GetRow(5)[5], 33);
  }
  for (const char* stop : {"End", "Before Fade"}) {
    SCOPED_TRACE(stop);
    EngineFixture f(640, 480, Params({{"stopAt", Variant(stop)}}));
    f.script.actions["template"] = [](PlayTimeContext& c) { FillMatte(c, 100, 100); };
    f.script.actions["fader"] = [](PlayTimeContext& c) { c.mFadeTable = kFade; };
    f.RunFrame();
    EXPECT_EQ(f.engine.GetResultGrey()->GetRow(0)[0], std::string(stop) == "End" ? 0 : 100);
  }
  {
    // Cut off even after a stop: the input's size, values 0 and 255 only.
    EngineFixture f(640, 480, Params({{"hardAlphaCutoff", Variant(true)}, {"stopAt", Variant("Template")}}));
    f.script.actions["template"] = [](PlayTimeContext& c) { FillMatte(c, 40, 200); };
    f.RunFrame();
    const Image* matte = f.engine.GetResultGrey();
    ASSERT_TRUE(matte);
    ASSERT_EQ(matte->GetWidth(), 640u);
    ASSERT_EQ(matte->GetHeight(), 480u);
    for (uint32_t y = 0; y < 480; y += 7) {
      for (uint32_t x = 0; x < 640; ++x) {
        const uint8_t v = matte->GetRow(int(y))[x];
        ASSERT_TRUE(v == 0 || v == 255);
        if (x < 300) {
          ASSERT_EQ(v, 0);
        }
        if (x > 340) {
          ASSERT_EQ(v, 255);
        }
      }
    }
  }
}

// Runs the kept engine's next frame at the size of a fresh engine's result, after a camera frame of
// that size when its last was another, and compares the two mattes byte for byte. The kept
// engine's matte, or null (with the failure reported) when it differs.
const Image* RunLikeAFreshEngine(EngineFixture& ioKept, const Image& inExpected) {
  const int width = int(inExpected.GetWidth()), height = int(inExpected.GetHeight());
  if (ioKept.frame.GetWidth() != uint32_t(width)) {
    ioKept.frame = Pattern(width, height, PixelFormat_RGB);
    ioKept.engine.SetInputFormat(ioKept.frame.GetDescriptor(), false);
  }
  ioKept.RunFrame();
  const Image* matte = ioKept.engine.GetResultGrey();
  if (matte == nullptr) {
    ADD_FAILURE() << "no result";
    return nullptr;
  }
  if (!matte->GetDescriptor().Matches(uint32_t(width), uint32_t(height), PixelFormat_UInt8)) {
    ADD_FAILURE() << "result of " << matte->GetWidth() << "x" << matte->GetHeight();
    return nullptr;
  }
  for (int y = 0; y < height; ++y)
    if (std::memcmp(matte->GetRow(y), inExpected.GetRow(y), size_t(width)) != 0) {
      ADD_FAILURE() << "row " << y;
      return nullptr;
    }
  return matte;
}

// The matte scaled to the input's size is kept from frame to frame: frames that shrink, grow and
// come back each give a fresh engine's matte, and the matte a caller still holds from the frame
// before keeps its pixels.
TEST(PlayTimeEngineTest, ScaledMattesOfFramesOfChangingSizesShareNothing) {
  struct Frame {
    int mWidth, mHeight;
    uint8_t mLeft, mRight;
  };
  const Frame frames[] = {{320, 240, 10, 200}, {320, 240, 200, 10}, {160, 120, 0, 255},
                          {320, 240, 30, 220}, {320, 240, 255, 0},  {320, 240, 90, 160}};
  const PlayTimeParams params = Params({{"outputScaling", Variant("Smart Alpha 3")}, {"smoothSmartAlpha", Variant(2)}});
  EngineFixture kept(frames[0].mWidth, frames[0].mHeight, params, false);
  Image held, heldExpected;
  for (const Frame& f : frames) {
    SCOPED_TRACE(::testing::Message() << f.mWidth << "x" << f.mHeight << " " << int(f.mLeft) << "/" << int(f.mRight));
    auto fill = [f](PlayTimeContext& c) { FillMatte(c, f.mLeft, f.mRight); };
    EngineFixture fresh(f.mWidth, f.mHeight, params, false);
    fresh.script.actions["template"] = fill;
    fresh.RunFrame();
    ASSERT_NE(fresh.engine.GetResultGrey(), nullptr);
    const Image expected = *fresh.engine.GetResultGrey();
    ASSERT_EQ(expected.GetWidth(), uint32_t(f.mWidth));

    kept.script.actions["template"] = fill;
    const Image* result = RunLikeAFreshEngine(kept, expected);
    ASSERT_NE(result, nullptr);
    const Image& matte = *result;
    if (held.IsValid()) {
      for (int y = 0; y < int(held.GetHeight()); ++y)
        ASSERT_EQ(std::memcmp(held.GetRow(y), heldExpected.GetRow(y), held.GetWidth()), 0) << "held row " << y;
    }
    // Held as the driver holds it: sharing the engine's pixels.
    held = matte;
    heldExpected = expected;
  }
}

// The processing-size matte a frame starts with is kept between frames: over frames of changing
// sizes whose template either writes it in place or hands in a matte of its own, and a later stage
// that writes a stripe into whichever it gets, each result is a fresh engine's, and a result held
// from an earlier frame never changes.
TEST(PlayTimeEngineTest, WorkingMattesOfFramesOfChangingSizesShareNothing) {
  struct Frame {
    int mWidth, mHeight;
    uint8_t mLeft, mRight;
    bool mOwnMatte;
  };
  const Frame frames[] = {{320, 240, 10, 200, false}, {320, 240, 200, 10, true}, {320, 240, 40, 90, true},
                          {160, 120, 0, 255, false},  {320, 240, 30, 220, true}, {320, 240, 255, 0, false},
                          {320, 240, 90, 160, false}};
  const PlayTimeParams params = Params({{"outputScaling", Variant("Smart Alpha 3")}});
  Image templateOwn;  // the kept template's own matte, kept by it between frames
  auto actions = [&templateOwn](EngineFixture& ioFixture, const Frame& f) {
    ioFixture.script.actions["template"] = [&templateOwn, f](PlayTimeContext& c) {
      EXPECT_TRUE(c.mMatte.GetDescriptor().Matches(uint32_t(c.mProcessingWidth), uint32_t(c.mProcessingHeight),
                                                   PixelFormat_UInt8));
      if (f.mOwnMatte) {
        if (!templateOwn.GetDescriptor().Matches(c.mMatte.GetWidth(), c.mMatte.GetHeight(), PixelFormat_UInt8))
          templateOwn = Image(c.mMatte.GetWidth(), c.mMatte.GetHeight(), PixelFormat_UInt8);
        FillImage(templateOwn, f.mLeft, f.mRight);
        c.mMatte = templateOwn;
      } else {
        FillMatte(c, f.mLeft, f.mRight);
      }
    };
    ioFixture.script.actions["torso"] = [f](PlayTimeContext& c) {
      for (uint32_t y = 0; y < c.mMatte.GetHeight() / 4; ++y) c.mMatte.GetWritableRow(int(y))[y % 7] = f.mRight / 2;
    };
  };
  EngineFixture kept(frames[0].mWidth, frames[0].mHeight, params, false);
  std::vector<std::pair<Image, std::vector<uint8_t>>> held;
  for (const Frame& f : frames) {
    SCOPED_TRACE(::testing::Message() << f.mWidth << "x" << f.mHeight << (f.mOwnMatte ? " own matte" : " in place"));
    Image freshOwn;
    EngineFixture fresh(f.mWidth, f.mHeight, params, false);
    fresh.script.actions["template"] = [&freshOwn, f](PlayTimeContext& c) {
      freshOwn = Image(c.mMatte.GetWidth(), c.mMatte.GetHeight(), PixelFormat_UInt8);
      FillImage(freshOwn, f.mLeft, f.mRight);
      c.mMatte = freshOwn;
    };
    fresh.script.actions["torso"] = [f](PlayTimeContext& c) {
      for (uint32_t y = 0; y < c.mMatte.GetHeight() / 4; ++y) c.mMatte.GetWritableRow(int(y))[y % 7] = f.mRight / 2;
    };
    fresh.RunFrame();
    ASSERT_NE(fresh.engine.GetResultGrey(), nullptr);
    const Image expected = *fresh.engine.GetResultGrey();

    actions(kept, f);
    const Image* result = RunLikeAFreshEngine(kept, expected);
    ASSERT_NE(result, nullptr);
    const Image& matte = *result;
    std::vector<uint8_t> bytes;
    for (int y = 0; y < f.mHeight; ++y) bytes.insert(bytes.end(), matte.GetRow(y), matte.GetRow(y) + f.mWidth);
    held.emplace_back(matte, std::move(bytes));
  }
  for (size_t i = 0; i < held.size(); ++i) {
    const Image& image = held[i].first;
    std::vector<uint8_t> bytes;
    for (int y = 0; y < int(image.GetHeight()); ++y)
      bytes.insert(bytes.end(), image.GetRow(y), image.GetRow(y) + image.GetWidth());
    EXPECT_EQ(bytes, held[i].second) << "held result " << i;
  }
}

TEST(PlayTimeEngineTest, SmallResultTintsTheBackground) {
  EngineFixture f(16, 8, Params({{"bgDebug", Variant("Small Result")}}), false);
  // Matte 0 on the left (tinted fully), 200 on the right (a = clamp(1600 - 896) = 255: unchanged).
  f.script.actions["template"] = [](PlayTimeContext& c) { FillMatte(c, 0, 200); };
  f.RunFrame();
  const Image& debug = f.engine.GetFrameState().mDebugImage;
  ASSERT_EQ(debug.GetFormat(), PixelFormat_RGB);
  const uint8_t* in = f.frame.GetRow(3);
  const uint8_t* out = debug.GetRow(3);
  EXPECT_EQ(out[0], 192);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 160);
  EXPECT_EQ(std::memcmp(out + 3 * 12, in + 3 * 12, 3), 0);
  // Matte 115: a = 920 - 896 = 24; channel 0 of value v becomes ((v - 192) x 24 + 192 x 255) / 255.
  f.script.actions["template"] = [](PlayTimeContext& c) { FillMatte(c, 115, 115); };
  f.RunFrame();
  const uint8_t* tinted = f.engine.GetFrameState().mDebugImage.GetRow(2);
  const int v = f.frame.GetRow(2)[3 * 4];
  EXPECT_EQ(tinted[3 * 4], ((v - 192) * 24 + 192 * 255) / 255);
}

TEST(PlayTimeEngineTest, GroundTruthErrorsColourEachCase) {
  EngineFixture f(4, 2, Params({{"bgDebug", Variant("Ground Truth Errors")}}));
  Image truth(4, 2, PixelFormat_UInt8);
  const uint8_t truthRow[4] = {255, 255, 0, 0};
  for (int y = 0; y < 2; ++y) std::memcpy(truth.GetWritableRow(y), truthRow, 4);
  f.engine.SetSlotImage(truth, 4);
  f.script.actions["template"] = [](PlayTimeContext& c) {
    const uint8_t row[4] = {200, 10, 200, 10};
    for (int y = 0; y < 2; ++y) std::memcpy(c.mMatte.GetWritableRow(y), row, 4);
  };
  f.RunFrame();
  const Image& debug = f.engine.GetFrameState().mDebugImage;
  ASSERT_TRUE(debug.IsValid());
  const uint8_t expected[12] = {0, 255, 0, 255, 0, 255, 255, 255, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(debug.GetRow(1), expected, 12), 0);
}

// ---- fast frames ----

// Runs frames with the face the script gives per frame: which frames were fast (they skip the
// enhancement stage) and the fast interval after each frame.
struct FastRun {
  std::vector<bool> fast;
  std::vector<int> interval;
};

FastRun RunFaces(int inFrames, std::function<PlayTimeRect(int)> inFace) {
  PlayTimeParams params = Params({{"fastUpdate", Variant(true)}, {"maxFastFrames", Variant(4)}});
  params.mMaxPixels = 10000;
  EngineFixture f(100, 100, params);
  int frame = 0;
  f.script.actions["template"] = [&](PlayTimeContext& c) {
    const PlayTimeRect face = inFace(frame);
    FaceState& state = c.mFaceState;
    state.mDone = true;
    state.mFace = face;
    state.mFound = face.IsValid();
  };
  FastRun run;
  for (frame = 0; frame < inFrames; ++frame) {
    const Log log = f.RunFrame();
    run.fast.push_back(std::find(log.begin(), log.end(), "enhance") == log.end());
    run.interval.push_back(f.engine.GetFastInterval());
  }
  return run;
}

// The first interval other than the initial 4.
int FirstNewInterval(const FastRun& inRun) {
  for (int interval : inRun.interval)
    if (interval != MyPlayTime::kInitialFastInterval) return interval;
  return MyPlayTime::kInitialFastInterval;
}

TEST(PlayTimeEngineTest, FastFramesFollowTheFaceMovement) {
  // The first face is only stored; until the next full frame the interval stays 4, so frames run
  // fast in between.
  const FastRun still = RunFaces(12, [](int) { return PlayTimeRect{40, 30, 60, 60}; });
  EXPECT_FALSE(still.fast[0]);
  EXPECT_TRUE(still.fast[1] || still.fast[2]);
  // A still face moves by 100 x 0.00001 / 100 in each direction: 0.00002 %, so the interval is
  // trunc((1 - 0.00002 / 5) x 3 + 1) = 3.
  EXPECT_EQ(FirstNewInterval(still), 3);

  // One pixel right at width 100 after the stored face is 2 %: trunc((1 - 0.4) x 3 + 1) = 2.
  const FastRun moved =
      RunFaces(12, [](int inFrame) { return inFrame == 0 ? PlayTimeRect{40, 30, 60, 60} : PlayTimeRect{41, 30, 61, 60}; });
  EXPECT_EQ(FirstNewInterval(moved), 2);

  // Without a face or foreground no frame is fast.
  const FastRun none = RunFaces(8, [](int) { return PlayTimeRect{}; });
  EXPECT_EQ(std::count(none.fast.begin(), none.fast.end(), true), 0);
}

// ---- frame input ----

TEST(PlayTimeEngineTest, NearestAndWeightedPathsMakeTheProcessingImage) {
  for (const char* downsize : {"Nearest", "Weighted"}) {
    SCOPED_TRACE(downsize);
    EngineFixture f(640, 480, Params({{"playtimeDownsize", Variant(downsize)}}));
    Image seen;
    f.script.actions["template"] = [&](PlayTimeContext& c) { seen = c.mCurrentImage; };
    ASSERT_TRUE(f.engine.SetInput(f.frame.GetPixels()).mProcessed);
    ASSERT_EQ(seen.GetWidth(), 160u);
    ASSERT_EQ(seen.GetHeight(), 120u);
    ASSERT_EQ(seen.GetFormat(), PixelFormat_RGB);
    for (int y = 0; y < 120; y += 5) {
      for (int x = 0; x < 160; x += 3) {
        for (int k = 0; k < 3; ++k) {
          int expected;
          if (std::string(downsize) == "Nearest") {
            expected = f.frame.GetRow(4 * y)[3 * (4 * x) + k];
          } else {
            int sum = 0;
            for (int dy = 0; dy < 4; ++dy)
              for (int dx = 0; dx < 4; ++dx) sum += f.frame.GetRow(4 * y + dy)[3 * (4 * x + dx) + k];
            expected = sum / 16;
          }
          // The block mean may round either way.
          ASSERT_NEAR(seen.GetRow(y)[3 * x + k], expected, std::string(downsize) == "Nearest" ? 0 : 1)
              << x << "," << y << "," << k;
        }
      }
    }
  }
}

// The weighted processing picture is made in kept pictures: video frames that shrink, grow and come
// back each give a fresh engine's picture, and the frame before stays the reference unchanged.
TEST(PlayTimeEngineTest, WeightedProcessingPicturesOfChangingSizesShareNothing) {
  const std::pair<int, int> sizes[] = {{640, 480}, {640, 480}, {320, 240}, {640, 480}, {640, 480}, {640, 480}};
  const PlayTimeParams params = Params({{"playtimeDownsize", Variant("Weighted")}});
  EngineFixture kept(640, 480, params);
  Image seen, reference, before;
  kept.script.actions["template"] = [&](PlayTimeContext& c) {
    seen = c.mCurrentImage;
    reference = c.mReferenceImage;
  };
  uint32_t seed = 5;
  auto same = [](const Image& inA, const Image& inB) {
    if (!inA.GetDescriptor().Matches(inB.GetWidth(), inB.GetHeight(), inB.GetFormat())) return false;
    for (int y = 0; y < int(inA.GetHeight()); ++y)
      if (std::memcmp(inA.GetRow(y), inB.GetRow(y), size_t(inA.GetWidth()) * inA.GetBytesPerPixel()) != 0) return false;
    return true;
  };
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    Image frame(uint32_t(width), uint32_t(height), PixelFormat_RGB);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < 3 * width; ++x) frame.GetWritableRow(y)[x] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    EngineFixture fresh(width, height, params);
    fresh.frame = frame;
    Image expected;
    fresh.script.actions["template"] = [&](PlayTimeContext& c) { expected = c.mCurrentImage; };
    ASSERT_TRUE(fresh.engine.SetInput(frame).mProcessed);
    ASSERT_TRUE(expected.IsValid());

    if (kept.frame.GetWidth() != uint32_t(width)) {
      kept.engine.SetInputFormat(frame.GetDescriptor(), true);
      before.Reset();
    }
    kept.frame = frame;
    ASSERT_TRUE(kept.engine.SetInput(frame).mProcessed);
    EXPECT_TRUE(same(seen, expected));
    if (before.IsValid()) {
      EXPECT_TRUE(same(reference, before));
    }
    before = expected;
  }
}

TEST(PlayTimeEngineTest, TheStageChainDecidesThePixelType) {
  {
    EngineFixture f(64, 48, Params(), true, PixelFormat_YV12);
    int seenType = 0;
    f.script.actions["template"] = [&](PlayTimeContext& c) { seenType = c.mCurrentImage.GetFormat(); };
    f.engine.SetInput(f.frame.GetPixels());
    EXPECT_EQ(seenType, PixelFormat_YUV);
  }
  {
    EngineFixture f(64, 48, Params());
    f.script.inputTypes["deramp"] = PixelFormat_UInt8;
    int seenType = 0;
    f.script.actions["template"] = [&](PlayTimeContext& c) { seenType = c.mCurrentImage.GetFormat(); };
    f.engine.SetInput(f.frame);
    EXPECT_EQ(seenType, PixelFormat_UInt8);
  }
}

// A frame of 4 x 4 blocks of one colour each, so any nearest-pixel reduction by 4 gives the blocks'
// colours: block (u, v) is (u + 2v, 3u + v + 40, 5u + 7v + 80) mod 256 in RGB order.
uint8_t BlockByte(int inU, int inV, int inChannel) {
  const int values[3] = {inU + 2 * inV, 3 * inU + inV + 40, 5 * inU + 7 * inV + 80};
  return uint8_t(values[inChannel] % 256);
}

Image Blocks(int inWidth, int inHeight, int32_t inFormat, int inBlock) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), inFormat);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inWidth; ++x) {
      const int u = x / inBlock, v = y / inBlock;
      if (inFormat == PixelFormat_UInt8) {
        row[x] = BlockByte(u, v, 1);
      } else {
        const bool bgr = inFormat == PixelFormat_BGR;
        for (int k = 0; k < 3; ++k) row[3 * x + k] = BlockByte(u, v, bgr ? 2 - k : k);
      }
    }
  }
  return image;
}

// The two entries for frames that are images or sources: the stages get the frame at the
// processing size (160 x 120 for 640 x 480) in the pixel type their chain asks for ("RGB" here),
// reduced by the nearest pixel. ProcessImage keeps the image at its own size as the full frame,
// Prepare uses the processing image as both.
TEST(PlayTimeEngineTest, ImagesAndSourcesReachTheStagesAtTheProcessingSizeAndType) {
  struct Case {
    const char* what;
    bool source;
    int width, height;
    int32_t format;
    int fullWidth;
  };
  const Case cases[] = {
      {"image of the format's size", false, 640, 480, PixelFormat_BGR, 640},
      {"image of the processing size", false, 160, 120, PixelFormat_BGR, 160},
      {"grey image of another size", false, 320, 240, PixelFormat_UInt8, 320},
      {"source of the format's size", true, 640, 480, PixelFormat_BGR, 160},
      {"grey source of another size", true, 320, 240, PixelFormat_UInt8, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineFixture f(640, 480, Params());
    f.script.inputTypes["deramp"] = PixelFormat_RGB;
    f.script.history = {{"globalFilter", 2}};
    Image seen;
    int seenInputWidth = 0;
    f.script.actions["template"] = [&](PlayTimeContext& ioContext) {
      seen = ioContext.mCurrentImage;
      seenInputWidth = ioContext.mInputWidth;
    };
    const Image frame = Blocks(c.width, c.height, c.format, c.width / 160);
    const bool run = c.source ? f.engine.Prepare(MakeImageSource(frame)) : f.engine.ProcessImage(frame);
    ASSERT_TRUE(run);
    ASSERT_EQ(f.script.Processed(), kFullRun);
    ASSERT_EQ(seen.GetWidth(), 160u);
    ASSERT_EQ(seen.GetHeight(), 120u);
    ASSERT_EQ(seen.GetFormat(), PixelFormat_RGB);
    const bool grey = c.format == PixelFormat_UInt8;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(seen.GetRow(y)[3 * x + k], BlockByte(x, y, grey ? 1 : k)) << x << "," << y << "," << k;
    EXPECT_EQ(seenInputWidth, c.fullWidth);
    const Image& full = f.engine.GetContext()->mFullRGB;
    ASSERT_EQ(int(full.GetWidth()), c.fullWidth);
    ASSERT_EQ(full.GetFormat(), PixelFormat_RGB);
    const int block = c.fullWidth / 160;
    for (int y = 0; y < int(full.GetHeight()); y += 3)
      for (int x = 0; x < c.fullWidth; x += 3)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(full.GetRow(y)[3 * x + k], BlockByte(x / block, y / block, grey ? 1 : k)) << x << "," << y;
  }
}

// Nothing to process: no stages yet, an empty image, no source, a source that cannot be resized
// (no pixel type the resizer knows, or nothing in it). Each is refused without running a stage,
// and the engine goes on with the next good frame.
TEST(PlayTimeEngineTest, ImagesAndSourcesThatCannotBeProcessedAreRefused) {
  const Image good = Blocks(640, 480, PixelFormat_RGB, 4);
  {
    Script script;
    MyPlayTime engine{RecordingTable(script)};
    EXPECT_FALSE(engine.ProcessImage(good));
    EXPECT_FALSE(engine.Prepare(MakeImageSource(good)));
    EXPECT_TRUE(script.Processed().empty());
  }
  EngineFixture f(640, 480, Params());
  EXPECT_FALSE(f.engine.ProcessImage(Image()));
  EXPECT_FALSE(f.engine.Prepare(nullptr));
  EXPECT_FALSE(f.engine.Prepare(MakeImageSource(Image(64, 48, PixelFormat_Int32))));
  EXPECT_FALSE(f.engine.Prepare(MakeImageSource(Image())));
  EXPECT_TRUE(f.script.Processed().empty());
  EXPECT_TRUE(f.engine.Prepare(MakeImageSource(good)));
  EXPECT_EQ(f.script.Processed(), kFullRun);
}

TEST(PlayTimeEngineTest, FullResolutionCopiesAreMadeForTheStagesThatAsk) {
  EngineFixture f(64, 48, Params());
  f.engine.SetInput(f.frame);
  EXPECT_FALSE(f.engine.GetContext()->mFullRGB.IsValid());
  EXPECT_FALSE(f.engine.GetContext()->mFullGrey.IsValid());
  f.script.history = {{"globalFilter", 2}, {"text", 0}};
  f.engine.SetInput(f.frame);
  EXPECT_TRUE(f.engine.GetContext()->mFullRGB.IsValid());
  EXPECT_EQ(f.engine.GetContext()->mFullGrey.GetWidth(), 64u);
  f.script.wants = {{"motion", 1}};
  EXPECT_TRUE(f.engine.AnyStageWants(1));
  EXPECT_FALSE(f.engine.AnyStageWants(0));
}

TEST(PlayTimeEngineTest, RefusedFramesClearTheReadyFlagAndKeepTheState) {
  EngineFixture f(64, 48, Params());
  f.script.actions["nonNatural"] = [](PlayTimeContext& c) { c.mNonNaturalScore = 0.25; };
  ASSERT_TRUE(f.engine.SetInput(f.frame).mProcessed);
  ASSERT_TRUE(f.engine.IsReady());

  // Another size than the format, and the empty image: refused, the last state returned as it was.
  for (const Image& bad : {Pattern(32, 48, PixelFormat_RGB), Image()}) {
    f.script.log.clear();
    const PlayTimeFrameState& state = f.engine.SetInput(bad);
    EXPECT_TRUE(f.script.log.empty());
    EXPECT_TRUE(state.mProcessed);
    EXPECT_EQ(state.mNonNaturalScore, 0.25);
    EXPECT_FALSE(f.engine.IsReady());
  }
}

TEST(PlayTimeEngineTest, SideImageIndexesOutsideTheSlotsAreIgnored) {
  EngineFixture f(16, 16, Params());
  const Image side = Pattern(4, 4, PixelFormat_UInt8);
  f.engine.SetSlotImage(side, 7);
  f.engine.SetSlotImage(side, -1);
  EXPECT_EQ(f.engine.GetSlotImage(7), nullptr);
  f.engine.SetSlotImage(side, 6);
  ASSERT_NE(f.engine.GetSlotImage(6), nullptr);
  EXPECT_EQ(f.engine.GetSlotImage(6)->GetPixels(), side.GetPixels());
}

TEST(PlayTimeEngineTest, FaceAndModeQueriesBeforeAnyFrame) {
  EngineFixture f(16, 16, Params());
  PlayTimeRect rect;
  EXPECT_FALSE(f.engine.GetFaceRect(&rect));
  EXPECT_FALSE(f.engine.SetMode(0));
  EXPECT_TRUE(f.engine.SetMode(3));
  EXPECT_FALSE(f.engine.HasForeground());
}

// ---- the system's stages ----

TEST(PlayTimeEngineTest, WebCamPresetOnAMovingPhoto) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  std::ifstream file(astronaut, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const Image photo = DecodePNG(vek::ByteBuffer(bytes.data(), unsigned(bytes.size())), PixelFormat_BGR);
  ASSERT_TRUE(photo.IsValid());

  std::unique_ptr<PlayTime> engine(CreatePlayTime());
  ASSERT_TRUE(engine);
  PlayTimeParams params;
  params.FromVariant(Variant::FromFragments(GetPlayTimePresets(), "WebCam", 50));
  // 480 x 360 within the default level's 76800 pixels: factor 2 is the first that fits.
  ASSERT_EQ(params.mMaxPixels, 76800);
  const ImageDescriptor format(480, 360, PixelFormat_BGR);
  engine->SetInputFormat(format, true);
  EXPECT_TRUE(engine->SetParams(params, true));
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    // The window moves 2 pixels right every frame.
    const Image frame(photo, vek::Rect{2 * i, 16, 2 * i + 480, 16 + 360}, true);
    ASSERT_EQ(frame.GetDescriptor(), format);
    const PlayTimeFrameState& state = engine->SetInput(frame);
    EXPECT_TRUE(state.mProcessed);
    EXPECT_EQ(state.mProperties.Find("PlayTime Resolution")->AsString(""), "240x180");
    // A tracked face is always a valid one.
    EXPECT_LE(state.mFaceTracked, state.mFaceValid);
    const Image* matte = engine->GetResultGrey();
    ASSERT_TRUE(matte && matte->IsValid());
    EXPECT_EQ(matte->GetFormat(), PixelFormat_UInt8);
    // Made at 240 x 180, the matte is taken to the frame's size guided by the picture.
    EXPECT_EQ(matte->GetWidth(), 480u);
    EXPECT_EQ(matte->GetHeight(), 360u);
  }
  // The last window's matte at 480 x 360: the face is at columns 140 to 263 and rows 38 to 161, the
  // flag left of column 28. Without the network library the preset leaves no person at all (the
  // service then runs the classical twin), and the network says why.
  const Image* matte = engine->GetResultGrey();
  const auto mean = [&](int inX0, int inY0, int inX1, int inY1) {
    double sum = 0;
    for (int y = inY0; y < inY1; ++y)
      for (int x = inX0; x < inX1; ++x) sum += matte->GetRow(y)[x];
    return sum / double((inX1 - inX0) * (inY1 - inY0));
  };
  const std::string failure = TorsoCnn::NetworkFailure(params);
  if (failure.empty()) {
    EXPECT_GE(mean(170, 60, 240, 140), 192.0) << "her face";
    EXPECT_LE(mean(0, 0, 20, 200), 64.0) << "the flag";
  } else {
    EXPECT_NE(failure.find("is not installed"), std::string::npos) << failure;
    EXPECT_EQ(mean(0, 0, 480, 360), 0.0);
  }
}

}  // namespace
}  // namespace lumora
