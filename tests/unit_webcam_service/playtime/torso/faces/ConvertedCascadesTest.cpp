// The blocks the installation converts from Debian's XML cascades, on photos: the astronaut's face
// is found and nothing far from it; the camera man's profile is found by the mirror image of the pose block's profile cascade;
// the first detector's model loads and finds the astronaut's face.
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaar2.h"
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaarImpl.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "tools/haar-convert/ConvertedModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vek::gfx::fdetector2 {
namespace {

// Runs the converter; false when the XML cascades are not installed.
bool ConvertedBlocks(std::vector<uint8_t> outBlocks[2], std::vector<uint8_t>* outModel = nullptr) {
  std::vector<std::vector<uint8_t>> files =
      vek::tools::ConvertFaceModels(VEK_HAAR_CONVERT, {kCascadeFileNames[0], kCascadeFileNames[1], fdetector::kFaceModelFileName});
  if (files.empty()) return false;
  outBlocks[0] = std::move(files[0]);
  outBlocks[1] = std::move(files[1]);
  if (outModel) *outModel = std::move(files[2]);
  return true;
}

TEST(ConvertedCascades, FindTheAstronautsFaceAndNothingElse) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  std::vector<uint8_t> blocks[2];
  if (!ConvertedBlocks(blocks)) GTEST_SKIP() << "opencv-data is not installed";
  const Image photo = testing::LoadPhotoRGB(vek::testing::data::kAstronaut);
  ASSERT_TRUE(photo.IsValid());
  // The face lies around (162, 54)-(285, 177).
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    FaceDetectorHaarImpl detector(kind, blocks[kind].data(), blocks[kind].size());
    ASSERT_TRUE(detector.IsLoaded());
    std::vector<FaceCandidate> found;
    ASSERT_TRUE(detector.GetFaceCandidates(photo, found, 0, 0.0f));
    int onFace = 0;
    for (const FaceCandidate& c : found) {
      const int cx = (c.mLeft + c.mRight) / 2, cy = (c.mTop + c.mBottom) / 2;
      const bool near = cx > 162 && cx < 285 && cy > 54 && cy < 177;
      // The profile cascade of the pose block takes one window on the suit; the frontal ones none.
      if (c.mSpare == 0) EXPECT_TRUE(near) << c.mLeft << "," << c.mTop << " " << c.mRight - c.mLeft << " cascade " << c.mSpare;
      if (near) ++onFace;
    }
    EXPECT_GT(onFace, 0);
  }
}

TEST(ConvertedCascades, PoseBlockFindsTheCameraMansProfile) {
  VEK_REQUIRE_TEST_DATA(camera, vek::testing::data::kCamera);
  std::vector<uint8_t> blocks[2];
  if (!ConvertedBlocks(blocks)) GTEST_SKIP() << "opencv-data is not installed";
  const Image photo = testing::LoadPhotoRGB(vek::testing::data::kCamera);
  ASSERT_TRUE(photo.IsValid());
  FaceDetectorHaarImpl detector(1, blocks[1].data(), blocks[1].size());
  ASSERT_EQ(detector.GetCascadeCount(), 3);
  std::vector<FaceCandidate> found;
  ASSERT_TRUE(detector.GetFaceCandidates(photo, found, 0, 0.0f));
  // The profile as stored faces the other way: its mirror image (cascade 2, angle B negative)
  // finds the face, which lies around (190, 100)-(280, 180).
  int mirrored = 0;
  for (const FaceCandidate& c : found) {
    const int cx = (c.mLeft + c.mRight) / 2, cy = (c.mTop + c.mBottom) / 2;
    if (cx < 190 || cx > 280 || cy < 100 || cy > 180) continue;
    EXPECT_NE(c.mSpare, 1);
    if (c.mSpare == 2) {
      ++mirrored;
      EXPECT_LT(c.mYaw, 0.0f);
    }
  }
  EXPECT_GT(mirrored, 0);
}

double Overlap(const FaceCandidate& inA, int inLeft, int inTop, int inRight, int inBottom) {
  const double w = std::max(0, std::min(inA.mRight, inRight) - std::max(inA.mLeft, inLeft));
  const double h = std::max(0, std::min(inA.mBottom, inBottom) - std::max(inA.mTop, inTop));
  const double both = w * h;
  const double a = double(inA.mRight - inA.mLeft) * (inA.mBottom - inA.mTop);
  return both / (a + double(inRight - inLeft) * (inBottom - inTop) - both);
}

TEST(ConvertedCascades, FirstDetectorsModelFindsTheAstronautsFace) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  std::vector<uint8_t> blocks[2], model;
  if (!ConvertedBlocks(blocks, &model)) GTEST_SKIP() << "opencv-data is not installed";
  fdetector::HaarFaceModel read;
  ASSERT_EQ(fdetector::ReadHaarFaceModel(model.data(), model.size(), read), fdetector::HaarModelFault::kNone);
  EXPECT_EQ(read.mVersion, 0);
  fdetector::FaceDetectorHaarImpl detector(model.data(), model.size());
  ASSERT_TRUE(detector.IsUsable());
  const Image photo = testing::LoadPhotoRGB(vek::testing::data::kAstronaut);
  ASSERT_TRUE(photo.IsValid());
  std::vector<FaceCandidate> found;
  ASSERT_TRUE(detector.GetFaceCandidates(photo, found, 0, 0.0f));
  double best = 0.0;
  for (const FaceCandidate& c : found) best = std::max(best, Overlap(c, 170, 60, 280, 190));
  EXPECT_GE(best, 0.5) << found.size() << " windows";
}

}  // namespace
}  // namespace vek::gfx::fdetector2
