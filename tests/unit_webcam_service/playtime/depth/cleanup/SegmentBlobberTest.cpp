#include "unit_webcam_service/playtime/depth/cleanup/SegmentBlobberImpl.h"

#include "tests/support/Sanitizers.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace vek::gfx {
namespace {

using testing::MakeRGB;
using testing::SetPixel;

Image Grey(int inWidth, int inHeight, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) image.GetWritableRow(y)[x] = inValue;
  return image;
}

Image Noise(int inWidth, int inHeight, unsigned inSeed) {
  std::mt19937 random(inSeed);
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < 3 * inWidth; ++x) image.GetWritableRow(y)[x] = uint8_t(random());
  return image;
}

uint32_t Label(const SegmentBlobberImpl& inBlobber, int inX, int inY) {
  return reinterpret_cast<const uint32_t*>(inBlobber.GetLabelMap().GetRow(inY))[inX] & 0xFFFF;
}
uint32_t Distance(const SegmentBlobberImpl& inBlobber, int inX, int inY) {
  return reinterpret_cast<const uint32_t*>(inBlobber.GetLabelMap().GetRow(inY))[inX] >> 16;
}

// Seeding written straight from the rules: raster order, a pixel farther than 512 from all seeds
// so far starts one, which claims the pixels of its 64 x 64 box that are nearer to it.
struct ReferenceSeeds {
  std::vector<uint32_t> label, distance;
  std::vector<std::pair<int, int>> seeds{{0, 0}};
  ReferenceSeeds(const Image& inFrame) {
    const int w = int(inFrame.GetWidth()), h = int(inFrame.GetHeight());
    label.assign(size_t(w * h), 65535);
    distance.assign(size_t(w * h), 65535);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (distance[size_t(y * w + x)] <= 512) continue;
        const uint32_t s = uint32_t(seeds.size());
        seeds.push_back({x, y});
        label[size_t(y * w + x)] = s;
        distance[size_t(y * w + x)] = 0;
        const uint8_t* c = inFrame.GetRow(y) + 3 * x;
        for (int yy = std::max(0, y - 32); yy < std::min(h, y + 32); ++yy)
          for (int xx = std::max(0, x - 32); xx < std::min(w, x + 32); ++xx) {
            const uint8_t* p = inFrame.GetRow(yy) + 3 * xx;
            const int64_t d = (((p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) +
                                (p[2] - c[2]) * (p[2] - c[2])) >>
                               3) +
                              (xx - x) * (xx - x) + (yy - y) * (yy - y);
            if (d < distance[size_t(yy * w + xx)]) {
              distance[size_t(yy * w + xx)] = uint32_t(d);
              label[size_t(yy * w + xx)] = s;
            }
          }
      }
  }
};

TEST(SegmentBlobber, UniformGreySeedsEvery23Columns) {
  SegmentBlobberImpl blobber;
  const Image frame = MakeRGB(100, 60, 128, 128, 128);
  ASSERT_TRUE(blobber.GetSegments(frame, 0.0f));
  // 23^2 = 529 > 512 >= 22^2: row 0 seeds at 0, 23, 46, 69 and 92.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(blobber.GetSegment(1 + i).mX, 23 * i);
    EXPECT_EQ(blobber.GetSegment(1 + i).mY, 0);
  }
  // The first seed after row 0 is where 11^2 + y^2 first passes 512 midway between two seeds.
  EXPECT_EQ(blobber.GetSegment(6).mX, 11);
  EXPECT_EQ(blobber.GetSegment(6).mY, 20);
  const ReferenceSeeds reference(frame);
  ASSERT_EQ(blobber.GetCount(), int32_t(reference.seeds.size()));
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      ASSERT_EQ(Label(blobber, x, y), reference.label[size_t(y * 100 + x)]) << x << "," << y;
      ASSERT_EQ(Distance(blobber, x, y), reference.distance[size_t(y * 100 + x)]) << x << "," << y;
    }
}

TEST(SegmentBlobber, SeedsColourFramesAsTheRulesSay) {
  // Soft noise: colour steps small enough that segments span several pixels.
  Image frame = Noise(48, 40, 7);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 3 * 48; ++x) frame.GetWritableRow(y)[x] = uint8_t(100 + frame.GetRow(y)[x] / 4);
  SegmentBlobberImpl blobber;
  ASSERT_TRUE(blobber.GetSegments(frame, 1.0f));
  const ReferenceSeeds reference(frame);
  ASSERT_EQ(blobber.GetCount(), int32_t(reference.seeds.size()));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(Label(blobber, x, y), reference.label[size_t(y * 48 + x)]);
}

TEST(SegmentBlobber, SmallChangeUpdatesLargeChangeReseeds) {
  SegmentBlobberImpl blobber;
  const Image frame = MakeRGB(100, 60, 128, 128, 128);
  ASSERT_TRUE(blobber.GetSegments(frame, 0.3f));  // the first call seeds whatever the change
  const int32_t count = blobber.GetCount();
  EXPECT_EQ(blobber.GetSegment(1).mX, 0);
  ASSERT_TRUE(blobber.GetSegments(frame, 0.3f));
  EXPECT_EQ(blobber.GetCount(), count);
  // Updated: segment 1 moved to the mean of the pixels it claimed, all right of and below (0, 0).
  const SegmentBlob& moved = blobber.GetSegment(1);
  EXPECT_GT(moved.mX, 0);
  EXPECT_GT(moved.mY, 0);
  EXPECT_EQ(moved.mX0, 0);
  EXPECT_EQ(moved.mY0, 0);
  ASSERT_TRUE(blobber.GetSegments(frame, 0.7f));
  EXPECT_EQ(blobber.GetSegment(1).mX, 0);
  EXPECT_EQ(blobber.GetSegment(1).mY, 0);
  EXPECT_EQ(blobber.GetCount(), count);
}

TEST(SegmentBlobber, UpdateRecentresEachSegmentOnItsPixels) {
  // Two halves of different colour: after an update every segment's colour is its pixels' mean.
  Image frame = MakeRGB(64, 32, 20, 40, 60);
  for (int y = 0; y < 32; ++y)
    for (int x = 32; x < 64; ++x) SetPixel(frame, x, y, 220, 200, 180);
  SegmentBlobberImpl blobber;
  ASSERT_TRUE(blobber.GetSegments(frame, 1.0f));
  ASSERT_TRUE(blobber.GetSegments(frame, 0.0f));
  for (int32_t i = 1; i < blobber.GetCount(); ++i) {
    const SegmentBlob& s = blobber.GetSegment(i);
    if (s.mCount == 0) continue;
    const bool left = s.mColour[0] == 20;
    EXPECT_TRUE(left || s.mColour[0] == 220) << i;
    EXPECT_EQ(s.mColour[2], left ? 60 : 180) << i;
    EXPECT_EQ(s.mX0 >= 0 && s.mX1 <= 64 && s.mY0 >= 0 && s.mY1 <= 32, true) << i;
  }
}

TEST(SegmentBlobber, IsolatedSegmentKeepsItsDepthAndSoftFarColoursGiveZero) {
  Image frame = MakeRGB(60, 60, 128, 128, 128);
  Image depth = Grey(60, 60, 10);
  for (int y = 25; y < 35; ++y)
    for (int x = 25; x < 35; ++x) {
      SetPixel(frame, x, y, 255, 0, 0);
      depth.GetWritableRow(y)[x] = 250;
    }
  SegmentBlobberImpl blobber;
  ASSERT_TRUE(blobber.GetSegments(frame, 1.0f));
  ASSERT_TRUE(blobber.UpdateSegmentDepths(depth));
  ASSERT_TRUE(blobber.UltraSmoothDepths());
  Image hard = Grey(60, 60, 0);
  ASSERT_TRUE(blobber.GetHardDepthImage(frame, hard));
  EXPECT_EQ(hard.GetRow(30)[30], 250);
  EXPECT_EQ(hard.GetRow(25)[25], 250);
  EXPECT_EQ(hard.GetRow(5)[5], 10);
  EXPECT_EQ(hard.GetRow(50)[40], 10);

  Image soft = Grey(60, 60, 99);
  ASSERT_TRUE(blobber.GetSoftDepthImage(frame, soft));
  EXPECT_EQ(soft.GetRow(30)[30], 250);
  EXPECT_EQ(soft.GetRow(5)[5], 10);
  // Black is (3 x 128^2) >> 3 = 6144 from every grey segment and farther from the red one.
  Image soft2 = Grey(60, 60, 99);
  ASSERT_TRUE(blobber.GetSoftDepthImage(MakeRGB(60, 60, 0, 0, 0), soft2));
  for (int y = 0; y < 60; y += 7)
    for (int x = 0; x < 60; x += 7) EXPECT_EQ(soft2.GetRow(y)[x], 0);
}

TEST(SegmentBlobber, SmoothingAveragesCloseSegments) {
  // Two seeds 23 apart on one grey: weight 512 - (529 >> 2) = 380 each way, the own weight 512.
  SegmentBlobberImpl blobber;
  const Image frame = MakeRGB(30, 1, 90, 90, 90);
  ASSERT_TRUE(blobber.GetSegments(frame, 1.0f));
  ASSERT_EQ(blobber.GetCount(), 3);
  Image depth = Grey(30, 1, 0);
  for (int x = 23; x < 30; ++x) depth.GetWritableRow(0)[x] = 200;
  ASSERT_TRUE(blobber.UpdateSegmentDepths(depth));
  // Segment 1 keeps columns 0..11 (x^2 < (x - 23)^2), segment 2 the 18 from 12 on.
  const int first = blobber.GetSegment(1).mDepth, second = blobber.GetSegment(2).mDepth;
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 200 * 7 / 18);
  ASSERT_TRUE(blobber.UltraSmoothDepths());
  // One iteration by hand, then fifteen more.
  int d1 = first, d2 = second;
  for (int i = 0; i < 16; ++i) {
    const int n1 = (d1 * 512 + d2 * 380) / 892, n2 = (d1 * 380 + d2 * 512) / 892;
    d1 = n1;
    d2 = n2;
  }
  EXPECT_EQ(blobber.GetSegment(1).mDepth, d1);
  EXPECT_EQ(blobber.GetSegment(2).mDepth, d2);
}

// Noise needs a seed per pixel: the table fills at 8,191 segments and the rest stays in record 0.
// The blobber never takes the pool, so ThreadSanitizer gets a wide, short frame: it fills the
// table within its first 16 rows, where the seeds' boxes are clipped at the top, and its last
// rows lie beyond every box.
TEST(SegmentBlobber, NoiseFillsTheTableWithoutOverrun) {
  const int w = vek::testing::kUnderThreadSanitizer ? 4096 : 640, h = vek::testing::kUnderThreadSanitizer ? 56 : 360;
  const Image frame = Noise(w, h, 3);
  SegmentBlobberImpl blobber;
  ASSERT_TRUE(blobber.GetSegments(frame, 1.0f));
  EXPECT_EQ(blobber.GetCount(), SegmentBlobberImpl::kMaxSegments);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_LT(Label(blobber, x, y), uint32_t(SegmentBlobberImpl::kMaxSegments));
  EXPECT_EQ(Label(blobber, w - 1, h - 1), 0u);
  Image depth = Grey(w, h, 77);
  ASSERT_TRUE(blobber.UpdateSegmentDepths(depth));
  EXPECT_EQ(blobber.GetSegment(0).mDepth, 77);
  ASSERT_TRUE(blobber.GetSegments(Noise(w, h, 4), 0.1f));
  Image hard = Grey(w, h, 0), soft = Grey(w, h, 0);
  ASSERT_TRUE(blobber.GetHardDepthImage(frame, hard));
  ASSERT_TRUE(blobber.GetSoftDepthImage(frame, soft));
}

TEST(SegmentBlobber, ChelseaFrameSequence) {
  VEK_REQUIRE_TEST_DATA(chelsea, vek::testing::data::kChelsea);
  const Image photo = testing::LoadPhotoRGB(vek::testing::data::kChelsea);
  ASSERT_TRUE(photo.IsValid());
  const int w = int(photo.GetWidth()), h = int(photo.GetHeight());
  std::unique_ptr<SegmentBlobber> blobber(CreateSegmentBlobber());
  ASSERT_TRUE(blobber);
  Image depth(uint32_t(w), uint32_t(h), PixelFormat_UInt8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) depth.GetWritableRow(y)[x] = uint8_t(y * 255 / (h - 1));
  // Under ThreadSanitizer (nothing here takes the pool) one update between seedings.
  const std::vector<float> changes = vek::testing::kUnderThreadSanitizer ? std::vector<float>{1.0f, 0.2f, 0.9f}
                                                                         : std::vector<float>{1.0f, 0.2f, 0.2f, 0.9f, 0.0f};
  for (const float change : changes) {
    ASSERT_TRUE(blobber->GetSegments(photo, change));
    ASSERT_TRUE(blobber->UpdateSegmentDepths(depth));
    ASSERT_TRUE(blobber->UltraSmoothDepths());
    Image out = Grey(w, h, 0);
    ASSERT_TRUE(blobber->GetHardDepthImage(photo, out));
    ASSERT_TRUE(blobber->GetSoftDepthImage(photo, out));
  }
  const auto& impl = static_cast<const SegmentBlobberImpl&>(*blobber);
  EXPECT_GT(impl.GetCount(), 100);
  EXPECT_LT(impl.GetCount(), SegmentBlobberImpl::kMaxSegments);
}

TEST(SegmentBlobber, RefusesWrongImages) {
  SegmentBlobberImpl blobber;
  EXPECT_FALSE(blobber.GetSegments(Grey(10, 10, 0), 1.0f));
  ASSERT_TRUE(blobber.GetSegments(MakeRGB(10, 10, 1, 2, 3), 1.0f));
  EXPECT_FALSE(blobber.UpdateSegmentDepths(Grey(9, 10, 0)));
  Image small = Grey(9, 10, 0);
  EXPECT_FALSE(blobber.GetHardDepthImage(MakeRGB(10, 10, 1, 2, 3), small));
  EXPECT_FALSE(blobber.GetSoftDepthImage(MakeRGB(10, 10, 1, 2, 3), small));
}

}  // namespace
}  // namespace vek::gfx
