#include "unit_webcam_service/sources/ThreadedDepthProjection.h"
#include "unit_webcam_service/sources/ThreadedDepthProjectionImpl.h"
#include "tests/support/HeldPool.h"
#include "tests/support/WorkerCountTest.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace lumora::testing {
namespace {

class ThreadedDepthProjectionTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { vek::WorkerPool::InitialiseWithCount(0, 8); }
};

// The brightness table and the scatter as written out in the description, one pixel at a time.
std::vector<uint8_t> NaiveProjection(const std::vector<uint16_t>& inDepth, const std::vector<float>& inUV,
                                     int inDepthWidth, int inDepthHeight, int inOutWidth, int inOutHeight,
                                     uint16_t inBlank, int inNear, int inFar) {
  std::vector<uint8_t> table(65536);
  for (int d = 0; d < 65536; ++d) {
    if (d < inNear) table[d] = 255;
    else if (d < inFar) table[d] = uint8_t(255 - (254 * (d - inNear)) / (inFar - inNear));
    else table[d] = 1;
  }
  table[inBlank] = 0;
  std::vector<uint8_t> out(size_t(inOutWidth * inOutHeight), 0);
  for (int i = 0; i < inDepthWidth * inDepthHeight; ++i) {
    const uint16_t d = inDepth[i];
    const double u = inUV[2 * i];
    const double v = inUV[2 * i + 1];
    if (d == 0 || !(u >= 0 && u <= 1 && v >= 0 && v <= 1)) continue;
    const int x = int(std::floor(float(inOutWidth - 1) * float(u)));
    const int y = int(std::floor(float(inOutHeight - 1) * float(v)));
    uint8_t& target = out[size_t(y * inOutWidth + x)];
    if (table[d] > target) target = table[d];
  }
  return out;
}

TEST_F(ThreadedDepthProjectionTest, BrightnessTable) {
  ThreadedDepthProjectionImpl projection;
  EXPECT_EQ(projection.Configure(4, 4, 8, 6, 7000, 50, 2000), 6);
  const uint8_t* table = projection.GetTable();
  ASSERT_NE(table, nullptr);
  // 255 - floor(254 k / 1950) for depth 50 + k.
  const struct {
    int depth;
    int brightness;
  } cases[] = {{0, 255},    {49, 255}, {50, 255},   {58, 254}, {1025, 128}, {1999, 2},
               {2000, 1},   {6999, 1}, {7000, 0},   {65535, 1}};
  for (const auto& c : cases) EXPECT_EQ(table[c.depth], c.brightness) << "depth " << c.depth;

  // Without a ramp: bright below near, dim from far; the blank depth still wins.
  projection.Configure(4, 4, 8, 6, 0, 300, 300);
  EXPECT_EQ(table[299], 255);
  EXPECT_EQ(table[300], 1);
  EXPECT_EQ(table[0], 0);
  projection.Configure(4, 4, 8, 6, 0, 500, 100);
  EXPECT_EQ(table[99], 255);
  EXPECT_EQ(table[100], 1);
  EXPECT_EQ(table[499], 1);
}

TEST_F(ThreadedDepthProjectionTest, PlacementEdgeCases) {
  auto projection = CreateThreadedDepthProjection();
  projection->Configure(8, 1, 5, 3, 4000, 50, 2000);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<uint16_t> depth = {100, 0, 49, 1999, 4000, 300, 300, 300};
  const std::vector<float> uv = {
      1.0f, 1.0f,    // far corner (4, 2): 255 - floor(254*50/1950) = 249
      0.0f, 0.0f,    // depth 0 never writes
      0.5f, 0.0f,    // (2, 0): 255
      0.5f, 0.0f,    // same pixel, dimmer: loses
      0.0f, 0.5f,    // blank depth at (0, 1): writes 0
      -0.01f, 0.5f,  // outside
      1.01f, 0.5f,   // outside
      nan, inf,      // not a number
  };
  std::vector<uint8_t> out(15, 0xAA);
  projection->Project(depth.data(), uv.data(), out.data());
  const std::vector<uint8_t> expected = {0, 0, 255, 0, 0,  //
                                         0, 0, 0,   0, 0,  //
                                         0, 0, 0,   0, 249};
  EXPECT_EQ(out, expected);

  // The table and blank depth survive a resize; the new size is used.
  EXPECT_EQ(projection->Resize(8, 1, 2, 2), 2);
  std::vector<uint8_t> small(4, 0xAA);
  projection->Project(depth.data(), uv.data(), small.data());
  EXPECT_EQ(small, (std::vector<uint8_t>{255, 0, 0, 249}));  // u 0.5 truncates to column 0
}

// Rows are claimed a few at a time: 97 x 61 depth pixels take the pool, 64 x 48 are left to the
// calling thread; either way, and with the pool held by the test, the scatter is the naive one.
class ThreadedDepthProjectionWorkers : public vek::testing::WorkerCountTest {};

TEST_P(ThreadedDepthProjectionWorkers, MatchesTheNaiveScatterPooledAndOnTheCallingThread) {
  for (const auto& [depthWidth, depthHeight] : {std::pair{97, 61}, std::pair{64, 48}}) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int> depthValue(0, 2600);
    std::uniform_real_distribution<float> coordinate(-0.1f, 1.1f);
    std::vector<uint16_t> depth(size_t(depthWidth * depthHeight));
    std::vector<float> uv(depth.size() * 2);
    for (auto& d : depth) d = uint16_t(depthValue(random) < 100 ? 0 : depthValue(random));
    // Coarse coordinates so that many pixels collide.
    for (auto& c : uv) c = std::round(coordinate(random) * 40.0f) / 40.0f;
    for (const auto& size : {std::pair{32, 18}, std::pair{128, 72}}) {
      SCOPED_TRACE(::testing::Message() << depthWidth << "x" << depthHeight << " onto " << size.first);
      auto projection = CreateThreadedDepthProjection();
      projection->Configure(depthWidth, depthHeight, size.first, size.second, 1234, 50, 2000);
      const std::vector<uint8_t> expected =
          NaiveProjection(depth, uv, depthWidth, depthHeight, size.first, size.second, 1234, 50, 2000);
      std::vector<uint8_t> pooled(expected.size(), 0x55);
      projection->Project(depth.data(), uv.data(), pooled.data());
      EXPECT_EQ(pooled, expected);

      // With the pool held by this thread the projection runs here alone.
      std::vector<uint8_t> single(expected.size(), 0x55);
      vek::testing::OnCallingThreadOnly([&] { projection->Project(depth.data(), uv.data(), single.data()); });
      EXPECT_EQ(single, expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, ThreadedDepthProjectionWorkers, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace lumora::testing
