// The block-matching background motion and the scene motion level on real photos: the coffee photo
// with one region moved by a pixel, and the cat photo panned across by four pixels a frame.
#include "unit_webcam_service/playtime/matte/cues/BackgroundMotion.h"
#include "unit_webcam_service/playtime/matte/cues/SceneMotionDetector.h"

#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "tests/unit_webcam_service/playtime/matte/cues/MotionCueReference.h"
#include "tests/unit_webcam_service/playtime/matte/PhotoPrior.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vek::gfx {
namespace {

using phototest::kHeight;
using phototest::kWidth;

// The region [96, 224) x [80, 176) shows what lay one pixel to its left: its content moved right.
constexpr int kRegionX0 = 96, kRegionX1 = 224, kRegionY0 = 80, kRegionY1 = 176;

Image MovedRegion(const Image& inPhoto) {
  Image moved = mattetest::Copy(inPhoto);
  for (int y = kRegionY0; y < kRegionY1; ++y) {
    uint8_t* row = moved.GetWritableRow(y);
    std::memcpy(row + 3 * kRegionX0, inPhoto.GetRow(y) + 3 * (kRegionX0 - 1), size_t(3 * (kRegionX1 - kRegionX0)));
  }
  return moved;
}

using BlockMotionPhoto = phototest::CoffeePhoto;

// Multiples of 51, the same bytes as the plain reading of the rules, nothing in blocks the move
// did not touch, and most of the moved region marked.
TEST_F(BlockMotionPhoto, OneRegionMovedByOnePixel) {
  const Image moved = MovedRegion(mPhoto);
  const std::unique_ptr<BackgroundMotion> detector = CreateBackgroundMotion(kWidth, kHeight);
  Image motion;
  detector->Process(mPhoto, motion);
  detector->Process(moved, motion);
  ASSERT_EQ(motion.GetWidth(), uint32_t(kWidth));
  EXPECT_TRUE(mattetest::SameBytes(motion, mattetest::NaiveBlockMotion(mPhoto, moved)));

  // The grid starts at (0, 16); a 32 x 32 block is touched when it meets columns 96..224 (the
  // last one changed is 223) and rows 80..175.
  int inside = 0, marked = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t m = motion.GetRow(y)[x];
      ASSERT_EQ(m % 51, 0);
      const int bx = x / 32, by = (y - 16) / 32;
      const bool touched = y >= 16 && bx * 32 + 32 > kRegionX0 && bx * 32 < kRegionX1 && by * 32 + 16 + 32 > kRegionY0 &&
                           by * 32 + 16 < kRegionY1;
      if (!touched) {
        ASSERT_EQ(m, 0) << x << "," << y;
      }
      if (x >= kRegionX0 + 4 && x < kRegionX1 - 4 && y >= kRegionY0 + 4 && y < kRegionY1 - 4) {
        ++inside;
        marked += m > 0;
      }
    }
  }
  EXPECT_GT(marked, inside * 3 / 4);
}

// A still picture gives no scene motion; the cat photo panned by four pixels a frame gives a clear
// level on every frame.
TEST(SceneMotionPhoto, PanRaisesTheLevel) {
  VEK_REQUIRE_TEST_DATA(path, vek::testing::data::kChelsea);
  const Image photo = filtertest::DecodeRGB(path);
  ASSERT_GE(photo.GetWidth(), uint32_t(kWidth + 4 * 25));
  ASSERT_GE(photo.GetHeight(), uint32_t(kHeight));
  const Image mask = mattetest::Filled(kWidth, kHeight, 0);
  auto window = [&](int inX) {
    Image frame(kWidth, kHeight, PixelFormat_RGB);
    for (int y = 0; y < kHeight; ++y) std::memcpy(frame.GetWritableRow(y), photo.GetRow(y) + 3 * inX, size_t(3 * kWidth));
    return frame;
  };
  const std::unique_ptr<SceneMotionDetector> detector = CreateSceneMotionDetector();
  float motion = -1.0f;
  std::vector<float> still, pan;
  const Image first = window(0);
  for (int f = 0; f < 10; ++f) {
    ASSERT_TRUE(detector->Detect(ImageView<vekBGR>(first), ImageView<vekA>(mask), motion));
    still.push_back(motion);
  }
  for (int f = 1; f <= 25; ++f) {
    ASSERT_TRUE(detector->Detect(ImageView<vekBGR>(window(4 * f)), ImageView<vekA>(mask), motion));
    pan.push_back(motion);
  }
  for (float m : still) EXPECT_EQ(m, 0.0f);
  // Every panned frame's gradients land elsewhere: about 0.24 on this photo.
  for (float m : pan) {
    EXPECT_GT(m, 0.15f);
    EXPECT_LE(m, 1.0f);
  }
}

}  // namespace
}  // namespace vek::gfx
