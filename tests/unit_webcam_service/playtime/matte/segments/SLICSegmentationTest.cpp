// The SLIC segmentation on pictures whose clustering can be worked out by hand: seeding on the
// grid and the move to the lowest gradient, a segment count with no grid row, the re-seed schedule
// of a continuous stream, unassigned pixels, the debug picture, and results that do not depend on
// the number of workers.
#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"

#include "tests/support/Sanitizers.h"
#include "tests/unit_webcam_service/playtime/matte/segments/SuperpixelImages.h"
#include "vek/CpuFeatures.h"
#include "vek/Random.h"
#include "vek/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using superpixeltest::Colour;
using superpixeltest::MakeRGB;
using superpixeltest::Settings;

constexpr Colour kA{10, 20, 30};
constexpr Colour kB{200, 150, 100};

std::unique_ptr<SLICSegmentation> Make(int inWidth, int inHeight, const Variant& inSettings) {
  std::unique_ptr<SLICSegmentation> segmentation(CreateSLICSegmentation(inWidth, inHeight));
  if (segmentation) segmentation->SetParams(inSettings);
  return segmentation;
}

// Left of column inSplit one colour, from it on the other.
Image Halves(int inWidth, int inHeight, int inSplit, Colour inLeft, Colour inRight) {
  return MakeRGB(inWidth, inHeight, [&](int x, int) { return x < inSplit ? inLeft : inRight; });
}

// Pixel count and centre of a segment covering whole columns inFirst..inLast of a picture inHeight
// high: G = columns x height, x = (G/2 + sum x) / G.
struct ColumnBlock {
  int mCount;
  int mX;
  int mY;
};

ColumnBlock Columns(int inFirst, int inLast, int inHeight) {
  const int64_t columns = inLast - inFirst + 1;
  const int64_t g = columns * inHeight;
  const int64_t sumX = int64_t(inHeight) * (inFirst + inLast) * columns / 2;
  const int64_t sumY = columns * int64_t(inHeight - 1) * inHeight / 2;
  return ColumnBlock{int(g), int((g / 2 + sumX) / g), int((g / 2 + sumY) / g)};
}

TEST(SLICSegmentation, FactoryRefusesAnEmptySize) {
  EXPECT_EQ(CreateSLICSegmentation(0, 10), nullptr);
  EXPECT_EQ(CreateSLICSegmentation(10, -1), nullptr);
}

// K = 2 on 160 x 120: one grid row at y = 60 with points x = 40 and 120 (S = 97.98). With the
// position weight 10000 the segments split the picture at the column halfway between the seeds; the
// column at equal distance goes to the segment earlier in the processing order.
TEST(SLICSegmentation, SeedsOnTheGridMovedToTheLowestGradient) {
  struct Case {
    const char* mName;
    std::function<Colour(int, int)> mColour;
    int mSeed0;  // seed columns after the move
    int mSeed1;
  };
  const Case cases[] = {
      // A bowl around each grid point: the grid point itself has the lowest gradient.
      {"bowl",
       [](int x, int y) {
         const int gx = x < 80 ? 40 : 120;
         const uint8_t v = uint8_t(std::min(255, (x - gx) * (x - gx) + (y - 60) * (y - 60)));
         return Colour{v, v, v};
       },
       40, 120},
      // Flat: every gradient is 0, so the first interior candidate (x - 1, y - 1) wins.
      {"flat", [](int, int) { return Colour{90, 90, 90}; }, 39, 119},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    auto segmentation = Make(160, 120, Settings({{"segmentXY", 10000}}));
    ASSERT_TRUE(segmentation);
    const Image image = MakeRGB(160, 120, c.mColour);
    segmentation->Segment(ImageView<vekBGR>(image), 2, true);
    ASSERT_EQ(segmentation->GetSegmentCount(), 2);
    const bool firstWinsTie = segmentation->GetProcessingOrder()[0] == 0;
    const int tie = (c.mSeed0 + c.mSeed1) / 2;
    const ColumnBlock left = Columns(0, firstWinsTie ? tie : tie - 1, 120);
    const ColumnBlock right = Columns(firstWinsTie ? tie + 1 : tie, 159, 120);
    SegmentRecord** records = segmentation->GetSegments();
    EXPECT_EQ(records[0]->mPixelCount, left.mCount);
    EXPECT_EQ(records[0]->mX, left.mX);
    EXPECT_EQ(records[0]->mY, 60);
    EXPECT_EQ(records[1]->mPixelCount, right.mCount);
    EXPECT_EQ(records[1]->mX, right.mX);
    EXPECT_EQ(records[1]->mY, 60);
  }
}

// K = 1 on 160 x 120: trunc(120 / 138.56) = 0 grid rows, so nothing is seeded; the zero record's
// window (half-size 276 around (0, 0)) covers the picture and the record ends as its mean.
TEST(SLICSegmentation, ACountWithoutGridRowsClustersFromTheZeroRecord) {
  auto segmentation = Make(160, 120, Variant());
  const Image image = Halves(160, 120, 80, Colour{0, 0, 0}, Colour{255, 100, 7});
  segmentation->Segment(ImageView<vekBGR>(image), 1, true);
  ASSERT_EQ(segmentation->GetSegmentCount(), 1);
  const SegmentRecord& record = *segmentation->GetSegments()[0];
  EXPECT_EQ(record.mPixelCount, 19200);
  // (9600 + 19200 x 79.5) / 19200 and (9600 + 19200 x 59.5) / 19200.
  EXPECT_EQ(record.mX, 80);
  EXPECT_EQ(record.mY, 60);
  // (9600 + 9600 x 255) / 19200 = 128, (9600 + 960000) / 19200 = 50, (9600 + 67200) / 19200 = 4.
  EXPECT_EQ(record.mColour[0], 128);
  EXPECT_EQ(record.mColour[1], 50);
  EXPECT_EQ(record.mColour[2], 4);
  for (int label : superpixeltest::LabelsOf(*segmentation)) ASSERT_EQ(label, 0);
}

// Segment i of a continuous stream is seeded afresh when (11 i) mod 17 equals the frame phase. With
// colour alone deciding (position weight 0) two segments follow the colours of swapped halves; at
// phase 11 segment 1 is re-seeded on the right half and takes segment 0's colour, so the segment
// earlier in the processing order takes every pixel.
TEST(SLICSegmentation, ContinuousFramesReseedOnTheirPhaseOnly) {
  auto segmentation = Make(160, 120, Settings({{"segmentXY", 0}}));
  const Image first = Halves(160, 120, 80, kA, kB);
  const Image swapped = Halves(160, 120, 80, kB, kA);
  segmentation->Segment(ImageView<vekBGR>(first), 2, true);
  SegmentRecord** records = segmentation->GetSegments();
  EXPECT_EQ(records[0]->mX, 40);
  EXPECT_EQ(records[0]->mColour[0], kA[0]);
  EXPECT_EQ(records[1]->mX, 120);

  for (int frame = 1; frame <= 11; ++frame) {
    SCOPED_TRACE(frame);
    segmentation->Segment(ImageView<vekBGR>(swapped), 2, true);
    records = segmentation->GetSegments();
    if (frame < 11) {
      // Kept: each segment follows its colour to the other half.
      EXPECT_EQ(records[0]->mPixelCount, 9600);
      EXPECT_EQ(records[0]->mX, 120);
      EXPECT_EQ(records[0]->mColour[0], kA[0]);
      EXPECT_EQ(records[1]->mPixelCount, 9600);
      EXPECT_EQ(records[1]->mX, 40);
      EXPECT_EQ(records[1]->mColour[0], kB[0]);
    } else {
      const int winner = segmentation->GetProcessingOrder()[0];
      EXPECT_EQ(records[winner]->mPixelCount, 19200);
      EXPECT_EQ(records[1 - winner]->mPixelCount, 0);
      EXPECT_EQ(records[winner]->mX, 80);
    }
  }
}

// Mirror colours: {200, 100, 0} and {0, 100, 200} are 400 apart plane by plane, but equal when a
// pixel's first plane is held against a segment's third. With colour alone deciding, each segment
// keeps the half it was seeded on, in the plain distance and in the normalised one.
TEST(SLICSegmentation, ColourDistanceComparesLikePlanes) {
  constexpr Colour kLeft{200, 100, 0};
  constexpr Colour kRight{0, 100, 200};
  for (const bool normalised : {false, true}) {
    SCOPED_TRACE(normalised ? "normalised" : "plain");
    auto segmentation = Make(160, 120, Settings({{"segmentXY", 0}, {"segmentXYNormalized", normalised}}));
    const Image image = Halves(160, 120, 80, kLeft, kRight);
    segmentation->Segment(ImageView<vekBGR>(image), 2, true);
    ASSERT_EQ(segmentation->GetSegmentCount(), 2);
    SegmentRecord** records = segmentation->GetSegments();
    const ColumnBlock left = Columns(0, 79, 120), right = Columns(80, 159, 120);
    EXPECT_EQ(records[0]->mPixelCount, left.mCount);
    EXPECT_EQ(records[0]->mX, left.mX);
    EXPECT_EQ(records[1]->mPixelCount, right.mCount);
    EXPECT_EQ(records[1]->mX, right.mX);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(records[0]->mColour[k], kLeft[k]) << k;
      EXPECT_EQ(records[1]->mColour[k], kRight[k]) << k;
    }
  }
}

// 800 x 10 with K = 2: no grid row (trunc(10 / 63.2) = 0), both zero records sit at (0, 0) and
// their windows reach x < 126. The tie goes to the first segment of the processing order; the
// unassigned pixels up to 9 columns on take its label from the ring search, those beyond label 0.
TEST(SLICSegmentation, UnassignedPixelsTakeTheNearestRingOrLabelZero) {
  std::unique_ptr<SLICSegmentation> segmentation;
  const Image image = MakeRGB(800, 10, [](int, int) { return Colour{0, 0, 0}; });
  // A generator seed whose order puts segment 1 first, so both answers show.
  for (unsigned seed = 1; seed < 64; ++seed) {
    SeedRand15(seed);
    segmentation = Make(800, 10, Variant());
    segmentation->Segment(ImageView<vekBGR>(image), 2, true);
    if (segmentation->GetProcessingOrder()[0] == 1) break;
  }
  ASSERT_EQ(segmentation->GetProcessingOrder()[0], 1);
  const std::vector<int> labels = superpixeltest::LabelsOf(*segmentation);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 800; ++x) ASSERT_EQ(labels[size_t(y * 800 + x)], x <= 134 ? 1 : 0) << x << "," << y;
  }
  SegmentRecord** records = segmentation->GetSegments();
  // 126 x 10 pixels: x = (630 + 10 x 7875) / 1260, y = (630 + 126 x 45) / 1260.
  EXPECT_EQ(records[1]->mPixelCount, 1260);
  EXPECT_EQ(records[1]->mX, 63);
  EXPECT_EQ(records[1]->mY, 5);
  EXPECT_EQ(records[0]->mPixelCount, 0);
  EXPECT_EQ(records[0]->mX, 0);
}

// The assignment keeps its band cursors, window terms and level list from call to call: over
// counts that change the window and the number of half-size levels, each labelling is a new
// segmentation's.
TEST(SLICSegmentation, KeptBuffersMatchANewSegmentationCallAfterCall) {
  const Image image = MakeRGB(320, 240, [](int x, int y) {
    return Colour{uint8_t((x * 7 + y * 3) & 255), uint8_t(((x / 16 + y / 16) & 1) ? 200 : 40), uint8_t((x * y) & 255)};
  });
  auto labels = [&image](SLICSegmentation& ioSegmentation, int inCount) {
    SeedRand15(7);  // the processing order is shuffled
    ioSegmentation.Segment(ImageView<vekBGR>(image), inCount, false);
    Image label;
    ioSegmentation.GetLabelImage(label);
    std::vector<uint8_t> bytes;
    for (int y = 0; y < int(label.GetHeight()); ++y)
      bytes.insert(bytes.end(), label.GetRow(y), label.GetRow(y) + label.GetWidth() * label.GetBytesPerPixel());
    return bytes;
  };
  const auto kept = Make(320, 240, Variant());
  ASSERT_NE(kept, nullptr);
  for (const int count : {400, 20, 3000, 20, 400}) {
    const auto fresh = Make(320, 240, Variant());
    ASSERT_NE(fresh, nullptr);
    const std::vector<uint8_t> expected = labels(*fresh, count);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(labels(*kept, count), expected) << count << " segments";
  }
}

TEST(SLICSegmentation, RefusesWhatItCannotSegment) {
  auto segmentation = Make(32, 24, Variant());
  const Image image = Halves(32, 24, 16, kA, kB);
  segmentation->Segment(ImageView<vekBGR>(image), 0, false);
  segmentation->Segment(ImageView<vekBGR>(image), -5, false);
  EXPECT_EQ(segmentation->GetSegmentCount(), 0);
  EXPECT_EQ(segmentation->GetSegments(), nullptr);
  const Image other = Halves(31, 24, 16, kA, kB);
  segmentation->Segment(ImageView<vekBGR>(other), 10, false);
  segmentation->Segment(ImageView<vekBGR>(), 10, false);
  EXPECT_EQ(segmentation->GetSegmentCount(), 0);

  // More segments than pixels: one per pixel at most.
  auto tiny = Make(8, 8, Variant());
  const Image small = MakeRGB(8, 8, [](int x, int y) { return Colour{uint8_t(x * 30), uint8_t(y * 30), 7}; });
  tiny->Segment(ImageView<vekBGR>(small), 100, false);
  EXPECT_EQ(tiny->GetSegmentCount(), 64);
  EXPECT_EQ(tiny->GetBigComponentSize(), 1);
  superpixeltest::ExpectConsistent(*tiny, small, false);
}

// Labels are 16-bit: a count beyond 65535 is held to 65535 and no pixel shows 0xFFFF.
TEST(SLICSegmentation, CountsAreHeldBelowTheUnassignedMark) {
  auto segmentation = Make(300, 300, Settings({{"superConnect", "4nn"}}));
  const Image image = MakeRGB(300, 300, [](int x, int y) { return Colour{uint8_t(x), uint8_t(y), uint8_t(x ^ y)}; });
  segmentation->Segment(ImageView<vekBGR>(image), 70000, false);
  EXPECT_EQ(segmentation->GetSegmentCount(), 65535);
  EXPECT_EQ(segmentation->GetBigComponentSize(), 90000 / 65535);
  superpixeltest::ExpectConsistent(*segmentation, image, true);
}

TEST(SLICSegmentation, SettingsSelectTheConnectivityStep) {
  const struct {
    const char* mText;
    int32_t mMode;
  } cases[] = {{"4nn", 1}, {"8nn", 2}, {"4nn or big", 3}, {"8nn or big", 4}, {"any", 0}, {"4NN", 0}, {"", 0}};
  for (const auto& c : cases) {
    auto segmentation = Make(16, 16, Settings({{"superConnect", c.mText}}));
    EXPECT_EQ(segmentation->GetConnectivityMode(), c.mMode) << c.mText;
  }
  EXPECT_EQ(Make(16, 16, Variant())->GetConnectivityMode(), 0);
}

// A huge position weight is held to 10000, where the integer distance still fits: the result is
// the one 10000 gives.
TEST(SLICSegmentation, AHugePositionWeightActsAsTheLargestAllowed) {
  const Image image = MakeRGB(96, 64, [](int x, int y) { return Colour{uint8_t(x * 2), uint8_t(y * 3), uint8_t((x + y) % 256)}; });
  auto huge = Make(96, 64, Settings({{"segmentXY", 1e12}}));
  auto largest = Make(96, 64, Settings({{"segmentXY", 10000}}));
  SeedRand15(5);
  huge->Segment(ImageView<vekBGR>(image), 3, false);
  SeedRand15(5);
  largest->Segment(ImageView<vekBGR>(image), 3, false);
  EXPECT_EQ(superpixeltest::LabelsOf(*huge), superpixeltest::LabelsOf(*largest));
  superpixeltest::ExpectConsistent(*huge, image, false);
}

// Left half kA and right half kB, K = 2 and colour alone: labels 0 on the left, 1 on the right, and
// the centres (40, 60) and (120, 60).
class SLICDebugPicture : public ::testing::Test {
protected:
  Image Draw(const char* inView) {
    if (!mSegmentation) {
      mSegmentation = Make(160, 120, Settings({{"segmentXY", 0}, {"bgDebug", inView}}));
      mSegmentation->Segment(ImageView<vekBGR>(mImage), 2, true);
    }
    mSegmentation->SetParams(Settings({{"segmentXY", 0}, {"bgDebug", inView}}));
    Image picture;
    mSegmentation->DrawDebug(picture);
    return picture;
  }
  static Colour At(const Image& inPicture, int inX, int inY) {
    const uint8_t* pixel = inPicture.GetRow(inY) + 3 * inX;
    return Colour{pixel[0], pixel[1], pixel[2]};
  }

  Image mImage = Halves(160, 120, 80, kA, kB);
  std::unique_ptr<SLICSegmentation> mSegmentation;
};

TEST_F(SLICDebugPicture, MeanColoursWithDarkenedBordersAndRedCentres) {
  const Image picture = Draw("");
  ASSERT_EQ(picture.GetFormat(), PixelFormat_RGB);
  ASSERT_EQ(picture.GetWidth(), 160u);
  EXPECT_EQ(At(picture, 10, 10), kA);
  EXPECT_EQ(At(picture, 79, 5), kA);
  // The first column of segment 1 differs from its left neighbour: b x 200 >> 8; row 0 is never a
  // border.
  EXPECT_EQ(At(picture, 80, 5), (Colour{156, 117, 78}));
  EXPECT_EQ(At(picture, 80, 0), kB);
  EXPECT_EQ(At(picture, 40, 60), (Colour{255, 0, 0}));
  EXPECT_EQ(At(picture, 120, 60), (Colour{255, 0, 0}));

  const Image recon = Draw("seg recon");
  EXPECT_EQ(At(recon, 80, 5), kB);
}

TEST_F(SLICDebugPicture, RandomColoursStayTheSameFromFrameToFrame) {
  const Image first = Draw("seg index rand");
  // No borders: the boundary column has its segment's colour.
  EXPECT_EQ(At(first, 80, 5), At(first, 81, 5));
  mSegmentation->Segment(ImageView<vekBGR>(mImage), 2, true);
  const Image second = Draw("seg index rand");
  EXPECT_EQ(At(second, 10, 10), At(first, 10, 10));
  EXPECT_EQ(At(second, 150, 100), At(first, 150, 100));
  // Back to the mean colours, and new random ones after.
  EXPECT_EQ(At(Draw("seg weights"), 10, 10), kA);
}

// The same labels and records on the pool and on the calling thread alone, on 1, 2 and 8 workers,
// from scratch and continuing: at 320 x 240 the assignment takes the pool, at 61 x 47 with 30
// segments it is left to the caller. Under ThreadSanitizer each connectivity rule and each distance
// form runs once (paired, not crossed), from scratch and continuing, and the larger picture is
// 160 x 120 with 125 segments: its assignment still takes the pool, after a half-size start.
class SLICWorkers : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override {
    WorkerPool::InitialiseWithCount(Thread::kLowest, GetParam());
    if (WorkerPool::GetWorkerCount() != int(GetParam())) GTEST_SKIP() << "the pool of this process has another size";
  }
};

TEST_P(SLICWorkers, PooledAndCallingThreadAgree) {
  struct Case {
    int mWidth, mHeight, mSegments;
  };
  const Case large = vek::testing::kUnderThreadSanitizer ? Case{160, 120, 125} : Case{320, 240, 500};
  for (const Case& c : {large, Case{61, 47, 30}}) {
    // Discs and stripes over a gradient with noise: many ties of colour and distance.
    superpixeltest::Colour noise{};
    uint32_t state = 7;
    const Image image = MakeRGB(c.mWidth, c.mHeight, [&](int x, int y) {
      state = state * 1664525u + 1013904223u;
      const int n = int(state >> 28);
      const bool disc = (x - 100) * (x - 100) + (y - 120) * (y - 120) < 60 * 60;
      const bool stripe = (x / 24) % 2 == 0;
      noise = Colour{uint8_t(disc ? 200 + n : x / 2 + n), uint8_t(stripe ? 40 : 90 + n), uint8_t(y / 2)};
      return noise;
    });
    for (const char* connect : {"any", "8nn or big"}) {
      for (const bool normalized : {false, true}) {
        if (vek::testing::kUnderThreadSanitizer && (std::string(connect) == "any") == normalized) continue;
        SCOPED_TRACE(std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight) + " " + connect +
                     (normalized ? " normalized" : ""));
        const Variant settings = Settings({{"superConnect", connect}, {"segmentXYNormalized", normalized}});
        auto single = Make(c.mWidth, c.mHeight, settings);
        auto pooled = Make(c.mWidth, c.mHeight, settings);
        for (int frame = 0; frame < (vek::testing::kUnderThreadSanitizer ? 2 : 3); ++frame) {
          SeedRand15(11);
          superpixeltest::OnCallingThreadOnly(
              [&] { single->Segment(ImageView<vekBGR>(image), c.mSegments, frame > 0); });
          SeedRand15(11);
          pooled->Segment(ImageView<vekBGR>(image), c.mSegments, frame > 0);
          ASSERT_EQ(superpixeltest::LabelsOf(*single), superpixeltest::LabelsOf(*pooled)) << "frame " << frame;
          for (int s = 0; s < c.mSegments; ++s) {
            const SegmentRecord& a = *single->GetSegments()[s];
            const SegmentRecord& b = *pooled->GetSegments()[s];
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "segment " << s;
          }
          superpixeltest::ExpectConsistent(*pooled, image, std::string(connect) != "any");
        }
      }
    }
  }
}

// 640 x 480 with K = 1000 clusters a 320 x 240 level first; its centres are doubled for the full
// picture, so the segments spread evenly over all of it.
TEST_P(SLICWorkers, ThePyramidHandsDoubledCentresToTheFullPicture) {
  const Image image = MakeRGB(640, 480, [](int x, int y) { return Colour{uint8_t(x / 3), uint8_t(y / 2), 60}; });
  auto segmentation = Make(640, 480, Settings({{"superConnect", "4nn"}}));
  segmentation->Segment(ImageView<vekBGR>(image), 1000, false);
  ASSERT_EQ(segmentation->GetSegmentCount(), 1000);
  superpixeltest::ExpectConsistent(*segmentation, image, true);
  int quadrants[4] = {0, 0, 0, 0};
  int largest = 0;
  for (int s = 0; s < 1000; ++s) {
    const SegmentRecord& record = *segmentation->GetSegments()[s];
    quadrants[(record.mX >= 320 ? 1 : 0) + (record.mY >= 240 ? 2 : 0)] += 1;
    largest = std::max(largest, record.mPixelCount);
  }
  for (int q : quadrants) {
    EXPECT_GT(q, 200);
    EXPECT_LT(q, 300);
  }
  // The mean segment holds 307 pixels.
  EXPECT_LT(largest, 4 * 307);
}

INSTANTIATE_TEST_SUITE_P(Pools, SLICWorkers, ::testing::Values(1u, 2u, 8u));

// The window row's AVX2 twin, with the plain row after it, against the plain row alone on odd
// spans: kept distances below, equal to and above the new ones (and the empty mark), position terms
// up to near 2^31.
TEST(SLICKernels, TheAVX2TwinKeepsWhatThePlainRowKeeps) {
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(3);
  for (int32_t span : {1, 7, 8, 9, 23, 64, 101}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> planes[3];
      for (auto& plane : planes) {
        plane.resize(size_t(span));
        for (uint8_t& value : plane) value = uint8_t(random());
      }
      const uint8_t* rows[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
      const int32_t colour[3] = {int32_t(random() % 256), int32_t(random() % 256), int32_t(random() % 256)};
      const uint32_t limit = round % 2 ? 0x7FFF0000u : 2000u;
      const uint32_t rowTerm = uint32_t(random() % (limit / 2));
      std::vector<uint32_t> columnTerms(static_cast<size_t>(span)), best(static_cast<size_t>(span));
      std::vector<int32_t> places(static_cast<size_t>(span));
      for (int32_t i = 0; i < span; ++i) {
        columnTerms[size_t(i)] = uint32_t(random() % (limit / 2));
        const int32_t d = std::abs(colour[0] - rows[0][i]) + std::abs(colour[1] - rows[1][i]) +
                          std::abs(colour[2] - rows[2][i]);
        const uint32_t distance = uint32_t(d) + rowTerm + columnTerms[size_t(i)];
        switch (random() % 4) {
          case 0: best[size_t(i)] = 0xFFFFFFFFu, places[size_t(i)] = -1; break;
          case 1: best[size_t(i)] = distance, places[size_t(i)] = 5; break;
          case 2: best[size_t(i)] = distance - uint32_t(random() % 3) - 1, places[size_t(i)] = 6; break;
          default: best[size_t(i)] = distance + uint32_t(random() % 3) + 1, places[size_t(i)] = 7; break;
        }
      }
      std::vector<uint32_t> plainBest = best, wideBest = best;
      std::vector<int32_t> plainPlaces = places, widePlaces = places;
      KeepNearerRow(rows, colour, rowTerm, columnTerms.data(), 0, span, 9, plainBest.data(), plainPlaces.data());
      const int32_t done =
          KeepNearerRowAVX2(rows, colour, rowTerm, columnTerms.data(), span, 9, wideBest.data(), widePlaces.data());
      EXPECT_EQ(done, span / 8 * 8);
      KeepNearerRow(rows, colour, rowTerm, columnTerms.data(), done, span, 9, wideBest.data(), widePlaces.data());
      ASSERT_EQ(plainBest, wideBest) << "span " << span << " round " << round;
      ASSERT_EQ(plainPlaces, widePlaces) << "span " << span << " round " << round;
    }
  }
}

}  // namespace
}  // namespace vek::gfx
