// The per-pixel background models: the counter model's codewords and the probability model's two
// modes, the shared frame loop (sweeps, tone remap, guide smoothing, debug views), refused inputs
// and the worker pool.
#include "unit_webcam_service/playtime/matte/background/MyBackgroundInfo.h"

#include "unit_webcam_service/playtime/matte/background/HistoTracker.h"

#include "tests/support/Sanitizers.h"
#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vek::gfx {
namespace {

using mattetest::Filled;
using mattetest::SameBytes;

using CounterModel = MyBackgroundInfo<BgCounter>;
using ProbabilityModel = MyBackgroundInfo<BgProb>;

std::unique_ptr<CounterModel> MakeCounter(int inWidth, int inHeight, int inMode = 1) {
  return std::unique_ptr<CounterModel>(
      static_cast<CounterModel*>(CreateBackgroundInfo(inWidth, inHeight, inMode).release()));
}

std::unique_ptr<ProbabilityModel> MakeProbability(int inWidth, int inHeight) {
  return std::unique_ptr<ProbabilityModel>(
      static_cast<ProbabilityModel*>(CreateBackgroundInfo(inWidth, inHeight, 3).release()));
}

Image Colour(uint32_t inWidth, uint32_t inHeight, const std::function<std::array<int, 3>(int, int)>& inPixel) {
  Image image(inWidth, inHeight, PixelFormat_RGB);
  // One writable row a line: each call takes the image's lock, which under ThreadSanitizer cost
  // more than the model under test.
  for (int y = 0; y < int(inHeight); ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < int(inWidth); ++x) {
      const std::array<int, 3> p = inPixel(x, y);
      for (int k = 0; k < 3; ++k) row[3 * x + k] = uint8_t(p[size_t(k)]);
    }
  }
  return image;
}

Image Plain(uint32_t inWidth, uint32_t inHeight, int inR, int inG, int inB) {
  return Colour(inWidth, inHeight, [=](int, int) { return std::array<int, 3>{inR, inG, inB}; });
}

// A tracker with chosen tables and change figure.
class FixedTracker : public HistoTracker {
public:
  FixedTracker(int inShift, double inChange) : mChange(inChange) {
    for (int i = 0; i < 256; ++i) mTable[i] = uint8_t(std::clamp(i + inShift, 0, 255));
  }
  void Track(const ImageView<vekBGR>&, const ImageView<vekBGR>&, bool, int) override {}
  void Apply(const ImageView<vekBGR>&) const override {}
  double GetChange() const override { return mChange; }
  const uint8_t* GetTable0() const override { return mTable; }
  const uint8_t* GetTable1() const override { return mTable; }
  const uint8_t* GetTable2() const override { return mTable; }

private:
  double mChange;
  uint8_t mTable[256];
};

// One frame without guide, tracker or decay.
void Observe(BackgroundInfo& ioModel, const Image& inFrame, Image& ioMask, int inView = 0) {
  Image colour;
  ioModel.Update(inFrame, Image(), false, false, nullptr, inView, ioMask, colour, 0.0f);
}

TEST(BackgroundInfo, FactoryModes) {
  EXPECT_TRUE(dynamic_cast<CounterModel*>(CreateBackgroundInfo(8, 4, 1).get()));
  EXPECT_TRUE(dynamic_cast<CounterModel*>(CreateBackgroundInfo(8, 4, 2).get()));
  EXPECT_TRUE(dynamic_cast<ProbabilityModel*>(CreateBackgroundInfo(8, 4, 3).get()));
  for (int mode : {0, -1, 4, 5}) EXPECT_FALSE(CreateBackgroundInfo(8, 4, mode)) << mode;
  EXPECT_FALSE(CreateBackgroundInfo(0, 4, 1));
  EXPECT_FALSE(CreateBackgroundInfo(8, -4, 3));
  // Records that cannot be had: no model.
  EXPECT_FALSE(CreateBackgroundInfo(1 << 30, 1 << 30, 1));
  EXPECT_EQ(MakeCounter(8, 4, 2)->GetMode(), 2);
}

TEST(CounterModel, FirstFrameCreatesCodewordZero) {
  const std::unique_ptr<CounterModel> model = MakeCounter(6, 4);
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->IsFresh());
  Image mask = Filled(6, 4, 200);
  Observe(*model, Plain(6, 4, 10, 20, 30), mask);
  EXPECT_FALSE(model->IsFresh());
  EXPECT_TRUE(SameBytes(mask, Filled(6, 4, 0)));
  const BgCounter& record = model->GetRecord(5, 3);
  EXPECT_EQ(record.mMatched, 0);
  EXPECT_EQ(record.mCodewords[0].mWeight, 5.0f);
  EXPECT_EQ(record.mCodewords[0].mGuideLevel, 255.0f);
  EXPECT_EQ(record.mCodewords[0].mColour[2], 30);
  EXPECT_EQ(record.mCodewords[1].mWeight, 0.0f);
  // Reset of the counter model only marks it fresh.
  model->Reset();
  EXPECT_TRUE(model->IsFresh());
  EXPECT_EQ(model->GetRecord(5, 3).mCodewords[0].mWeight, 5.0f);
}

// A new colour behind a heavier codeword 0 reads 192 while its weight is 5, then 224; once it is
// the heavier one it moves to the front and reads as background.
TEST(CounterModel, NewColourBehindTheBackground) {
  const std::unique_ptr<CounterModel> model = MakeCounter(3, 2);
  Image mask = Filled(3, 2, 0);
  const Image a = Plain(3, 2, 50, 50, 50), b = Plain(3, 2, 50, 80, 50);
  for (int i = 0; i < 3; ++i) Observe(*model, a, mask);
  const uint8_t expected[] = {192, 224, 224, 0};
  for (uint8_t level : expected) {
    Observe(*model, b, mask);
    EXPECT_TRUE(SameBytes(mask, Filled(3, 2, level))) << int(level);
  }
  EXPECT_EQ(model->GetRecord(0, 0).mCodewords[0].mColour[1], 80);
  EXPECT_EQ(model->GetRecord(0, 0).mCodewords[1].mColour[1], 50);
}

// The tolerance widens the match: L1 distance below 8 + trunc(2 x tolerance) matches.
TEST(CounterModel, MatchDistanceCountsTheTolerance) {
  struct Case {
    float mTolerance;
    int mDistance;
    bool mMatches;
  } cases[] = {{4.0f, 15, true}, {4.0f, 16, false}, {3.9f, 14, true}, {3.9f, 15, false}, {0.0f, 7, true}, {0.0f, 8, false}};
  for (const Case& c : cases) {
    BgCounter record;
    BgCounter::UpdateCodeword(record.mCodewords[0], std::array<uint8_t, 3>{100, 100, 100}.data(), 0, 0, false);
    record.mCodewords[0].mTolerance = c.mTolerance;
    const std::array<uint8_t, 3> pixel = {uint8_t(100 + c.mDistance - c.mDistance / 2), 100, uint8_t(100 - c.mDistance / 2)};
    record.Observe(pixel.data());
    EXPECT_EQ(record.mCodewords[0].mWeight == 10.0f, c.mMatches) << c.mTolerance << " " << c.mDistance;
  }
}

// Among matching codewords the heaviest wins, the later one on equal weight; the sort keeps equal
// keys in order and the matched index follows its codeword.
TEST(CounterModel, MatchAndSortOrder) {
  BgCounter record;
  const std::array<uint8_t, 3> grey = {90, 90, 90};
  for (int k = 0; k < 3; ++k) {
    BgCounter::UpdateCodeword(record.mCodewords[k], grey.data(), 0, 0, false);
    record.mCodewords[k].mWeight = 20.0f;
    record.mCodewords[k].mMaskLevel = float(k + 1);  // tags
  }
  record.mCodewords[2].mWeight = 19.0f;
  record.Observe(grey.data());
  // Codeword 1 (the later of the two heaviest) took the hit, then moved to the front.
  EXPECT_EQ(record.mMatched, 0);
  EXPECT_EQ(record.mCodewords[0].mMaskLevel, 2.0f);
  EXPECT_EQ(record.mCodewords[0].mWeight, 25.0f);
  EXPECT_EQ(record.mCodewords[1].mMaskLevel, 1.0f);
  EXPECT_EQ(record.mCodewords[2].mMaskLevel, 3.0f);

  // Equal keys (weight / (guide + 1)) keep their order: 10 / 51 and 20 / 102 are equal, and 40 at
  // guide 255 is lighter than both.
  BgCounter sorted;
  const float weights[4] = {10.0f, 20.0f, 40.0f, 5.0f};
  const float guides[4] = {50.0f, 101.0f, 255.0f, 255.0f};
  for (int k = 0; k < 4; ++k) {
    BgCounter::UpdateCodeword(sorted.mCodewords[k], std::array<uint8_t, 3>{uint8_t(10 + 50 * k), 0, 0}.data(), 0, 0, false);
    sorted.mCodewords[k].mWeight = weights[k];
    sorted.mCodewords[k].mGuideLevel = guides[k];
  }
  // The hit on codeword 3 (5 -> 10 at guide 255) leaves it last: 10 x 256 is not above 40 x 256.
  sorted.Observe(std::array<uint8_t, 3>{160, 0, 0}.data());
  EXPECT_EQ(sorted.mCodewords[0].mWeight, 10.0f);
  EXPECT_EQ(sorted.mCodewords[1].mWeight, 20.0f);
  EXPECT_EQ(sorted.mCodewords[2].mWeight, 40.0f);
  EXPECT_EQ(sorted.mCodewords[3].mWeight, 10.0f);
  EXPECT_EQ(sorted.mMatched, 3);
}

// Learning costs every other live codeword whose guide level is at least the guide byte one unit
// of weight (all four when nothing matched); a weight that falls below 1 becomes 0.
TEST(CounterModel, LearningWearsDownTheOtherCodewords) {
  BgCounter record;
  const float weights[4] = {30.0f, 1.5f, 10.0f, 1.5f};
  const float guides[4] = {200.0f, 50.0f, 255.0f, 100.0f};
  for (int k = 0; k < 4; ++k) {
    BgCounter::UpdateCodeword(record.mCodewords[k], std::array<uint8_t, 3>{uint8_t(20 + 60 * k), 0, 0}.data(), 0, 0, false);
    record.mCodewords[k].mWeight = weights[k];
    record.mCodewords[k].mGuideLevel = guides[k];
  }
  record.Learn(std::array<uint8_t, 3>{20, 0, 0}.data(), 0, 100);
  // Codeword 0 took the hit (35); 2 lost one (9) and then sorts before 1 (9 / 256 above 1.5 / 51);
  // 3 (guide 100, weight 1.5) fell to 0; 1 (guide 50, below 100) kept its weight.
  EXPECT_EQ(record.mMatched, 0);
  EXPECT_EQ(record.mCodewords[0].mWeight, 35.0f);
  EXPECT_EQ(record.mCodewords[1].mWeight, 9.0f);
  EXPECT_EQ(record.mCodewords[1].mColour[0], 140);
  EXPECT_EQ(record.mCodewords[2].mWeight, 1.5f);
  EXPECT_EQ(record.mCodewords[2].mColour[0], 80);
  EXPECT_EQ(record.mCodewords[3].mWeight, 0.0f);
  // Nothing matches: every live codeword loses one, the emptied codeword 2 takes the new colour
  // (weight 5, guide 0) and sorts to the front.
  record.Learn(std::array<uint8_t, 3>{250, 250, 250}.data(), 0, 0);
  EXPECT_EQ(record.mMatched, 0);
  EXPECT_EQ(record.mCodewords[0].mWeight, 5.0f);
  EXPECT_EQ(record.mCodewords[0].mColour[0], 250);
  EXPECT_EQ(record.mCodewords[1].mWeight, 34.0f);
  EXPECT_EQ(record.mCodewords[2].mWeight, 8.0f);
  EXPECT_EQ(record.mCodewords[3].mWeight, 0.0f);
}

// Decay runs before the frame's update: 5 decays to 2.5, then the hit adds 5.
TEST(CounterModel, DecayComesBeforeTheUpdate) {
  const Image frame = Plain(2, 2, 40, 40, 40);
  for (float rate : {0.0f, 0.5f}) {
    const std::unique_ptr<CounterModel> model = MakeCounter(2, 2);
    Image mask = Filled(2, 2, 0);
    Image colour;
    model->Update(frame, Image(), false, false, nullptr, 0, mask, colour, rate);
    model->Update(frame, Image(), false, false, nullptr, 0, mask, colour, rate);
    EXPECT_EQ(model->GetRecord(1, 0).mCodewords[0].mWeight, rate > 0.0f ? 7.5f : 10.0f) << rate;
  }
  // Every field that decays, on a codeword the frame leaves alone: learned at guide 55, its
  // spread moved to 4 + 0.5 x (5 - 4) = 4.5 by a hit 5 away; a far colour then decays it by 0.25
  // to 0.75 x 4.5 + 4 x 0.25 = 4.375, guide 55 + 0.25 x 200 = 105, weight 10 x 0.75 = 7.5.
  const std::unique_ptr<CounterModel> model = MakeCounter(2, 1);
  Image mask = Filled(2, 1, 0);
  Image colour;
  model->Update(Plain(2, 1, 40, 40, 40), Filled(2, 1, 55), true, false, nullptr, 0, mask, colour, 0.0f);
  model->Update(Plain(2, 1, 45, 40, 40), Filled(2, 1, 55), true, false, nullptr, 0, mask, colour, 0.0f);
  model->Update(Plain(2, 1, 200, 0, 200), Image(), false, false, nullptr, 0, mask, colour, 0.25f);
  const BgCodeword first = model->GetRecord(1, 0).mCodewords[0];
  EXPECT_EQ(first.mTolerance, 4.375f);
  EXPECT_EQ(first.mGuideLevel, 105.0f);
  EXPECT_EQ(first.mWeight, 7.5f);
  EXPECT_EQ(model->GetRecord(1, 0).mMatched, 1);
}

// A static pixel reaches 250 without learning and 3750 with it, then stops.
TEST(CounterModel, WeightCaps) {
  for (bool learn : {false, true}) {
    const std::unique_ptr<CounterModel> model = MakeCounter(2, 2);
    const Image frame = Plain(2, 2, 30, 60, 90);
    Image mask = Filled(2, 2, 0);
    const Image guide = Filled(2, 2, 0);
    Image colour;
    for (int i = 0; i < (learn ? 760 : 60); ++i)
      model->Update(frame, guide, learn, false, nullptr, 0, mask, colour, 0.0f);
    EXPECT_EQ(model->GetRecord(1, 1).mCodewords[0].mWeight, learn ? 3750.0f : 250.0f) << learn;
  }
}

// Young codewords: the second hit moves the mean half way (r = 1 - 5 / 10); with learning the
// mask level climbs by r, the guide level drops at once and the tolerance follows the L1 distance.
TEST(CounterModel, YoungAndMatureUpdates) {
  BgCodeword c;
  const std::array<uint8_t, 3> first = {100, 100, 100}, second = {104, 100, 100};
  BgCounter::UpdateCodeword(c, first.data(), 40, 200, true);
  EXPECT_EQ(c.mMaskLevel, 40.0f);
  EXPECT_EQ(c.mGuideLevel, 200.0f);
  BgCounter::UpdateCodeword(c, second.data(), 100, 20, true);
  EXPECT_FLOAT_EQ(c.mMean[0], 102.0f);
  EXPECT_EQ(c.mColour[0], 102);
  EXPECT_FLOAT_EQ(c.mMaskLevel, 70.0f);
  EXPECT_EQ(c.mGuideLevel, 20.0f);
  // Guide below 100: the tolerance moves half way toward the L1 distance 4 of the old colour.
  EXPECT_FLOAT_EQ(c.mTolerance, 4.0f);
  EXPECT_EQ(c.mWeight, 10.0f);
  // Guide rising: 0.025 of the gap; tolerance times r (guide at least 100).
  BgCodeword d;
  BgCounter::UpdateCodeword(d, first.data(), 0, 200, true);
  BgCounter::UpdateCodeword(d, first.data(), 0, 240, true);
  EXPECT_FLOAT_EQ(d.mGuideLevel, 201.0f);
  EXPECT_FLOAT_EQ(d.mTolerance, 2.0f);
  // The young tolerance is capped at 63.
  BgCodeword e;
  BgCounter::UpdateCodeword(e, first.data(), 0, 0, true);
  BgCounter::UpdateCodeword(e, std::array<uint8_t, 3>{255, 255, 0}.data(), 0, 0, true);
  EXPECT_EQ(e.mTolerance, 63.0f);
  // Mature: the mean moves by 0.1 and the tolerance by 0.1 toward the distance, without cap.
  e.mWeight = 50.0f;
  e.mTolerance = 60.0f;
  const float meanBefore = e.mMean[0];
  BgCounter::UpdateCodeword(e, std::array<uint8_t, 3>{0, 0, 0}.data(), 0, 0, true);
  EXPECT_FLOAT_EQ(e.mMean[0], meanBefore * 0.9f);
  EXPECT_EQ(e.mWeight, 55.0f);
}

TEST(CounterModel, Decay) {
  BgCounter record;
  BgCounter::UpdateCodeword(record.mCodewords[0], std::array<uint8_t, 3>{1, 2, 3}.data(), 0, 55, true);
  record.mCodewords[0].mTolerance = 20.0f;
  record.Decay(0.25f);
  EXPECT_FLOAT_EQ(record.mCodewords[0].mTolerance, 16.0f);  // 0.75 x 20 + 4 x 0.25
  EXPECT_FLOAT_EQ(record.mCodewords[0].mGuideLevel, 105.0f);  // 55 + 0.25 x 200
  EXPECT_FLOAT_EQ(record.mCodewords[0].mWeight, 3.75f);
  EXPECT_FLOAT_EQ(record.mCodewords[1].mTolerance, 4.0f);
}

// Colours are carried through the tracker's tables from a change of 1 in magnitude, not below; a
// jump above 40 cuts a heavy codeword back to weight 10 and tolerance 4.
TEST(CounterModel, ToneRemapThreshold) {
  struct Case {
    int mShift;
    double mChange;
    int mColour;
  } cases[] = {{5, 0.99, 100}, {5, -0.99, 100}, {5, 1.0, 105}, {5, -1.0, 105}, {-14, 3.0, 86}, {14, -3.0, 114}};
  for (const Case& c : cases) {
    const std::unique_ptr<CounterModel> model = MakeCounter(2, 1);
    const Image frame = Plain(2, 1, 100, 100, 100);
    Image mask = Filled(2, 1, 0);
    Image colour;
    for (int i = 0; i < 3; ++i) Observe(*model, frame, mask);  // weight 15
    const FixedTracker tracker(c.mShift, c.mChange);
    // A frame of another colour far away keeps codeword 0 as it was remapped (it is not matched).
    const Image other = Plain(2, 1, 0, 250, 0);
    model->Update(other, Image(), false, false, &tracker, 0, mask, colour, 0.0f);
    const BgCodeword& first = model->GetRecord(1, 0).mCodewords[0];
    EXPECT_EQ(first.mColour[0], c.mColour) << c.mShift << " " << c.mChange;
    EXPECT_EQ(first.mMean[2], float(c.mColour));
    Image background;
    model->GetBackground(background);
    ASSERT_TRUE(background.GetDescriptor().Matches(2, 1, PixelFormat_RGBA));
    EXPECT_EQ(background.GetRow(0)[4], c.mColour);
    EXPECT_EQ(background.GetRow(0)[7], 0);  // 255 - guide level 255
  }
  // The cut: weight 20 after a jump of 3 x 14 = 42.
  const std::unique_ptr<CounterModel> model = MakeCounter(1, 1);
  Image mask = Filled(1, 1, 0);
  Image colour;
  for (int i = 0; i < 4; ++i) Observe(*model, Plain(1, 1, 100, 100, 100), mask);
  const FixedTracker tracker(14, 2.0);
  model->Update(Plain(1, 1, 0, 250, 0), Image(), false, false, &tracker, 0, mask, colour, 0.0f);
  const BgCounter& record = model->GetRecord(0, 0);
  // Codeword 0 (remapped, cut to 10) and the new codeword (weight 5).
  EXPECT_EQ(record.mCodewords[0].mWeight, 10.0f);
  EXPECT_EQ(record.mCodewords[0].mTolerance, 4.0f);
  EXPECT_EQ(record.mCodewords[0].mColour[1], 114);
}

// Mask bytes of the debug views on one hand-made record.
TEST(CounterModel, DebugViews) {
  BgCounter record;
  const float weights[4] = {30.0f, 5.0f, 0.5f, 12.0f};
  const float guides[4] = {40.0f, 180.0f, 255.0f, 90.5f};
  const float masks[4] = {20.7f, 99.2f, 0.0f, 300.0f};
  for (int k = 0; k < 4; ++k) {
    BgCodeword& c = record.mCodewords[k];
    BgCounter::UpdateCodeword(c, std::array<uint8_t, 3>{uint8_t(10 + 40 * k), 60, 70}.data(), 0, 0, false);
    c.mWeight = weights[k];
    c.mGuideLevel = guides[k];
    c.mMaskLevel = masks[k];
    c.mTolerance = 10.6f;
  }
  record.mMatched = 1;
  struct Case {
    int mView;
    uint8_t mMask;
  } cases[] = {{1, 215},  // 255 - 40
               {3, 192},  // codeword 1: max(99, 192 at weight 5)
               {4, 180}, {5, 99},
               {6, 170},  // three codewords of weight at least 1
               {7, 40}, {8, 42},  // 4 x 10.6 truncated
               {11, 40},  // colours 50 and 10
               {12, 180},
               {0, 192}, {2, 192}, {9, 192}};
  for (const Case& c : cases) EXPECT_EQ(record.Output(c.mView, false, nullptr), c.mMask) << c.mView;
  // Mode 2: the guide of codeword 1 is not below 128.
  EXPECT_EQ(record.Output(0, true, nullptr), 255);
  record.mMatched = 3;
  EXPECT_EQ(record.Output(0, false, nullptr), 255);  // max(300 -> 255, 224)
  EXPECT_EQ(record.Output(0, true, nullptr), 255);   // guide 90.5: the mask level, clamped
  record.mMatched = 0;
  EXPECT_EQ(record.Output(0, false, nullptr), 0);    // 20 below 128
  EXPECT_EQ(record.Output(0, true, nullptr), 20);
  EXPECT_EQ(record.Output(3, false, nullptr), 20);
  EXPECT_EQ(record.Output(11, false, nullptr), 0);
  record.mCodewords[0].mMaskLevel = 128.0f;
  EXPECT_EQ(record.Output(0, false, nullptr), 128);  // guide 40 below 128
  record.mCodewords[0].mGuideLevel = 128.0f;
  EXPECT_EQ(record.Output(0, false, nullptr), 192);
  // Colour of view 1: codeword 0's colour when its guide is at most 128, else the marker.
  uint8_t colour[3];
  record.Output(1, false, colour);
  EXPECT_EQ(colour[0], 10);
  record.mCodewords[0].mGuideLevel = 128.5f;
  record.Output(1, false, colour);
  EXPECT_EQ(colour[0], 0);
  EXPECT_EQ(colour[1], 255);
  EXPECT_EQ(colour[2], 128);
  // No live codeword: (0 - 255) / 3 wraps to 171.
  EXPECT_EQ(BgCounter().Output(6, false, nullptr), 171);
}

// With smoothCells and learning, three sweeps smooth the matched guide levels over the four
// neighbours (the record itself beyond the border) and copy them back.
TEST(CounterModel, GuideSmoothingSweeps) {
  const Image frame = Plain(3, 1, 80, 80, 80);
  Image guide = Filled(3, 1, 0);
  guide.GetWritableRow(0)[1] = 200;
  for (bool smooth : {false, true}) {
    const std::unique_ptr<CounterModel> model = MakeCounter(3, 1);
    Image mask = Filled(3, 1, 0);
    Image colour;
    model->Update(frame, guide, true, smooth, nullptr, 4, mask, colour, 0.0f);
    // Centre: 200 + 2 x (0 - 200) x 64 / 256 = 100; ends: 0 + (200 - 0) x 64 / 256 = 50.
    const std::array<uint8_t, 3> expected = smooth ? std::array<uint8_t, 3>{50, 100, 50} : std::array<uint8_t, 3>{0, 200, 0};
    for (int x = 0; x < 3; ++x) EXPECT_EQ(mask.GetRow(0)[x], expected[size_t(x)]) << smooth << " " << x;
  }
  // Without learning the smoothing sweeps change nothing.
  const std::unique_ptr<CounterModel> model = MakeCounter(3, 1);
  Image mask = Filled(3, 1, 0);
  Image colour;
  model->Update(frame, guide, false, true, nullptr, 4, mask, colour, 0.0f);
  EXPECT_TRUE(SameBytes(mask, Filled(3, 1, 255)));

  // An inner record unlike all four neighbours is left with weight 1.
  const Image spot = Colour(3, 3, [](int x, int y) {
    return x == 1 && y == 1 ? std::array<int, 3>{250, 250, 250} : std::array<int, 3>{0, 0, 0};
  });
  const std::unique_ptr<CounterModel> spotted = MakeCounter(3, 3);
  Image spotMask = Filled(3, 3, 0);
  spotted->Update(spot, Filled(3, 3, 0), true, true, nullptr, 0, spotMask, colour, 0.0f);
  EXPECT_EQ(spotted->GetRecord(1, 1).mCodewords[0].mWeight, 1.0f);
  EXPECT_EQ(spotted->GetRecord(0, 1).mCodewords[0].mWeight, 5.0f);

  // The level smoothed and copied back is the matched codeword's, here codeword 1 in the middle:
  // a new colour at guide 40 (key 41, behind codeword 0's key 1) beside neighbours whose codeword 0
  // climbed to 0 + 0.025 x 40 = 1, alike by 64 - 60 = 4: 40 + 2 x (1 - 40) x 4 / 256 = 38.78 -> 38;
  // the ends get 1 + (40 - 1) x 4 / 256 -> 1.
  const std::unique_ptr<CounterModel> second = MakeCounter(3, 1);
  Image secondMask = Filled(3, 1, 0);
  second->Update(frame, Filled(3, 1, 0), true, false, nullptr, 0, secondMask, colour, 0.0f);
  const Image middle = Colour(3, 1, [](int x, int) {
    return x == 1 ? std::array<int, 3>{100, 100, 100} : std::array<int, 3>{80, 80, 80};
  });
  second->Update(middle, Filled(3, 1, 40), true, true, nullptr, 4, secondMask, colour, 0.0f);
  EXPECT_EQ(second->GetRecord(1, 0).mMatched, 1);
  const std::array<uint8_t, 3> levels = {1, 38, 1};
  for (int x = 0; x < 3; ++x) EXPECT_EQ(secondMask.GetRow(0)[x], levels[size_t(x)]) << x;
}

TEST(ProbabilityModel, StartsWithTheMarkerColour) {
  const std::unique_ptr<ProbabilityModel> model = MakeProbability(4, 3);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->GetRecord(0, 0).mMatched, -1);
  Image background;
  model->GetBackground(background);
  ASSERT_TRUE(background.GetDescriptor().Matches(4, 3, PixelFormat_RGBA));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = background.GetRow(y) + 4 * x;
      EXPECT_EQ(p[0], 255);
      EXPECT_EQ(p[1], 0);
      EXPECT_EQ(p[2], 255);
      EXPECT_EQ(p[3], 255);
    }
  }
}

// The first frame makes mode 0 with weight 0.1 / 0.15 (0.9 / 0.95 learning) and backgroundness
// (255 - a) / 255; the default view writes the level back, one low where the float falls short.
TEST(ProbabilityModel, FirstFrame) {
  const uint8_t levels[] = {0, 1, 50, 200, 254, 255};
  const uint8_t expected[] = {0, 0, 49, 199, 253, 255};
  for (bool learn : {false, true}) {
    const std::unique_ptr<ProbabilityModel> model = MakeProbability(6, 1);
    Image mask(6, 1, PixelFormat_UInt8);
    for (int x = 0; x < 6; ++x) mask.GetWritableRow(0)[x] = levels[x];
    const Image guide = Filled(6, 1, 128);
    Image colour;
    model->Update(Plain(6, 1, 1, 2, 3), guide, learn, false, nullptr, 0, mask, colour, 0.0f);
    for (int x = 0; x < 6; ++x) {
      const BgProb& record = model->GetRecord(x, 0);
      EXPECT_EQ(record.mMatched, 0);
      EXPECT_FLOAT_EQ(record.mModes[0].mWeight, learn ? 0.9f / 0.95f : 0.1f / 0.15f);
      EXPECT_FLOAT_EQ(record.mModes[0].mBackgroundness, float((255.0 - levels[x]) / 255.0));
      EXPECT_EQ(record.mModes[1].mWeight, 0.0f);
      EXPECT_EQ(mask.GetRow(0)[x], expected[x]) << int(levels[x]);
    }
  }
}

// Reset forgets the modes once after an update; a second Reset changes nothing.
TEST(ProbabilityModel, ResetAfterAnUpdateOnly) {
  const std::unique_ptr<ProbabilityModel> model = MakeProbability(2, 2);
  model->Reset();
  EXPECT_TRUE(model->IsFresh());
  Image mask = Filled(2, 2, 0);
  Observe(*model, Plain(2, 2, 7, 8, 9), mask);
  EXPECT_FALSE(model->IsFresh());
  model->Reset();
  EXPECT_TRUE(model->IsFresh());
  const BgProb& record = model->GetRecord(1, 1);
  EXPECT_EQ(record.mMatched, 0);
  EXPECT_EQ(record.mModes[0].mWeight, 0.0f);
  EXPECT_EQ(record.mModes[0].mColour[0], 255);
  EXPECT_EQ(record.mModes[0].mColour[1], 0);
  model->Reset();
  EXPECT_TRUE(model->IsFresh());
}

// A mode lighter than 0.05 is forgotten at its pixel's next update.
TEST(ProbabilityModel, LightModeIsForgotten) {
  BgProb record;
  record.Observe(std::array<uint8_t, 3>{10, 10, 10}.data(), 0, 225);
  record.mModes[1] = record.mModes[0];
  record.mModes[1].mWeight = 0.04f;
  record.mModes[1].mColour[0] = 200;
  record.Observe(std::array<uint8_t, 3>{10, 10, 10}.data(), 0, 225);
  EXPECT_EQ(record.mModes[1].mWeight, 0.0f);
  EXPECT_EQ(record.mModes[1].mColour[0], 255);
  EXPECT_EQ(record.mModes[1].mVariance, 50.0f);
  EXPECT_EQ(record.mMatched, 0);
}

// Two modes whose colours lie within half the matched mode's variance merge: the backgroundness
// is the weight-averaged one and the other mode is emptied.
TEST(ProbabilityModel, CloseModesMerge) {
  BgProb record;
  const std::array<uint8_t, 3> grey = {100, 100, 100};
  record.Observe(grey.data(), 0, 225);
  record.mModes[0].mWeight = 0.5f;
  record.mModes[0].mBackgroundness = 0.8f;
  record.mModes[1] = record.mModes[0];
  record.mModes[1].mColour[0] = 104;  // squared distance 16, below 25
  record.mModes[1].mWeight = 0.3f;
  record.mModes[1].mBackgroundness = 0.2f;
  record.Observe(grey.data(), 0, 225);
  EXPECT_EQ(record.mMatched, 0);
  EXPECT_EQ(record.mModes[1].mWeight, 0.0f);
  EXPECT_EQ(record.mModes[1].mColour[0], 255);
  // (0.8 x 0.5 + 0.2 x 0.3) / 0.8 = 0.575, then a step of at most 0.25 x 0.1 toward A = 1.
  EXPECT_GT(record.mModes[0].mBackgroundness, 0.575f);
  EXPECT_LT(record.mModes[0].mBackgroundness, 0.575f + 0.025f * 0.425f + 1e-6f);
  // Apart by a squared distance of 36 (not below 25): no merge.
  BgProb apart = record;
  apart.mModes[1] = apart.mModes[0];
  apart.mModes[1].mColour[0] = 106;
  apart.mModes[1].mWeight = 0.3f;
  apart.Observe(grey.data(), 0, 225);
  EXPECT_GT(apart.mModes[1].mWeight, 0.0f);
}

// A new mode beside a live one: its backgroundness is (255 - a) / 255 scaled by the guide (not
// for a guide of 128) and by one minus the live mode's weight times backgroundness.
TEST(ProbabilityModel, NewModeBesideALiveOne) {
  struct Case {
    uint8_t mMask;
    uint8_t mGuide;
    double mExpected;
  } cases[] = {{0, 128, 0.55}, {0, 225, (30.0 / 255.0) * 0.55}, {51, 128, 0.8 * 0.55},
               {51, 100, 0.8 * (255.0 - 100.0 * 0.8) / 255.0 * 0.55}};
  for (const Case& c : cases) {
    BgProb record;
    record.mModes[0].mWeight = 0.9f;
    record.mModes[0].mBackgroundness = 0.5f;
    record.mModes[0].mColour[0] = record.mModes[0].mColour[1] = record.mModes[0].mColour[2] = 0;
    record.Learn(std::array<uint8_t, 3>{200, 200, 200}.data(), c.mMask, c.mGuide);
    EXPECT_EQ(record.mMatched, 1);
    EXPECT_FLOAT_EQ(record.mModes[1].mBackgroundness, float(c.mExpected)) << int(c.mMask) << " " << int(c.mGuide);
    // Weight 0.1 (the other mode is live), normalised with 0.9 + 0.05.
    EXPECT_FLOAT_EQ(record.mModes[1].mWeight, float(double(0.1f) / (double(0.9f) + 0.05 + double(0.1f))));
  }
}

TEST(ProbabilityModel, DecayAndRemap) {
  BgProb record;
  record.Observe(std::array<uint8_t, 3>{100, 50, 0}.data(), 51, 225);
  record.mModes[0].mVariance = 10.0f;
  record.Decay(0.5f);
  EXPECT_FLOAT_EQ(record.mModes[0].mVariance, 30.0f);
  EXPECT_FLOAT_EQ(record.mModes[0].mBackgroundness, 0.9f);  // 0.8 half way to 1
  EXPECT_FLOAT_EQ(record.mModes[0].mWeight, 0.5f * (0.1f / 0.15f));
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
  const uint8_t* tables[3] = {table, table, table};
  record.RemapColour(tables);
  EXPECT_EQ(record.mModes[0].mColour[0], 155);
  EXPECT_EQ(record.mModes[0].mMean[1], 205.0f);
  // The empty mode keeps its marker colour.
  EXPECT_EQ(record.mModes[1].mColour[0], 255);
}

TEST(ProbabilityModel, DebugViews) {
  BgProb record;
  record.mModes[0].mWeight = 0.4f;
  record.mModes[0].mBackgroundness = 0.25f;
  record.mModes[0].mVariance = 77.9f;
  record.mModes[1].mWeight = 0.5f;
  record.mModes[1].mBackgroundness = 0.875f;
  for (int k = 0; k < 3; ++k) {
    record.mModes[0].mColour[k] = uint8_t(10 + k);
    record.mModes[1].mColour[k] = uint8_t(13 + k);
  }
  record.mMatched = 0;
  // D = 1 (the more background-like); levels: mode 0 trunc(0.75 x 255) = 191, mode 1
  // trunc(0.125 x 255) = 31. D' of view 4 is 1 only when backgroundness 1 <= backgroundness 0.
  struct Case {
    int mView;
    uint8_t mMask;
  } cases[] = {{1, 31}, {3, 191}, {4, 191}, {6, 255}, {7, 31}, {8, 77},
               {11, 27},  // matched 0 differs from E = 1: 3 x 3^2
               {5, 191}, {12, 191}, {0, 191}, {9, 191}};
  for (const Case& c : cases) EXPECT_EQ(record.Output(c.mView, nullptr), c.mMask) << c.mView;
  uint8_t colour[3];
  record.Output(1, colour);
  EXPECT_EQ(colour[0], 13);
  record.Output(3, colour);
  EXPECT_EQ(colour[0], 10);
  // Equal backgroundness: D is mode 0, D' (view 4) mode 1, E mode 1.
  record.mModes[1].mBackgroundness = 0.25f;
  record.mModes[1].mColour[0] = 200;
  EXPECT_EQ(record.Dominant(), 0);
  EXPECT_EQ(record.Output(1, colour), 191);
  EXPECT_EQ(colour[0], 10);
  record.mModes[1].mBackgroundness = 0.5f;
  EXPECT_EQ(record.Output(4, nullptr), 191);  // D' = 0 as 0.5 > 0.25
  record.mMatched = 1;
  EXPECT_EQ(record.Output(11, nullptr), 0);   // matched is E
  EXPECT_EQ(record.Output(0, nullptr), 127);  // trunc(0.5 x 255)
  record.mModes[1].mWeight = 0.0f;
  EXPECT_EQ(record.Output(6, nullptr), 0);
}

// The guide may be the mask itself: each pixel is read before its row is written.
TEST(BackgroundInfo, GuideMayBeTheMask) {
  mattetest::Lcg random(11);
  std::vector<Image> frames;
  for (int f = 0; f < 6; ++f)
    frames.push_back(Colour(21, 13, [&](int x, int y) {
      return std::array<int, 3>{(x * 9 + f * 30) % 256, (y * 17) % 256, random.Below(256)};
    }));
  for (int mode : {1, 3}) {
    const std::unique_ptr<BackgroundInfo> shared = CreateBackgroundInfo(21, 13, mode);
    const std::unique_ptr<BackgroundInfo> apart = CreateBackgroundInfo(21, 13, mode);
    Image sharedMask = mattetest::BlobMatte(21, 13, 4), apartMask = mattetest::Copy(sharedMask);
    Image colour;
    for (const Image& frame : frames) {
      const Image guide = mattetest::Copy(apartMask);
      shared->Update(frame, sharedMask, true, true, nullptr, 0, sharedMask, colour, 0.01f);
      apart->Update(frame, guide, true, true, nullptr, 0, apartMask, colour, 0.01f);
      ASSERT_TRUE(SameBytes(sharedMask, apartMask)) << mode;
    }
  }
}

// Pictures of another size or pixel size are refused: mask, colour output and model unchanged.
TEST(BackgroundInfo, WrongPicturesAreRefused) {
  const Image frame = Plain(8, 6, 1, 2, 3);
  const Image mask = Filled(8, 6, 77);
  const Image colourBefore = Filled(2, 2, 9);
  struct Case {
    const char* mWhat;
    Image mCurrent, mGuide, mMask;
    bool mPixelSize;
  } cases[] = {
      {"small frame", Plain(7, 6, 1, 2, 3), Image(), mask, false},
      {"tall mask", frame, Image(), Filled(8, 7, 77), false},
      {"small guide", frame, Filled(8, 5, 0), mask, false},
      {"absent frame", Image(), Image(), mask, false},
      {"absent mask", frame, Image(), Image(), false},
      {"four-byte frame", Image(8, 6, PixelFormat_RGBA), Image(), mask, true},
      {"three-byte mask", frame, Image(), Plain(8, 6, 77, 77, 77), true},
      {"three-byte guide", frame, Plain(8, 6, 0, 0, 0), mask, true},
  };
  for (Case& c : cases) {
    for (int mode : {1, 3}) {
      const std::unique_ptr<BackgroundInfo> model = CreateBackgroundInfo(8, 6, mode);
      Image target = mattetest::Copy(c.mMask);
      Image colour = mattetest::Copy(colourBefore);
#ifdef NDEBUG
      model->Update(c.mCurrent, c.mGuide, true, true, nullptr, 1, target, colour, 0.1f);
#else
      // Debug builds stop at the assertion on a wrong pixel size.
      if (c.mPixelSize) {
        EXPECT_DEATH(model->Update(c.mCurrent, c.mGuide, true, true, nullptr, 1, target, colour, 0.1f), "");
        continue;
      }
      model->Update(c.mCurrent, c.mGuide, true, true, nullptr, 1, target, colour, 0.1f);
#endif
      if (c.mMask.IsValid()) {
        EXPECT_TRUE(SameBytes(target, c.mMask)) << c.mWhat;
      }
      EXPECT_TRUE(SameBytes(colour, colourBefore)) << c.mWhat;
      Image background;
      model->GetBackground(background);
      // Nothing learned: codeword 0 is empty (black, 255 - 255), or the probability marker.
      EXPECT_EQ(background.GetRow(5)[28], mode == 1 ? 0 : 255) << c.mWhat;
    }
  }
}

// Frames of drifting noise with a moving block: masks and colour outputs of every view, with and
// without learning, smoothing and decay, do not depend on the pool. The frames are large enough
// for every sweep to take the pool, with odd sides and a short last claim. Under ThreadSanitizer
// frames 7 and 9 of the twelve: the first learns with a guide and smooths what it learned, the
// second goes without a guide, skips learning and decays. A race needs one pooled sweep of each.
constexpr int kW = 211, kH = 163;
constexpr int kFrames = vek::testing::kUnderThreadSanitizer ? 2 : 12;
constexpr int kSanitizedFrames[] = {7, 9};
constexpr int kDecayFrom = vek::testing::kUnderThreadSanitizer ? 8 : 7;

Image RunSequence(int inMode, int inView) {
  const std::unique_ptr<BackgroundInfo> model = CreateBackgroundInfo(kW, kH, inMode);
  const std::unique_ptr<HistoTracker> tracker = CreateHistoTracker();
  mattetest::Lcg random(uint32_t(inMode * 100 + inView));
  Image mask = mattetest::BlobMatte(kW, kH, 2);
  Image colour, previous;
  Image all(kW, kH * (kFrames + 1), PixelFormat_UInt8);
  for (int k = 0; k < kFrames; ++k) {
    const int f = vek::testing::kUnderThreadSanitizer ? kSanitizedFrames[k] : k;
    const Image frame = Colour(kW, kH, [&](int x, int y) {
      const bool block = x >= 3 * f && x < 3 * f + 15 && y > 10 && y < 30;
      const int base = block ? 220 : (x * 2 + y) % 200;
      return std::array<int, 3>{std::min(base + 2 * f + random.Below(5), 255), base / 2 + random.Below(9), 90};
    });
    if (previous.IsValid()) tracker->Track(ImageView<vekBGR>(previous), ImageView<vekBGR>(frame), f % 2 == 0, 0);
    const Image guide = f % 3 == 0 ? Image() : mattetest::BlobMatte(kW, kH, uint32_t(f));
    model->Update(frame, guide, f % 4 != 1, f % 2 == 1, tracker.get(), inView, mask, colour,
                  f >= kDecayFrom ? 0.02f : 0.0f);
    for (int y = 0; y < kH; ++y) std::memcpy(all.GetWritableRow(kH * k + y), mask.GetRow(y), kW);
    previous = frame;
  }
  Image background;
  model->GetBackground(background);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = all.GetWritableRow(kH * kFrames + y);
    for (int x = 0; x < kW; ++x) row[x] = background.GetRow(y)[4 * x + (inView % 4)];
    if (colour.IsValid()) {
      for (int x = 0; x < kW; ++x) row[x] ^= colour.GetRow(y)[3 * x + 1];
    }
  }
  return all;
}

using BackgroundInfoWorkers = vek::testing::WorkerCountTest;

TEST_P(BackgroundInfoWorkers, SameBytesForAnyWorkerCount) {
  for (int mode : {1, 2, 3}) {
    for (int view : {0, 1, 3, 6, 12}) {
      const Image pooled = RunSequence(mode, view);
      // Holding the pool makes every sweep run on this thread.
      const Image alone = mattetest::OnCallingThreadOnly([&] { return RunSequence(mode, view); });
      EXPECT_TRUE(SameBytes(pooled, alone)) << "mode " << mode << " view " << view;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, BackgroundInfoWorkers, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
