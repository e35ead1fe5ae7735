// The 3 x 3 count filters against a brute-force count, and the depth-input template stages with and
// without a depth image.
#include "unit_webcam_service/playtime/engine/templates/Filters3x3.h"
#include "unit_webcam_service/playtime/engine/templates/FilterInitialMixerTemplate.h"
#include "unit_webcam_service/playtime/engine/templates/TemplateModes.h"
#include "unit_webcam_service/playtime/engine/templates/WebCamDepthFilter.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace lumora {
namespace {

using vek::Variant;
using vek::gfx::Image;
using vek::gfx::ImageView;
using vek::gfx::vekA;

class DepthTemplatesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { vek::WorkerPool::InitialiseWithCount(0, 4); }
};

using Grid = std::vector<std::vector<int>>;

Grid MakeGrid(int inWidth, int inHeight, int inValue) {
  return Grid(static_cast<size_t>(inHeight), std::vector<int>(static_cast<size_t>(inWidth), inValue));
}

Image FromGrid(const Grid& inGrid) {
  Image image(uint32_t(inGrid[0].size()), uint32_t(inGrid.size()), vek::gfx::PixelFormat_UInt8);
  for (size_t y = 0; y < inGrid.size(); ++y) {
    for (size_t x = 0; x < inGrid[y].size(); ++x) image.GetWritableRow(int(y))[x] = uint8_t(inGrid[y][x]);
  }
  return image;
}

Grid ToGrid(const Image& inImage) {
  Grid grid = MakeGrid(int(inImage.GetWidth()), int(inImage.GetHeight()), 0);
  for (size_t y = 0; y < grid.size(); ++y) {
    for (size_t x = 0; x < grid[y].size(); ++x) grid[y][x] = inImage.GetRow(int(y))[x];
  }
  return grid;
}

// The count over the 3 x 3 neighbourhood with coordinates clamped to the image (edges repeated).
Grid BruteForce(const Grid& inGrid, const std::function<bool(int)>& inTest, const std::function<bool(int)>& inRule) {
  const int h = int(inGrid.size()), w = int(inGrid[0].size());
  Grid out = MakeGrid(w, h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int s = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          s += inTest(inGrid[size_t(std::clamp(y + dy, 0, h - 1))][size_t(std::clamp(x + dx, 0, w - 1))]) ? 1 : 0;
        }
      }
      out[size_t(y)][size_t(x)] = inRule(s) ? 255 : 0;
    }
  }
  return out;
}

bool Sparkle(int v) { return v >= 1 && v <= 249; }
bool NonZero(int v) { return v != 0; }

Grid Desparkled(const Grid& inGrid) {
  return BruteForce(inGrid, Sparkle, [](int s) { return s >= 5; });
}
Grid Eroded(const Grid& inGrid) {
  return BruteForce(inGrid, NonZero, [](int s) { return s >= 9; });
}

Grid Block(int inWidth, int inHeight, int inX0, int inY0, int inSide, int inValue) {
  Grid grid = MakeGrid(inWidth, inHeight, 0);
  for (int y = inY0; y < inY0 + inSide; ++y) {
    for (int x = inX0; x < inX0 + inSide; ++x) grid[size_t(y)][size_t(x)] = inValue;
  }
  return grid;
}

TEST_F(DepthTemplatesTest, CountFiltersMatchABruteForceCountInPlaceAndNot) {
  using Filter = void (*)(const ImageView<vekA>&, const ImageView<vekA>&);
  const struct {
    const char* name;
    Filter filter;
    std::function<bool(int)> test, rule;
  } filters[] = {
      {"desparkle", vek::gfx::DesparkleFilter3x3, Sparkle, [](int s) { return s >= 5; }},
      {"erode", vek::gfx::ErodeFilter3x3, NonZero, [](int s) { return s >= 9; }},
      {"empty", vek::gfx::EmptyNeighbourhoodFilter3x3, NonZero, [](int s) { return s == 0; }},
  };
  std::mt19937 random(5);
  for (const auto& [w, h] : {std::pair{17, 11}, std::pair{1, 6}, std::pair{6, 1}, std::pair{2, 2}, std::pair{1, 1}}) {
    Grid grid = MakeGrid(w, h, 0);
    // Mostly 0 and 255 with some mid values, so every count occurs.
    for (auto& row : grid) {
      for (int& v : row) v = std::array<int, 5>{0, 0, 255, 100, 250}[random() % 5];
    }
    for (const auto& f : filters) {
      const Grid wanted = BruteForce(grid, f.test, f.rule);
      const Image in = FromGrid(grid);
      Image out(uint32_t(w), uint32_t(h), vek::gfx::PixelFormat_UInt8);
      f.filter(ImageView<vekA>(in), ImageView<vekA>::Writable(out));
      EXPECT_EQ(ToGrid(out), wanted) << f.name << " " << w << "x" << h;
      Image same = FromGrid(grid);
      const auto view = ImageView<vekA>::Writable(same);
      f.filter(view, view);
      EXPECT_EQ(ToGrid(same), wanted) << f.name << " in place " << w << "x" << h;
    }
  }
}

PlayTimeParams Params(const char* inMode, int inDepthMode = 0) {
  PlayTimeParams params;
  params.mDepthMode = inDepthMode;
  params.mCustom = Variant(Variant::kStringMap);
  params.mCustom["templateMode"] = Variant(std::string(inMode));
  return params;
}

// A context with a flat grey colour frame and, when given, the depth image as side image 0.
struct Frame {
  Frame(const PlayTimeParams& inParams, int inWidth, int inHeight, const Image& inDepth) {
    context.SetProcessingSize(inWidth, inHeight, false);
    context.SetParams(inParams);
    Image colour(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB);
    std::memset(colour.GetWritablePixels(), 120, size_t(colour.GetStride()) * colour.GetHeight());
    context.NewInput(colour, Image(), 0);
    context.mSideImages[0] = inDepth;
    context.mMatte = Image(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_UInt8);
    context.mMatte.Clear();
  }
  PlayTimeContext context;
};

Grid RunStage(const PlayTimeParams& inParams, int inWidth, int inHeight, const Image& inDepth) {
  std::unique_ptr<BaseTemplateProcess> stage(CreateTemplateProcess(inParams, inWidth, inHeight));
  Frame frame(inParams, inWidth, inHeight, inDepth);
  stage->Process(frame.context);
  return ToGrid(frame.context.mMatte);
}

TEST_F(DepthTemplatesTest, WithoutDepthEachStageGivesItsFillValue) {
  const struct {
    const char* mode;
    int depthMode, width, height, fill;
  } cases[] = {{"Input Depth", 0, 20, 12, 128},
               {"DesparkleDepth", 0, 20, 12, 0},
               {"", 12, 20, 12, 0},
               {"WebCam Depth Filter", 0, 256, 144, 128}};
  for (const auto& c : cases) {
    const Grid matte = RunStage(Params(c.mode, c.depthMode), c.width, c.height, Image());
    EXPECT_EQ(matte, MakeGrid(c.width, c.height, c.fill)) << c.mode << c.depthMode;
  }
}

TEST_F(DepthTemplatesTest, InputDepthIsTheDepthImageAtTheProcessingSize) {
  const Grid depth = Block(12, 8, 3, 2, 4, 140);
  EXPECT_EQ(RunStage(Params("Input Depth"), 12, 8, FromGrid(depth)), depth);
  // Twice the size, nearest samples: every depth pixel becomes a 2 x 2 block.
  const Grid big = RunStage(Params("Input Depth"), 24, 16, FromGrid(depth));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) ASSERT_EQ(big[size_t(y)][size_t(x)], depth[size_t(y / 2)][size_t(x / 2)]);
  }
}

TEST_F(DepthTemplatesTest, DesparkleKeepsTheCoresOfValidDepthRegions) {
  // A 5 x 5 block of 100: its centre and the four pixels next to it.
  Grid wanted = MakeGrid(9, 9, 0);
  for (const auto& [x, y] : {std::pair{4, 4}, std::pair{3, 4}, std::pair{5, 4}, std::pair{4, 3}, std::pair{4, 5}}) {
    wanted[size_t(y)][size_t(x)] = 255;
  }
  EXPECT_EQ(RunStage(Params("DesparkleDepth"), 9, 9, FromGrid(Block(9, 9, 2, 2, 5, 100))), wanted);
  // A lone mid-range pixel (even in a corner, where it counts four times) and depths of only 0 and
  // 255 leave nothing.
  Grid lone = MakeGrid(9, 9, 0);
  lone[0][0] = 100;
  lone[4][6] = 100;
  EXPECT_EQ(RunStage(Params("DesparkleDepth"), 9, 9, FromGrid(lone)), MakeGrid(9, 9, 0));
  EXPECT_EQ(RunStage(Params("DesparkleDepth"), 9, 9, FromGrid(Block(9, 9, 1, 1, 6, 255))), MakeGrid(9, 9, 0));
}

TEST_F(DepthTemplatesTest, MixerGivesSeedsABandAndBackground) {
  const Grid depth = Block(20, 16, 4, 3, 9, 90);
  const Grid seeds = Eroded(Eroded(Desparkled(depth)));
  Grid wanted = MakeGrid(20, 16, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 20; ++x) {
      if (seeds[size_t(y)][size_t(x)]) {
        wanted[size_t(y)][size_t(x)] = 255;
        continue;
      }
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int v = std::clamp(y + dy, 0, 15), u = std::clamp(x + dx, 0, 19);
          if (seeds[size_t(v)][size_t(u)]) wanted[size_t(y)][size_t(x)] = 128;
        }
      }
    }
  }
  int seedCount = 0;
  for (const auto& row : seeds) seedCount += int(std::count(row.begin(), row.end(), 255));
  ASSERT_GT(seedCount, 4);
  EXPECT_EQ(RunStage(Params("", 12), 20, 16, FromGrid(depth)), wanted);
}

TEST_F(DepthTemplatesTest, WebCamDepthFilterWorksAtItsOwnSizeOnly) {
  std::unique_ptr<BaseTemplateProcess> stage(CreateTemplateProcess(Params("WebCam Depth Filter"), 640, 360));
  PlayTimeContext unused;
  int w = 0, h = 0;
  ASSERT_TRUE(stage->GetPreferredSize(&w, &h, unused));
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 144);
  const Grid depth = Block(640, 360, 100, 100, 50, 60);
  EXPECT_EQ(RunStage(Params("WebCam Depth Filter"), 640, 360, FromGrid(depth)), MakeGrid(640, 360, 0));
  // At 256 x 144 the depth-camera filter cleans the depth: of a flat block of 60 only the corners
  // go (16 zeros in their 5 x 5 windows; the pixels beside them see 13), and the previous depth
  // that could fill them is still empty.
  const Grid small = Block(256, 144, 30, 20, 40, 60);
  Grid cleaned = small;
  for (const auto& [x, y] : {std::pair{30, 20}, std::pair{69, 20}, std::pair{30, 59}, std::pair{69, 59}})
    cleaned[size_t(y)][size_t(x)] = 0;
  EXPECT_EQ(RunStage(Params("WebCam Depth Filter"), 256, 144, FromGrid(small)), cleaned);
}

}  // namespace
}  // namespace lumora
