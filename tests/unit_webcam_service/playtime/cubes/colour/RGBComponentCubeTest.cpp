#include "unit_webcam_service/playtime/cubes/colour/RGBComponentCube.h"

#include "tests/support/TestData.h"
#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/cubes/CubeTestImages.h"
#include "tests/unit_webcam_service/playtime/cubes/CubeTestPool.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"

#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vek::gfx;
using vek::testing::FlatImage;
using vek::testing::MakeImage;
using vek::testing::SamePixels;

namespace {

lumora::PlayTimeParams ParamsWith(int inKind, int inQuality, int inCellMode) {
  lumora::PlayTimeParams params;
  params.mAlgorithm = 3;
  params.mAlgorithmFlag[3][0] = inKind;
  params.mAlgorithmFlag[3][1] = inQuality;
  params.mAlgorithmFlag[3][4] = inCellMode;
  return params;
}

// The cube as the text states it, cell by cell on one thread.
class ReferenceComponentCube {
public:
  ReferenceComponentCube(int inWidth, int inHeight, int inDivisor, float inDecay, bool inBinary)
      : mDecay(inDecay), mBinary(inBinary) {
    const int s = inWidth / inDivisor;
    mCols = (inWidth + s - 1) / s;
    mRows = (inHeight + s - 1) / s;
    for (int i = 0; i < mRows; ++i)
      for (int j = 0; j < mCols; ++j)
        mCells.push_back({j * inWidth / mCols, (j + 1) * inWidth / mCols, i * inHeight / mRows, (i + 1) * inHeight / mRows});
  }

  void Update(const Image& inColour, const Image& inGrey) {
    for (Cell& cell : mCells) {
      for (int y = cell.y0; y < cell.y1; ++y)
        for (int x = cell.x0; x < cell.x1; ++x) {
          const int v = inGrey.GetRow(y)[x];
          for (int m = 0; m < 3; ++m) {
            Entry& e = cell.acc[m][inColour.GetRow(y)[3 * x + m]];
            if (!mBinary) {
              e.sum += float(v);
              e.weight += 1.0f;
            } else if (v != 128) {
              e.weight += float(std::abs(v - 128));
              e.sum += v < 128 ? 0.0f : float(255 * (v - 128));
            }
          }
        }
      for (int m = 0; m < 3; ++m) {
        Entry run{cell.acc[m][0].sum + cell.acc[m][1].sum + cell.acc[m][2].sum,
                  cell.acc[m][0].weight + cell.acc[m][1].weight + cell.acc[m][2].weight};
        for (int v = 0; v < 256; ++v) {
          if (v + 3 <= 255) run.sum += cell.acc[m][v + 3].sum, run.weight += cell.acc[m][v + 3].weight;
          if (v - 4 >= 0) run.sum -= cell.acc[m][v - 4].sum, run.weight -= cell.acc[m][v - 4].weight;
          cell.table[m][v] = run;
        }
        for (Entry& e : cell.acc[m]) {
          if (mDecay == 0.0f) e = {0, 0};
          else if (mDecay != 1.0f) e.sum *= mDecay, e.weight *= mDecay;
        }
      }
    }
  }

  Image Paint(const Image& inColour) const {
    const int W = int(inColour.GetWidth()), H = int(inColour.GetHeight());
    Image out = FlatImage(W, H, PixelFormat_UInt8, 0);
    const int hx = W / (2 * mCols), hy = H / (2 * mRows);
    for (int i = 0; i <= mRows; ++i) {
      const int ya = std::max(i * H / mRows - hy, 0), yb = std::min((i + 1) * H / mRows - hy, H);
      if (ya == yb) continue;
      for (int j = 0; j <= mCols; ++j) {
        const int xa = std::max(j * W / mCols - hx, 0), xb = std::min((j + 1) * W / mCols - hx, W);
        if (xa == xb) continue;
        const Cell* c[4] = {&At(std::max(i - 1, 0), std::max(j - 1, 0)), &At(std::max(i - 1, 0), std::min(j, mCols - 1)),
                            &At(std::min(i, mRows - 1), std::max(j - 1, 0)), &At(std::min(i, mRows - 1), std::min(j, mCols - 1))};
        const float dx = float(1.0 / (xb - xa)), dy = float(1.0 / (yb - ya));
        float gy = dy / 2;
        for (int y = ya; y < yb; ++y, gy += dy) {
          float gx = dx / 2;
          for (int x = xa; x < xb; ++x, gx += dx) {
            int e[3];
            for (int m = 0; m < 3; ++m) {
              const int b = inColour.GetRow(y)[3 * x + m];
              auto mix = [&](float Entry::*inField) {
                const float top = c[0]->table[m][b].*inField + (c[1]->table[m][b].*inField - c[0]->table[m][b].*inField) * gx;
                return top + ((c[2]->table[m][b].*inField + (c[3]->table[m][b].*inField - c[2]->table[m][b].*inField) * gx) - top) * gy;
              };
              const float w = mix(&Entry::weight);
              e[m] = w != 0 ? int(mix(&Entry::sum) / w) : 128;
            }
            std::sort(e, e + 3);
            out.GetWritableRow(y)[x] = uint8_t(std::clamp(e[1], 0, 255));
          }
        }
      }
    }
    return out;
  }

private:
  struct Entry {
    float sum = 0, weight = 0;
  };
  struct Cell {
    int x0, x1, y0, y1;
    Entry acc[3][256]{};
    Entry table[3][256]{};
  };
  const Cell& At(int inRow, int inColumn) const { return mCells[size_t(inColumn + inRow * mCols)]; }

  float mDecay;
  bool mBinary;
  int mCols, mRows;
  std::vector<Cell> mCells;
};

using RGBComponentCubeWorkers = vek::testing::WorkerCountTest;

// Cells are learned and spans painted whole by one worker each, so any worker count paints the
// reference's bytes exactly.
TEST_P(RGBComponentCubeWorkers, LearnsAndPaintsPhotosExactlyAsStated) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  const int width = 96, height = 72;
  const Image frames[2] = {vek::testing::PhotoCrop(astronaut, 150, 40, width, height),
                           vek::testing::PhotoCrop(coffee, 230, 110, width, height)};
  const Image larger = vek::testing::PhotoCrop(astronaut, 120, 20, 2 * width + 3, 2 * height + 1);
  ASSERT_TRUE(frames[0].IsValid() && frames[1].IsValid() && larger.IsValid());
  const Image mattes[2] = {vek::testing::DiscMatte(width, height), vek::testing::RampMatte(width, height)};
  struct Case {
    int kind, quality, cellMode, divisor;
    float decay;
  } cases[] = {{0, 0, 0, 12, 0.9f}, {8, 1, 1, 24, 0.0f}, {0, 2, 4, 36, 1.0f}, {8, 0, 3, 12, 0.7f}, {0, 1, 2, 24, 0.99f}};
  for (const Case& c : cases) {
    if (vek::testing::kSanitized && &c - cases >= 2) break;
    RGBComponentCube cube(ParamsWith(c.kind, c.quality, c.cellMode), ImageDescriptor(), width, height);
    ReferenceComponentCube reference(width, height, c.divisor, c.decay, c.kind == 8);
    EXPECT_EQ(cube.GetDecay(), c.decay);
    for (int frame = 0; frame < (vek::testing::kSanitized ? 2 : 3); ++frame) {
      const std::string what = "kind " + std::to_string(c.kind) + " quality " + std::to_string(c.quality) +
                               " mode " + std::to_string(c.cellMode) + " frame " + std::to_string(frame);
      cube.Update(frames[frame % 2], mattes[frame / 2 == 0 ? frame % 2 : 0], 1.0f);
      reference.Update(frames[frame % 2], mattes[frame / 2 == 0 ? frame % 2 : 0]);
      for (const Image* target : {&frames[0], &larger}) {
        Image painted = FlatImage(int(target->GetWidth()), int(target->GetHeight()), PixelFormat_UInt8, 3);
        cube.Apply(*target, painted);
        EXPECT_TRUE(SamePixels(painted, reference.Paint(*target))) << what << " at " << target->GetWidth();
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, RGBComponentCubeWorkers, ::testing::Values(1u, 2u, 8u));

TEST(RGBComponentCube, GridBySettings) {
  struct Case {
    int width, quality, cols, rows;
  } cases[] = {{160, 1, 27, 20}, {160, 2, 40, 30}, {160, 0, 13, 10}, {160, 5, 13, 10}, {11, 0, 0, 0}, {35, 2, 0, 0}};
  for (const Case& c : cases) {
    if (vek::testing::kSanitized && &c - cases >= 2) break;
    RGBComponentCube cube(ParamsWith(0, c.quality, 0), ImageDescriptor(), c.width, 120);
    EXPECT_EQ(cube.GetColumns(), c.cols) << c.width << " q" << c.quality;
    EXPECT_EQ(cube.GetRows(), c.rows) << c.width << " q" << c.quality;
  }
  RGBComponentCube cube(ParamsWith(0, 1, 0), ImageDescriptor(), 160, 120);
  EXPECT_EQ(cube.GetCells()[1].mX0, 5);
  EXPECT_EQ(cube.GetCells()[1].mX1, 11);
  EXPECT_FALSE(cube.IsBinary());
  EXPECT_TRUE(RGBComponentCube(ParamsWith(8, 1, 0), ImageDescriptor(), 160, 120).IsBinary());

  // Too narrow for a cell: nothing is learned or painted.
  auto narrow = CreateRGBComponentCube(ParamsWith(0, 0, 0), ImageDescriptor(), 11, 20);
  Image grey = FlatImage(11, 20, PixelFormat_UInt8, 9);
  narrow->Update(FlatImage(11, 20, PixelFormat_RGB, 1), grey, 0);
  narrow->Apply(FlatImage(11, 20, PixelFormat_RGB, 1), grey);
  EXPECT_TRUE(SamePixels(grey, FlatImage(11, 20, PixelFormat_UInt8, 9)));
}

TEST(RGBComponentCube, UndecidedAndRefusedInputPaint128) {
  const Image colour = MakeImage(48, 36, PixelFormat_RGB, [](int x, int y, int c) { return uint8_t(x * 5 + y + c * 40); });
  // Binary mode gathers no weight from grey 128.
  auto binary = CreateRGBComponentCube(ParamsWith(8, 0, 0), ImageDescriptor(), 48, 36);
  binary->Update(colour, FlatImage(48, 36, PixelFormat_UInt8, 128), 0);
  Image grey = FlatImage(48, 36, PixelFormat_UInt8, 0);
  binary->Apply(colour, grey);
  EXPECT_TRUE(SamePixels(grey, FlatImage(48, 36, PixelFormat_UInt8, 128)));

  // Images smaller than the construction size are not learned from.
  auto cube = CreateRGBComponentCube(ParamsWith(0, 0, 0), ImageDescriptor(), 48, 36);
  cube->Update(FlatImage(47, 36, PixelFormat_RGB, 1), FlatImage(47, 36, PixelFormat_UInt8, 0), 0);
  cube->Update(colour, FlatImage(48, 35, PixelFormat_UInt8, 0), 0);
  cube->Update(Image(), Image(), 0);
  cube->Apply(colour, grey);
  EXPECT_TRUE(SamePixels(grey, FlatImage(48, 36, PixelFormat_UInt8, 128)));
  // A grey image that does not cover the colour image is not painted.
  Image small = FlatImage(40, 36, PixelFormat_UInt8, 4);
  cube->Apply(colour, small);
  EXPECT_TRUE(SamePixels(small, FlatImage(40, 36, PixelFormat_UInt8, 4)));
}

}  // namespace
