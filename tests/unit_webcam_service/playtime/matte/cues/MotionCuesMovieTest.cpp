// The motion and change cues on people walking past a fixed camera, at the engine's 320 x 240:
// the motion memory's trail, the scene motion level of a still camera and the histogram occlusion's
// unchanged pixels. OpenCV decodes and scales the movie.
#include "unit_webcam_service/playtime/matte/cues/BackgroundMotion.h"
#include "unit_webcam_service/playtime/matte/cues/HistoOcclusion.h"
#include "unit_webcam_service/playtime/matte/cues/MotionMemory.h"
#include "unit_webcam_service/playtime/matte/cues/SceneMotionDetector.h"

#include "tests/support/MovieFrames.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <vector>

namespace vek::gfx {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 60;

cv::Mat Wrap(const Image& inImage) {
  return cv::Mat(int(inImage.GetHeight()), int(inImage.GetWidth()), CV_8UC3, const_cast<uint8_t*>(inImage.GetPixels()),
                 size_t(inImage.GetStride()));
}

class PedestrianMovie : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const auto path = vek::testing::FindTestData(vek::testing::data::kPedestrians);
    if (!path) return;
    for (const Image& frame : vek::testing::DecodeMovieFrames(*path, 0, kFrames)) {
      Image small(kWidth, kHeight, PixelFormat_BGR);
      cv::Mat out = Wrap(small);
      cv::resize(Wrap(frame), out, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_AREA);
      sFrames.push_back(small);
    }
  }
  static void TearDownTestSuite() { sFrames.clear(); }
  void SetUp() override {
    if (sFrames.empty()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kPedestrians);
    ASSERT_EQ(sFrames.size(), size_t(kFrames));
  }
  static std::vector<Image> sFrames;
};

std::vector<Image> PedestrianMovie::sFrames;

// New motion is taken at once and, without motion, the memory only fades: on every frame the
// remembered level is at least the raw one, never above the highest raw level the pixel has had,
// and never above its last value where the raw level is 0. Pixels the block matcher never marked
// stay 0; where people walked a trail is left behind them.
TEST_F(PedestrianMovie, MotionMemoryKeepsTheTrail) {
  const std::unique_ptr<BackgroundMotion> detector = CreateBackgroundMotion(kWidth, kHeight);
  const std::unique_ptr<MotionMemory> memory = CreateMotionMemory(kWidth, kHeight);
  const size_t count = size_t(kWidth) * kHeight;
  std::vector<uint8_t> highest(count, 0), last(count, 0);
  int trail = 0;
  for (const Image& frame : sFrames) {
    Image motion;
    detector->Process(frame, motion);
    const Image raw = mattetest::Copy(motion);
    memory->Process(frame, motion);
    trail = 0;
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* r = raw.GetRow(y);
      const uint8_t* m = motion.GetRow(y);
      for (int x = 0; x < kWidth; ++x) {
        const size_t i = size_t(y) * kWidth + size_t(x);
        highest[i] = std::max(highest[i], r[x]);
        ASSERT_GE(m[x], r[x]) << x << "," << y;
        ASSERT_LE(m[x], highest[i]) << x << "," << y;
        if (r[x] == 0) {
          ASSERT_LE(m[x], last[i]) << x << "," << y;
          trail += m[x] > 0;
        }
        last[i] = m[x];
      }
    }
  }
  int everMoved = 0;
  for (uint8_t h : highest) everMoved += h > 0;
  // The people cover a small part of the picture; what they crossed stays marked.
  EXPECT_GT(everMoved, int(count / 50));
  EXPECT_LT(everMoved, int(count / 2));
  EXPECT_GT(trail, everMoved / 4);
}

// The camera does not move: the level stays low.
TEST_F(PedestrianMovie, SceneMotionStaysLow) {
  const std::unique_ptr<SceneMotionDetector> detector = CreateSceneMotionDetector();
  const Image mask = mattetest::Filled(kWidth, kHeight, 0);
  for (const Image& frame : sFrames) {
    float motion = -1.0f;
    ASSERT_TRUE(detector->Detect(ImageView<vekBGR>(frame), ImageView<vekA>(mask), motion));
    EXPECT_LT(motion, 0.1f);
  }
}

// Every pixel that changed by 32 or less against the frame five calls back (the first frame for
// calls 2 to 5) keeps the base level; the people's pixels leave it.
TEST_F(PedestrianMovie, OcclusionLeavesUnchangedPixelsAtTheBase) {
  const std::unique_ptr<HistoOcclusion> occlusion = CreateHistoOcclusion(kWidth, kHeight);
  occlusion->SetBaseLevel(128);
  int away = 0;
  for (size_t f = 0; f < sFrames.size(); ++f) {
    Image levels;
    occlusion->Detect(sFrames[f], levels);
    const Image& reference = sFrames[f < 5 ? 0 : f - 5];
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* c = sFrames[f].GetRow(y);
      const uint8_t* r = reference.GetRow(y);
      for (int x = 0; x < kWidth; ++x) {
        const int change = std::abs(c[3 * x] - r[3 * x]) + std::abs(c[3 * x + 1] - r[3 * x + 1]) + std::abs(c[3 * x + 2] - r[3 * x + 2]);
        if (change <= 32) {
          ASSERT_EQ(levels.GetRow(y)[x], 128) << "frame " << f << " at " << x << "," << y;
        } else {
          away += levels.GetRow(y)[x] != 128;
        }
      }
    }
  }
  EXPECT_GT(away, 1000);
}

}  // namespace
}  // namespace vek::gfx
