// The three background learners on a real clip: people walking past a fixed camera. The clip's
// per-pixel median over the frames learned stands for the empty scene; pixels that never leave it
// are still, pixels of the last frame far from it are people.
#include "tests/support/MovieFrames.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "unit_webcam_service/playtime/matte/background/BackgroundCellHandler.h"
#include "unit_webcam_service/playtime/matte/background/BackgroundHandler.h"
#include "unit_webcam_service/playtime/matte/background/BackgroundModel.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vek::gfx {
namespace {

using mattetest::Filled;

constexpr int kFrames = 60;

struct Clip {
  std::vector<Image> mFrames;
  Image mMedian;
  std::vector<bool> mStill;   // never more than 40 from the median
  std::vector<bool> mPeople;  // 100 or more from it in the last frame
};

int L1(const uint8_t* inA, const uint8_t* inB) {
  return std::abs(inA[0] - inB[0]) + std::abs(inA[1] - inB[1]) + std::abs(inA[2] - inB[2]);
}

Clip MakeClip(const std::vector<Image>& inFrames, int inWidth, int inHeight) {
  Clip clip;
  for (const Image& frame : inFrames) {
    Image small = frame;
    small.Resize(inWidth, inHeight, 2);
    clip.mFrames.push_back(small);
  }
  const size_t n = clip.mFrames.size();
  clip.mMedian = Image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_BGR);
  std::vector<int> values(n);
  for (int y = 0; y < inHeight; ++y) {
    for (int i = 0; i < inWidth * 3; ++i) {
      for (size_t f = 0; f < n; ++f) values[f] = clip.mFrames[f].GetRow(y)[i];
      std::sort(values.begin(), values.end());
      clip.mMedian.GetWritableRow(y)[i] = uint8_t((values[(n - 1) / 2] + values[n / 2] + 1) / 2);
    }
  }
  for (int y = 0; y < inHeight; ++y) {
    for (int x = 0; x < inWidth; ++x) {
      const uint8_t* median = clip.mMedian.GetRow(y) + 3 * x;
      int worst = 0;
      for (const Image& frame : clip.mFrames) worst = std::max(worst, L1(frame.GetRow(y) + 3 * x, median));
      clip.mStill.push_back(worst <= 40);
      clip.mPeople.push_back(L1(clip.mFrames.back().GetRow(y) + 3 * x, median) >= 100);
    }
  }
  return clip;
}

// Mean of a one-byte image over the marked pixels, with their number.
std::pair<double, int> MeanOver(const Image& inImage, const std::vector<bool>& inMarked) {
  double sum = 0.0;
  int count = 0;
  const int width = int(inImage.GetWidth());
  for (int y = 0; y < int(inImage.GetHeight()); ++y)
    for (int x = 0; x < width; ++x)
      if (inMarked[size_t(y * width + x)]) {
        sum += inImage.GetRow(y)[x];
        ++count;
      }
  return {count > 0 ? sum / count : 0.0, count};
}

class PedestrianClipTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }
};

#define VEK_LOAD_CLIP(inName, inWidth, inHeight)                                                  \
  VEK_REQUIRE_TEST_DATA(movie, testing::data::kPedestrians);                                      \
  const std::vector<Image> decoded = testing::DecodeMovieFrames(movie, 0, kFrames);               \
  ASSERT_EQ(decoded.size(), size_t(kFrames));                                                     \
  const Clip inName = MakeClip(decoded, inWidth, inHeight);                                       \
  ASSERT_GT(MeanOver(Filled(inWidth, inHeight, 1), inName.mStill).second, inWidth* inHeight / 2); \
  ASSERT_GE(MeanOver(Filled(inWidth, inHeight, 1), inName.mPeople).second, 4)

TEST_F(PedestrianClipTest, PalettizedModelSeparatesPeopleAndLearnsTheEmptyScene) {
  VEK_LOAD_CLIP(clip, 160, 120);
  auto model = CreatePalettizedBackgroundModel();
  ASSERT_NE(model, nullptr);
  Image out = Filled(160, 120, 0);
  for (const Image& frame : clip.mFrames) {
    Image matte = Filled(160, 120, 0);
    model->Update(ImageView<vekBGR>(frame), ImageView<vekA>(matte), ImageView<vekA>::Writable(out));
  }
  const auto still = MeanOver(out, clip.mStill);
  const auto people = MeanOver(out, clip.mPeople);
  EXPECT_LT(still.first, 40.0) << still.second << " still pixels";
  EXPECT_GT(people.first, 150.0) << people.second << " people pixels";

  Image background;
  model->RenderBackground(background);
  ASSERT_EQ(background.GetWidth(), 160u);
  double difference = 0.0;
  for (int y = 0; y < 120; ++y)
    for (int i = 0; i < 160 * 3; ++i) difference += std::abs(background.GetRow(y)[i] - clip.mMedian.GetRow(y)[i]);
  EXPECT_LT(difference / (160.0 * 120.0 * 3.0), 12.0);
}

TEST_F(PedestrianClipTest, BackgroundHandlerRemovesStillPixelsOnly) {
  VEK_LOAD_CLIP(clip, 160, 120);
  auto handler = CreateBackgroundHandler();
  ASSERT_NE(handler, nullptr);
  const Image learn = Filled(160, 120, 2);
  for (size_t f = 0; f < clip.mFrames.size(); ++f)
    handler->UpdateBackground(clip.mFrames[f], clip.mFrames[f == 0 ? 0 : f - 1], learn, 2);
  Image alpha = Filled(160, 120, 255);
  handler->RemoveBackground(clip.mFrames.back(), Filled(160, 120, 0), 255, alpha);
  const auto still = MeanOver(alpha, clip.mStill);
  const auto people = MeanOver(alpha, clip.mPeople);
  EXPECT_LT(still.first, 60.0);
  EXPECT_GT(people.first, 200.0);
}

TEST_F(PedestrianClipTest, CellHandlerTaughtTheSceneAsBackgroundFindsThePeople) {
  VEK_LOAD_CLIP(clip, 32, 24);
  auto handler = CreateBackgroundCellHandler();
  ASSERT_NE(handler, nullptr);
  const Image scores = Filled(32, 24, 0);
  for (const Image& frame : clip.mFrames) handler->Learn(ImageView<vekBGR>(frame), ImageView<vekA>(scores));
  Image out;
  handler->Classify(clip.mFrames.back(), out);
  const auto still = MeanOver(out, clip.mStill);
  const auto people = MeanOver(out, clip.mPeople);
  EXPECT_LT(still.first, 60.0);
  EXPECT_GT(people.first, 200.0) << people.second << " people cells";
}

}  // namespace
}  // namespace vek::gfx
