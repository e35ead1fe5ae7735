#include "unit_webcam_service/playtime/cubes/colour/RGBXYCube.h"

#include "tests/support/ScopedDebugOutputFile.h"
#include "tests/support/TestData.h"
#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/cubes/CubeTestImages.h"
#include "tests/unit_webcam_service/playtime/cubes/CubeTestPool.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"

#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace vek::gfx;
using vek::testing::Compare;
using vek::testing::FlatImage;
using vek::testing::MakeImage;
using vek::testing::SamePixels;

namespace {

// One axis of the grid as the text states it: for each position, up to two (bin, weight) pairs.
struct Bins {
  int count;
  int bin[2];
  float weight[2];
};
std::vector<Bins> AxisBins(int inLength, int inBins) {
  std::vector<Bins> axis(static_cast<size_t>(inLength));
  for (int i = 0; i < inLength; ++i) {
    const double p = double(i * inBins) / inLength - 0.5;
    if (p <= 0) {
      axis[size_t(i)] = {1, {0, 0}, {1, 0}};
    } else if (p >= inBins - 1) {
      axis[size_t(i)] = {1, {inBins - 1, 0}, {1, 0}};
    } else {
      const int m = int(p);
      const float f = float(p - m);
      if (f < 0.05)
        axis[size_t(i)] = {1, {m, 0}, {1, 0}};
      else if (f > 0.95)
        axis[size_t(i)] = {1, {m + 1, 0}, {1, 0}};
      else
        axis[size_t(i)] = {2, {m, m + 1}, {float(1.0 - f), f}};
    }
  }
  return axis;
}

enum class Kind { ClearIIR, IIR, NoIIR };

// The cube as the text states it, rows in order on one thread.
class ReferenceRGBXY {
public:
  ReferenceRGBXY(Kind inKind, int inPositionBins, int inColourBins, double inParameter)
      : mKind(inKind), mP(inPositionBins), mC(inColourBins), mMemory(inParameter * 16384.0 / 100.0) {
    mColourAxis = AxisBins(256, mC);
  }

  void Update(const Image& inColour, const Image& inGrey, float inReset) {
    const int w = int(inColour.GetWidth()), h = int(inColour.GetHeight());
    if (!mCells || w != mWidth || h != mHeight) {
      mWidth = w, mHeight = h;
      // Zero pages from the system: touching all 3.3 million cells would cost more than the test.
      mCells.reset(static_cast<Cell*>(std::calloc(size_t(mP * mP) * size_t(mC * mC * mC), sizeof(Cell))));
      mPass = 1;
    }
    const double current = inReset > 0.5f ? 0.0 : mMemory;
    ++mPass;
    const auto xs = AxisBins(w, mP), ys = AxisBins(h, mP);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int v = inGrey.GetRow(y)[x];
        const float d = float(128 - v);
        const float q = float(1.0 + 0.01 * double(d * d));
        ForCells(inColour.GetRow(y) + 3 * x, xs[size_t(x)], ys[size_t(y)], [&](Cell& cell, float w5) {
          if (mKind != Kind::NoIIR && cell.stamp != mPass) {
            cell.stamp = mPass;
            if (mKind == Kind::ClearIIR) {
              cell.weight = cell.sum = 0;
            } else if (double(cell.weight) > current) {
              const double s = current / double(cell.weight);
              cell.weight = float(double(cell.weight) * s);
              cell.sum = float(double(cell.sum) * s);
            }
          }
          const float wq = q * w5;
          cell.weight += wq;
          cell.sum += wq * float(v);
        });
      }
  }

  Image Paint(const Image& inColour) {
    const int w = int(inColour.GetWidth()), h = int(inColour.GetHeight());
    const auto xs = AxisBins(w, mP), ys = AxisBins(h, mP);
    return MakeImage(w, h, PixelFormat_UInt8, [&](int x, int y, int) {
      // Summed in float over the five nested loops, as the text says.
      float s = 0, t = 0;
      ForCells(inColour.GetRow(y) + 3 * x, xs[size_t(x)], ys[size_t(y)], [&](Cell& cell, float w5) {
        s += w5 * cell.sum;
        t += w5 * cell.weight;
      });
      if (t == 0) return uint8_t(0);
      return uint8_t(s / t > 255 ? 255 : int(s / t));
    });
  }

private:
  struct Cell {
    float weight = 0, sum = 0;
    int stamp = 0;
  };
  // Calls inVisit for every cell the pixel reaches with the product of its five axis weights
  // (multiplied in the order q, y, x, c0, c1, c2 as the text says).
  template <class F>
  void ForCells(const uint8_t* inColour, const Bins& inX, const Bins& inY, F&& inVisit) {
    const Bins& b0 = mColourAxis[inColour[0]];
    const Bins& b1 = mColourAxis[inColour[1]];
    const Bins& b2 = mColourAxis[inColour[2]];
    for (int iy = 0; iy < inY.count; ++iy)
      for (int ix = 0; ix < inX.count; ++ix)
        for (int i0 = 0; i0 < b0.count; ++i0)
          for (int i1 = 0; i1 < b1.count; ++i1)
            for (int i2 = 0; i2 < b2.count; ++i2) {
              const float w = inY.weight[iy] * inX.weight[ix] * b0.weight[i0] * b1.weight[i1] * b2.weight[i2];
              const size_t index = size_t(inX.bin[ix]) + size_t(mP) * size_t(inY.bin[iy]) +
                                   size_t(mP * mP) * (size_t(b0.bin[i0]) + size_t(mC) * (size_t(b1.bin[i1]) + size_t(mC) * size_t(b2.bin[i2])));
              inVisit(mCells.get()[index], w);
            }
  }

  Kind mKind;
  int mP, mC;
  double mMemory;
  int mWidth = 0, mHeight = 0, mPass = 1;
  std::vector<Bins> mColourAxis;
  struct Free {
    void operator()(Cell* inCells) const { std::free(inCells); }
  };
  std::unique_ptr<Cell, Free> mCells;
};

lumora::PlayTimeParams ParamsWith(int inQuality, int inCellMode, int inAlgorithm = 2) {
  lumora::PlayTimeParams params;
  params.mAlgorithm = inAlgorithm;
  params.mAlgorithmFlag[inAlgorithm][1] = inQuality;
  params.mAlgorithmFlag[inAlgorithm][4] = inCellMode;
  return params;
}

void ExpectPaintedAsStated(const Image& inPainted, const Image& inExpected, const std::string& inWhat) {
  const auto d = Compare(inPainted, inExpected);
  // The cells come out of the row groups with their additions in another order than the
  // reference's row order, which moves a few truncated means by 1.
  EXPECT_LE(d.mLargest, 1) << inWhat;
  EXPECT_LE(d.mPixels * 100, int64_t(inPainted.GetWidth()) * inPainted.GetHeight()) << inWhat;
}

using RGBXYCubeWorkers = vek::testing::WorkerCountTest;

// Rows of neighbouring workers share row bins; grouping the rows by bin keeps every cell to one job
// per phase, so any worker count learns the same cells as one thread.
TEST_P(RGBXYCubeWorkers, LearnsAndPaintsPhotosAsStatedForAnyWorkerCount) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  const int width = 72, height = 53;
  const Image frames[2] = {vek::testing::PhotoCrop(astronaut, 160, 50, width, height),
                           vek::testing::PhotoCrop(coffee, 240, 130, width, height)};
  const Image other = vek::testing::PhotoCrop(astronaut, 100, 100, 101, 77);
  ASSERT_TRUE(frames[0].IsValid() && frames[1].IsValid() && other.IsValid());
  const Image disc = vek::testing::DiscMatte(width, height);
  const Image ramp = vek::testing::RampMatte(width, height);
  struct Mode {
    int cellMode;
    Kind kind;
    double parameter;
  } modes[] = {{1, Kind::ClearIIR, 0}, {3, Kind::IIR, 10}, {0, Kind::IIR, 100}, {4, Kind::NoIIR, 1}};
  for (const Mode& mode : modes) {
    if (vek::testing::kSanitized && (mode.cellMode == 3 || mode.cellMode == 4)) continue;
    const lumora::PlayTimeParams params = ParamsWith(0, mode.cellMode);
    auto cube = CreateRGBXYCube(params, ImageDescriptor(), width, height);
    auto single = CreateRGBXYCube(params, ImageDescriptor(), width, height);
    ReferenceRGBXY reference(mode.kind, 10, 32, mode.parameter);
    const float resets[] = {1.0f, 0.0f, 0.3f, 0.0f};
    for (int pass = 0; pass < (vek::testing::kSanitized ? 2 : 4); ++pass) {
      const std::string what = "cell mode " + std::to_string(mode.cellMode) + " pass " + std::to_string(pass);
      const Image& colour = frames[pass % 2];
      const Image& grey = pass < 2 ? disc : ramp;
      cube->Update(colour, grey, resets[pass]);
      vek::testing::OnCallingThreadOnly([&] { single->Update(colour, grey, resets[pass]); });
      reference.Update(colour, grey, resets[pass]);
      for (const Image* target : {&frames[0], &other}) {
        const int w = int(target->GetWidth()), h = int(target->GetHeight());
        Image painted = FlatImage(w, h, PixelFormat_UInt8, 5);
        cube->Apply(*target, painted);
        Image alone = FlatImage(w, h, PixelFormat_UInt8, 5);
        vek::testing::OnCallingThreadOnly([&] { single->Apply(*target, alone); });
        EXPECT_TRUE(SamePixels(painted, alone)) << what << " at " << w << "x" << h;
        ExpectPaintedAsStated(painted, reference.Paint(*target), what + " at " + std::to_string(w));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, RGBXYCubeWorkers, ::testing::Values(1u, 2u, 8u));

TEST(RGBXYCube, BinInterpolationTables) {
  std::vector<BinInterpolationEntry> table;
  EXPECT_EQ(BuildBinInterpolation(table, 4, 2, 1), 2);
  ASSERT_EQ(table.size(), 4u);
  struct Expected {
    int position, count, index0, index1;
    float weight0, weight1;
    int nearest;
  };
  const Expected small[] = {{0, 1, 0, 0, 1, 0, 0}, {1, 1, 0, 0, 1, 0, 0}, {2, 2, 0, 1, 0.5f, 0.5f, 0}, {3, 1, 1, 0, 1, 0, 1}};
  const Expected colour[] = {{4, 1, 0, 0, 1, 0, 0},          {5, 2, 0, 7, 0.875f, 0.125f, 0},
                             {12, 1, 7, 0, 1, 0, 1},         {16, 2, 7, 14, 0.5f, 0.5f, 1},
                             {251, 2, 210, 217, 0.125f, 0.875f, 31}, {252, 1, 217, 0, 1, 0, 31},
                             {255, 1, 217, 0, 1, 0, 31}};
  auto check = [&](const Expected& e) {
    const BinInterpolationEntry& entry = table[size_t(e.position)];
    EXPECT_EQ(entry.mCount, e.count) << e.position;
    EXPECT_EQ(entry.mIndex0, e.index0) << e.position;
    if (e.count == 2) {
      EXPECT_EQ(entry.mIndex1, e.index1) << e.position;
      EXPECT_FLOAT_EQ(entry.mWeight1, e.weight1) << e.position;
    }
    EXPECT_FLOAT_EQ(entry.mWeight0, e.weight0) << e.position;
    EXPECT_EQ(entry.mNearest, e.nearest) << e.position;
  };
  for (const Expected& e : small) check(e);
  EXPECT_EQ(BuildBinInterpolation(table, 256, 32, 7), 224);
  for (const Expected& e : colour) check(e);
}

TEST(RGBXYCube, ConfidenceAndTheCellMemories) {
  // A one-pixel image of colour (4, 4, 4) reaches cell 0 alone, with weight q.
  const Image colour = FlatImage(1, 1, PixelFormat_RGB, 4);
  auto grey = [](uint8_t inValue) { return FlatImage(1, 1, PixelFormat_UInt8, inValue); };
  const float q0 = 164.84f;
  struct Case {
    Kind kind;
    double parameter;
    float resets[2];
    float weight;
  } cases[] = {
      {Kind::IIR, 100, {0.0f, 0.5f}, q0 + q0},  // 0.5 keeps the memory
      {Kind::IIR, 100, {0.0f, 0.51f}, q0},      // above 0.5 empties what the pass reaches
      {Kind::ClearIIR, 0, {0.0f, 0.0f}, q0},    // only the last pass
      {Kind::NoIIR, 1, {1.0f, 1.0f}, q0 + q0},  // everything, whatever the reset level
      {Kind::IIR, 1, {0.0f, 0.0f}, 163.84f + q0},  // memory 163.84: the old weight is scaled down
  };
  for (const Case& c : cases) {
    std::unique_ptr<VirtualCube> cube;
    float weight = 0;
    auto run = [&](auto* inCube) {
      inCube->Update(colour, grey(0), c.resets[0]);
      inCube->Update(colour, grey(0), c.resets[1]);
      weight = inCube->GetCell(0).mWeight;
      EXPECT_EQ(inCube->GetCell(0).mValueSum, 0.0f);
    };
    if (c.kind == Kind::IIR)
      run(std::make_unique<RGBXYCube<CellIIR>>(1, 1, 10, 10, 32, 32, 32, c.parameter).get());
    else if (c.kind == Kind::ClearIIR)
      run(std::make_unique<RGBXYCube<CellClearIIR>>(1, 1, 10, 10, 32, 32, 32, c.parameter).get());
    else
      run(std::make_unique<RGBXYCube<CellNoIIR>>(1, 1, 10, 10, 32, 32, 32, c.parameter).get());
    EXPECT_FLOAT_EQ(weight, c.weight) << int(c.kind) << " " << c.parameter;
  }

  RGBXYCube<CellNoIIR> cube(1, 1, 10, 10, 32, 32, 32, 1);
  cube.Update(colour, grey(128), 0);
  EXPECT_EQ(cube.GetCell(0).mWeight, 1.0f);
  EXPECT_EQ(cube.GetCell(0).mValueSum, 128.0f);
  cube.Update(colour, grey(255), 0);
  EXPECT_FLOAT_EQ(cube.GetCell(0).mWeight, 1.0f + 162.29f);

  // The first-touch rule of the remembering cell, on its own.
  CellIIR heavy{20000.0f, 2000000.0f, 0};
  heavy.Touch(2, 16384.0);
  EXPECT_EQ(heavy.mWeight, 16384.0f);
  EXPECT_EQ(heavy.mValueSum, 1638400.0f);
  EXPECT_EQ(heavy.mStamp, 2);
  CellIIR light{10000.0f, 5.0f, 0};
  light.Touch(2, 16384.0);
  EXPECT_EQ(light.mWeight, 10000.0f);
  EXPECT_EQ(light.mValueSum, 5.0f);
}

TEST(RGBXYCube, ApplyBeforeAndAfterLearningAndSizeChanges) {
  // Grey 128 has confidence 1 and these sizes give dyadic weights, so the painted means are exact.
  RGBXYCube<CellIIR> cube(8, 8, 10, 10, 32, 32, 32, 100);
  const Image dark = FlatImage(8, 8, PixelFormat_RGB, 0);
  const Image light = FlatImage(8, 8, PixelFormat_RGB, 255);
  Image grey = FlatImage(8, 8, PixelFormat_UInt8, 99);
  cube.Apply(dark, grey);
  EXPECT_TRUE(SamePixels(grey, FlatImage(8, 8, PixelFormat_UInt8, 99)));

  // A grey image smaller than the colour image is not learned from.
  cube.Update(dark, FlatImage(8, 7, PixelFormat_UInt8, 128), 0);
  EXPECT_FALSE(cube.IsAllocated());

  cube.Update(dark, FlatImage(8, 8, PixelFormat_UInt8, 128), 0);
  ASSERT_TRUE(cube.IsAllocated());
  EXPECT_EQ(cube.GetCellCount(), 3276800u);
  cube.Apply(dark, grey);
  EXPECT_TRUE(SamePixels(grey, FlatImage(8, 8, PixelFormat_UInt8, 128)));
  cube.Apply(light, grey);  // no cell of white holds data
  EXPECT_TRUE(SamePixels(grey, FlatImage(8, 8, PixelFormat_UInt8, 0)));
  Image small = FlatImage(7, 8, PixelFormat_UInt8, 99);
  cube.Apply(dark, small);  // a grey image that does not cover the colour image stays as it was
  EXPECT_TRUE(SamePixels(small, FlatImage(7, 8, PixelFormat_UInt8, 99)));

  // Painting at another size only rebuilds the position tables.
  Image big = FlatImage(16, 16, PixelFormat_UInt8, 1);
  cube.Apply(FlatImage(16, 16, PixelFormat_RGB, 0), big);
  EXPECT_TRUE(SamePixels(big, FlatImage(16, 16, PixelFormat_UInt8, 128)));
  cube.Apply(dark, grey);
  EXPECT_TRUE(SamePixels(grey, FlatImage(8, 8, PixelFormat_UInt8, 128)));

  // A colour image of another size in learning empties the cube.
  cube.Update(FlatImage(4, 4, PixelFormat_RGB, 255), FlatImage(4, 4, PixelFormat_UInt8, 10), 0);
  cube.Apply(dark, grey);
  EXPECT_TRUE(SamePixels(grey, FlatImage(8, 8, PixelFormat_UInt8, 0)));
}

TEST(RGBXYCube, FactoryReadsTheCurrentAlgorithmsFlags) {
  struct Case {
    int cellMode;
    int kind;  // 0 clear, 1 remembering, 2 accumulating
    double memory;
  } cases[] = {{1, 0, 0}, {2, 1, 163840}, {3, 1, 1638.4}, {4, 2, 0}, {0, 1, 16384}, {9, 1, 16384}};
  for (const Case& c : cases) {
    // The flags of algorithm 5 count; algorithm 2's are left at other values.
    lumora::PlayTimeParams params = ParamsWith(0, c.cellMode, 5);
    params.mAlgorithmFlag[2][4] = 4;
    auto cube = CreateRGBXYCube(params, ImageDescriptor(), 8, 8);
    if (c.kind == 0) {
      auto* typed = dynamic_cast<RGBXYCube<CellClearIIR>*>(cube.get());
      ASSERT_NE(typed, nullptr) << c.cellMode;
      EXPECT_EQ(typed->GetMemoryWeight(), c.memory);
    } else if (c.kind == 1) {
      auto* typed = dynamic_cast<RGBXYCube<CellIIR>*>(cube.get());
      ASSERT_NE(typed, nullptr) << c.cellMode;
      EXPECT_DOUBLE_EQ(typed->GetMemoryWeight(), c.memory);
    } else {
      ASSERT_NE(dynamic_cast<RGBXYCube<CellNoIIR>*>(cube.get()), nullptr) << c.cellMode;
    }
  }
}

#ifndef VEK_TEST_SANITIZED
// The finest quality: 20 x 20 x 50^3 cells of 12 bytes, 572 MiB.
TEST(RGBXYCube, FinestQualityAllocatesAndPaints) {
  auto cube = CreateRGBXYCube(ParamsWith(2, 0), ImageDescriptor(), 40, 30);
  auto* typed = dynamic_cast<RGBXYCube<CellIIR>*>(cube.get());
  ASSERT_NE(typed, nullptr);
  const Image colour = MakeImage(40, 30, PixelFormat_RGB, [](int x, int y, int c) { return uint8_t(x * 5 + y * 3 + c * 70); });
  cube->Update(colour, FlatImage(40, 30, PixelFormat_UInt8, 240), 1.0f);
  ASSERT_TRUE(typed->IsAllocated());
  EXPECT_EQ(typed->GetCellCount(), 50000000u);
  Image grey = FlatImage(40, 30, PixelFormat_UInt8, 0);
  cube->Apply(colour, grey);
  const auto d = Compare(grey, FlatImage(40, 30, PixelFormat_UInt8, 240));
  EXPECT_LE(d.mLargest, 1);
}

// Where memory is short the finest quality cannot be had: the cube stays empty, leaves the grey
// image alone and says so once.
TEST(RGBXYCube, FailedAllocationLeavesTheCubeEmpty) {
  vek::testing::ScopedDebugOutputFile output;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  ASSERT_GT(pages, 0);
  rlimit limited = saved;
  limited.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);

  auto cube = CreateRGBXYCube(ParamsWith(2, 0), ImageDescriptor(), 16, 16);
  auto* typed = dynamic_cast<RGBXYCube<CellIIR>*>(cube.get());
  const Image colour = FlatImage(16, 16, PixelFormat_RGB, 50);
  cube->Update(colour, FlatImage(16, 16, PixelFormat_UInt8, 0), 0);
  cube->Update(colour, FlatImage(16, 16, PixelFormat_UInt8, 0), 0);
  const bool allocated = typed->IsAllocated();
  Image grey = FlatImage(16, 16, PixelFormat_UInt8, 77);
  cube->Apply(colour, grey);
  setrlimit(RLIMIT_AS, &saved);

  EXPECT_FALSE(allocated);
  EXPECT_TRUE(SamePixels(grey, FlatImage(16, 16, PixelFormat_UInt8, 77)));
  const std::string text = output.Read();
  const size_t first = text.find("RGBXYCube: no memory");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("RGBXYCube: no memory", first + 1), std::string::npos) << text;
}
#endif

// The AVX2 painting row gives the plain row's bytes on every row length up to 301 and from several
// starts, on rows of one and of two row bins, where all of a pixel's cells are empty (0) and where
// they are learned, and writes nothing past the row; for cells with and without a stamp.
template <class Cell>
void ExpectApplyTwinMatchesPlain() {
  const int width = 301, height = 29;
  std::mt19937 random(7);
  // Learned from colours of the lower half of each byte, painted over any colours: some pixels
  // reach no learned cell.
  const Image learned = MakeImage(width, height, PixelFormat_RGB, [&](int, int, int) { return uint8_t(random() % 128); });
  const Image painted = MakeImage(width, height, PixelFormat_RGB, [&](int x, int, int) {
    return uint8_t(x % 7 == 0 ? random() % 128 : random());
  });
  const Image grey = MakeImage(width, height, PixelFormat_UInt8, [&](int, int, int) { return uint8_t(random()); });
  RGBXYCube<Cell> cube(width, height, 10, 10, 32, 32, 32, 100.0);
  cube.Update(learned, grey, 0.0f);
  cube.Update(painted, MakeImage(width, height, PixelFormat_UInt8, [](int x, int, int) { return uint8_t(x % 2 ? 0 : 255); }), 0.0f);
  Image whole = FlatImage(width, height, PixelFormat_UInt8, 0);
  cube.Apply(painted, whole);  // builds the painting tables for this size
  const uint8_t kGuard = 0x5A;
  for (int y : {0, 1, height / 2, height - 1})
    for (int length = 1; length <= width; ++length)
      for (int from : {0, length / 3, length % 8}) {
        std::vector<uint8_t> plain(size_t(length) + 16, kGuard), twin = plain;
        cube.ApplyRowPlain(y, from, length, painted.GetRow(y), plain.data());
        const int32_t done = cube.ApplyRowAVX2(y, from, length, painted.GetRow(y), twin.data());
        ASSERT_EQ(done, (length - from) / 8 * 8) << length;
        cube.ApplyRowPlain(y, from + done, length, painted.GetRow(y), twin.data());
        ASSERT_EQ(twin, plain) << "row " << y << " from " << from << " to " << length;
      }
  // Both kinds of painted pixel occur.
  int empty = 0;
  for (int x = 0; x < width; ++x) empty += whole.GetRow(height / 2)[x] == 0;
  EXPECT_GT(empty, 0);
  EXPECT_LT(empty, width);
}

TEST(RGBXYCube, PaintingTwinMatchesThePlainRow) {
#if defined(__x86_64__)
  if (!vek::CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  ExpectApplyTwinMatchesPlain<CellIIR>();
  ExpectApplyTwinMatchesPlain<CellNoIIR>();
#else
  GTEST_SKIP() << "no vector twins on this processor";
#endif
}

}  // namespace
