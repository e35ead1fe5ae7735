// The classical person matte on a real person: the "WebCamClassic" preset, with the options the
// service sets for its blurred background, on the astronaut photo moved a couple of pixels a frame
// for 60 frames, as a camera would show her. Her matte must overlap the person network's mask of
// her (kept in tests/data), cover her face and suit and leave the flag and the rocket behind her.
// The synthetic template that the presets ran before fails every one of these: its shape follows
// nobody. This program runs from a folder of its own, with the face models the installation
// converts lying beside it, as they lie beside the service.
#include "tests/support/TestData.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/engine/PlayTime.h"
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaarImpl.h"
#include "vek/ByteBuffer.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace lumora {
namespace {

using vek::gfx::Image;

constexpr int kSize = 512;
constexpr int kFrames = 60;

// The photo moved right by inDx pixels, its edge column repeated into the gap.
Image Shifted(const Image& inPhoto, int inDx) {
  Image out(inPhoto.GetWidth(), inPhoto.GetHeight(), inPhoto.GetFormat());
  const int w = int(inPhoto.GetWidth());
  for (int y = 0; y < int(inPhoto.GetHeight()); ++y) {
    const uint8_t* from = inPhoto.GetRow(y);
    uint8_t* to = out.GetWritableRow(y);
    for (int x = 0; x < w; ++x) std::memcpy(to + 3 * x, from + 3 * std::clamp(x - inDx, 0, w - 1), 3);
  }
  return out;
}

// The person network's mask of the photo at 128 x 128.
Image Reference() {
  std::ifstream file(VEK_TEST_FIXTURES "/astronaut-person-128.png", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return vek::gfx::DecodePNG(vek::ByteBuffer(bytes.data(), unsigned(bytes.size())), vek::gfx::PixelFormat_UInt8);
}

// The mean matte value over a rectangle of the photo.
double MeanOver(const Image& inMatte, int inX0, int inY0, int inX1, int inY1) {
  double sum = 0.0;
  for (int y = inY0; y < inY1; ++y)
    for (int x = inX0; x < inX1; ++x) sum += inMatte.GetRow(y)[x];
  return sum / double((inX1 - inX0) * (inY1 - inY0));
}

TEST(ClassicPreset, TheMatteCoversTheAstronautAndLeavesWhatIsBehindHer) {
  VEK_REQUIRE_TEST_DATA(path, vek::testing::data::kAstronaut);
  const std::filesystem::path beside = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  if (!std::filesystem::exists(beside / vek::gfx::fdetector::kFaceModelFileName))
    GTEST_SKIP() << "no face models beside the program (opencv-data is not installed)";
  vek::WorkerPool::Initialise(vek::Thread::kLowest);

  Image photo;
  ASSERT_TRUE(vek::gfx::LoadImage(photo, vek::Path(vek::MBString(path.string().c_str()))));
  photo.ConvertTo(vek::gfx::PixelFormat_BGR, false);
  ASSERT_TRUE(photo.GetDescriptor().Matches(kSize, kSize, vek::gfx::PixelFormat_BGR));

  const vek::Variant entry = vek::Variant::FromFragments(GetPlayTimePresets(), "WebCamClassic", 50);
  ASSERT_EQ(entry.GetType(), vek::Variant::kStringMap);
  PlayTimeParams params;
  params.FromVariant(entry);
  // The service's own options for a blurred background.
  params.mCustom["useDepth"] = "Off";
  params.mCustom["hardAlphaCutoff"] = false;
  params.mCustom["smoothSmartAlpha"] = 2;
  params.mCustom["recolouring"] = "None";

  std::unique_ptr<PlayTime> engine(CreatePlayTime());
  ASSERT_NE(engine, nullptr);
  engine->SetInputFormat(photo.GetDescriptor(), true);
  engine->SetParams(params, true);
  // Two pixels a frame to the right and back, four steps each way; the last frame unmoved.
  static constexpr int kWalk[8] = {0, 2, 4, 6, 8, 6, 4, 2};
  for (int i = 0; i < kFrames; ++i) engine->SetInput(Shifted(photo, kWalk[(kFrames - 1 - i) % 8]));

  const Image* result = engine->GetResultGrey();
  ASSERT_NE(result, nullptr);
  Image matte = *result;
  if (!matte.GetDescriptor().Matches(kSize, kSize)) matte.Resize(kSize, kSize, 1);
  ASSERT_TRUE(matte.GetDescriptor().Matches(kSize, kSize, vek::gfx::PixelFormat_UInt8));

  const Image reference = Reference();
  ASSERT_TRUE(reference.GetDescriptor().Matches(128, 128, vek::gfx::PixelFormat_UInt8));
  Image small = matte;
  small.Resize(128, 128, 1);
  int both = 0, either = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const bool person = small.GetRow(y)[x] >= 128, network = reference.GetRow(y)[x] >= 128;
      both += person && network;
      either += person || network;
    }
  EXPECT_GE(double(both) / double(either), 0.8);
  EXPECT_GE(MeanOver(matte, 190, 60, 260, 150), 224.0) << "her face";
  EXPECT_GE(MeanOver(matte, 120, 300, 300, 480), 224.0) << "her suit";
  EXPECT_LE(MeanOver(matte, 0, 0, 50, 240), 32.0) << "the flag";
  EXPECT_LE(MeanOver(matte, 360, 0, 470, 240), 32.0) << "the rocket";
}

}  // namespace
}  // namespace lumora
