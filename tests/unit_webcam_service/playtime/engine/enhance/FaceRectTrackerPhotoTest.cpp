// The face rectangle tracker on a real face: the first detector with the model the installation
// converts, on the astronaut photo moved by a pixel from frame to frame, the detector's answers
// withheld on every third frame. The face lies in x 170-280, y 60-190 of the still photo.
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaarImpl.h"
#include "unit_webcam_service/playtime/engine/enhance/FaceRectTrackerImpl.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "tools/haar-convert/ConvertedModels.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

// The real detector, except that every third call answers with no face.
struct WithholdingDetector : FaceDetector {
  explicit WithholdingDetector(const std::vector<uint8_t>& inModel) : mDetector(inModel.data(), inModel.size()) {}
  bool GetFaceCandidates(const Image& inImage, std::vector<FaceCandidate>& outCandidates, int inFlags,
                         float inGate) override {
    outCandidates.clear();
    if (mCalls++ % 3 == 2) return true;
    return mDetector.GetFaceCandidates(inImage, outCandidates, inFlags, inGate);
  }
  fdetector::FaceDetectorHaarImpl mDetector;
  int mCalls = 0;
};

// The photo moved right by inDx and down by inDy, edges repeated.
Image Shifted(const Image& inPhoto, int inDx, int inDy) {
  const int w = int(inPhoto.GetWidth()), h = int(inPhoto.GetHeight());
  Image out(uint32_t(w), uint32_t(h), PixelFormat_RGB);
  for (int y = 0; y < h; ++y) {
    const uint8_t* from = inPhoto.GetRow(std::clamp(y - inDy, 0, h - 1));
    uint8_t* to = out.GetWritableRow(y);
    for (int x = 0; x < w; ++x) std::copy_n(from + 3 * std::clamp(x - inDx, 0, w - 1), 3, to + 3 * x);
  }
  return out;
}

double Overlap(const int32_t inA[4], const int32_t inB[4]) {
  const double w = std::max(0, std::min(inA[2], inB[2]) - std::max(inA[0], inB[0]));
  const double h = std::max(0, std::min(inA[3], inB[3]) - std::max(inA[1], inB[1]));
  const double both = w * h;
  return both / (double(inA[2] - inA[0]) * (inA[3] - inA[1]) + double(inB[2] - inB[0]) * (inB[3] - inB[1]) - both);
}

TEST(FaceRectTrackerPhoto, TheBestTrackCoversTheAstronautsFaceThroughJitterAndMissedFrames) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const auto files = vek::tools::ConvertFaceModels(VEK_HAAR_CONVERT, {fdetector::kFaceModelFileName});
  if (files.empty()) GTEST_SKIP() << "opencv-data is not installed";
  const std::vector<uint8_t>& model = files[0];
  ASSERT_FALSE(model.empty());
  const Image photo = testing::LoadPhotoRGB(vek::testing::data::kAstronaut);
  ASSERT_TRUE(photo.IsValid());
  static constexpr int kJitter[][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

  for (const char* mode : {"Tracked", "Strict"}) {
    SCOPED_TRACE(mode);
    lumora::PlayTimeParams params;
    params.mEnhanceMode = 13;
    params.mCustom = Variant(Variant::kStringMap);
    params.mCustom["faceDetector1"] = "Haar";
    params.mCustom["useFaceTracking"] = mode;
    FaceRectTrackerImpl tracker(params, [&model](const std::string& inName) -> FaceDetector* {
      return inName == "Haar" ? new WithholdingDetector(model) : nullptr;
    });
    int covered = 0;
    std::string misses;
    for (int frame = 0; frame < 30; ++frame) {
      const int dx = kJitter[frame % 9][0], dy = kJitter[frame % 9][1];
      ASSERT_TRUE(tracker.Track(Shifted(photo, dx, dy), nullptr));
      const int32_t face[4] = {170 + dx, 60 + dy, 280 + dx, 190 + dy};
      int32_t outer[4];
      tracker.GetOuterRect(outer);
      const bool covers = outer[2] > outer[0] && Overlap(outer, face) >= 0.5;
      if (covers)
        ++covered;
      else
        misses += " frame " + std::to_string(frame) + ": " + std::to_string(outer[0]) + "," + std::to_string(outer[1]) +
                  "-" + std::to_string(outer[2]) + "," + std::to_string(outer[3]);
    }
    EXPECT_GE(covered, 25) << misses;
  }
}

}  // namespace
}  // namespace vek::gfx
