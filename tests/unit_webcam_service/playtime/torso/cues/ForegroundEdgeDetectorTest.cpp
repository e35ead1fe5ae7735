#include "unit_webcam_service/playtime/torso/cues/ForegroundEdgeDetectorImpl.h"
#include "unit_webcam_service/playtime/torso/cues/ForegroundEdgeKernels.h"

#include "tests/support/HeldPool.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vek::gfx {
namespace {

using testing::MakeRGB;
using testing::SetPixel;

uint8_t At(const Image& inImage, int inX, int inY) { return inImage.GetRow(inY)[inX]; }

int CountNonZero(const Image& inImage, int inX0, int inY0, int inX1, int inY1) {
  int count = 0;
  for (int y = inY0; y < inY1; ++y)
    for (int x = inX0; x < inX1; ++x) count += At(inImage, x, y) != 0;
  return count;
}

// A grey frame whose column 5 turns to another grey: 3 x the step is the gradient at columns 4 and 6.
Image StepFrame(int inStep) {
  Image frame = MakeRGB(12, 8, 100, 100, 100);
  for (int y = 0; y < 8; ++y) SetPixel(frame, 5, y, uint8_t(100 + inStep), uint8_t(100 + inStep), uint8_t(100 + inStep));
  return frame;
}

class ForegroundEdges : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, unsigned(GetParam())); }
};

TEST_P(ForegroundEdges, NewStrongEdgeOnAStaticScene) {
  ForegroundEdgeDetectorImpl detector;
  const Image grey = MakeRGB(12, 8, 100, 100, 100);
  Image edges;
  for (int i = 0; i < 5; ++i) {
    detector.Detect(grey, edges, 0.0f);
    ASSERT_EQ(CountNonZero(edges, 0, 0, 12, 8), 0) << "frame " << i;
  }
  EXPECT_EQ(detector.GetFrameWeight(), 5.0f);
  // Columns 4 and 6 keep their colour and see a gradient of 255 against a mean of 255 / 6.
  detector.Detect(StepFrame(85), edges, 0.0f);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 12; ++x) {
      const bool edge = (x == 4 || x == 6) && y >= 1 && y <= 6;
      EXPECT_EQ(At(edges, x, y), edge ? 255 : 0) << x << "," << y;
    }
  }
}

TEST_P(ForegroundEdges, WeakGradientsNeverScore) {
  ForegroundEdgeDetectorImpl detector;
  Image edges;
  detector.Detect(MakeRGB(12, 8, 100, 100, 100), edges, 0.0f);
  detector.Detect(StepFrame(7), edges, 0.0f);  // gradient 21
  EXPECT_EQ(CountNonZero(edges, 0, 0, 12, 8), 0);
  detector.Detect(StepFrame(8), edges, 0.0f);  // gradient 24 scores
  EXPECT_GT(At(edges, 4, 3), 0);
}

TEST_P(ForegroundEdges, ConfidentMatchingReferenceRemovesTheEdge) {
  const Image grey = MakeRGB(12, 8, 100, 100, 100);
  const Image step = StepFrame(85);
  for (int confidence : {200, 149}) {
    // The reference is the new frame itself.
    Image reference(12, 8, PixelFormat_RGBA);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x) {
        const uint8_t* p = step.GetRow(y) + 3 * x;
        SetPixel(reference, x, y, p[0], p[1], p[2], uint8_t(confidence));
      }
    ForegroundEdgeDetectorImpl detector;
    Image edges;
    detector.DetectAgainstBackground(grey, reference, edges, 0.0f);
    detector.DetectAgainstBackground(step, reference, edges, 0.0f);
    EXPECT_EQ(At(edges, 4, 3), confidence >= 150 ? 0 : 255) << confidence;
  }
}

TEST_P(ForegroundEdges, DecayedFrameWeightAndSizeChange) {
  ForegroundEdgeDetectorImpl detector;
  Image edges;
  const Image grey = MakeRGB(12, 8, 100, 100, 100);
  detector.Detect(grey, edges, 0.0f);
  detector.Detect(grey, edges, 0.0f);
  detector.Detect(grey, edges, 0.5f);  // 0.5 x 2 + 1
  EXPECT_FLOAT_EQ(detector.GetFrameWeight(), 2.0f);
  detector.Detect(grey, edges, 0.5f);
  EXPECT_FLOAT_EQ(detector.GetFrameWeight(), 2.0f);
  detector.Detect(grey, edges, 0.25f);
  EXPECT_FLOAT_EQ(detector.GetFrameWeight(), 2.5f);
  // Another size starts afresh: its first frame is all zero.
  Image other = StepFrame(85);
  Image big = MakeRGB(20, 10, 0, 0, 0);
  for (int y = 0; y < 10; ++y) SetPixel(big, 10, y, 255, 255, 255);
  detector.Detect(big, edges, 0.0f);
  EXPECT_EQ(edges.GetWidth(), 20u);
  EXPECT_EQ(CountNonZero(edges, 0, 0, 20, 10), 0);
  EXPECT_FLOAT_EQ(detector.GetFrameWeight(), 1.0f);
}

// A textured patch moving across the camera photo.
std::vector<Image> MovingPatchEdges(int inFrames, int inWidth = 320, int inHeight = 180) {
  const Image photo = testing::LoadPhotoRGB(vek::testing::data::kCamera, inWidth, inHeight);
  std::vector<Image> result;
  if (!photo.IsValid()) return result;
  ForegroundEdgeDetectorImpl detector;
  for (int i = 0; i < inFrames; ++i) {
    Image frame(photo.GetWidth(), photo.GetHeight(), PixelFormat_RGB);
    for (uint32_t y = 0; y < photo.GetHeight(); ++y) std::memcpy(frame.GetWritableRow(int(y)), photo.GetRow(int(y)), 3 * photo.GetWidth());
    if (i >= 20) {
      const int left = 20 + 6 * (i - 20);
      for (int y = 80; y < 110; ++y)
        for (int x = left; x < left + 30; ++x) {
          const uint8_t v = ((x - left) / 5 + (y - 80) / 5) % 2 ? 230 : 30;
          SetPixel(frame, x, y, v, uint8_t(255 - v), v);
        }
    }
    Image edges;
    detector.Detect(frame, edges, 0.05f);
    result.push_back(edges);
  }
  return result;
}

TEST_P(ForegroundEdges, MovingPatchOnTheCameraPhoto) {
  VEK_REQUIRE_TEST_DATA(camera, vek::testing::data::kCamera);
  const std::vector<Image> frames = MovingPatchEdges(30);
  ASSERT_EQ(frames.size(), 30u);
  for (int i = 2; i < 20; ++i) EXPECT_EQ(CountNonZero(frames[size_t(i)], 0, 0, 320, 180), 0) << "static frame " << i;
  const Image& last = frames.back();
  const int left = 20 + 6 * 9;
  // Away from the patch's rows the static texture stays quiet.
  EXPECT_EQ(CountNonZero(last, 0, 0, 320, 76), 0);
  EXPECT_EQ(CountNonZero(last, 0, 114, 320, 180), 0);
  // Its left and right outlines are marked.
  EXPECT_GT(CountNonZero(last, left - 1, 80, left + 1, 110), 20);
  EXPECT_GT(CountNonZero(last, left + 29, 80, left + 31, 110), 20);
}

// While the test holds the pool every job runs on the calling thread: the pooled frames must be
// the same bytes. 400 x 240 is large enough for the pool; smaller frames run on the calling thread.
TEST_P(ForegroundEdges, PooledFramesAreTheOneThreadFrames) {
  VEK_REQUIRE_TEST_DATA(camera, vek::testing::data::kCamera);
  constexpr int kWidth = 400, kHeight = 240;
  const std::vector<Image> one = vek::testing::OnCallingThreadOnly([] { return MovingPatchEdges(26, kWidth, kHeight); });
  const std::vector<Image> pooled = MovingPatchEdges(26, kWidth, kHeight);
  ASSERT_EQ(one.size(), pooled.size());
  for (size_t i = 0; i < one.size(); ++i)
    for (int y = 0; y < kHeight; ++y)
      ASSERT_EQ(std::memcmp(one[i].GetRow(y), pooled[i].GetRow(y), kWidth), 0) << i << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Workers, ForegroundEdges, ::testing::Values(1, 2, 8));

// The vector twin and the plain row give the same scores and sums on rows of every width up to 300,
// the odd ones whose tails the plain row finishes, with busy rows (most gradients strong) and flat
// ones (most below the least gradient), with and without decay, without a reference and against one whose confidences lie
// either side of the confident level and whose colours give weights inside and outside 0..1;
// neither writes outside the pixels asked for. The rows are exactly as long as the picture's so a
// read past them shows under the address checker.
TEST(ForegroundEdgesRow, VectorTwinMatchesThePlainRow) {
  if (!CpuHasAVX2()) GTEST_SKIP() << "no AVX2 here";
  constexpr size_t kGuard = 40;
  for (int width = 3; width <= 300; ++width) {
    for (const int spread : {256, 12}) {
      for (const bool againstReference : {false, true}) {
        std::mt19937 random(unsigned(width * 7 + spread + againstReference));
        auto bytes = [&] {
          std::vector<uint8_t> v(size_t(3 * width));
          for (uint8_t& b : v) b = uint8_t(100 + int(random() % unsigned(spread)) - spread / 2);
          return v;
        };
        const std::vector<uint8_t> above = bytes(), row = bytes(), below = bytes();
        // Each reference pixel is near its picture pixel or anywhere, confident or not.
        auto referenceOf = [&](const std::vector<uint8_t>& inPixels) {
          std::vector<uint8_t> v(size_t(4 * width));
          for (int x = 0; x < width; ++x) {
            const bool near = random() % 2;
            for (int c = 0; c < 3; ++c)
              v[size_t(4 * x + c)] = near ? uint8_t(std::clamp(inPixels[size_t(3 * x + c)] + int(random() % 121) - 60, 0, 255))
                                          : uint8_t(random());
            v[size_t(4 * x + 3)] = uint8_t(140 + random() % 20);
          }
          return v;
        };
        const std::vector<uint8_t> refAbove = referenceOf(above), refRow = referenceOf(row), refBelow = referenceOf(below);
        ForegroundEdgeReference reference;
        if (againstReference) reference = {refAbove.data(), refRow.data(), refBelow.data()};
        // Two stretches as the detector cuts them when the row is long enough: the second starts
        // at pixel 1 + 37.
        const int to = width - 1, cut = std::min(38, to);
        std::vector<float> change(static_cast<size_t>(width)), sums(2 * static_cast<size_t>(width) + kGuard, -7.0f);
        for (float& c : change) c = float(random() % 4000) * 0.125f;
        for (int i = 0; i < 2 * width; ++i) sums[size_t(i)] = float(random() % 30000) * 0.25f;
        std::vector<uint8_t> plainOut(size_t(width) + kGuard, 0xA5), twinOut = plainOut;
        std::vector<float> plainSums = sums, twinSums = sums;
        const float f = 1.0f / 3.7f, keep = width % 2 ? 0.95f : 1.0f;
        ForegroundEdgeRowPlain(above.data(), row.data(), below.data(), reference, change.data() + 1, f, keep,
                               plainSums.data(), plainOut.data(), 1, to);
        for (const auto& [from, end] : {std::pair{1, cut}, std::pair{cut, to}}) {
          const int32_t done = ForegroundEdgeRowAVX2(above.data(), row.data(), below.data(), reference,
                                                     change.data() + from, f, keep, twinSums.data(), twinOut.data(), from, end);
          ASSERT_EQ(done, from + (end - from) / 8 * 8) << width;
          ForegroundEdgeRowPlain(above.data(), row.data(), below.data(), reference, change.data() + done, f, keep,
                                 twinSums.data(), twinOut.data(), done, end);
        }
        const std::string what = std::to_string(width) + " spread " + std::to_string(spread) +
                                 (againstReference ? " against a reference" : "");
        EXPECT_EQ(twinOut, plainOut) << what;
        EXPECT_EQ(std::memcmp(twinSums.data(), plainSums.data(), sums.size() * sizeof(float)), 0) << what;
        EXPECT_EQ(twinOut[0], 0xA5);
        for (size_t i = size_t(width) - 1; i < twinOut.size(); ++i) ASSERT_EQ(twinOut[i], 0xA5) << what;
        for (size_t i = 2 * size_t(width) - 2; i < twinSums.size(); ++i) ASSERT_EQ(twinSums[i], sums[i]) << what;
      }
    }
  }
}

}  // namespace
}  // namespace vek::gfx
