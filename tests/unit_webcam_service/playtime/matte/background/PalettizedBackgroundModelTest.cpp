#include "unit_webcam_service/playtime/matte/background/PalettizedBackgroundModel.h"

#include "tests/support/Sanitizers.h"
#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "unit_webcam_service/playtime/matte/background/PaletteMerge.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

using mattetest::Filled;
using mattetest::Lcg;
using Colour3 = std::array<uint8_t, 3>;

class PalettizedModelTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }
};

Image Uniform(uint32_t inWidth, uint32_t inHeight, Colour3 inColour) {
  Image image(inWidth, inHeight, PixelFormat_RGB);
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x) std::memcpy(image.GetWritableRow(int(y)) + 3 * x, inColour.data(), 3);
  return image;
}

void SetPixel(Image& ioImage, int inX, int inY, Colour3 inColour) {
  std::memcpy(ioImage.GetWritableRow(inY) + 3 * inX, inColour.data(), 3);
}

Colour3 PixelOf(const Image& inImage, int inX, int inY) {
  const uint8_t* p = inImage.GetRow(inY) + 3 * inX;
  return {p[0], p[1], p[2]};
}

// Random bytes; with inLattice every byte is a multiple of 32, so many colours, counts and
// distances tie.
Image Noise(uint32_t inWidth, uint32_t inHeight, uint32_t inSeed, bool inLattice) {
  Lcg random(inSeed);
  Image image(inWidth, inHeight, PixelFormat_RGB);
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (uint32_t i = 0; i < inWidth * 3; ++i)
      row[i] = inLattice ? uint8_t(32 * random.Below(8)) : uint8_t(random.Below(256));
  }
  return image;
}

// Runs Update with the matte as its own output when inOutput is null.
void Learn(PalettizedBackgroundModel& ioModel, const Image& inFrame, Image& ioMatte, Image* ioOutput = nullptr) {
  ImageView<vekA> matte = ImageView<vekA>::Writable(ioMatte);
  ImageView<vekA> output = ioOutput ? ImageView<vekA>::Writable(*ioOutput) : matte;
  ioModel.Update(ImageView<vekBGR>(inFrame), matte, output);
}

int L1(const uint8_t* inA, const uint8_t* inB) {
  return std::abs(inA[0] - inB[0]) + std::abs(inA[1] - inB[1]) + std::abs(inA[2] - inB[2]);
}

// The merge exactly as worded: the list in cell order, the smallest count (first on ties) taken
// out and merged into the nearest remaining entry (first on ties), until 255 remain.
std::vector<PaletteEntry> LiteralPalette(const Image& inFrame) {
  std::vector<int64_t> histogram(PalettizedBackgroundModel::kCellCount, 0);
  for (uint32_t y = 0; y < inFrame.GetHeight(); ++y) {
    const uint8_t* p = inFrame.GetRow(int(y));
    for (uint32_t x = 0; x < inFrame.GetWidth(); ++x, p += 3)
      ++histogram[size_t((p[0] >> 2) * 4096 + (p[1] >> 2) * 64 + (p[2] >> 2))];
  }
  std::vector<PaletteEntry> list;
  for (int k = 0; k < PalettizedBackgroundModel::kCellCount; ++k) {
    if (histogram[size_t(k)] == 0) continue;
    // The cell colour as the model defines it, written out afresh.
    PaletteEntry entry{{uint8_t((k >> 10) & 0xFE), uint8_t((k >> 4) & 0xFE), uint8_t(4 * (k & 63))},
                       histogram[size_t(k)]};
    list.push_back(entry);
  }
  while (list.size() > 255) {
    size_t smallest = 0;
    for (size_t i = 1; i < list.size(); ++i)
      if (list[i].mCount < list[smallest].mCount) smallest = i;
    const PaletteEntry gone = list[smallest];
    list.erase(list.begin() + std::ptrdiff_t(smallest));
    size_t nearest = 0;
    for (size_t i = 1; i < list.size(); ++i)
      if (L1(list[i].mColour, gone.mColour) < L1(list[nearest].mColour, gone.mColour)) nearest = i;
    PaletteEntry& into = list[nearest];
    for (int c = 0; c < 3; ++c)
      into.mColour[c] =
          uint8_t((gone.mColour[c] * gone.mCount + into.mColour[c] * into.mCount) / (gone.mCount + into.mCount));
    into.mCount += gone.mCount;
  }
  return list;
}

TEST_F(PalettizedModelTest, FastPaletteBuildEqualsTheLiteralMergeTiesIncluded) {
  struct Case {
    const char* mName;
    uint32_t mSeed;
    bool mLattice;
  };
  for (const Case& c : {Case{"noise", 11, false}, Case{"lattice noise", 12, true}, Case{"noise 2", 13, false}}) {
    // A second plain noise is one more draw of the same kind: left to the plain build.
    if (vek::testing::kSanitized && c.mSeed == 13) continue;
    SCOPED_TRACE(c.mName);
    const Image frame = Noise(64, 48, c.mSeed, c.mLattice);
    const std::vector<PaletteEntry> expected = LiteralPalette(frame);
    PalettizedBackgroundModel model;
    model.BuildPalette(ImageView<vekBGR>(frame));
    ASSERT_EQ(model.GetPaletteSize(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
      const uint8_t* got = model.GetPaletteColour(int(i));
      ASSERT_EQ(Colour3({got[0], got[1], got[2]}),
                Colour3({expected[i].mColour[0], expected[i].mColour[1], expected[i].mColour[2]}))
          << "entry " << i;
    }
    const uint8_t* marker = model.GetPaletteColour(255);
    EXPECT_EQ(Colour3({marker[0], marker[1], marker[2]}), Colour3({255, 0, 255}));
  }
}

TEST_F(PalettizedModelTest, EveryCellLooksUpItsNearestPaletteEntryLowestIndexFirst) {
  const Image frame = Noise(64, 48, 21, true);
  PalettizedBackgroundModel model;
  model.BuildPalette(ImageView<vekBGR>(frame));
  const int n = model.GetPaletteSize();
  ASSERT_EQ(n, 255);
  int mismatches = 0;
  // Every third cell, every ninth under a sanitizer (which sees the pooled table being built
  // whichever cells are read back), still meets every byte value: both steps are prime to 64.
  const int step = vek::testing::kSanitized ? 9 : 3;
  for (int k = 0; k < PalettizedBackgroundModel::kCellCount; k += step) {
    const uint8_t cell[3] = {uint8_t((k >> 10) & 0xFE), uint8_t((k >> 4) & 0xFE), uint8_t(4 * (k & 63))};
    int best = 0;
    for (int j = 1; j < n; ++j)
      if (L1(model.GetPaletteColour(j), cell) < L1(model.GetPaletteColour(best), cell)) best = j;
    if (model.GetNearestIndex(k) != best && ++mismatches < 5) ADD_FAILURE() << "cell " << k;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(PaletteMergeTest, ShortListsAndAMergeIntoTheNearestFirstEntry) {
  std::vector<PaletteEntry> entries = {{{10, 10, 10}, 5}, {{12, 10, 10}, 1}, {{14, 10, 10}, 5}};
  PaletteMerge::Reduce(entries, 3);
  EXPECT_EQ(entries.size(), 3u);
  // The single pixel lies 2 from both neighbours: it joins the first, (10 x 5 + 12) / 6 = 10.
  PaletteMerge::Reduce(entries, 2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].mColour[0], 10);
  EXPECT_EQ(entries[0].mCount, 6);
  EXPECT_EQ(entries[1].mColour[0], 14);
  // Now the second (count 5 < 6) goes into the first: (14 x 5 + 10 x 6) / 11 = 11.
  PaletteMerge::Reduce(entries, 1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].mColour[0], 11);
  EXPECT_EQ(entries[0].mCount, 11);
}

TEST_F(PalettizedModelTest, AFrameOfFewColoursKeepsEachCellColourInCellOrder) {
  // Cell colours: (100, 60, 40) is its own cell colour; (201, 130, 7) lies in the cell of
  // (200, 128, 4), where the top bit of byte 1's six bits adds 2 to byte 0; (3, 0, 255) in that of
  // (0, 0, 252), where the top bit of byte 2's adds 2 to byte 1.
  Image frame = Uniform(8, 4, {100, 60, 40});
  SetPixel(frame, 1, 0, {201, 130, 7});
  SetPixel(frame, 2, 0, {3, 0, 255});
  PalettizedBackgroundModel model;
  model.BuildPalette(ImageView<vekBGR>(frame));
  ASSERT_EQ(model.GetPaletteSize(), 3);
  const Colour3 expected[3] = {{0, 2, 252}, {100, 60, 40}, {202, 128, 4}};
  for (int i = 0; i < 3; ++i) {
    const uint8_t* p = model.GetPaletteColour(i);
    EXPECT_EQ(Colour3({p[0], p[1], p[2]}), expected[i]) << i;
  }
  EXPECT_EQ(model.GetNearestIndex(PalettizedBackgroundModel::CellOf(100, 60, 40)), 1);
  EXPECT_EQ(model.GetNearestIndex(PalettizedBackgroundModel::CellOf(255, 255, 255)), 2);
}

TEST_F(PalettizedModelTest, DistanceTableFollowsTheL1Ramp) {
  // Seven cell colours, in cell order: (0, 0, 0), (0, 0, 16), (0, 0, 20), (0, 0, 32), (0, 0, 100),
  // (0, 0, 112) and (0, 2, 128) (byte 2's top bit adds 2 to byte 1).
  const Colour3 colours[7] = {{0, 0, 0}, {0, 0, 16}, {0, 0, 20}, {0, 0, 32}, {0, 0, 100}, {0, 0, 112}, {0, 0, 128}};
  Image frame = Uniform(7, 1, {0, 0, 0});
  for (int x = 0; x < 7; ++x) SetPixel(frame, x, 0, colours[x]);
  PalettizedBackgroundModel model;
  model.BuildPalette(ImageView<vekBGR>(frame));
  ASSERT_EQ(model.GetPaletteSize(), 7);
  // clamp(16 x (L1 - 16), 0, 255): up to 16 gives 0, 18 gives 32, 20 gives 64, 30 gives 224, 32
  // and more 255; the marker entry is always 255.
  struct Pair {
    int mA, mB, mDistance;
  };
  const Pair pairs[] = {{0, 0, 0},   {0, 1, 0},   {2, 3, 0},   {1, 3, 0},     {6, 5, 32},    {0, 2, 64},
                        {6, 4, 224}, {0, 3, 255}, {0, 6, 255}, {3, 255, 255}, {255, 3, 255}, {255, 255, 255}};
  for (const Pair& p : pairs) {
    EXPECT_EQ(model.GetDistance(p.mA, p.mB), p.mDistance) << p.mA << ", " << p.mB;
    EXPECT_EQ(model.GetDistance(p.mB, p.mA), p.mDistance) << p.mB << ", " << p.mA;
  }
}

TEST_F(PalettizedModelTest, RenderBackgroundBeforeAnyFrameIsEmpty) {
  auto model = CreatePalettizedBackgroundModel();
  ASSERT_NE(model, nullptr);
  Image background(4, 4, PixelFormat_RGB);
  model->RenderBackground(background);
  EXPECT_EQ(background.GetWidth(), 0u);
  EXPECT_EQ(background.GetHeight(), 0u);
}

TEST_F(PalettizedModelTest, FirstFrameLearnsEverythingButPersonPixelsWhichStay255) {
  PalettizedBackgroundModel model;
  const Image frame = Uniform(16, 8, {100, 60, 40});
  Image matte = Filled(16, 8, 0);
  for (int y = 0; y < 8; ++y) matte.GetWritableRow(y)[3] = 255;  // column 3 always a person
  for (int f = 0; f < 3; ++f) {
    Image out = Filled(16, 8, 77);
    Learn(model, frame, matte, &out);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(out.GetRow(5)[x], x == 3 ? 255 : 0) << "frame " << f << " x " << x;
  }
  Image background;
  model.RenderBackground(background);
  EXPECT_EQ(PixelOf(background, 0, 0), Colour3({100, 60, 40}));
  EXPECT_EQ(PixelOf(background, 3, 2), Colour3({255, 0, 255}));
  EXPECT_EQ(model.GetBackgroundIndex().GetRow(2)[3], 255);
  EXPECT_EQ(model.GetStoredCount(3, 2, 0), 0);
}

TEST_F(PalettizedModelTest, MatteAndOutputMayBeOneImage) {
  PalettizedBackgroundModel shared, apart;
  for (int f = 0; f < 4; ++f) {
    const Image frame = Noise(32, 16, 40 + uint32_t(f % 2), false);
    Image matte = mattetest::BlobMatte(32, 16, 5);
    Image matteCopy = mattetest::Copy(matte);
    Image out = Filled(32, 16, 0);
    Learn(shared, frame, matte);
    Learn(apart, frame, matteCopy, &out);
    ASSERT_TRUE(mattetest::SameBytes(matte, out)) << "frame " << f;
  }
}

TEST_F(PalettizedModelTest, SmallMismatchIsCorrectedAsAnOffset) {
  // A palette of cell colours only, so the learned frame matches exactly; a frame shifted by
  // (3, 2, 1) then lies 6 from it everywhere: T = 6, offsets (-3, -2, -1).
  Image frame = Uniform(20, 10, {100, 60, 40});
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 6; ++x) SetPixel(frame, x, y, {20, 100, 120});
  PalettizedBackgroundModel model;
  Image matte = Filled(20, 10, 0);
  Learn(model, frame, matte);
  Image shifted = mattetest::Copy(frame);
  for (int y = 0; y < 10; ++y) {
    uint8_t* row = shifted.GetWritableRow(y);
    for (int x = 0; x < 20; ++x) {
      row[3 * x] += 3;
      row[3 * x + 1] += 2;
      row[3 * x + 2] += 1;
    }
  }
  matte = Filled(20, 10, 0);
  Learn(model, shifted, matte);
  EXPECT_TRUE(mattetest::SameBytes(model.GetCorrected(), frame));
  EXPECT_EQ(model.GetRecentThresholds()[1], 6);
  EXPECT_EQ(model.GetStamp(), 0);
  EXPECT_EQ(matte.GetRow(4)[10], 0);
}

TEST_F(PalettizedModelTest, PoorMatchesHalveTheCountsOnePerFrame) {
  // Learned (100, 60, 40); then a checker of +-(10, 10, 0): every pixel lies 20 away, T = 20 > 16,
  // and the mean offset is 0. Counts with the stamp one further each frame: 255, 127 + 255 = 382,
  // 191 + 255 = 446, 223 + 255 = 478.
  PalettizedBackgroundModel model;
  Image matte = Filled(8, 8, 0);
  Learn(model, Uniform(8, 8, {100, 60, 40}), matte);
  Image checker = Uniform(8, 8, {110, 70, 40});
  for (int y = 0; y < 8; ++y)
    for (int x = (y & 1); x < 8; x += 2) SetPixel(checker, x, y, {90, 50, 40});
  const int counts[] = {382, 446, 478, 494};
  for (int f = 1; f <= 4; ++f) {
    matte = Filled(8, 8, 0);
    Learn(model, checker, matte);
    EXPECT_EQ(model.GetStamp(), f);
    EXPECT_EQ(model.GetStoredCount(2, 3, 0), counts[f - 1]) << "frame " << f;
    EXPECT_EQ(model.GetRecentThresholds()[f % 4], 20);
    EXPECT_EQ(matte.GetRow(3)[2], 0);  // still the learned colour
  }
}

TEST_F(PalettizedModelTest, AJumpOfTheMatchDropsEveryCountAndSkipsTheCorrection) {
  // Red left, blue right, learned twice; then the halves swap: T jumps from 0 to 400.
  Image frame = Uniform(16, 4, {200, 0, 0});
  for (int y = 0; y < 4; ++y)
    for (int x = 8; x < 16; ++x) SetPixel(frame, x, y, {0, 0, 200});
  Image swapped = Uniform(16, 4, {0, 0, 200});
  for (int y = 0; y < 4; ++y)
    for (int x = 8; x < 16; ++x) SetPixel(swapped, x, y, {200, 0, 0});
  PalettizedBackgroundModel model;
  for (int f = 0; f < 2; ++f) {
    Image matte = Filled(16, 4, 0);
    Learn(model, frame, matte);
  }
  ASSERT_EQ(model.GetRecentThresholds()[1], 0);
  Image matte = Filled(16, 4, 0);
  Learn(model, swapped, matte);
  EXPECT_EQ(model.GetStamp(), 32);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(model.GetRecentThresholds()[k], 1000);
  EXPECT_TRUE(mattetest::SameBytes(model.GetCorrected(), swapped));
  // Old counts of 510 are gone, so the new colour takes over at once.
  EXPECT_EQ(matte.GetRow(1)[2], 0);
  Image background;
  model.RenderBackground(background);
  EXPECT_EQ(PixelOf(background, 2, 1), Colour3({0, 2, 200}));
}

TEST_F(PalettizedModelTest, AColourSeenOnlyAsPersonRaisesItsOutputTo128) {
  // Ten pixels of (20, 200, 120) (palette entry 0, the lower cell) under matte 200, the rest
  // (100, 60, 40) (entry 1) under 0. After one frame
  // the person colour's background share (55 x 10 / (550 + 255 x 90)) is far below 0.15 x its
  // person share (1), so from the second frame its pixels output at least 128.
  Image frame = Uniform(10, 10, {100, 60, 40});
  Image matte = Filled(10, 10, 0);
  for (int x = 0; x < 10; ++x) {
    SetPixel(frame, x, 4, {20, 200, 120});
    matte.GetWritableRow(4)[x] = 200;
  }
  PalettizedBackgroundModel model;
  for (int f = 0; f < 2; ++f) {
    Image out = Filled(10, 10, 9);
    Image m = mattetest::Copy(matte);
    Learn(model, frame, m, &out);
    EXPECT_EQ(out.GetRow(4)[5], f == 0 ? 0 : 128) << "frame " << f;
    EXPECT_EQ(out.GetRow(2)[5], 0);
  }
  EXPECT_FLOAT_EQ(model.GetForegroundWeight(1), 0.0f);
  EXPECT_FLOAT_EQ(model.GetBackgroundWeight(1), 2.0f * 90.0f * 255.0f);
  EXPECT_FLOAT_EQ(model.GetForegroundWeight(0), 2.0f * 10.0f * 200.0f);
  EXPECT_FLOAT_EQ(model.GetBackgroundWeight(0), 2.0f * 10.0f * 55.0f);
}

TEST_F(PalettizedModelTest, AMatteOfAnotherSizeStopsAfterTheResize) {
  PalettizedBackgroundModel model;
  const Image frame = Uniform(8, 8, {100, 60, 40});
  Image matte = Filled(8, 7, 0);
  Image out = Filled(8, 7, 99);
  model.Update(ImageView<vekBGR>(frame), ImageView<vekA>::Writable(matte), ImageView<vekA>::Writable(out));
  EXPECT_EQ(model.GetWidth(), 8);
  EXPECT_EQ(model.GetPaletteSize(), 1);
  EXPECT_EQ(model.GetFrameCount(), 0);
  EXPECT_EQ(out.GetRow(0)[0], 99);
}

// The learning step worded literally, on a copy of every count and stamp, against the model on
// rows of several runs of pixels with a short one at the end (the model fetches a run's counts
// ahead of learning it), on 1, 2 and 8 workers. The frames keep a textured scene with a block
// walking over it and a few pixels changing, so counts grow, halve, move and get dropped.
class PalettizedWorkers : public ::testing::TestWithParam<int> {};

TEST_P(PalettizedWorkers, LearningFollowsTheWordedStepsOnRowsOfManyRuns) {
  WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam()));
  ASSERT_EQ(WorkerPool::GetWorkerCount(), GetParam());
  for (const int width : {1, 31, 33, 95, 130}) {
    const int height = 5;
    PalettizedBackgroundModel model;
    const Image scene = Noise(uint32_t(width), uint32_t(height), 7, true);
    // Counts N and stamps S of every pixel and colour, and each pixel's background index.
    std::vector<std::array<int32_t, 256>> counts(size_t(width * height)), stamps(size_t(width * height));
    for (auto& c : counts) c.fill(0);
    for (auto& s : stamps) s.fill(0);
    std::vector<int> learned(size_t(width * height), 255);
    for (int f = 0; f < 12; ++f) {
      Image frame = mattetest::Copy(scene);
      Lcg random(uint32_t(100 + f));
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          if (std::abs(x - 9 * f) < 6 || random.Below(9) == 0)
            SetPixel(frame, x, y, {uint8_t(random.Below(256)), uint8_t(40 * (f % 3)), 200});
        }
      Image matte = mattetest::BlobMatte(uint32_t(width), uint32_t(height), uint32_t(f));
      const Image matteIn = mattetest::Copy(matte);
      float foregroundSum = 0.0f, backgroundSum = 0.0f;
      for (int i = 0; i < 256; ++i) {
        foregroundSum += model.GetForegroundWeight(i);
        backgroundSum += model.GetBackgroundWeight(i);
      }
      bool person[256];
      for (int i = 0; i < 256; ++i)
        person[i] = foregroundSum != 0.0f && backgroundSum != 0.0f &&
                    model.GetBackgroundWeight(i) / backgroundSum < 0.15f * (model.GetForegroundWeight(i) / foregroundSum);
      Learn(model, frame, matte);
      const int32_t stamp = model.GetStamp();
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const size_t p = size_t(y * width + x);
          const int m = matteIn.GetRow(y)[x];
          const uint8_t* c = model.GetCorrected().GetRow(y) + 3 * x;
          const int i = model.GetNearestIndex(PalettizedBackgroundModel::CellOf(c[0], c[1], c[2]));
          int g = learned[p];
          auto bringUp = [&](int inColour) {
            if (stamps[p][size_t(inColour)] == stamp) return;
            const int32_t d = stamp - stamps[p][size_t(inColour)];
            counts[p][size_t(inColour)] = d >= 32 ? 0 : counts[p][size_t(inColour)] >> d;
            stamps[p][size_t(inColour)] = stamp;
          };
          bringUp(i);
          counts[p][size_t(i)] += 255 - m;
          bringUp(g);
          if (counts[p][size_t(g)] < counts[p][size_t(i)]) g = learned[p] = i;
          int out = model.GetDistance(g, i);
          if (person[g] && m >= 128) out = std::max(out, 128);
          ASSERT_EQ(matte.GetRow(y)[x], out) << width << " wide, frame " << f << " at " << x << "," << y;
          ASSERT_EQ(model.GetBackgroundIndex().GetRow(y)[x], g) << width << " wide, frame " << f;
          for (const int k : {i, g}) ASSERT_EQ(model.GetStoredCount(x, y, k), counts[p][size_t(k)]) << k;
        }
      }
    }
  }
}

// Each pass claims rows a few at a time: the same frames on the pool and on the calling thread alone
// give the same bytes, on a frame with odd sides whose every pass takes the pool and on one small
// enough for the calling thread.
TEST_P(PalettizedWorkers, SameResultAsTheCallingThread) {
  WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam()));
  ASSERT_EQ(WorkerPool::GetWorkerCount(), GetParam());
  for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{211, 163}, {48, 40}}) {
    auto run = [w = width, h = height] {
      PalettizedBackgroundModel model;
      std::vector<Image> outputs;
      for (int f = 0; f < 6; ++f) {
        Image frame = Noise(w, h, 60 + uint32_t(f % 3), f >= 3);
        Image matte = mattetest::BlobMatte(w, h, uint32_t(f));
        Learn(model, frame, matte);
        outputs.push_back(matte);
      }
      Image background;
      model.RenderBackground(background);
      outputs.push_back(background);
      std::vector<float> weights;
      for (int i = 0; i < 256; ++i) {
        weights.push_back(model.GetForegroundWeight(i));
        weights.push_back(model.GetBackgroundWeight(i));
      }
      return std::make_pair(outputs, weights);
    };
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    const auto alone = mattetest::OnCallingThreadOnly(run);
    const auto pooled = run();
    ASSERT_EQ(alone.first.size(), pooled.first.size());
    for (size_t i = 0; i < alone.first.size(); ++i)
      EXPECT_TRUE(mattetest::SameBytes(alone.first[i], pooled.first[i])) << i;
    EXPECT_EQ(alone.second, pooled.second);
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, PalettizedWorkers, ::testing::Values(1, 2, 8));

}  // namespace
}  // namespace vek::gfx
