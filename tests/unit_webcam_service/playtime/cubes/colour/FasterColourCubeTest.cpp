#include "unit_webcam_service/playtime/cubes/colour/FasterColourCubeImpl.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/cubes/CubeTestImages.h"

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vek::gfx;
using vek::testing::FlatImage;
using vek::testing::MakeImage;
using vek::testing::SamePixels;

namespace {

// The cube as the text states it: every pixel in row order, one cell each.
class ReferenceFasterCube {
public:
  ReferenceFasterCube(int inBits, int inWidth, int inHeight)
      : mBits(inBits), mWidth(inWidth), mHeight(inHeight), mAcross((inWidth + 7) / 8) {
    mCells.assign(size_t(mAcross * ((inHeight + 7) / 8)) << (3 * inBits), {0, 1});
  }
  void Update(const Image& inColour, const Image& inValues) {
    for (int y = 0; y < mHeight; ++y)
      for (int x = 0; x < mWidth; ++x) {
        const int v = inValues.GetRow(y)[x];
        if (v == 128) continue;
        auto& cell = Cell(inColour, x, y);
        cell.first += (v - 128) * 128;
        cell.second += std::abs(v - 128);
        if (cell.second > 262144) {
          cell.first = int32_t(float(cell.first) * 262144.0f / float(cell.second) + 0.5f);
          cell.second = 262144;
        }
      }
  }
  Image Output(const Image& inColour) {
    return MakeImage(mWidth, mHeight, PixelFormat_UInt8, [&](int x, int y, int) {
      const auto& cell = Cell(inColour, x, y);
      return uint8_t(std::clamp(cell.first / cell.second + 128, 0, 255));
    });
  }

private:
  std::pair<int32_t, int32_t>& Cell(const Image& inColour, int inX, int inY) {
    const uint8_t* c = inColour.GetRow(inY) + 3 * inX;
    const int shift = 8 - mBits, levels = 1 << mBits;
    const size_t block = size_t((inY / 8) * mAcross + inX / 8);
    return mCells[(block << (3 * mBits)) + size_t(((c[0] >> shift) * levels + (c[1] >> shift)) * levels + (c[2] >> shift))];
  }
  int mBits, mWidth, mHeight, mAcross;
  std::vector<std::pair<int32_t, int32_t>> mCells;
};

class FasterColourCubeWorkers : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override { vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, GetParam()); }
};

// Learning hands whole block bands to the workers, so every worker count gives the reference's
// cells exactly; the frame is large enough for the pool, its last band short.
TEST_P(FasterColourCubeWorkers, LearnsAndPaintsPhotosExactlyAsStated) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  const int width = 211, height = 163;
  const Image frames[2] = {vek::testing::PhotoCrop(astronaut, 180, 60, width, height),
                           vek::testing::PhotoCrop(coffee, 250, 150, width, height)};
  ASSERT_TRUE(frames[0].IsValid() && frames[1].IsValid());
  const Image mattes[2] = {vek::testing::DiscMatte(width, height), vek::testing::RampMatte(width, height)};
  for (int bits : {4, 5}) {
    auto cube = CreateFasterColourCube(width, height, bits);
    ReferenceFasterCube reference(bits, width, height);
    // Enough frames of strong votes that busy cells saturate and rescale.
    for (int frame = 0; frame < 40; ++frame) {
      const Image& colour = frames[frame % 2];
      const Image& matte = mattes[(frame / 2) % 2];
      cube->UpdateValues(colour, matte);
      reference.Update(colour, matte);
    }
    for (const Image& colour : frames) {
      Image painted = FlatImage(width, height, PixelFormat_UInt8, 3);
      cube->OutputValues(colour, painted);
      EXPECT_TRUE(SamePixels(painted, reference.Output(colour))) << "bits " << bits;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, FasterColourCubeWorkers, ::testing::Values(1u, 2u, 8u));

TEST(FasterColourCube, VotesOfOneCell) {
  const Image colour = FlatImage(9, 1, PixelFormat_RGB, 40);
  auto vote = [&](FasterColourCubeImpl<5, 3>& ioCube, uint8_t inValue, int inTimes) {
    const Image values = MakeImage(9, 1, PixelFormat_UInt8, [&](int x, int, int) { return uint8_t(x == 0 ? inValue : 128); });
    for (int i = 0; i < inTimes; ++i) ioCube.UpdateValues(colour, values);
  };
  auto painted = [&](FasterColourCubeImpl<5, 3>& ioCube) {
    Image out = FlatImage(9, 1, PixelFormat_UInt8, 0);
    ioCube.OutputValues(colour, out);
    return int(out.GetRow(0)[0]);
  };
  struct Case {
    uint8_t value;
    int times;
    int32_t sum, weight;
    int paints;
  } cases[] = {
      {128, 5, 0, 1, 128},
      {255, 1, 16256, 128, 255},
      {0, 1, -16384, 129, 1},
      {255, 2064, 2064 * 16256, 1 + 2064 * 127, 255},
      // The 2065th vote passes 262144: the sum is scaled by 262144 / 262256 in single precision.
      {255, 2065, 33554304, 262144, 255},
  };
  for (const Case& c : cases) {
    FasterColourCubeImpl<5, 3> cube;
    cube.SetSize(9, 1);
    vote(cube, c.value, c.times);
    const auto& cell = cube.GetCell(0, 0, colour.GetRow(0));
    EXPECT_EQ(cell.mSum, c.sum) << int(c.value) << " x" << c.times;
    EXPECT_EQ(cell.mWeight, c.weight) << int(c.value) << " x" << c.times;
    EXPECT_EQ(painted(cube), c.paints) << int(c.value) << " x" << c.times;
  }
}

// Two colours of one block whose cells differ in one plane's place only: with a plane shifted one
// bit short they would share a cell and their opposite votes would cancel. Quantised planes
// (0, 0, 2^(B-1)) against (0, 1, 0), and (0, 2^(B-1), 0) against (1, 0, 0).
TEST(FasterColourCube, NeighbouringCellsOfOneBlockKeepTheirOwnVotes) {
  for (int bits : {4, 5, 6}) {
    const int shift = 8 - bits, half = 1 << (bits - 1);
    const uint8_t pairs[2][2][3] = {
        {{0, 0, uint8_t(half << shift)}, {0, uint8_t(1 << shift), 0}},
        {{0, uint8_t(half << shift), 0}, {uint8_t(1 << shift), 0, 0}},
    };
    for (const auto& pair : pairs) {
      SCOPED_TRACE(testing::Message() << "bits " << bits << " colours " << int(pair[0][1]) << "," << int(pair[0][2]));
      // One 8 x 1 block: the first four pixels vote for, the last four against.
      const Image colour = MakeImage(8, 1, PixelFormat_RGB, [&](int x, int, int c) { return pair[x < 4 ? 0 : 1][c]; });
      const Image votes = MakeImage(8, 1, PixelFormat_UInt8, [](int x, int, int) { return uint8_t(x < 4 ? 255 : 0); });
      auto cube = CreateFasterColourCube(8, 1, bits);
      cube->UpdateValues(colour, votes);
      Image out = FlatImage(8, 1, PixelFormat_UInt8, 7);
      cube->OutputValues(colour, out);
      // For: 4 x 127 x 128 / (1 + 4 x 127) + 128 clamps to 255; against: -4 x 128 x 128 / (1 + 4 x 128) + 128 = 1.
      for (int x = 0; x < 8; ++x) EXPECT_EQ(out.GetRow(0)[x], x < 4 ? 255 : 1) << x;
    }
  }
}

TEST(FasterColourCube, BlocksSizesAndReset) {
  FasterColourCubeImpl<4, 3> cube;
  cube.SetSize(9, 2);
  EXPECT_EQ(cube.GetBlocksAcross(), 2);
  // Column 8 votes in the second block only.
  const Image colour = FlatImage(9, 2, PixelFormat_RGB, 200);
  cube.UpdateValues(colour, MakeImage(9, 2, PixelFormat_UInt8, [](int x, int, int) { return uint8_t(x == 8 ? 255 : 128); }));
  Image out = FlatImage(9, 2, PixelFormat_UInt8, 0);
  cube.OutputValues(colour, out);
  EXPECT_EQ(out.GetRow(0)[7], 128);
  EXPECT_EQ(out.GetRow(0)[8], 255);

  cube.SetSize(9, 2);  // the same size keeps the votes
  cube.OutputValues(colour, out);
  EXPECT_EQ(out.GetRow(1)[8], 255);
  cube.Reset();
  cube.OutputValues(colour, out);
  EXPECT_EQ(out.GetRow(1)[8], 128);

  // Images of another size are neither learned nor painted.
  cube.UpdateValues(FlatImage(8, 2, PixelFormat_RGB, 200), FlatImage(8, 2, PixelFormat_UInt8, 0));
  cube.UpdateValues(colour, FlatImage(9, 3, PixelFormat_UInt8, 0));
  Image other = FlatImage(9, 3, PixelFormat_UInt8, 5);
  cube.OutputValues(colour, other);
  EXPECT_TRUE(SamePixels(other, FlatImage(9, 3, PixelFormat_UInt8, 5)));
  cube.OutputValues(colour, out);
  EXPECT_TRUE(SamePixels(out, FlatImage(9, 2, PixelFormat_UInt8, 128)));
}

TEST(FasterColourCube, SizesBeyondThirtyTwoBitCellIndicesAreRefused) {
  // 128 x 64 blocks of 64^3 cells make exactly 2^31 cells.
  auto cube = CreateFasterColourCube(1024, 512, 6);
  auto* impl = dynamic_cast<FasterColourCubeImpl<6, 3>*>(cube.get());
  ASSERT_NE(impl, nullptr);
  EXPECT_FALSE(impl->HasCells());
  const Image colour = FlatImage(1024, 512, PixelFormat_RGB, 10);
  cube->UpdateValues(colour, FlatImage(1024, 512, PixelFormat_UInt8, 255));
  Image out = FlatImage(1024, 512, PixelFormat_UInt8, 17);
  cube->OutputValues(colour, out);
  EXPECT_TRUE(SamePixels(out, FlatImage(1024, 512, PixelFormat_UInt8, 17)));
  cube->Reset();

  // The factory picks the instance by bits, and an unsized cube has no cells.
  using Four = FasterColourCubeImpl<4, 3>;
  using Five = FasterColourCubeImpl<5, 3>;
  using Six = FasterColourCubeImpl<6, 3>;
  EXPECT_NE(dynamic_cast<Four*>(CreateFasterColourCube(0, 0, 2).get()), nullptr);
  EXPECT_NE(dynamic_cast<Five*>(CreateFasterColourCube(0, 0, 5).get()), nullptr);
  auto unsized = CreateFasterColourCube(0, 0, 7);
  ASSERT_NE(dynamic_cast<Six*>(unsized.get()), nullptr);
  EXPECT_FALSE(dynamic_cast<Six*>(unsized.get())->HasCells());
}

}  // namespace
