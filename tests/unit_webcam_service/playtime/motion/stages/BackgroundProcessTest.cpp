// The background process stage with a recording model and tone tracker: its settings, when the
// model starts, what it hands the model each frame, and which frames the tracker compares.
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/matte/background/BackgroundInfo.h"
#include "unit_webcam_service/playtime/matte/background/HistoTracker.h"
#include "unit_webcam_service/playtime/motion/stages/BackgroundProcess.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "unit_webcam_service/playtime/motion/stages/NullMotionDetector.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using lumora::BackgroundProcess;
using lumora::PlayTimeContext;
using lumora::PlayTimeParams;
using lumora::PlayTimeProcess;
using vek::gfx::Image;

struct UpdateCall {
  bool learn;
  bool smoothCells;
  bool withTracker;
  int viewCode;
  float decay;
  bool maskIsMatte;
};

struct TrackCall {
  int width;
  bool perChannel;
  int mode;
  bool previousSmoothed;
};

struct Log {
  std::vector<int> created;  // modes of the models made
  int resets = 0;
  int configures = 0;
  vek::Rect focus;
  std::vector<UpdateCall> updates;
  std::vector<TrackCall> tracks;
  const Image* matte = nullptr;
  const Image* rawFrame = nullptr;
};
Log* gLog = nullptr;

class RecordingModel : public vek::gfx::BackgroundInfo {
public:
  void Reset() override { ++gLog->resets; }
  void Update(const Image&, const Image& inGuide, bool inLearn, bool inSmoothCells, const vek::gfx::HistoTracker* inTracker,
              int inViewCode, Image& ioMask, Image&, float inDecayRate) override {
    const bool same = gLog->matte && &ioMask == gLog->matte && &inGuide == gLog->matte;
    gLog->updates.push_back({inLearn, inSmoothCells, inTracker != nullptr, inViewCode, inDecayRate, same});
  }
  void Configure(const vek::Variant&) override { ++gLog->configures; }
  void GetBackground(Image&) override {}
  void SetFocusRect(const vek::Rect& inRect) override { gLog->focus = inRect; }
};

class RecordingTracker : public vek::gfx::HistoTracker {
public:
  void Track(const vek::gfx::ImageView<vek::gfx::vekBGR>& inPrevious, const vek::gfx::ImageView<vek::gfx::vekBGR>& inCurrent,
             bool inPerChannel, int inMode) override {
    // The frames are a step pattern: a blurred previous frame has values between the steps.
    const uint8_t* pixel = inPrevious.GetRow(0) + 3;
    const bool smoothed = *pixel != 0 && *pixel != 200;
    gLog->tracks.push_back({int(inCurrent.GetWidth()), inPerChannel, inMode, smoothed});
  }
  void Apply(const vek::gfx::ImageView<vek::gfx::vekBGR>&) const override {}
  double GetChange() const override { return 0; }
  const uint8_t* GetTable0() const override { return nullptr; }
  const uint8_t* GetTable1() const override { return nullptr; }
  const uint8_t* GetTable2() const override { return nullptr; }
};

std::unique_ptr<vek::gfx::BackgroundInfo> MakeModel(int, int, int inMode) {
  gLog->created.push_back(inMode);
  return std::make_unique<RecordingModel>();
}

std::unique_ptr<vek::gfx::HistoTracker> MakeTracker() { return std::make_unique<RecordingTracker>(); }

PlayTimeParams Params(const char* inMotionProcess, std::optional<std::string> inRgbTrack = std::nullopt,
                      std::optional<std::string> inSmoothCells = std::nullopt) {
  PlayTimeParams params;
  params.mCustom = vek::Variant(vek::Variant::kStringMap);
  params.mCustom["motionProcess"] = inMotionProcess;
  if (inRgbTrack) params.mCustom["rgbTrack"] = *inRgbTrack;
  if (inSmoothCells) params.mCustom["smoothCells"] = *inSmoothCells;
  return params;
}

// Columns alternate 0 and 200 in steps of two.
Image Steps(int inWidth, int inHeight) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) std::memset(image.GetWritableRow(y) + 3 * x, (x / 2) % 2 ? 200 : 0, 3);
  return image;
}

class BackgroundProcessTest : public ::testing::Test {
protected:
  void SetUp() override { gLog = &mLog; }
  void TearDown() override { gLog = nullptr; }

  BackgroundProcess* Make(const PlayTimeParams& inParams) {
    return new BackgroundProcess(inParams, 32, 16, MakeModel, MakeTracker);
  }

  // One frame with or without a face; the face state counts as already asked.
  void Run(PlayTimeProcess* ioStage, bool inFace, const Image& inFrame) {
    mContext.mCurrentImage = inFrame;
    mContext.mFaceState.mDone = true;
    mContext.mFaceState.mFace = inFace ? lumora::PlayTimeRect{4, 2, 12, 10} : lumora::PlayTimeRect{};
    ioStage->Process(mContext);
  }

  Log mLog;
  PlayTimeContext mContext;
};

TEST_F(BackgroundProcessTest, SettingsChooseModelAndTracker) {
  struct Row {
    const char* motionProcess;
    std::optional<std::string> rgbTrack;
    int backgroundMode;
    int gainMode;
  } rows[] = {
      {"just me", std::nullopt, 2, 1},
      {"bg detect", "rgb", 1, 1},
      {"just me", "off", 2, 0},
      {"just me", "rebalance", 2, 0},
      {"just me", "luma", 2, 2},
      {"just me", "Luma", 2, 1},
      {"just me", "raw rgb", 2, 3},
      {"just me", "raw luma", 2, 4},
      {"just me", "averaged rgb", 2, 5},
      {"Just me", "luma", 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.motionProcess) + " / " + row.rgbTrack.value_or("(absent)"));
    std::unique_ptr<BackgroundProcess> stage(Make(Params(row.motionProcess, row.rgbTrack)));
    EXPECT_EQ(stage->GetBackgroundMode(), row.backgroundMode);
    EXPECT_EQ(stage->GetModel() != nullptr, row.backgroundMode != 0);
    EXPECT_EQ(stage->GetGainMode(), row.gainMode);
    EXPECT_EQ(stage->GetTracker() != nullptr, row.gainMode != 0);
    EXPECT_TRUE(stage->GetSmoothCells());
  }
  std::unique_ptr<BackgroundProcess> rough(Make(Params("just me", std::nullopt, "false")));
  EXPECT_FALSE(rough->GetSmoothCells());
}

TEST_F(BackgroundProcessTest, TrackerComparesConsecutiveFramesOfOneSize) {
  struct Row {
    const char* rgbTrack;
    bool perChannel;
    int mode;
    bool smoothed;
  } rows[] = {
      {"rgb", true, 0, true},          {"luma", false, 0, true},       {"raw rgb", true, 0, false},
      {"raw luma", false, 0, false},   {"averaged rgb", true, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rgbTrack);
    mLog.tracks.clear();
    std::unique_ptr<BackgroundProcess> stage(Make(Params("just me", row.rgbTrack)));
    Run(stage.get(), false, Steps(32, 16));
    EXPECT_TRUE(mLog.tracks.empty()) << "the first frame is only stored";
    Run(stage.get(), false, Steps(32, 16));
    ASSERT_EQ(mLog.tracks.size(), 1u);
    EXPECT_EQ(mLog.tracks[0].perChannel, row.perChannel);
    EXPECT_EQ(mLog.tracks[0].mode, row.mode);
    EXPECT_EQ(mLog.tracks[0].previousSmoothed, row.smoothed);
    // Another size is not compared; it becomes the frame the next one is compared with.
    Run(stage.get(), false, Steps(24, 16));
    EXPECT_EQ(mLog.tracks.size(), 1u);
    EXPECT_EQ(stage->GetPreviousFrame().GetWidth(), 24u);
    Run(stage.get(), false, Steps(24, 16));
    ASSERT_EQ(mLog.tracks.size(), 2u);
    EXPECT_EQ(mLog.tracks[1].width, 24);
  }
}

TEST_F(BackgroundProcessTest, GainModeChangeForgetsTheFrameAndOffDropsTheTracker) {
  PlayTimeProcess* stage = Make(Params("just me", "rgb"));
  Run(stage, false, Steps(32, 16));
  Run(stage, false, Steps(32, 16));
  ASSERT_EQ(mLog.tracks.size(), 1u);
  // Same mode: the kept stage still holds its frame.
  ASSERT_EQ(stage->Reconfigure(Params("just me", "rgb"), 32, 16), stage);
  EXPECT_TRUE(static_cast<BackgroundProcess*>(stage)->GetPreviousFrame().IsValid());
  ASSERT_EQ(stage->Reconfigure(Params("just me", "luma"), 32, 16), stage);
  EXPECT_FALSE(static_cast<BackgroundProcess*>(stage)->GetPreviousFrame().IsValid());
  Run(stage, false, Steps(32, 16));
  EXPECT_EQ(mLog.tracks.size(), 1u);
  Run(stage, false, Steps(32, 16));
  EXPECT_EQ(mLog.tracks.size(), 2u);

  ASSERT_EQ(stage->Reconfigure(Params("just me", "rebalance"), 32, 16), stage);
  EXPECT_EQ(static_cast<BackgroundProcess*>(stage)->GetTracker(), nullptr);
  Run(stage, false, Steps(32, 16));
  Run(stage, false, Steps(32, 16));
  EXPECT_EQ(mLog.tracks.size(), 2u);
  EXPECT_FALSE(static_cast<BackgroundProcess*>(stage)->GetPreviousFrame().IsValid());
  EXPECT_FALSE(mLog.updates.back().withTracker);
  delete stage;
}

TEST_F(BackgroundProcessTest, ModelStartsOnTheFirstFaceOfEachEpisode) {
  PlayTimeProcess* stage = Make(Params("just me"));
  const Image frame = Steps(32, 16);
  // No face yet: the model is updated but not started.
  Run(stage, false, frame);
  EXPECT_EQ(mLog.resets, 0);
  EXPECT_EQ(mLog.updates.size(), 1u);
  Run(stage, true, frame);
  EXPECT_EQ(mLog.resets, 1);
  EXPECT_EQ(mLog.focus.x0, 4);
  EXPECT_EQ(mLog.focus.y1, 10);
  // Lost and seen again: no restart.
  Run(stage, false, frame);
  Run(stage, true, frame);
  EXPECT_EQ(mLog.resets, 1);
  // A reconfiguration that keeps the stage lets the next face restart it.
  ASSERT_EQ(stage->Reconfigure(Params("just me"), 32, 16), stage);
  EXPECT_EQ(mLog.created, (std::vector<int>{2}));
  Run(stage, true, frame);
  EXPECT_EQ(mLog.resets, 2);
  // Switching the kind of model makes a new one.
  ASSERT_EQ(stage->Reconfigure(Params("bg detect"), 32, 16), stage);
  EXPECT_EQ(mLog.created, (std::vector<int>{2, 1}));
  EXPECT_GE(mLog.configures, 3);
  // Another size or mode goes through the factory.
  PlayTimeProcess* replaced = stage->Reconfigure(Params("bg detect"), 64, 16);
  EXPECT_NE(dynamic_cast<BackgroundProcess*>(replaced), nullptr);
  replaced = replaced->Reconfigure(Params("off"), 64, 16);
  EXPECT_NE(dynamic_cast<lumora::NullMotionDetector*>(replaced), nullptr);
  delete replaced;
}

TEST_F(BackgroundProcessTest, ForegroundFlagDrivesLearningAndTheGuideSlot) {
  std::unique_ptr<PlayTimeProcess> stage(Make(Params("just me", "off", "false")));
  mContext.mMatte = Image(32, 16, vek::gfx::PixelFormat_UInt8);
  mContext.mDebugViewCode = 3;
  mLog.matte = &mContext.mMatte;
  struct Row {
    bool person;
    uint8_t option;
    bool learn;
    bool guide;
  } rows[] = {
      {true, 0, true, true},
      {true, 1, false, true},
      {false, 0, false, false},
      {false, 1, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.person) + " / " + std::to_string(row.option));
    mContext.mPersonValid = row.person;
    mContext.mOption = row.option;
    mContext.mSideImages[3] = Image(8, 8, vek::gfx::PixelFormat_UInt8);
    Run(stage.get(), false, Steps(32, 16));
    const UpdateCall& call = mLog.updates.back();
    EXPECT_EQ(call.learn, row.learn);
    EXPECT_FALSE(call.smoothCells);
    EXPECT_FALSE(call.withTracker);
    EXPECT_EQ(call.viewCode, 3);
    EXPECT_EQ(call.decay, 0.0f);
    EXPECT_TRUE(call.maskIsMatte);
    EXPECT_EQ(mContext.mSideImages[3].IsValid(), row.guide);
    if (row.guide) {
      EXPECT_EQ(mContext.mSideImages[3].GetData(), mContext.mMatte.GetData());
    }
  }
}

TEST(BackgroundProcessModelTest, RealCounterModelWritesTheMatte) {
  PlayTimeParams params;
  params.mCustom = vek::Variant(vek::Variant::kStringMap);
  params.mCustom["motionProcess"] = "bg detect";
  std::unique_ptr<PlayTimeProcess> stage(lumora::CreateMotionDetector(params, 32, 16));
  PlayTimeContext context;
  context.mMatte = Image(32, 16, vek::gfx::PixelFormat_UInt8);
  for (int frame = 0; frame < 3; ++frame) {
    context.mCurrentImage = Steps(32, 16);
    context.mFaceState.mDone = true;
    context.mFaceState.mFace = lumora::PlayTimeRect{4, 2, 12, 10};
    context.mPersonValid = true;
    stage->Process(context);
  }
  ASSERT_TRUE(context.mMatte.IsValid());
  EXPECT_EQ(context.mMatte.GetWidth(), 32u);
  EXPECT_EQ(context.mMatte.GetFormat(), vek::gfx::PixelFormat_UInt8);
}

}  // namespace
