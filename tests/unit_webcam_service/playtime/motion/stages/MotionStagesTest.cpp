// The motion stage's mode table and factory, the frame bookkeeping of the frame-pair detectors,
// the motion map operations and the motion memory, checked against values worked out by hand.
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/stages/BackgroundProcess.h"
#include "unit_webcam_service/playtime/motion/stages/BlockMatchingMotionDetector.h"
#include "unit_webcam_service/playtime/motion/stages/FastMotionDetector.h"
#include "unit_webcam_service/playtime/motion/stages/GlobalMotionDetector.h"
#include "unit_webcam_service/playtime/motion/stages/KLTMotionDetector.h"
#include "unit_webcam_service/playtime/motion/stages/MotionAccumulator.h"
#include "unit_webcam_service/playtime/motion/stages/MotionDetectorBase.h"
#include "unit_webcam_service/playtime/motion/stages/MotionImages.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "unit_webcam_service/playtime/motion/stages/NullMotionDetector.h"
#include "unit_webcam_service/playtime/motion/stages/PointTrackMotionDetector.h"
#include "unit_webcam_service/playtime/motion/stages/SURFMotionDetector.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using lumora::PlayTimeContext;
using lumora::PlayTimeParams;
using lumora::PlayTimeProcess;
using vek::gfx::Image;

PlayTimeParams Params(std::optional<std::string> inMotionProcess, int inMotionDetection) {
  PlayTimeParams params;
  params.mMotionDetection = inMotionDetection;
  if (inMotionProcess) {
    params.mCustom = vek::Variant(vek::Variant::kStringMap);
    params.mCustom["motionProcess"] = *inMotionProcess;
  }
  return params;
}

// A grey image of rows given top to bottom.
Image Grey(int inWidth, const std::vector<std::vector<int>>& inRows, int32_t inFormat = vek::gfx::PixelFormat_UInt8) {
  Image image(uint32_t(inWidth), uint32_t(inRows.size()), inFormat);
  for (size_t y = 0; y < inRows.size(); ++y)
    for (int x = 0; x < inWidth; ++x) {
      if (inFormat == vek::gfx::PixelFormat_UInt16)
        reinterpret_cast<uint16_t*>(image.GetWritableRow(int(y)))[x] = uint16_t(inRows[y][size_t(x)]);
      else
        image.GetWritableRow(int(y))[x] = uint8_t(inRows[y][size_t(x)]);
    }
  return image;
}

std::vector<int> Pixels(const Image& inImage) {
  std::vector<int> out;
  for (int y = 0; y < int(inImage.GetHeight()); ++y)
    for (int x = 0; x < int(inImage.GetWidth()); ++x) out.push_back(inImage.GetRow(y)[x]);
  return out;
}

// Mode 17's stage lives in the engine, which installs its maker; the table checks the factory hands
// the mode to whatever maker is installed.
struct InstalledStage : lumora::NullMotionDetector {};

// Classes of the mode table; the detectors of later work answer as the null stage until they join.
enum class Stage { kNull, kBackground, kFast, kPointTrack, kKLT, kBlockMatching, kGlobal, kSURF, kBackgroundDetector };

struct ModeRow {
  std::optional<std::string> motionProcess;
  int motionDetection;
  int mode;
  Stage stage;
  bool pending;  // the class has not joined the table yet: the null stage stands in
};

const ModeRow kModeRows[] = {
    {"just me", 3, 20, Stage::kBackground, false},
    {"bg detect", 0, 20, Stage::kBackground, false},
    {"off", 3, 19, Stage::kNull, false},
    {"Off", 3, 3, Stage::kFast, false},
    {"just Me", 0, 0, Stage::kNull, false},
    {std::nullopt, 0, 0, Stage::kNull, false},
    {"default", 1, 1, Stage::kFast, false},
    {std::nullopt, 5, 5, Stage::kFast, false},
    {std::nullopt, 6, 6, Stage::kPointTrack, false},
    {std::nullopt, 7, 7, Stage::kPointTrack, false},
    {std::nullopt, 8, 8, Stage::kKLT, false},
    {std::nullopt, 9, 9, Stage::kKLT, false},
    {std::nullopt, 16, 16, Stage::kKLT, false},
    {std::nullopt, 10, 10, Stage::kBlockMatching, false},
    {std::nullopt, 11, 11, Stage::kBlockMatching, false},
    {std::nullopt, 12, 12, Stage::kGlobal, false},
    {std::nullopt, 13, 13, Stage::kGlobal, false},
    {std::nullopt, 14, 14, Stage::kSURF, false},
    {std::nullopt, 15, 15, Stage::kSURF, false},
    {std::nullopt, 17, 17, Stage::kBackgroundDetector, false},
    {std::nullopt, 18, 18, Stage::kNull, false},
    {std::nullopt, 19, 19, Stage::kNull, false},
    {std::nullopt, 20, 20, Stage::kBackground, false},
    {std::nullopt, 21, 21, Stage::kNull, false},
    {std::nullopt, -1, -1, Stage::kNull, false},
};

TEST(MotionModeTest, TableGivesModeAndStageClass) {
  lumora::SetBackgroundDetectorFactory([](const PlayTimeParams&, int, int) -> PlayTimeProcess* { return new InstalledStage; });
  for (const ModeRow& row : kModeRows) {
    SCOPED_TRACE(row.motionProcess.value_or("(absent)") + " / " + std::to_string(row.motionDetection));
    const PlayTimeParams params = Params(row.motionProcess, row.motionDetection);
    EXPECT_EQ(lumora::GetMotionMode(params), row.mode);
    std::unique_ptr<PlayTimeProcess> stage(lumora::CreateMotionDetector(params, 64, 48));
    ASSERT_NE(stage, nullptr);
    const Stage expected = row.pending ? Stage::kNull : row.stage;
    if (expected == Stage::kBackground)
      EXPECT_NE(dynamic_cast<lumora::BackgroundProcess*>(stage.get()), nullptr);
    else if (expected == Stage::kFast)
      EXPECT_NE(dynamic_cast<lumora::FastMotionDetector*>(stage.get()), nullptr);
    else if (expected == Stage::kGlobal)
      EXPECT_NE(dynamic_cast<lumora::GlobalMotionDetector*>(stage.get()), nullptr);
    else if (expected == Stage::kBackgroundDetector)
      EXPECT_NE(dynamic_cast<InstalledStage*>(stage.get()), nullptr);
    else if (expected == Stage::kPointTrack)
      EXPECT_NE(dynamic_cast<lumora::PointTrackMotionDetector*>(stage.get()), nullptr);
    else if (expected == Stage::kBlockMatching)
      EXPECT_NE(dynamic_cast<lumora::BlockMatchingMotionDetector*>(stage.get()), nullptr);
    else if (expected == Stage::kKLT)
      EXPECT_NE(dynamic_cast<lumora::KLTMotionDetector*>(stage.get()), nullptr);
    else if (expected == Stage::kSURF)
      EXPECT_NE(dynamic_cast<lumora::SURFMotionDetector*>(stage.get()), nullptr);
    else
      EXPECT_NE(dynamic_cast<lumora::NullMotionDetector*>(stage.get()), nullptr);
  }
  lumora::SetBackgroundDetectorFactory(nullptr);
  EXPECT_EQ(lumora::CreateMotionDetector(Params(std::nullopt, 17), 64, 48), nullptr);
}

TEST(MotionModeTest, NullStageKeepsItselfOnlyForModeZero) {
  PlayTimeProcess* stage = lumora::CreateMotionDetector(Params(std::nullopt, 0), 64, 48);
  EXPECT_EQ(stage->Reconfigure(Params(std::nullopt, 0), 320, 180), stage);
  // "off" is mode 19: the factory's new null stage replaces the old one.
  stage = stage->Reconfigure(Params("off", 0), 320, 180);
  ASSERT_NE(dynamic_cast<lumora::NullMotionDetector*>(stage), nullptr);
  stage = stage->Reconfigure(Params("just me", 0), 320, 180);
  EXPECT_NE(dynamic_cast<lumora::BackgroundProcess*>(stage), nullptr);
  EXPECT_EQ(stage->GetInputType(vek::gfx::PixelFormat_I420), vek::gfx::PixelFormat_YUV);
  delete stage;
}

// A detector that records the steps the base calls.
class RecordingDetector : public lumora::MotionDetectorBase {
public:
  RecordingDetector(const PlayTimeParams& inParams, std::vector<std::string>& ioLog, bool& outDestroyed)
      : MotionDetectorBase(inParams), mLog(ioLog), mDestroyed(outDestroyed) {}
  ~RecordingDetector() override { mDestroyed = true; }
  bool AcceptsMode(int inMode) override { return inMode >= 1 && inMode <= 5; }
  void Initialise(int inWidth, int inHeight) override {
    mLog.push_back("Initialise " + std::to_string(inWidth) + "x" + std::to_string(inHeight));
  }
  void ReuseCurrentAsReference(PlayTimeContext&) override { mLog.push_back("Reuse"); }
  void SetReference(PlayTimeContext&) override { mLog.push_back("Reference"); }
  void SetCurrent(PlayTimeContext&) override { mLog.push_back("Current"); }
  void CalcMotion(PlayTimeContext&, bool inUnchanged) override {
    mLog.push_back(inUnchanged ? "Calc unchanged" : "Calc");
  }
  const PlayTimeParams& GetParams() const { return mParams; }

private:
  std::vector<std::string>& mLog;
  bool& mDestroyed;
};

struct FrameStep {
  uint32_t reference;
  uint32_t current;
  std::vector<std::string> calls;
};

TEST(MotionDetectorBaseTest, FrameIdsDecideWhichStepsRun) {
  std::vector<std::string> log;
  bool destroyed = false;
  auto* detector = new RecordingDetector(Params(std::nullopt, 2), log, destroyed);
  PlayTimeContext context;
  context.mCurrentImage = Image(32, 24, vek::gfx::PixelFormat_RGB);
  const FrameStep steps[] = {
      // The first frame has no reference: nothing to compare.
      {0, 1, {"Initialise 32x24", "Current"}},
      // The last current frame became the reference.
      {1, 2, {"Reuse", "Current", "Calc"}},
      // The same pair again.
      {1, 2, {"Calc unchanged"}},
      // A reference the detector never saw as current.
      {7, 8, {"Reference", "Current", "Calc"}},
      // The current frame went away: the pair stays.
      {7, 0, {"Calc"}},
  };
  for (const FrameStep& step : steps) {
    SCOPED_TRACE(std::to_string(step.reference) + " -> " + std::to_string(step.current));
    log.clear();
    context.mReferenceFrameId = step.reference;
    context.mCurrentFrameId = step.current;
    detector->Process(context);
    EXPECT_EQ(log, step.calls);
  }

  // Mode 2 to 4 at the same size keeps the detector and hands both frames again.
  PlayTimeProcess* kept = detector->Reconfigure(Params(std::nullopt, 4), 32, 24);
  ASSERT_EQ(kept, detector);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(detector->GetParams().mMotionDetection, 4);
  log.clear();
  context.mReferenceFrameId = 7;
  context.mCurrentFrameId = 8;
  detector->Process(context);
  EXPECT_EQ(log, (std::vector<std::string>{"Reference", "Current", "Calc"}));

  // Another size replaces it through the factory.
  PlayTimeProcess* replaced = detector->Reconfigure(Params(std::nullopt, 4), 64, 48);
  EXPECT_TRUE(destroyed);
  EXPECT_NE(replaced, nullptr);
  delete replaced;
}

TEST(MotionDetectorBaseTest, ReplacedWhenModeIsRefusedOrNoFrameWasSeen) {
  std::vector<std::string> log;
  bool destroyed = false;
  // Never processed: sizes -1, so even an accepted mode replaces it.
  auto* fresh = new RecordingDetector(Params(std::nullopt, 2), log, destroyed);
  delete fresh->Reconfigure(Params(std::nullopt, 3), 32, 24);
  EXPECT_TRUE(destroyed);

  destroyed = false;
  auto* detector = new RecordingDetector(Params(std::nullopt, 5), log, destroyed);
  PlayTimeContext context;
  context.mCurrentImage = Image(16, 8, vek::gfx::PixelFormat_RGB);
  context.mCurrentFrameId = 3;
  detector->Process(context);
  // "motionProcess" decides the mode before MotionDetection does.
  PlayTimeProcess* next = detector->Reconfigure(Params("off", 5), 16, 8);
  EXPECT_TRUE(destroyed);
  EXPECT_NE(dynamic_cast<lumora::NullMotionDetector*>(next), nullptr);
  delete next;
}

TEST(MotionImagesTest, BlendMotionCentresTheMotionOnItsMean) {
  // Motion mean (0 + 40 + 255 + 100) / 4 = 98: offset 127 - 98 = 29.
  const Image motion = Grey(4, {{0, 40, 255, 100}});
  struct Case {
    int shift;
    std::vector<int> expected;
  } cases[] = {
      // (r + m + 29) >> 1
      {1, {19, 134, 142, 192}},
      // (3r + m + 29) >> 2
      {2, {14, 167, 71, 223}},
  };
  for (const Case& c : cases) {
    Image result = Grey(4, {{10, 200, 0, 255}});
    ASSERT_TRUE(lumora::BlendMotion(result, motion, c.shift));
    EXPECT_EQ(Pixels(result), c.expected) << "shift " << c.shift;
  }
  // Clamping: mean 63, (255 + 255 + 64) >> 1 = 287; mean 191, (0 + 0 - 64) >> 1 = -32.
  Image high = Grey(4, {{255, 0, 0, 0}});
  ASSERT_TRUE(lumora::BlendMotion(high, Grey(4, {{255, 0, 0, 0}}), 1));
  EXPECT_EQ(Pixels(high), (std::vector<int>{255, 32, 32, 32}));
  Image low = Grey(4, {{0, 0, 0, 0}});
  ASSERT_TRUE(lumora::BlendMotion(low, Grey(4, {{0, 255, 255, 255}}), 1));
  EXPECT_EQ(Pixels(low), (std::vector<int>{0, 95, 95, 95}));
}

TEST(MotionImagesTest, ZeroMotionPullsAConstantResultToMidGrey) {
  for (const int r : {0, 100, 255}) {
    Image result = Grey(3, {{r, r, r}, {r, r, r}});
    ASSERT_TRUE(lumora::BlendMotion(result, Grey(3, {{0, 0, 0}, {0, 0, 0}}), 2));
    const int expected = (3 * r + 127) >> 2;
    EXPECT_EQ(Pixels(result), std::vector<int>(6, expected)) << r;
  }
}

TEST(MotionImagesTest, MismatchedOrNon8BitImagesAreLeftAlone) {
  const Image motion = Grey(4, {{0, 40, 255, 100}});
  Image narrow = Grey(3, {{1, 2, 3}});
  EXPECT_FALSE(lumora::BlendMotion(narrow, motion, 1));
  EXPECT_FALSE(lumora::AddMotionExcess(narrow, motion));
  EXPECT_EQ(Pixels(narrow), (std::vector<int>{1, 2, 3}));

  Image deep = Grey(4, {{10, 200, 0, 255}}, vek::gfx::PixelFormat_UInt16);
  const Image before = Grey(4, {{10, 200, 0, 255}}, vek::gfx::PixelFormat_UInt16);
  EXPECT_FALSE(lumora::BlendMotion(deep, motion, 1));
  EXPECT_FALSE(lumora::AddMotionExcess(deep, motion));
  EXPECT_FALSE(lumora::FillDown(deep));
  EXPECT_FALSE(lumora::FillDownDecay(deep, 4));
  EXPECT_FALSE(lumora::SmearUp(deep));
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(deep.GetRow(0))[x], reinterpret_cast<const uint16_t*>(before.GetRow(0))[x]);
  Image empty;
  EXPECT_FALSE(lumora::SmearUp(empty));
}

TEST(MotionImagesTest, MotionExcessRaisesOnlyAboveTheMean) {
  // Mean 98: d = -98, -58, 157, 2.
  Image result = Grey(4, {{10, 200, 0, 100}});
  ASSERT_TRUE(lumora::AddMotionExcess(result, Grey(4, {{0, 40, 255, 100}})));
  EXPECT_EQ(Pixels(result), (std::vector<int>{10, 200, 255, 104}));
}

TEST(MotionImagesTest, ColumnFills) {
  // One column each, top to bottom.
  Image down = Grey(1, {{0}, {50}, {20}, {0}, {70}});
  ASSERT_TRUE(lumora::FillDown(down));
  EXPECT_EQ(Pixels(down), (std::vector<int>{0, 50, 50, 50, 70}));

  // Each row rises to the row above less 20 (after that row changed); a negative floor does nothing.
  Image decay = Grey(2, {{100, 10}, {0, 0}, {90, 0}, {0, 0}, {0, 0}});
  ASSERT_TRUE(lumora::FillDownDecay(decay, 20));
  EXPECT_EQ(Pixels(decay), (std::vector<int>{100, 10, 80, 0, 90, 0, 70, 0, 50, 0}));
}

TEST(MotionImagesTest, SmearUpReachesHeightOverTenPlusOneRows) {
  struct Case {
    int rows;
    int bright;                 // the one bright row
    std::vector<int> expected;  // rows that end bright
  } cases[] = {
      // 9 rows: b = 1. Each row reads the row below before that row changes: one row up only.
      {9, 8, {7, 8}},
      {9, 4, {3, 4}},
      // 10 rows: b = 2.
      {10, 9, {7, 9}},
      // 20 rows: b = 3; the top rows up to height - b - 1 are written.
      {20, 19, {16, 19}},
      {20, 2, {2}},
      {20, 3, {0, 3}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<int>> rows(size_t(c.rows), std::vector<int>{0});
    rows[size_t(c.bright)][0] = 200;
    Image image = Grey(1, rows);
    ASSERT_TRUE(lumora::SmearUp(image));
    std::vector<int> bright;
    for (int y = 0; y < c.rows; ++y)
      if (image.GetRow(y)[0] == 200) bright.push_back(y);
    EXPECT_EQ(bright, c.expected) << c.rows << " rows, bright row " << c.bright;
  }
}

std::vector<float> Cells(const lumora::MotionAccumulator& inAccumulator) {
  std::vector<float> out;
  for (int y = 0; y < int(inAccumulator.mCells.GetHeight()); ++y)
    for (int x = 0; x < int(inAccumulator.mCells.GetWidth()); ++x)
      out.push_back(reinterpret_cast<const float*>(inAccumulator.mCells.GetRow(y))[x]);
  return out;
}

TEST(MotionAccumulatorTest, KeepsItsTotalNearTheLevel) {
  lumora::MotionAccumulator accumulator;
  accumulator.mLevel = 128;
  // First frame: cells fill with the level; no motion keeps them there (budget 512 = total, g = 1).
  accumulator.Update(Grey(2, {{0, 0}, {0, 0}}), 1.0);
  EXPECT_EQ(Cells(accumulator), std::vector<float>(4, 128.0f));
  EXPECT_DOUBLE_EQ(accumulator.mTotal, 512.0);

  // Motion 100 in one cell: budget 412, g = 412 / 512; old cells 128 g = 103.
  accumulator.Update(Grey(2, {{100, 0}, {0, 0}}), 0.0);
  EXPECT_EQ(Cells(accumulator), (std::vector<float>{203, 103, 103, 103}));
  EXPECT_DOUBLE_EQ(accumulator.mTotal, 512.0);

  // A half scene change first pulls the cells halfway to the level: 165.5 and 115.5; then motion
  // 200 leaves budget 312, g = 312 / 512 = 0.609375.
  accumulator.Update(Grey(2, {{0, 0}, {0, 200}}), 0.5);
  EXPECT_EQ(Cells(accumulator), (std::vector<float>{100.8515625f, 70.3828125f, 70.3828125f, 270.3828125f}));
  EXPECT_DOUBLE_EQ(accumulator.mTotal, 512.0);
  Image out;
  ASSERT_TRUE(accumulator.GetImage(out));
  EXPECT_EQ(out.GetFormat(), vek::gfx::PixelFormat_UInt8);
  EXPECT_EQ(Pixels(out), (std::vector<int>{100, 70, 70, 255}));
}

TEST(MotionAccumulatorTest, ClampCountsOnlyTheMotionThatFits) {
  lumora::MotionAccumulator accumulator;
  accumulator.mLevel = 128;
  accumulator.mClamp = true;
  // Fitting motion: 2 x (255 - 128) = 254; budget 258, g = 258 / 512; old cells 64.5; 319.5 caps at 255.
  accumulator.Update(Grey(2, {{255, 255}, {0, 0}}), 0.0);
  EXPECT_EQ(Cells(accumulator), (std::vector<float>{255, 255, 64.5f, 64.5f}));
  EXPECT_DOUBLE_EQ(accumulator.mTotal, 639.0);

  // Motion beyond the whole budget drops the old content: g = 0.
  lumora::MotionAccumulator full;
  full.mLevel = 10;
  full.Update(Grey(2, {{255, 0}, {0, 255}}), 0.0);
  EXPECT_EQ(Cells(full), (std::vector<float>{255, 0, 0, 255}));
}

TEST(MotionAccumulatorTest, NewSizeRestartsAndOtherFormatsAreIgnored) {
  lumora::MotionAccumulator accumulator;
  accumulator.mLevel = 60;
  accumulator.Update(Grey(2, {{0, 0}}, vek::gfx::PixelFormat_UInt16), 0.0);
  EXPECT_FALSE(accumulator.mCells.IsValid());
  accumulator.Update(Grey(2, {{100, 0}}), 0.0);
  accumulator.Update(Grey(3, {{0, 0, 0}}), 0.0);
  EXPECT_EQ(Cells(accumulator), std::vector<float>(3, 60.0f));
  EXPECT_DOUBLE_EQ(accumulator.mTotal, 180.0);
}

}  // namespace
