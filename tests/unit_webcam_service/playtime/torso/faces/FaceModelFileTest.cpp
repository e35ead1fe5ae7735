// The detector CreateFaceDetector makes reads the model block lying beside the program. This
// program runs from a folder of its own, so that no other test sees the block it writes there.
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaarImpl.h"

#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace vek::gfx {
namespace {

TEST(InstalledFaceModel, IsReadFromBesideTheProgram) {
  // One full-window feature that every window passes.
  std::vector<uint8_t> block = {'V', 'E', 'K', 'H', 'F', 'D', 0, 0, 0, 0, 1, 0, 0, 0, 5};
  for (int32_t v : {20, 20, 0, 0, -1, 0, 1 << 20, -(1 << 20)})
    for (int i = 0; i < 4; ++i) block.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  const std::filesystem::path file =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / fdetector::kFaceModelFileName;
  FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr) << file;
  ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), out), block.size());
  std::fclose(out);

  std::unique_ptr<FaceDetector> detector(CreateFaceDetector());
  std::filesystem::remove(file);
  std::vector<FaceCandidate> found;
  ASSERT_TRUE(detector->GetFaceCandidates(testing::MakeRGB(21, 21, 90, 90, 90), found, 0, 0.0f));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].mConfidence, 128);
  // Read once: later detectors use the same block although the file is gone.
  detector.reset(CreateFaceDetector());
  ASSERT_TRUE(detector->GetFaceCandidates(testing::MakeRGB(21, 21, 90, 90, 90), found, 0, 0.0f));
  EXPECT_EQ(found.size(), 1u);
}

}  // namespace
}  // namespace vek::gfx
