#include "unit_webcam_service/playtime/cubes/colour/MyFastColourCube.h"

#include "tests/support/TestData.h"
#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/cubes/CubeTestImages.h"
#include "tests/unit_webcam_service/playtime/cubes/CubeTestPool.h"

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

using namespace vek::gfx;
using vek::testing::Compare;
using vek::testing::Copy;
using vek::testing::FlatImage;
using vek::testing::MakeImage;
using vek::testing::SamePixels;

namespace {

// The cube as the text states it, one pixel and one block at a time.
class ReferenceFastCube {
public:
  ReferenceFastCube(int inBits, int inWidth, int inHeight)
      : mBits(inBits), mLevels(1 << inBits), mStep(256 >> inBits), mWidth(inWidth), mHeight(inHeight),
        mAcross((inWidth + 15) / 16), mDown((inHeight + 15) / 16) {
    mCap = inBits == 4 ? 524288 : inBits == 5 ? 65536 : 8192;
    mScale = inBits == 4 ? 1 << 20 : inBits == 5 ? 1 << 17 : 1 << 14;
    mCells.assign(size_t(mAcross * mDown) * size_t(mLevels * mLevels * mLevels), {128, 1});
  }

  // inStep 2 reads every second pixel of the full-size images; with an odd side the last column or
  // row has no half-size pixel and is left out.
  void Learn(const Image& inColour, const Image& inGrey, const Image* inWeight, int inStep) {
    const int lastX = inStep == 2 ? 2 * (mWidth / 2) : mWidth;
    const int lastY = inStep == 2 ? 2 * (mHeight / 2) : mHeight;
    for (int by = 0; by < mDown; ++by)
      for (int bx = 0; bx < mAcross; ++bx) {
        const int block = by * mAcross + bx;
        std::set<size_t> touched;
        for (int dy = std::max(-16 * by, -16); dy < std::min(mHeight - 16 * by, 16); dy += inStep)
          for (int dx = std::max(-16 * bx, -16); dx < std::min(mWidth - 16 * bx, 16); dx += inStep) {
            const int x = 16 * bx + dx, y = 16 * by + dy;
            if (x >= lastX || y >= lastY) continue;
            const int g = inGrey.GetRow(y)[x];
            const int spatial = (16 - std::abs(dx)) * (16 - std::abs(dy));
            int n, t;
            if (inWeight) {
              n = (spatial * inWeight->GetRow(y)[x]) >> 8;
              t = g;
            } else {
              n = (std::abs(g - 128) * spatial) >> 8;
              t = g >= 128 ? 255 : 0;
            }
            const uint8_t* c = inColour.GetRow(y) + 3 * x;
            for (int corner = 0; corner < 8; ++corner) {
              int weight = n;
              size_t index = size_t(block) * size_t(mLevels * mLevels * mLevels);
              for (int axis = 0; axis < 3; ++axis) {
                const bool upper = (corner >> (2 - axis)) & 1;
                const int v = c[axis], low = v >> (8 - mBits);
                const int level = upper ? (v < 256 - mStep ? low + 1 : mLevels - 1) : low;
                const int f = v % mStep;
                weight *= upper ? f : mStep - f;
                index += size_t(level) * size_t(axis == 0 ? mLevels * mLevels : axis == 1 ? mLevels : 1);
              }
              weight >>= 8;
              mCells[index].count += weight;
              mCells[index].sum += weight * t;
              touched.insert(index);
            }
          }
        for (size_t index : touched)
          if (mCells[index].count > mCap) {
            mCells[index].sum = int32_t(double(mCells[index].sum) * mCap / double(mCells[index].count));
            mCells[index].count = mCap;
          }
      }
  }

  int Paint(const uint8_t* inColour, int inX, int inY, bool inEmptyAsMid) const {
    double total = 0.0;
    for (int q = 0; q < 4; ++q) {
      const int bx = std::min(inX / 16 + (q & 1), mAcross - 1), by = std::min(inY / 16 + (q >> 1), mDown - 1);
      const int fx = inX % 16, fy = inY % 16;
      const int spatial = ((q & 1) ? fx : 16 - fx) * ((q >> 1) ? fy : 16 - fy);
      for (int corner = 0; corner < 8; ++corner) {
        int weight = spatial;
        size_t index = size_t(by * mAcross + bx) * size_t(mLevels * mLevels * mLevels);
        for (int axis = 0; axis < 3; ++axis) {
          const bool upper = (corner >> (2 - axis)) & 1;
          const int v = inColour[axis], low = v >> (8 - mBits);
          const int level = upper ? (v < 256 - mStep ? low + 1 : mLevels - 1) : low;
          weight *= upper ? v % mStep : mStep - v % mStep;
          index += size_t(level) * size_t(axis == 0 ? mLevels * mLevels : axis == 1 ? mLevels : 1);
        }
        const Cell& cell = mCells[index];
        const double value = inEmptyAsMid && cell.count <= 0 ? 128.0 : double(float(cell.sum) / float(cell.count));
        total += value * weight;
      }
    }
    return int(total / mScale);
  }

  Image PaintAll(const Image& inColour, bool inEmptyAsMid) const {
    return MakeImage(mWidth, mHeight, PixelFormat_UInt8, [&](int x, int y, int) {
      return uint8_t(std::clamp(Paint(inColour.GetRow(y) + 3 * x, x, y, inEmptyAsMid), 0, 255));
    });
  }

private:
  int mBits, mLevels, mStep, mWidth, mHeight, mAcross, mDown, mCap, mScale;
  struct Cell {
    int32_t sum, count;
  };
  std::vector<Cell> mCells;
};

// Painted within 1 of the reference, which sums in double where the cube sums in float; almost
// every pixel exactly.
void ExpectPaintedAsStated(const Image& inPainted, const Image& inExpected, const std::string& inWhat) {
  const auto d = Compare(inPainted, inExpected);
  EXPECT_LE(d.mLargest, 1) << inWhat;
  EXPECT_LE(d.mPixels * 200, int64_t(inPainted.GetWidth()) * inPainted.GetHeight()) << inWhat;
}

using FastColourCubeWorkers = vek::testing::WorkerCountTest;

TEST_P(FastColourCubeWorkers, LearnsAndPaintsPhotosAsStatedForAnyWorkerCount) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  // Odd sizes: partial blocks at the right and bottom, and odd sides for the half-size learning.
  const int width = 67, height = 45;
  const Image frames[2] = {vek::testing::PhotoCrop(astronaut, 150, 40, width, height),
                           vek::testing::PhotoCrop(coffee, 220, 120, width, height)};
  ASSERT_TRUE(frames[0].IsValid() && frames[1].IsValid());
  const Image disc = vek::testing::DiscMatte(width, height);
  const Image ramp = vek::testing::RampMatte(width, height);
  for (int bits : {4, 5, 6}) {
    if (vek::testing::kSanitized && bits == 6) continue;
    auto cube = CreateFastColourCube(width, height, bits);
    auto single = CreateFastColourCube(width, height, bits);
    ReferenceFastCube reference(bits, width, height);
    const Image none;
    struct Step {
      const Image& colour;
      const Image& grey;
      const Image* weight;
      bool half;
    };
    const Step steps[] = {{frames[0], disc, nullptr, false},
                          {frames[1], ramp, &disc, false},
                          {frames[0], disc, nullptr, true},
                          {frames[1], disc, &ramp, true}};
    int number = 0;
    for (const Step& step : steps) {
      const std::string what = "bits " + std::to_string(bits) + " step " + std::to_string(number++);
      const Image& weight = step.weight ? *step.weight : none;
      if (step.half) {
        cube->Add2x2(step.colour, step.grey, weight);
        vek::testing::OnCallingThreadOnly([&] { single->Add2x2(step.colour, step.grey, weight); });
      } else {
        cube->Add(step.colour, step.grey, weight);
        vek::testing::OnCallingThreadOnly([&] { single->Add(step.colour, step.grey, weight); });
      }
      reference.Learn(step.colour, step.grey, step.weight, step.half ? 2 : 1);

      Image painted = FlatImage(width, height, PixelFormat_UInt8, 7);
      cube->GetValues(frames[0], none, painted, 0);
      Image alone = FlatImage(width, height, PixelFormat_UInt8, 7);
      vek::testing::OnCallingThreadOnly([&] { single->GetValues(frames[0], none, alone, 0); });
      EXPECT_TRUE(SamePixels(painted, alone)) << what;
      ExpectPaintedAsStated(painted, reference.PaintAll(frames[0], false), what);

      Image interpolated = FlatImage(width, height, PixelFormat_UInt8, 7);
      cube->Interpolate(frames[0], interpolated);
      EXPECT_TRUE(SamePixels(interpolated, painted)) << what;
    }
  }
}

TEST_P(FastColourCubeWorkers, MaskLimitsThePainting) {
  const int width = 40, height = 24;
  const Image colour = MakeImage(width, height, PixelFormat_RGB, [](int x, int y, int c) { return uint8_t(x * 6 + y * 3 + c * 50); });
  auto cube = CreateFastColourCube(width, height, 5);
  cube->Add(colour, vek::testing::RampMatte(width, height), Image());
  Image full = FlatImage(width, height, PixelFormat_UInt8, 9);
  cube->GetValues(colour, Image(), full, 0);

  const Image mask = MakeImage(width, height, PixelFormat_UInt8, [](int x, int y, int) { return uint8_t((x + y) % 3); });
  Image masked = FlatImage(width, height, PixelFormat_UInt8, 9);
  cube->GetValues(colour, mask, masked, 1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(masked.GetRow(y)[x], (x + y) % 3 == 1 ? full.GetRow(y)[x] : 9) << x << "," << y;

  // 300 is no byte value, so nothing matches.
  Image untouched = FlatImage(width, height, PixelFormat_UInt8, 9);
  cube->GetValues(colour, FlatImage(width, height, PixelFormat_UInt8, 44), untouched, 300);
  EXPECT_TRUE(SamePixels(untouched, FlatImage(width, height, PixelFormat_UInt8, 9)));
}

INSTANTIATE_TEST_SUITE_P(Pools, FastColourCubeWorkers, ::testing::Values(1u, 2u, 8u));

TEST(FastColourCube, NewResetAndResizedCubesPaint128) {
  const Image colour = MakeImage(37, 21, PixelFormat_RGB, [](int x, int y, int c) { return uint8_t(x * 7 + y * 11 + c * 90); });
  const Image grey = MakeImage(37, 21, PixelFormat_UInt8, [](int x, int, int) { return uint8_t(x < 18 ? 0 : 255); });
  for (int bits : {3, 4, 5, 6, 9}) {
    if (vek::testing::kSanitized && bits > 5) continue;
    auto cube = CreateFastColourCube(37, 21, bits);
    Image out = FlatImage(37, 21, PixelFormat_UInt8, 0);
    cube->GetValues(colour, Image(), out, 0);
    EXPECT_TRUE(SamePixels(out, FlatImage(37, 21, PixelFormat_UInt8, 128))) << bits;

    cube->Add(colour, grey, Image());
    cube->GetValues(colour, Image(), out, 0);
    EXPECT_FALSE(SamePixels(out, FlatImage(37, 21, PixelFormat_UInt8, 128))) << bits;
    cube->SetSize(37, 21);  // the same size keeps the cells
    Image kept = FlatImage(37, 21, PixelFormat_UInt8, 0);
    cube->GetValues(colour, Image(), kept, 0);
    EXPECT_TRUE(SamePixels(kept, out)) << bits;

    cube->Reset();
    cube->GetValues(colour, Image(), out, 0);
    EXPECT_TRUE(SamePixels(out, FlatImage(37, 21, PixelFormat_UInt8, 128))) << bits;

    cube->Add(colour, grey, Image());
    cube->SetSize(36, 21);
    cube->SetSize(37, 21);
    cube->GetValues(colour, Image(), out, 0);
    EXPECT_TRUE(SamePixels(out, FlatImage(37, 21, PixelFormat_UInt8, 128))) << bits;
  }
}

TEST(FastColourCube, SampleWeightsOfOnePixelOnANode) {
  // Colour (32, 64, 96) lies on cell (2, 4, 6) of the 16-level cube with no fraction, so only the
  // lower corner gets weight: (16^3 x n) >> 8 with n = (|g - 128| x 256) >> 8.
  struct Case {
    uint8_t grey;
    int32_t sum, count;
  } cases[] = {{128, 128, 1}, {0, 128, 1 + 2048}, {255, 128 + 2032 * 255, 1 + 2032}, {127, 128, 1 + 16}};
  const Image colour = MakeImage(32, 32, PixelFormat_RGB, [](int, int, int c) { return uint8_t(32 * (c + 1)); });
  for (const Case& c : cases) {
    MyFastColourCube<4> cube;
    cube.SetSize(32, 32);
    cube.Add(colour, MakeImage(32, 32, PixelFormat_UInt8, [&](int x, int y, int) { return uint8_t(x == 16 && y == 16 ? c.grey : 128); }), Image());
    const int cell = 2 * 256 + 4 * 16 + 6;
    EXPECT_EQ(cube.GetCell(3, cell).mSum, c.sum) << int(c.grey);
    EXPECT_EQ(cube.GetCell(3, cell).mCount, c.count) << int(c.grey);
    for (int block = 0; block < 3; ++block) EXPECT_EQ(cube.GetCell(block, cell).mCount, 1) << int(c.grey);
  }
}

TEST(FastColourCube, BlockGridAndTheCountCap) {
  MyFastColourCube<6> cube;
  cube.SetSize(17, 5);
  EXPECT_EQ(cube.GetBlocksAcross(), 2);
  EXPECT_EQ(cube.GetBlocksDown(), 1);
  // Many frames of one colour and grey 0: the cell's count stays at the cap and its mean nears 0.
  const Image colour = FlatImage(17, 5, PixelFormat_RGB, 100);
  const Image black = FlatImage(17, 5, PixelFormat_UInt8, 0);
  for (int frame = 0; frame < 40; ++frame) cube.Add(colour, black, Image());
  const int cell = 25 * 64 * 64 + 25 * 64 + 25;
  EXPECT_EQ(cube.GetCell(0, cell).mCount, 8192);
  EXPECT_LT(cube.GetCell(0, cell).mSum, 8192);
  Image out = FlatImage(17, 5, PixelFormat_UInt8, 77);
  cube.GetValues(colour, Image(), out, 0);
  EXPECT_TRUE(SamePixels(out, FlatImage(17, 5, PixelFormat_UInt8, 0)));
}

TEST(FastColourCube, ImagesOfAnotherSizeChangeNothing) {
  const Image colour = FlatImage(32, 32, PixelFormat_RGB, 60);
  const Image black = FlatImage(32, 32, PixelFormat_UInt8, 0);
  auto cube = CreateFastColourCube(32, 32, 4);
  cube->Add(FlatImage(31, 32, PixelFormat_RGB, 60), FlatImage(31, 32, PixelFormat_UInt8, 0), Image());
  cube->Add(colour, FlatImage(32, 31, PixelFormat_UInt8, 0), Image());
  cube->Add(colour, black, FlatImage(30, 30, PixelFormat_UInt8, 200));
  cube->Add(FlatImage(32, 32, PixelFormat_RGBA, 60), black, Image());
  cube->Add2x2(FlatImage(15, 16, PixelFormat_RGB, 60), FlatImage(15, 16, PixelFormat_UInt8, 0), Image());
  Image out = FlatImage(32, 32, PixelFormat_UInt8, 1);
  cube->GetValues(colour, Image(), out, 0);
  EXPECT_TRUE(SamePixels(out, FlatImage(32, 32, PixelFormat_UInt8, 128)));

  // Painting refuses too: the output keeps its bytes.
  Image small = FlatImage(31, 32, PixelFormat_UInt8, 1);
  cube->GetValues(colour, Image(), small, 0);
  cube->Interpolate(colour, small);
  EXPECT_TRUE(SamePixels(small, FlatImage(31, 32, PixelFormat_UInt8, 1)));

  // Images already half-size are learned as they are.
  cube->Add2x2(FlatImage(16, 16, PixelFormat_RGB, 60), FlatImage(16, 16, PixelFormat_UInt8, 0), Image());
  cube->GetValues(colour, Image(), out, 0);
  EXPECT_LT(out.GetRow(16)[16], 128);
}

// The AVX2 painting row gives the plain row's bytes on every row length up to 301, from several
// starts, masked or not, on node rows, inner rows and the last row, and writes nothing past the row.
template <int N>
void ExpectPaintTwinMatchesPlain() {
  const int width = 301, height = 37;
  std::mt19937 random(N);
  // Random colours with every channel often at its top level or on a level (fraction 0).
  const Image colour = MakeImage(width, height, PixelFormat_RGB, [&](int, int, int) {
    const uint32_t r = random();
    return uint8_t(r % 5 == 0 ? 255 - (r >> 8) % 9 : r % 5 == 1 ? ((r >> 8) % 32) * 8 : r >> 8);
  });
  const Image grey = MakeImage(width, height, PixelFormat_UInt8, [&](int x, int y, int) { return uint8_t(x * 3 + y * 5); });
  const Image weight = MakeImage(width, height, PixelFormat_UInt8, [&](int, int, int) { return uint8_t(random()); });
  const Image mask = MakeImage(width, height, PixelFormat_UInt8, [&](int, int, int) { return uint8_t(random() % 3); });
  MyFastColourCube<N> cube;
  cube.SetSize(width, height);
  cube.Add(colour, grey, Image());
  cube.Add(colour, grey, weight);
  const uint8_t kGuard = 0xA5;
  for (int y : {0, 15, 16, 23, height - 1})
    for (int length = 1; length <= width; ++length)
      for (int from : {0, length / 3, length % 8}) {
        for (const Image* m : {static_cast<const Image*>(nullptr), &mask}) {
          const uint8_t* maskRow = m ? m->GetRow(y) : nullptr;
          std::vector<uint8_t> plain(size_t(length) + 16, kGuard), twin = plain;
          for (int x = 0; x < length; ++x) plain[size_t(x)] = twin[size_t(x)] = uint8_t(x);
          cube.PaintRowPlain(y, from, length, colour.GetRow(y), maskRow, 1, plain.data());
          const int32_t done = cube.PaintRowAVX2(y, from, length, colour.GetRow(y), maskRow, 1, twin.data());
          ASSERT_EQ(done, (length - from) / 8 * 8) << length;
          cube.PaintRowPlain(y, from + done, length, colour.GetRow(y), maskRow, 1, twin.data());
          ASSERT_EQ(twin, plain) << "bits " << N << " row " << y << " from " << from << " to " << length
                                 << (m ? " masked" : "");
        }
      }
}

// The AVX2 splatting row adds the plain row's sums and counts to a block's cells and flags and lists
// the same cells (in another order) on windows clipped by every image width up to 300, full-size
// and half-size, weighted or not; the cells, flags and list past the block stay as they were.
template <int N>
void ExpectSplatTwinMatchesPlain() {
  using Cube = MyFastColourCube<N>;
  using Cell = typename Cube::Cell;
  Cube cube;
  cube.SetSize(16, 16);
  std::mt19937 random(100 + N);
  const size_t cells = size_t(Cube::kCellsPerBlock), guard = 8;
  std::vector<Cell> start(cells + guard);
  for (Cell& cell : start) {
    cell.mCount = int32_t(1 + random() % uint32_t(Cube::kCountCap));
    cell.mSum = int32_t(random() % uint32_t(cell.mCount)) * int32_t(random() % 256);
  }
  // Both blocks start as start and go back to it after each case through their lists.
  std::vector<Cell> plain = start, twin = start;
  std::vector<uint8_t> plainFlags(cells + guard, 0), twinFlags = plainFlags;
  for (int width = 1; width <= 300; ++width) {
    std::vector<uint8_t> colour(3 * static_cast<size_t>(width)), grey(static_cast<size_t>(width)), weight(grey);
    for (uint8_t& c : colour) {
      const uint32_t r = random();
      c = uint8_t(r % 4 == 0 ? 255 - (r >> 8) % 9 : r >> 8);
    }
    for (uint8_t& g : grey) g = uint8_t(random() % 3 == 0 ? 128 : random());
    for (uint8_t& w : weight) w = uint8_t(random());
    for (int step : {1, 2}) {
      // A half-size row holds every second column of the full-size window.
      const int reach = step == 2 ? 2 * width : width;
      for (int nodeX : {0, 16 * ((reach - 1) / 16)}) {
        for (bool weighted : {false, true}) {
          const typename Cube::SplatRow row{colour.data(), grey.data(), weighted ? weight.data() : nullptr,
                                            int32_t(1 + random() % 16), nodeX, std::max(-nodeX, -16),
                                            std::min(reach - nodeX, 16), step};
          std::vector<int32_t> plainList(size_t(Cube::kMaxTouched) + guard, -5), twinList = plainList;
          int32_t plainTouched = 3, twinTouched = 3;  // a list already begun
          cube.SplatRowPlain(row, plain.data(), plainFlags.data(), plainList.data(), plainTouched);
          cube.SplatRowAVX2(row, twin.data(), twinFlags.data(), twinList.data(), twinTouched);
          const std::string what = "bits " + std::to_string(N) + " width " + std::to_string(width) + " step " +
                                   std::to_string(step) + " node " + std::to_string(nodeX) + (weighted ? " weighted" : "");
          ASSERT_TRUE(std::equal(plain.begin(), plain.end(), twin.begin(), [](const Cell& a, const Cell& b) {
            return a.mSum == b.mSum && a.mCount == b.mCount;
          })) << what;
          ASSERT_EQ(twinFlags, plainFlags) << what;
          ASSERT_EQ(twinTouched, plainTouched) << what;
          std::sort(plainList.begin() + 3, plainList.begin() + plainTouched);
          std::sort(twinList.begin() + 3, twinList.begin() + twinTouched);
          ASSERT_EQ(twinList, plainList) << what;
          for (size_t i = cells; i < cells + guard; ++i)
            ASSERT_TRUE(plain[i].mSum == start[i].mSum && plain[i].mCount == start[i].mCount && !plainFlags[i]) << what;
          for (int32_t i = 3; i < plainTouched; ++i) {
            const size_t cell = size_t(plainList[size_t(i)]);
            plain[cell] = twin[cell] = start[cell];
            plainFlags[cell] = twinFlags[cell] = 0;
          }
        }
      }
    }
  }
}

TEST(FastColourCube, SplattingTwinMatchesThePlainRow) {
#if defined(__x86_64__)
  if (!vek::CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  ExpectSplatTwinMatchesPlain<4>();
  ExpectSplatTwinMatchesPlain<5>();
  if (!vek::testing::kSanitized) ExpectSplatTwinMatchesPlain<6>();
#else
  GTEST_SKIP() << "no vector twins on this processor";
#endif
}

TEST(FastColourCube, PaintingTwinMatchesThePlainRow) {
#if defined(__x86_64__)
  if (!vek::CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  ExpectPaintTwinMatchesPlain<4>();
  ExpectPaintTwinMatchesPlain<5>();
  if (!vek::testing::kSanitized) ExpectPaintTwinMatchesPlain<6>();
#else
  GTEST_SKIP() << "no vector twins on this processor";
#endif
}

}  // namespace
