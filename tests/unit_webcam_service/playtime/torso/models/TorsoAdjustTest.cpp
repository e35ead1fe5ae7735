#include "unit_webcam_service/playtime/torso/models/TorsoAdjustModel.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/PersonScene.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/playtime/torso/models/HistogramLimit.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace vek::gfx {
namespace {

using testing::Grey;
using testing::MakeRGB;

void SetColumn(Image& ioImage, int inX, uint8_t inValue) {
  for (int y = 0; y < int(ioImage.GetHeight()); ++y) ioImage.GetWritableRow(y)[inX] = inValue;
}

int32_t ScoreAt(const TorsoAdjustModel& inModel, int inX, int inY) {
  return reinterpret_cast<const int32_t*>(inModel.GetScore().GetRow(inY))[inX];
}

int Count(const Image& inImage, uint8_t inValue) {
  int n = 0;
  for (int y = 0; y < int(inImage.GetHeight()); ++y)
    for (int x = 0; x < int(inImage.GetWidth()); ++x) n += inImage.GetRow(y)[x] == inValue;
  return n;
}

// A uniform frame with a face box of size 0 at (60, 8): one colour bin, so the probability is the
// same everywhere and adds nothing to the score; the templates, limits and search boxes collapse to
// the centre column, the same in every run. One frame's score then differs between two runs only
// by the term a test changes.
constexpr int kW = 120;
constexpr int kH = 16;
const Rect kPointFace{60, 8, 60, 8};

struct AdjustRun {
  Image mEdges = Grey(kW, kH, 0);
  Image mMask;
  Image mGuide;
  double mOuterEdge = 1.0;
};

std::unique_ptr<TorsoAdjustModel> AdjustOnce(const AdjustRun& inRun) {
  auto model = std::make_unique<TorsoAdjustModel>();
  model->SetOuterEdge(inRun.mOuterEdge);
  if (inRun.mGuide.IsValid()) model->SetGuide(inRun.mGuide);
  Image output = Grey(kW, kH, 0);
  EXPECT_TRUE(model->Adjust(MakeRGB(kW, kH, 90, 140, 60), true, kPointFace, inRun.mEdges, inRun.mMask, output));
  return model;
}

class TorsoAdjustScore : public ::testing::Test {
 protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }

  // Expects the score of the changed run minus that of the plain run at (x, row 4).
  static void ExpectDifferences(const AdjustRun& inChanged, const std::vector<std::pair<int, int32_t>>& inExpected) {
    const auto plain = AdjustOnce(AdjustRun{});
    const auto changed = AdjustOnce(inChanged);
    for (const auto& [x, difference] : inExpected)
      EXPECT_EQ(ScoreAt(*changed, x, 4) - ScoreAt(*plain, x, 4), difference) << "column " << x;
  }
};

// An edge of 200 and, 20 columns nearer the centre, one of 150 on each side. The running value
// drops half a level a column behind the strong edge: 200 - 9.5 when the weak one comes, leaving
// trunc(150 - 190.5) = -40.
TEST_F(TorsoAdjustScore, OuterEdgeWeakensEdgesBehindIt) {
  AdjustRun run;
  for (int x : {5, kW - 1 - 5}) SetColumn(run.mEdges, x, 200);
  for (int x : {25, kW - 1 - 25}) SetColumn(run.mEdges, x, 150);
  ExpectDifferences(run, {{4, 0}, {5, 200}, {6, -200}, {7, -199}, {25, -40}, {114, 200}, {113, -200}, {94, -40}});
  run.mOuterEdge = 0.0;
  ExpectDifferences(run, {{5, 200}, {6, 0}, {25, 150}, {94, 150}});
}

// Above 128 the guide takes 4 a level; below it the guide weight (1 until a mask teaches another)
// scales the difference from 128.
TEST_F(TorsoAdjustScore, GuideRaisesAndLowersTheScore) {
  AdjustRun run;
  run.mGuide = Grey(kW, kH, 128);
  SetColumn(run.mGuide, 30, 255);
  SetColumn(run.mGuide, 40, 0);
  SetColumn(run.mGuide, 90, 200);
  SetColumn(run.mGuide, 100, 100);
  ExpectDifferences(run, {{30, -508}, {40, -128}, {90, -288}, {100, -28}, {50, 0}});
}

// Learned from a mask: clamp((mean guide under the mask - 128) x 0.5 / 127, 0, 0.5).
TEST_F(TorsoAdjustScore, GuideWeightIsLearnedFromTheMask) {
  const struct {
    uint8_t mGuide;
    float mWeight;
  } cases[] = {{200, float(72 * 0.5 / 127)}, {100, 0.0f}, {255, 0.5f}};
  for (const auto& c : cases) {
    AdjustRun run;
    run.mMask = Grey(kW, kH, 255);
    run.mGuide = Grey(kW, kH, c.mGuide);
    EXPECT_EQ(AdjustOnce(run)->GetGuideWeight(), c.mWeight) << int(c.mGuide);
  }
}

// Every pixel pays trunc(d^1.5) for its distance d to the last run of 255 in its mask row: to the
// run's start left of the centre, to its end from the centre on. A row without 255 has both at the
// centre; a run reaching the border ends at W - 1.
TEST_F(TorsoAdjustScore, MaskRunsPullTheOutline) {
  for (bool withRuns : {false, true}) {
    AdjustRun run;
    run.mMask = Grey(kW, kH, 0);
    uint8_t* mask = run.mMask.GetWritableRow(4);
    if (withRuns) {
      std::memset(mask + 4, 255, 6);    // [4, 10)
      std::memset(mask + 70, 255, 20);  // [70, 90): the last run
      ExpectDifferences(run, {{10, -464}, {59, -36}, {60, -164}, {80, -31}, {89, -1}, {90, 0}});
      std::memset(mask, 0, kW);
      std::memset(mask + 100, 255, 20);  // [100, 120): end 119
      ExpectDifferences(run, {{30, -585}, {99, -89}, {110, -27}, {119, 0}});
    } else {
      ExpectDifferences(run, {{10, -353}, {60, 0}, {70, -31}});
    }
  }
}

// The caller may pass its tri-map as both mask and output.
TEST_F(TorsoAdjustScore, MaskMayBeTheOutput) {
  Image mask = Grey(kW, kH, 0);
  for (int y = 6; y < kH; ++y) std::memset(mask.GetWritableRow(y) + 40, 255, 40);
  const Image frame = MakeRGB(kW, kH, 90, 140, 60);
  TorsoAdjustModel apart, shared;
  Image output = Grey(kW, kH, 7);
  Image both = mask;
  const Rect face{50, 0, 70, 12};
  apart.Adjust(frame, true, face, Grey(kW, kH, 0), mask, output);
  shared.Adjust(frame, true, face, Grey(kW, kH, 0), both, both);
  for (int y = 0; y < kH; ++y) EXPECT_EQ(std::memcmp(output.GetRow(y), both.GetRow(y), kW), 0) << "row " << y;
  EXPECT_EQ(apart.GetForeground().GetTotal(), shared.GetForeground().GetTotal());
}

TEST(HistogramLimit, HalvesBothKeepingTheirShape) {
  TorsoQuantizer quantizer(2, 1, TorsoQuantizer::Kind_RGB);
  TorsoHistogram fg(&quantizer), bg(&quantizer);
  for (int i = 0; i < 5; ++i) fg.Add(1);
  for (int i = 0; i < 3; ++i) fg.Add(2);
  for (int i = 0; i < 9; ++i) bg.Add(7);
  KeepHistogramsInRange(fg, bg, 1, 10);  // 9 + 1 does not pass 10
  EXPECT_EQ(fg.GetTotal(), 8);
  KeepHistogramsInRange(fg, bg, 2, 10);  // 9 + 2 would
  EXPECT_EQ(fg.GetCounts()[1], 2);
  EXPECT_EQ(fg.GetCounts()[2], 1);
  EXPECT_EQ(fg.GetTotal(), 3);
  EXPECT_EQ(bg.GetCounts()[7], 4);
  EXPECT_EQ(bg.GetTotal(), 4);
  KeepHistogramsInRange(fg, bg, 40, 10);  // halved until nothing is left
  EXPECT_EQ(fg.GetTotal(), 0);
  EXPECT_EQ(bg.GetTotal(), 0);
}

class TorsoAdjustPerson : public ::testing::Test {
 protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }

  // Frames of the scene, each output handed to the check.
  static void RunFrames(TorsoAdjustModel& ioModel, const testing::PersonScene& inScene, int inFrames,
                        const std::function<void(int, const Image&)>& inCheck) {
    const Image edges = Grey(320, 180, 0);
    for (int i = 0; i < inFrames; ++i) {
      Image output = Grey(320, 180, 0);
      ASSERT_TRUE(ioModel.Adjust(inScene.mFrame, true, inScene.mFace, edges, Image(), output));
      inCheck(i, output);
    }
  }
};

TEST_F(TorsoAdjustPerson, OutlineConvergesWithinTenFrames) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const testing::PersonScene scene = testing::MakePersonScene();
  TorsoAdjustModel model;
  double agreement = 0.0;
  RunFrames(model, scene, 10, [&](int, const Image& inOutput) { agreement = testing::OutlineAgreement(scene, inOutput, 3); });
  EXPECT_GE(agreement, 0.9);
}

// The first frame seeds both histograms from the templates before it learns from its own tri-map;
// later frames add exactly the tri-map's 255 and 0 pixels.
TEST_F(TorsoAdjustPerson, SeedsOnceThenLearnsFromItsTrimap) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const testing::PersonScene scene = testing::MakePersonScene();
  TorsoAdjustModel model;
  int32_t fg = 0, bg = 0;
  RunFrames(model, scene, 3, [&](int inFrame, const Image& inOutput) {
    const int32_t newFg = model.GetForeground().GetTotal(), newBg = model.GetBackground().GetTotal();
    if (inFrame == 0) {
      EXPECT_GT(newFg - Count(inOutput, 255), 0);
      EXPECT_GT(newBg - Count(inOutput, 0), 0);
    } else {
      EXPECT_EQ(newFg - fg, Count(inOutput, 255));
      EXPECT_EQ(newBg - bg, Count(inOutput, 0));
    }
    fg = newFg;
    bg = newBg;
  });
}

// Without resizing, a face box of another size moves only the centre: the result is that of the
// old box.
TEST_F(TorsoAdjustPerson, KeepsTheHalfSizeUnlessTold) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const testing::PersonScene scene = testing::MakePersonScene();
  const Rect wide{scene.mFace.x0 - 20, scene.mFace.y0 - 20, scene.mFace.x1 + 20, scene.mFace.y1 + 20};
  const Image edges = Grey(320, 180, 0);
  TorsoAdjustModel kept, same, resized;
  std::vector<Image> outputs;
  for (TorsoAdjustModel* model : {&kept, &same, &resized}) {
    Image output = Grey(320, 180, 0);
    model->Adjust(scene.mFrame, true, scene.mFace, edges, Image(), output);
    output = Grey(320, 180, 0);
    if (model == &kept) model->Adjust(scene.mFrame, false, wide, edges, Image(), output);
    if (model == &same) model->Adjust(scene.mFrame, true, scene.mFace, edges, Image(), output);
    if (model == &resized) model->Adjust(scene.mFrame, true, wide, edges, Image(), output);
    outputs.push_back(output);
  }
  int differences = 0, resizedDifferences = 0;
  for (int y = 0; y < 180; ++y) {
    differences += std::memcmp(outputs[0].GetRow(y), outputs[1].GetRow(y), 320) != 0;
    resizedDifferences += std::memcmp(outputs[2].GetRow(y), outputs[1].GetRow(y), 320) != 0;
  }
  EXPECT_EQ(differences, 0);
  EXPECT_GT(resizedDifferences, 0);
}

// Nothing before the first frame; then the score in grey with the outline and the head top over it.
TEST_F(TorsoAdjustPerson, DebugViewShowsTheOutline) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const testing::PersonScene scene = testing::MakePersonScene();
  TorsoAdjustModel model;
  Image view;
  model.DrawDebugView(view);
  EXPECT_FALSE(view.IsValid());
  RunFrames(model, scene, 1, [](int, const Image&) {});
  model.DrawDebugView(view);
  ASSERT_EQ(view.GetFormat(), PixelFormat_RGB);
  ASSERT_EQ(view.GetWidth(), 320u);
  ASSERT_EQ(view.GetHeight(), 180u);
  auto expectColour = [&](int inX, int inY, uint8_t inR, uint8_t inG, uint8_t inB) {
    const uint8_t* p = view.GetRow(inY) + 3 * inX;
    EXPECT_TRUE(p[0] == inR && p[1] == inG && p[2] == inB) << inX << "," << inY;
  };
  for (int y = 100; y < 170; y += 10) {
    expectColour(model.GetOutline()[size_t(y)].mLeft, y, 255, 0, 255);
    expectColour(model.GetOutline()[size_t(y)].mRight, y, 255, 255, 0);
  }
  expectColour(158, model.GetHeadTop(), 255, 255, 128);
  const int32_t score = reinterpret_cast<const int32_t*>(model.GetScore().GetRow(20))[300];
  const uint8_t grey = uint8_t(std::clamp(score, 0, 255));
  expectColour(300, 20, grey, grey, grey);
}

// A long run stays in range: with a limit of 150,000 counts the totals are halved every few frames
// and each stays the sum of its counts.
TEST_F(TorsoAdjustPerson, HistogramsStayWithinTheLimit) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const testing::PersonScene scene = testing::MakePersonScene();
  TorsoAdjustModel model;
  const int32_t limit = 150000;
  model.SetTotalLimit(limit);
  Image output;
  const Image edges = Grey(320, 180, 0);
  const int halvings = testing::CountHalvings(model.GetForeground(), model.GetBackground(), limit, 12, [&] {
    output = Grey(320, 180, 0);
    model.Adjust(scene.mFrame, true, scene.mFace, edges, Image(), output);
  });
  EXPECT_GE(halvings, 2);
}

// With the pool held by the test every job runs on the calling thread: 1, 2 and 8 workers give the
// same bytes. At 320 x 180 the probabilities and scores take the pool, the guide and the mask are
// left to the caller.
class TorsoAdjustWorkers : public ::testing::TestWithParam<unsigned> {};

TEST_P(TorsoAdjustWorkers, PooledAndCallingThreadAgree) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  WorkerPool::InitialiseWithCount(Thread::kLowest, GetParam());
  ASSERT_EQ(WorkerPool::GetWorkerCount(), int(GetParam()));
  const testing::PersonScene scene = testing::MakePersonScene();
  auto frames = [&] {
    std::vector<Image> result;
    TorsoAdjustModel model;
    model.SetOuterEdge(0.5);
    Image edges = Grey(320, 180, 0);
    for (int x = 90; x < 230; x += 7) SetColumn(edges, x, uint8_t(x));
    Image previous;
    for (int i = 0; i < 6; ++i) {
      Image output = Grey(320, 180, 0);
      Image guide = Grey(320, 180, uint8_t(100 + 20 * i));
      model.SetGuide(guide);
      model.Adjust(scene.mFrame, true, scene.mFace, edges, i % 2 ? previous : Image(), output);
      previous = output;
      result.push_back(output);
      Image view;
      model.DrawDebugView(view);
      result.push_back(view);
    }
    return result;
  };
  testing::ExpectPooledAndCallingThreadAgree(frames);
}

INSTANTIATE_TEST_SUITE_P(Pools, TorsoAdjustWorkers, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
