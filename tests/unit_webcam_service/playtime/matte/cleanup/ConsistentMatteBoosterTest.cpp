#include "unit_webcam_service/playtime/matte/cleanup/ConsistentMatteBooster.h"

#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

Image Grey(uint32_t inWidth, uint32_t inHeight, const std::vector<int>& inValues) {
  Image image(inWidth, inHeight, PixelFormat_UInt8);
  for (uint32_t i = 0; i < inWidth * inHeight; ++i) image.GetWritableRow(int(i / inWidth))[i % inWidth] = uint8_t(inValues[i]);
  return image;
}

std::vector<int> Values(const Image& inImage) {
  std::vector<int> values;
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y)
    for (uint32_t x = 0; x < inImage.GetWidth(); ++x) values.push_back(inImage.GetRow(int(y))[x]);
  return values;
}

class ConsistentMatteBoosterTest : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override {
    WorkerPool::InitialiseWithCount(0, GetParam());
    mBooster = CreateConsistentMatteBooster();
    ASSERT_TRUE(mBooster);
  }
  // One frame over a fresh target; returns the target.
  std::vector<int> Frame(const Image& inDecision, Image inTarget) {
    mBooster->Apply(ImageView<vekA>(inDecision), ImageView<vekA>::Writable(inTarget));
    return Values(inTarget);
  }
  std::unique_ptr<ConsistentMatteBooster> mBooster;
};

TEST_P(ConsistentMatteBoosterTest, StreaksBelow128LowerTheTargetByTwicePerFrame) {
  // Decisions 0, 127, 128, 255: the first two start streaks, 128 and above do not.
  const Image decision = Grey(2, 2, {0, 127, 128, 255});
  const Image target = Grey(2, 2, {200, 5, 100, 100});
  EXPECT_EQ(Frame(decision, target), (std::vector<int>{198, 3, 100, 100}));
  EXPECT_EQ(Frame(decision, target), (std::vector<int>{196, 1, 100, 100}));
  EXPECT_EQ(Frame(decision, target), (std::vector<int>{194, 0, 100, 100}));
  // A frame at 128 ends the first pixel's streak; the next one starts again from 2.
  EXPECT_EQ(Frame(Grey(2, 2, {128, 127, 128, 255}), target), (std::vector<int>{200, 0, 100, 100}));
  EXPECT_EQ(Frame(decision, target), (std::vector<int>{198, 0, 100, 100}));
}

TEST_P(ConsistentMatteBoosterTest, ABackgroundStreakOf128FramesTakesAnyTargetToZero) {
  const Image decision = Grey(3, 1, {0, 0, 0});
  const Image target = Grey(3, 1, {255, 255, 255});
  for (int frame = 1; frame < 127; ++frame) Frame(decision, target);
  EXPECT_EQ(Frame(decision, target), (std::vector<int>{1, 1, 1}));  // 255 - 254
  for (int frame = 0; frame < 300; ++frame) EXPECT_EQ(Frame(decision, target), (std::vector<int>{0, 0, 0}));
}

TEST_P(ConsistentMatteBoosterTest, MismatchedTargetKeepsTheStreaksAndANewSizeResetsThem) {
  const Image decision = Grey(2, 2, {0, 0, 0, 0});
  const Image target = Grey(2, 2, {100, 100, 100, 100});
  Frame(decision, target);
  Frame(decision, target);
  // A target of another size is not touched, and the streaks stay at two frames.
  const Image wide = Grey(3, 2, {100, 100, 100, 100, 100, 100});
  EXPECT_EQ(Frame(decision, wide), (std::vector<int>(6, 100)));
  EXPECT_EQ(Frame(decision, target), (std::vector<int>(4, 94)));
  // A decision of a new size starts over; back at the old size the streaks start over again.
  Frame(Grey(3, 2, std::vector<int>(6, 0)), wide);
  EXPECT_EQ(Frame(decision, target), (std::vector<int>(4, 98)));
}

// Rows are claimed a few at a time: frames of noise with odd sides, one large enough for the pool
// and one it leaves to the calling thread, give the calling thread's bytes on any worker count.
TEST_P(ConsistentMatteBoosterTest, PooledFramesGiveTheCallingThreadsBytes) {
  for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{211, 163}, {97, 61}}) {
    auto run = [&, w = width, h = height] {
      auto booster = CreateConsistentMatteBooster();
      Image target = mattetest::Noise(w, h, PixelFormat_UInt8, 5);
      for (uint32_t frame = 0; frame < 4; ++frame) {
        const Image decision = mattetest::Noise(w, h, PixelFormat_UInt8, 10 + frame);
        booster->Apply(ImageView<vekA>(decision), ImageView<vekA>::Writable(target));
      }
      return target;
    };
    Image alone;
    mattetest::OnCallingThreadOnly([&] { alone = run(); });
    EXPECT_TRUE(mattetest::SameBytes(run(), alone)) << width << "x" << height;
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, ConsistentMatteBoosterTest, ::testing::Values(1u, 2u, 8u));

}  // namespace
}  // namespace vek::gfx
