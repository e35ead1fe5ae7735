#include "unit_webcam_service/playtime/cubes/colour/ColourCubeGrid.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCubeRolling.h"
#include "unit_webcam_service/playtime/cubes/colour/FastColourCubeGrid.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/cubes/colour/ColourCubeReference.h"
#include "tests/unit_webcam_service/playtime/cubes/CubeTestImages.h"
#include "tests/unit_webcam_service/playtime/cubes/CubeTestPool.h"

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vek::gfx;
using vek::testing::Copy;
using vek::testing::Crop;
using vek::testing::FlatImage;
using vek::testing::GreyRendering;
using vek::testing::MakeImage;
using vek::testing::Photo;
using vek::testing::ReferenceCube;
using vek::testing::SamePixels;

namespace {

// The photo mirrored at its right and bottom edges to the size.
Image Mirrored(const Image& photo, int width, int height) {
  const int w = int(photo.GetWidth()), h = int(photo.GetHeight());
  return MakeImage(width, height, PixelFormat_RGB, [&](int x, int y, int c) {
    return photo.GetRow(y < h ? y : 2 * h - 1 - y)[3 * (x < w ? x : 2 * w - 1 - x) + c];
  });
}

// A synthetic depth: a ramp from the top left to the bottom right.
Image DepthRamp(int width, int height) {
  return MakeImage(width, height, PixelFormat_UInt8,
                   [&](int x, int y, int) { return uint8_t((x + y) * 255 / std::max(width + height - 2, 1)); });
}

// ---- rolling window ----

Image ReferenceRolling(const Image& colour, const Image& grey, int reachX, int reachY) {
  const int w = int(colour.GetWidth()), h = int(colour.GetHeight());
  auto index = [&](int x, int y) {
    const uint8_t* p = colour.GetRow(y) + 3 * x;
    return ReferenceCube::Index(ReferenceCube::Nearest(p[0]), ReferenceCube::Nearest(p[1]), ReferenceCube::Nearest(p[2]));
  };
  return MakeImage(w, h, PixelFormat_UInt8, [&](int x, int y, int) {
    unsigned sum = 0, count = 0;
    for (int v = std::max(y - reachY, 0); v <= y; ++v)
      for (int u = std::max(x - reachX, 0); u <= x; ++u)
        if (index(u, v) == index(x, y)) {
          sum += grey.GetRow(v)[u];
          ++count;
        }
    return uint8_t(sum / count);
  });
}

TEST(ColourCubeRolling, PhotosAverageTheirWindowsInAndOutOfPlace) {
  VEK_REQUIRE_TEST_DATA(chelsea, vek::testing::data::kChelsea);
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  const Image photos[2] = {Crop(Photo(chelsea), 150, 60, 270, 140), Crop(Photo(coffee), 200, 100, 331, 190)};
  for (const Image& colour : photos) {
    ASSERT_TRUE(colour.IsValid());
    const int w = int(colour.GetWidth()), h = int(colour.GetHeight());
    for (const Image& grey : {GreyRendering(colour), DepthRamp(w, h)}) {
      // The stage's reach (a tenth of each side), a wide flat window, and a tall one.
      for (auto [rx, ry] : {std::pair{w / 10, h / 10}, std::pair{40, 2}, std::pair{0, 30}}) {
        const std::string what = std::to_string(w) + "x" + std::to_string(h) + " reach " + std::to_string(rx) + "," +
                                 std::to_string(ry);
        const Image expected = ReferenceRolling(colour, grey, rx, ry);
        ColourCubeRolling rolling(rx, ry);
        Image out = FlatImage(w, h, PixelFormat_UInt8, 1);
        ASSERT_TRUE(rolling.Process(colour, grey, out)) << what;
        EXPECT_TRUE(SamePixels(out, expected)) << what;
        // The stage's call: the grey image is its own output.
        Image inPlace = Copy(grey);
        ASSERT_TRUE(rolling.Process(colour, inPlace, inPlace)) << what;
        EXPECT_TRUE(SamePixels(inPlace, expected)) << what;
      }
    }
  }
}

TEST(ColourCubeRolling, EdgesOfTheWindowAndImagesThatDoNotFit) {
  // Reach 0 (an image under 10 x 10 at the stage): every pixel is its own window.
  const Image colour = MakeImage(9, 7, PixelFormat_RGB, [](int x, int y, int c) { return uint8_t(x * 16 + y * 4 + c); });
  const Image grey = MakeImage(9, 7, PixelFormat_UInt8, [](int x, int y, int) { return uint8_t(x * 29 + y * 3); });
  ColourCubeRolling identity(0, 0);
  Image out = FlatImage(9, 7, PixelFormat_UInt8, 0);
  ASSERT_TRUE(identity.Process(colour, grey, out));
  EXPECT_TRUE(SamePixels(out, grey));

  // Coarse levels: 247 is 15, 7 is 0, 8 is 1. The window of the last pixel holds 247 and 255 (both
  // 15) and 7 (0); 8 has a level of its own and keeps its grey value.
  const uint8_t reds[4] = {247, 7, 8, 255};
  const uint8_t greys[4] = {10, 20, 30, 41};
  const Image line = MakeImage(4, 1, PixelFormat_RGB, [&](int x, int, int c) { return c == 0 ? reds[x] : uint8_t(0); });
  const Image values = MakeImage(4, 1, PixelFormat_UInt8, [&](int x, int, int) { return greys[x]; });
  ColourCubeRolling wide(3, 0);
  Image lineOut = FlatImage(4, 1, PixelFormat_UInt8, 0);
  ASSERT_TRUE(wide.Process(line, values, lineOut));
  const uint8_t expected[4] = {10, 20, 30, (10 + 41) / 2};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(lineOut.GetRow(0)[x], expected[x]) << x;

  // Images that do not fit: false, the output unchanged.
  ColourCubeRolling rolling(2, 2);
  const Image smaller = FlatImage(9, 6, PixelFormat_UInt8, 5);
  const Image rgba = FlatImage(9, 7, PixelFormat_RGBA, 5);
  Image kept = FlatImage(9, 7, PixelFormat_UInt8, 77);
  EXPECT_FALSE(rolling.Process(colour, smaller, kept));
  EXPECT_FALSE(rolling.Process(rgba, grey, kept));
  Image smallOut = FlatImage(9, 6, PixelFormat_UInt8, 77);
  EXPECT_FALSE(rolling.Process(colour, grey, smallOut));
  EXPECT_TRUE(SamePixels(kept, FlatImage(9, 7, PixelFormat_UInt8, 77)));
  EXPECT_TRUE(SamePixels(smallOut, FlatImage(9, 6, PixelFormat_UInt8, 77)));
}

// ---- grid of colour cubes ----

class ReferenceGrid {
public:
  ReferenceGrid(int width, int height, int cw, int ch)
      : mWidth(width), mHeight(height), mCw(cw), mCh(ch), mCols((width + cw - 1) / cw), mRows((height + ch - 1) / ch),
        mOx((width - cw * mCols) / 2), mOy((height - ch * mRows) / 2), mCubes(size_t(mCols * mRows)) {}

  void Learn(const Image& colour, const Image& grey, float reset) {
    for (int i = 0; i < mRows; ++i)
      for (int j = 0; j < mCols; ++j) {
        const int x0 = std::clamp(mOx + mCw * (j - 1), 0, mWidth), x1 = std::clamp(mOx + mCw * (j + 1), 0, mWidth);
        const int y0 = std::clamp(mOy + mCh * (i - 1), 0, mHeight), y1 = std::clamp(mOy + mCh * (i + 1), 0, mHeight);
        Cube(i, j).Learn(ColourCube::kHQ, Crop(colour, x0, y0, x1, y1), Crop(grey, x0, y0, x1, y1), reset);
      }
  }

  Image Paint(const Image& colour) const {
    Image out = FlatImage(mWidth, mHeight, PixelFormat_UInt8, 0);
    for (int i = 0; i < mRows; ++i)
      for (int j = 0; j < mCols; ++j) {
        const int x0 = std::clamp(mOx + mCw * j, 0, mWidth), x1 = std::clamp(mOx + mCw * (j + 1), 0, mWidth);
        const int y0 = std::clamp(mOy + mCh * i, 0, mHeight), y1 = std::clamp(mOy + mCh * (i + 1), 0, mHeight);
        const unsigned len = unsigned(x1 - x0), hgt = unsigned(y1 - y0);
        const int right = std::min(j + 1, mCols - 1), below = std::min(i + 1, mRows - 1);
        for (unsigned k = 0; k < hgt; ++k)
          for (unsigned l = 0; l < len; ++l) {
            const uint8_t* p = colour.GetRow(y0 + int(k)) + 3 * (x0 + int(l));
            const unsigned P = unsigned(Cube(i, j).Paint(ColourCube::kHQ, p));
            const unsigned Q = unsigned(Cube(i, right).Paint(ColourCube::kHQ, p));
            const unsigned S = unsigned(Cube(below, j).Paint(ColourCube::kHQ, p));
            const unsigned T = unsigned(Cube(below, right).Paint(ColourCube::kHQ, p));
            out.GetWritableRow(y0 + int(k))[x0 + int(l)] = uint8_t(
                (P * (len - l) * (hgt - k) + S * (len - l) * k + Q * (hgt - k) * l + T * l * k) / (len * hgt));
          }
      }
    return out;
  }

  ReferenceCube& Cube(int i, int j) { return mCubes[size_t(i * mCols + j)]; }
  const ReferenceCube& Cube(int i, int j) const { return mCubes[size_t(i * mCols + j)]; }

private:
  int mWidth, mHeight, mCw, mCh, mCols, mRows, mOx, mOy;
  std::vector<ReferenceCube> mCubes;
};

class ColourCubeGridTest : public ::testing::Test {
protected:
  void SetUp() override { vek::WorkerPool::InitialiseWithCount(vek::Thread::kLowest, 8); }
};

TEST_F(ColourCubeGridTest, LayoutOfA100By60Image) {
  const Image colour = MakeImage(100, 60, PixelFormat_RGB, [](int x, int y, int c) { return uint8_t(x * 2 + y * 3 + c * 40); });
  const Image grey = MakeImage(100, 60, PixelFormat_UInt8, [](int x, int y, int) { return uint8_t(x + y); });
  ColourCubeGrid grid(16, 16);
  ASSERT_TRUE(grid.Process(colour, grey, 0.0f));
  EXPECT_EQ(grid.GetColumns(), 7);
  EXPECT_EQ(grid.GetRows(), 4);
  EXPECT_EQ(grid.GetOriginX(), -6);
  EXPECT_EQ(grid.GetOriginY(), -2);
  // Cube (0, 0) learns x in [0, 10) and y in [0, 14).
  ColourCube alone(128);
  ASSERT_TRUE(alone.ProcessColourDepths(Crop(colour, 0, 0, 10, 14), Crop(grey, 0, 0, 10, 14), 0.0f));
  EXPECT_TRUE(std::equal(alone.GetTable(), alone.GetTable() + 4096, grid.GetCube(0, 0).GetTable()));
  // At the top-left pixel of each cell the output is that cell's cube's own painting.
  Image out = FlatImage(100, 60, PixelFormat_UInt8, 0);
  grid.Apply(colour, out);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 7; ++j) {
      const int x = std::max(-6 + 16 * j, 0), y = std::max(-2 + 16 * i, 0);
      const Image pixel = Crop(colour, x, y, x + 1, y + 1);
      Image painted = FlatImage(1, 1, PixelFormat_UInt8, 0);
      grid.GetCube(i, j).Apply(pixel, painted);
      EXPECT_EQ(out.GetRow(y)[x], painted.GetRow(0)[0]) << i << "," << j;
    }
}

TEST_F(ColourCubeGridTest, PhotosLearnAndPaintAsStated) {
  VEK_REQUIRE_TEST_DATA(chelsea, vek::testing::data::kChelsea);
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const Image cat = Photo(chelsea);
  const Image person = Crop(Photo(astronaut), 20, 40, 471, 340);  // the cat's 451 x 300
  ASSERT_TRUE(cat.IsValid() && person.IsValid());
  for (auto [cw, ch] : {std::pair{16, 16}, std::pair{40, 24}}) {
    if (vek::testing::kSanitized && cw != 16) continue;
    ColourCubeGrid grid(cw, ch);
    ReferenceGrid reference(451, 300, cw, ch);
    struct Frame {
      const Image& colour;
      Image grey;
      float reset;
    } frames[] = {{cat, GreyRendering(cat), 0.0f}, {person, DepthRamp(451, 300), 0.2f}, {cat, DepthRamp(451, 300), 0.5f}};
    int step = 0;
    for (const Frame& frame : frames) {
      const std::string what = "cell " + std::to_string(cw) + "x" + std::to_string(ch) + " frame " + std::to_string(step++);
      ASSERT_TRUE(grid.Process(frame.colour, frame.grey, frame.reset)) << what;
      reference.Learn(frame.colour, frame.grey, frame.reset);
      Image out = FlatImage(451, 300, PixelFormat_UInt8, 1);
      grid.Apply(person, out);
      EXPECT_TRUE(SamePixels(out, reference.Paint(person))) << what;
    }
  }
}

TEST_F(ColourCubeGridTest, ApplyWithoutProcessAtThatSizeWritesNothing) {
  const Image colour = FlatImage(40, 30, PixelFormat_RGB, 90);
  const Image grey = FlatImage(40, 30, PixelFormat_UInt8, 200);
  const Image unchanged = FlatImage(40, 30, PixelFormat_UInt8, 7);
  ColourCubeGrid grid(16, 16);
  Image out = Copy(unchanged);
  grid.Apply(colour, out);
  EXPECT_TRUE(SamePixels(out, unchanged));
  ASSERT_TRUE(grid.Process(colour, grey, 0.0f));
  EXPECT_FALSE(grid.Process(colour, FlatImage(40, 31, PixelFormat_UInt8, 0), 0.0f));
  EXPECT_FALSE(grid.Process(FlatImage(40, 30, PixelFormat_RGBA, 0), grey, 0.0f));
  // Another size than the one learned, and an output that does not fit.
  Image other = FlatImage(48, 30, PixelFormat_UInt8, 7);
  grid.Apply(FlatImage(48, 30, PixelFormat_RGB, 90), other);
  EXPECT_TRUE(SamePixels(other, FlatImage(48, 30, PixelFormat_UInt8, 7)));
  Image rgb = FlatImage(40, 30, PixelFormat_RGB, 7);
  grid.Apply(colour, rgb);
  EXPECT_TRUE(SamePixels(rgb, FlatImage(40, 30, PixelFormat_RGB, 7)));
  grid.Apply(colour, out);
  EXPECT_TRUE(SamePixels(out, grey));
}

// ---- fast grid ----

class ReferenceFastGrid {
public:
  struct Cell {
    int value = 128;
    uint64_t sum = 0, count = 0;
  };

  // lo = 7v / 255, hi = lo + 1 up to 7, hi's weight (7v / 255 - lo) x N truncated.
  static void Level(int v, int n, int& lo, int& hi, int& wlo, int& whi) {
    lo = 7 * v / 255;
    hi = std::min(lo + 1, 7);
    whi = int((7.0 * v / 255.0 - lo) * n);
    wlo = n - whi;
  }

  // Colour corner (bit 2 R, 1 G, 0 B upper) of the pixel: its cell and weight.
  static void Corner(const uint8_t* p, int n, int corner, int& index, int& weight) {
    index = 0;
    weight = 1;
    for (int axis = 0; axis < 3; ++axis) {
      int lo, hi, wlo, whi;
      Level(p[axis], n, lo, hi, wlo, whi);
      const bool upper = (corner >> (2 - axis)) & 1;
      index = index * 8 + (upper ? hi : lo);
      weight *= upper ? whi : wlo;
    }
  }

  ReferenceFastGrid(int width, int height)
      : mWidth(width), mHeight(height), mCols((width + 31) / 32), mRows((height + 31) / 32),
        mCells(size_t(mCols * mRows) * 512) {}

  void Learn(const Image& colour, const Image& grey, float reset) {
    if (reset >= 0.5f)
      for (Cell& c : mCells) c.sum = c.count = 0;
    for (int y = 0; y < mHeight; ++y)
      for (int x = 0; x < mWidth; ++x) {
        const uint8_t* p = colour.GetRow(y) + 3 * x;
        for (int corner = 0; corner < 8; ++corner) {
          int index, weight;
          Corner(p, 16, corner, index, weight);
          Cell& c = At(y / 32, x / 32, index);
          c.sum += uint64_t(weight) * grey.GetRow(y)[x];
          c.count += uint64_t(weight);
        }
      }
    std::vector<Cell> before = mCells;
    for (int by = 0; by < mRows; ++by)
      for (int bx = 0; bx < mCols; ++bx)
        for (int i = 0; i < 512; ++i) {
          if (At(by, bx, i).count != 0) continue;
          uint64_t sum = 0, count = 0;
          for (int ny = std::max(by - 1, 0); ny <= std::min(by + 1, mRows - 1); ++ny)
            for (int nx = std::max(bx - 1, 0); nx <= std::min(bx + 1, mCols - 1); ++nx) {
              sum += before[size_t((ny * mCols + nx) * 512 + i)].sum;
              count += before[size_t((ny * mCols + nx) * 512 + i)].count;
            }
          if (count != 0) At(by, bx, i).value = int(sum / count);
        }
    for (Cell& c : mCells)
      if (c.count != 0) {
        const uint64_t mean = c.sum / c.count;
        c.value = int(mean);
        c.count /= 2;
        c.sum = c.count * mean;
      }
  }

  // The spatial weights of one axis: the two nearest block centres (at offset 16), linear.
  static void Spatial(int x, int blocks, int& b1, int& w1, int& b2, int& w2) {
    const int d = x / 32, c = x % 32;
    if (c >= 16 && d < blocks - 1) {
      b1 = d, w1 = 48 - c, b2 = d + 1, w2 = c - 16;
    } else if (c >= 16) {
      b1 = d, w1 = 32, b2 = d, w2 = 0;
    } else if (x < 16) {
      b1 = 0, w1 = 32, b2 = 0, w2 = 0;
    } else {
      b1 = d, w1 = 16 + c, b2 = d - 1, w2 = 16 - c;
    }
  }

  Image Paint(const Image& colour) const {
    return MakeImage(mWidth, mHeight, PixelFormat_UInt8, [&](int x, int y, int) {
      int bx[2], wx[2], by[2], wy[2];
      Spatial(x, mCols, bx[0], wx[0], bx[1], wx[1]);
      Spatial(y, mRows, by[0], wy[0], by[1], wy[1]);
      const uint8_t* p = colour.GetRow(y) + 3 * x;
      int64_t total = 0;
      for (int corner = 0; corner < 8; ++corner) {
        int index, weight;
        Corner(p, 32, corner, index, weight);
        int value = 0;
        for (int a = 0; a < 2; ++a)
          for (int b = 0; b < 2; ++b) value += wy[a] * wx[b] * At(by[a], bx[b], index).value;
        total += int64_t(value >> 5) * weight;
      }
      return uint8_t(total >> 20);
    });
  }

  const Cell& At(int by, int bx, int i) const { return mCells[size_t((by * mCols + bx) * 512 + i)]; }
  Cell& At(int by, int bx, int i) { return mCells[size_t((by * mCols + bx) * 512 + i)]; }

private:
  int mWidth, mHeight, mCols, mRows;
  std::vector<Cell> mCells;
};

TEST(FastColourCubeGrid, LevelsOfTheText) {
  struct Case {
    int v, n, lo, hi, whi;
  } cases[] = {{255, 16, 7, 7, 0}, {128, 16, 3, 4, 8}, {0, 32, 0, 1, 0}, {3, 16, 0, 1, 1}, {128, 32, 3, 4, 16}, {200, 32, 5, 6, 15}};
  for (const Case& c : cases) {
    const FastColourCubeGrid::Level level = FastColourCubeGrid::GetLevel(c.v, c.n);
    EXPECT_EQ(level.mLow, c.lo) << c.v;
    EXPECT_EQ(level.mHigh, c.hi) << c.v;
    EXPECT_EQ(level.mHighWeight, c.whi) << c.v << " of " << c.n;
  }
}

TEST(FastColourCubeGrid, PhotosLearnAndPaintAsStated) {
  VEK_REQUIRE_TEST_DATA(coffee, vek::testing::data::kCoffee);
  VEK_REQUIRE_TEST_DATA(chelsea, vek::testing::data::kChelsea);
  const Image coffeePhoto = Photo(coffee), cat = Photo(chelsea);
  ASSERT_TRUE(coffeePhoto.IsValid() && cat.IsValid());
  // 640 x 480: 20 x 15 blocks, block rows beyond 8-bit offsets; 451 x 300: partial blocks.
  for (auto [width, height] : {std::pair{640, 480}, std::pair{451, 300}}) {
    // AddressSanitizer keeps the offsets beyond 8 bits. Nothing here runs on the pool, so
    // ThreadSanitizer gets the smaller picture, with its partial blocks.
    if (vek::testing::kUnderThreadSanitizer ? width != 451 : vek::testing::kSanitized && width != 640) continue;
    const Image first = Mirrored(coffeePhoto, width, height);
    const Image second = Mirrored(cat, width, height);
    FastColourCubeGrid grid;
    ReferenceFastGrid reference(width, height);
    // Other colours in later frames leave cells without data: they empty at the halving and are
    // filled from their neighbours.
    struct Frame {
      const Image& colour;
      Image grey;
      float reset;
    } frames[] = {{first, GreyRendering(first), 0.0f},
                  {second, DepthRamp(width, height), 0.49f},
                  {first, DepthRamp(width, height), 0.0f},
                  {second, GreyRendering(second), 0.5f}};
    int step = 0;
    for (const Frame& frame : frames) {
      const std::string what = std::to_string(width) + " frame " + std::to_string(step++);
      ASSERT_TRUE(grid.Process(frame.colour, frame.grey, frame.reset)) << what;
      reference.Learn(frame.colour, frame.grey, frame.reset);
      int differing = 0;
      for (int by = 0; by < grid.GetRows(); ++by)
        for (int bx = 0; bx < grid.GetColumns(); ++bx)
          for (int i = 0; i < 512; ++i) {
            const FastColourCubeGrid::Block& block = grid.GetBlock(by, bx);
            const ReferenceFastGrid::Cell& cell = reference.At(by, bx, i);
            differing += block.mValues[i] != cell.value || block.mSums[i] != cell.sum || block.mCounts[i] != cell.count;
          }
      EXPECT_EQ(differing, 0) << what;
      for (const Image* colour : {&first, &second}) {
        Image out = FlatImage(width, height, PixelFormat_UInt8, 1);
        ASSERT_TRUE(grid.Apply(*colour, out)) << what;
        EXPECT_TRUE(SamePixels(out, reference.Paint(*colour))) << what;
      }
    }
  }
}

TEST(FastColourCubeGrid, OneBlockResetAndImagesThatDoNotFit) {
  const Image colour = MakeImage(32, 32, PixelFormat_RGB, [](int x, int y, int c) { return uint8_t(x * 8 + c * 80 + y); });
  const Image grey = FlatImage(32, 32, PixelFormat_UInt8, 100);
  FastColourCubeGrid grid;
  Image out = FlatImage(32, 32, PixelFormat_UInt8, 7);
  EXPECT_FALSE(grid.Apply(colour, out));
  EXPECT_TRUE(SamePixels(out, FlatImage(32, 32, PixelFormat_UInt8, 7)));
  ASSERT_TRUE(grid.Process(colour, grey, 0.0f));
  EXPECT_EQ(grid.GetColumns(), 1);
  EXPECT_EQ(grid.GetRows(), 1);
  // One block and every column entry {0, 32, 0, 0}.
  ReferenceFastGrid reference(32, 32);
  reference.Learn(colour, grey, 0.0f);
  ASSERT_TRUE(grid.Apply(colour, out));
  EXPECT_TRUE(SamePixels(out, reference.Paint(colour)));
  auto totalCount = [&] {
    uint64_t total = 0;
    for (uint32_t c : grid.GetBlock(0, 0).mCounts) total += c;
    return total;
  };
  const uint64_t halved = totalCount();
  EXPECT_GT(halved, 0u);
  // A frame of no data for 0.49 keeps the halved history (halved again); 0.5 clears it.
  const Image black = FlatImage(32, 32, PixelFormat_RGB, 0);
  ASSERT_TRUE(grid.Process(black, grey, 0.49f));
  const uint64_t kept = totalCount();
  ASSERT_TRUE(grid.Process(black, grey, 0.5f));
  // All 1024 pixels give cell 0 the weight 4096, halved.
  EXPECT_EQ(totalCount(), 1024u * 4096u / 2);
  EXPECT_GT(kept, totalCount());
  // Sizes and formats that do not fit: false, nothing written, nothing learned.
  EXPECT_FALSE(grid.Process(colour, FlatImage(32, 31, PixelFormat_UInt8, 0), 1.0f));
  EXPECT_EQ(totalCount(), 1024u * 4096u / 2);
  Image other = FlatImage(64, 32, PixelFormat_UInt8, 7);
  EXPECT_FALSE(grid.Apply(FlatImage(64, 32, PixelFormat_RGB, 0), other));
  EXPECT_FALSE(grid.Apply(FlatImage(32, 32, PixelFormat_RGBA, 0), out));
  EXPECT_TRUE(SamePixels(other, FlatImage(64, 32, PixelFormat_UInt8, 7)));
}

}  // namespace
