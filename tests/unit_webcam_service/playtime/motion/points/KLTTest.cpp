// The corner tracker on the real photo moved by a known step and on made-up fields, with its
// corner measure checked against the formula worked out here from the kernel's definition; the
// patch difference's vector and plain sums. Pool of 8 workers, compared with the calling thread.
#include "unit_webcam_service/playtime/motion/points/KLT.h"
#include "unit_webcam_service/playtime/motion/points/PatchSAD.h"

#include "tests/support/TestData.h"
#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

using vek::WorkerPool;
using vek::gfx::CreateKLT;
using vek::gfx::Image;
using vek::gfx::KLT;
using vek::gfx::KLTFeature;
using vek::gfx::KLTFeatureInfo;
using vek::gfx::PixelFormat_Float32;
using vek::gfx::PixelFormat_RGB;
using vek::gfx::PixelFormat_UInt8;
using vek::testing::Displaced;
using vek::testing::LoadPhoto;
using vek::testing::MakeImage;

class KLTTest : public ::testing::Test {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(vek::Thread::kLowest, 8); }
};

// Twice the smaller eigenvalue of the 3 x 3 structure tensor of the derivative-of-Gaussian
// gradients (taps d exp(-d^2 / 2 sigma^2), d = 0 .. ceil(2.5 sigma) - 1, antisymmetric, absolute
// sum 1; 0 within the half-width of the border), in double, for every pixel; with the tensor's
// trace, which bounds the rounding of the single-precision products.
struct Measure {
  std::vector<double> value;
  std::vector<double> trace;
  double Tolerance(size_t inIndex) const { return 1e-6 * trace[inIndex] + 1e-12; }
};

Measure ReferenceMeasure(const Image& inGrey, double inSigma) {
  const int w = int(inGrey.GetWidth()), h = int(inGrey.GetHeight());
  const int taps = int(std::ceil(2.5 * inSigma));
  std::vector<double> k(static_cast<size_t>(taps));
  double sum = 0.0;
  for (int d = 0; d < taps; ++d) sum += 2.0 * (k[size_t(d)] = d * std::exp(-d * d / (2.0 * inSigma * inSigma)));
  for (double& tap : k) tap /= sum;
  const int r = taps - 1;
  auto at = [&](int x, int y) { return double(reinterpret_cast<const float*>(inGrey.GetRow(y))[x]); };
  std::vector<double> gx(size_t(w) * size_t(h), 0.0), gy(gx.size(), 0.0);
  Measure out{std::vector<double>(gx.size(), 0.0), std::vector<double>(gx.size(), 0.0)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double sx = 0.0, sy = 0.0;
      for (int d = 1; d <= r; ++d) {
        if (x >= r && x < w - r) sx += k[size_t(d)] * (at(x + d, y) - at(x - d, y));
        if (y >= r && y < h - r) sy += k[size_t(d)] * (at(x, y + d) - at(x, y - d));
      }
      gx[size_t(y) * size_t(w) + size_t(x)] = sx;
      gy[size_t(y) * size_t(w) + size_t(x)] = sy;
    }
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      double a = 0.0, b = 0.0, c = 0.0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
          const size_t n = size_t(y + j) * size_t(w) + size_t(x + i);
          a += gx[n] * gx[n];
          b += gy[n] * gy[n];
          c += gx[n] * gy[n];
        }
      out.value[size_t(y) * size_t(w) + size_t(x)] = (a + b) - std::sqrt(4.0 * c * c + (a - b) * (a - b));
      out.trace[size_t(y) * size_t(w) + size_t(x)] = a + b;
    }
  return out;
}

Image Grey(const Image& inColour) {
  Image grey;
  EXPECT_TRUE(inColour.ConvertInto(grey, PixelFormat_Float32, 1));
  return grey;
}

Image CameraPhoto() { return LoadPhoto(vek::testing::data::kCamera, PixelFormat_RGB); }

TEST(PatchSAD, VectorAndPlainSumsAgreeOnPaddedPatches) {
  std::mt19937 random(3);
  struct Case {
    int bytes;
    int blocks;
  };
  for (const Case c : {Case{363, 23}, Case{147, 10}, Case{16, 1}, Case{1, 1}}) {
    for (int round = 0; round < 200; ++round) {
      alignas(16) uint8_t a[368] = {}, b[368] = {};
      for (int i = 0; i < c.bytes; ++i) {
        a[i] = uint8_t(random());
        b[i] = uint8_t(round == 0 ? 255 - a[i] : random());
      }
      int expected = 0;
      for (int i = 0; i < c.bytes; ++i) expected += std::abs(int(a[i]) - int(b[i]));
      EXPECT_EQ(vek::gfx::PatchSADScalar(a, b, c.bytes), expected);
      EXPECT_EQ(vek::gfx::PatchSADVector(a, b, c.blocks), expected);
      EXPECT_EQ(vek::gfx::PatchSAD(a, b, c.bytes, c.blocks), expected);
    }
  }
  // Worst case: every byte of a template differs by 255.
  alignas(16) uint8_t zeros[368] = {}, full[368] = {};
  std::memset(full, 255, 363);
  EXPECT_EQ(vek::gfx::PatchSAD(zeros, full, 363, 23), 363 * 255);
}

TEST(SnipPatch, MovesThePositionInsideAndCopiesRows) {
  const Image image = MakeImage(20, 12, PixelFormat_RGB, [](int x, int y, int c) { return uint8_t(x * 10 + y + c); });
  const vek::gfx::PatchImageView view = vek::gfx::MakePatchImageView(image);
  struct Case {
    int x, y, clampedX, clampedY;
  };
  for (const Case c : {Case{10, 6, 10, 6}, Case{0, 0, 3, 3}, Case{19, 11, 16, 8}, Case{-50, 40, 3, 8}}) {
    int x = c.x, y = c.y;
    uint8_t patch[147];
    vek::gfx::SnipPatch(view, x, y, patch, 3);
    EXPECT_EQ(x, c.clampedX);
    EXPECT_EQ(y, c.clampedY);
    for (int j = 0; j < 7; ++j)
      for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(patch[(j * 7 + i) * 3 + k], uint8_t((x - 3 + i) * 10 + (y - 3 + j) + k));
  }
  EXPECT_EQ(vek::gfx::MakePatchImageView(Image(8, 8, PixelFormat_UInt8)).mPixels, nullptr);
}

TEST_F(KLTTest, FirstFrameDetectsTheStrongestSpreadCandidates) {
  const Image colour = CameraPhoto();
  if (!colour.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kCamera);
  const Image grey = Grey(colour);
  std::unique_ptr<KLT> klt = CreateKLT();
  ASSERT_TRUE(klt);
  ASSERT_TRUE(klt->Track(colour, grey));

  // Candidates are the pixels 5 or more inside whose measure is above 0 (the first threshold).
  const int w = int(grey.GetWidth()), h = int(grey.GetHeight());
  const Measure reference = ReferenceMeasure(grey, 1.5);
  const Image& measure = klt->GetCornerMeasure();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t n = size_t(y) * size_t(w) + size_t(x);
      const double got = reinterpret_cast<const float*>(measure.GetRow(y))[x];
      if (x >= 5 && x < w - 5 && y >= 5 && y < h - 5)
        ASSERT_NEAR(got, std::max(0.0, reference.value[n]), reference.Tolerance(n)) << x << "," << y;
      else
        ASSERT_EQ(got, 0.0) << x << "," << y;
    }

  const std::vector<KLTFeature>& features = klt->GetFeatureRecords();
  ASSERT_EQ(features.size(), 1000u);
  EXPECT_DOUBLE_EQ(klt->GetCornerThreshold(), 0.0005);
  for (size_t i = 0; i < features.size(); ++i) {
    const KLTFeature& f = features[i];
    EXPECT_EQ(f.mStatus, 0);
    EXPECT_EQ(f.mX, f.mPreviousX);
    EXPECT_EQ(f.mY, f.mPreviousY);
    EXPECT_GE(f.mStrength, 0.001);
    const size_t n = size_t(f.mY) * size_t(w) + size_t(f.mX);
    EXPECT_NEAR(f.mStrength, reference.value[n], reference.Tolerance(n));
    if (i > 0) {
      EXPECT_LE(f.mStrength, features[i - 1].mStrength);
      EXPECT_EQ(f.mId, features[i - 1].mId + 1);
    }
    for (size_t j = 0; j < i; ++j)
      ASSERT_FALSE(std::abs((f.mX >> 2) - (features[j].mX >> 2)) <= 1 && std::abs((f.mY >> 2) - (features[j].mY >> 2)) <= 1)
          << "feature " << i << " next to " << j;
    // The template is the 11 x 11 patch around the feature, padded with zeros.
    for (int j = 0; j < 11; ++j)
      ASSERT_EQ(std::memcmp(f.mTemplate + j * 33, colour.GetRow(f.mY - 5 + j) + (f.mX - 5) * 3, 33), 0);
    for (int b = 363; b < 368; ++b) ASSERT_EQ(f.mTemplate[b], 0);
  }
  EXPECT_EQ(klt->GetFeatures().size(), 1000u);
  EXPECT_TRUE(klt->GetTrackedFeatures().empty());

  // The display scales the largest measure to 255.
  const Image& display = klt->GetCornerImage();
  ASSERT_EQ(display.GetFormat(), PixelFormat_UInt8);
  uint8_t largest = 0;
  for (int y = 0; y < h; ++y) largest = std::max(largest, *std::max_element(display.GetRow(y), display.GetRow(y) + w));
  EXPECT_EQ(largest, 255);
}

TEST_F(KLTTest, ShiftedPhotoIsTrackedByExactlyTheShift) {
  const Image colour = CameraPhoto();
  if (!colour.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kCamera);
  const Image moved = Displaced(colour, 2, 1);
  std::unique_ptr<KLT> pooled = CreateKLT(), alone = CreateKLT();
  ASSERT_TRUE(pooled->Restart(colour, Grey(colour)));
  ASSERT_TRUE(pooled->Track(moved, Grey(moved)));
  vek::testing::OnCallingThreadOnly([&] {
    ASSERT_TRUE(alone->Restart(colour, Grey(colour)));
    ASSERT_TRUE(alone->Track(moved, Grey(moved)));
  });

  std::map<int, KLTFeatureInfo> first;
  const std::vector<KLTFeatureInfo> tracked = pooled->GetTrackedFeatures();
  int inside = 0;
  for (const KLTFeatureInfo& f : tracked) {
    EXPECT_EQ(f.mX - f.mPreviousX, 2.0);
    EXPECT_EQ(f.mY - f.mPreviousY, 1.0);
    if (f.mPreviousX > 20 && f.mPreviousX < 490 && f.mPreviousY > 20 && f.mPreviousY < 490) ++inside;
  }
  // Nearly every feature survives: the others were topped up from the new frame.
  EXPECT_GT(inside, 800);
  const std::vector<KLTFeatureInfo> all = pooled->GetFeatures();
  EXPECT_EQ(all.size(), 1000u);
  for (const KLTFeatureInfo& f : all) EXPECT_TRUE(f.mId >= 0);

  // One worker or eight: the same features in the same order (ids apart, drawn later).
  const std::vector<KLTFeature>& a = pooled->GetFeatureRecords();
  const std::vector<KLTFeature>& b = alone->GetFeatureRecords();
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].mX, b[i].mX);
    EXPECT_EQ(a[i].mY, b[i].mY);
    EXPECT_EQ(a[i].mStatus, b[i].mStatus);
    EXPECT_EQ(a[i].mStrength, b[i].mStrength);
  }
}

// A restart on the picture and a step to it moved by (2, 1), on the pool and on the calling thread
// alone, each with more features than the fewest.
void ExpectSameAsOneThread(const Image& inColour, size_t inFewestFeatures) {
  const Image moved = Displaced(inColour, 2, 1);
  std::unique_ptr<KLT> pooled = CreateKLT(), alone = CreateKLT();
  ASSERT_TRUE(pooled && alone);
  ASSERT_TRUE(pooled->Restart(inColour, Grey(inColour)));
  vek::testing::OnCallingThreadOnly([&] { ASSERT_TRUE(alone->Restart(inColour, Grey(inColour))); });
  for (int step = 0; step < 2; ++step) {
    const Image& a = pooled->GetCornerMeasure();
    const Image& b = alone->GetCornerMeasure();
    ASSERT_TRUE(a.IsValid() && b.IsValid());
    for (int y = 0; y < int(a.GetHeight()); ++y)
      ASSERT_EQ(std::memcmp(a.GetRow(y), b.GetRow(y), size_t(a.GetWidth()) * sizeof(float)), 0) << step << " row " << y;
    const std::vector<KLTFeature>& fa = pooled->GetFeatureRecords();
    const std::vector<KLTFeature>& fb = alone->GetFeatureRecords();
    ASSERT_EQ(fa.size(), fb.size()) << step;
    ASSERT_GT(fa.size(), inFewestFeatures) << step;
    for (size_t i = 0; i < fa.size(); ++i) {
      ASSERT_EQ(fa[i].mX, fb[i].mX) << step << " " << i;
      ASSERT_EQ(fa[i].mY, fb[i].mY) << step << " " << i;
      ASSERT_EQ(fa[i].mStatus, fb[i].mStatus) << step << " " << i;
      ASSERT_EQ(fa[i].mStrength, fb[i].mStrength) << step << " " << i;
    }
    if (step == 0) {
      ASSERT_TRUE(pooled->Track(moved, Grey(moved)));
      vek::testing::OnCallingThreadOnly([&] { ASSERT_TRUE(alone->Track(moved, Grey(moved))); });
    }
  }
}

// The measure's bands, the tracked features and their support tests claimed by 1, 2 or 8 workers
// against the calling thread alone, on an odd size the pool takes (more bands than rows of 16 would
// give the 8 workers, fewer than 4 per worker) and on a small one whose measure, tracking and
// support test are left to the caller: the same measure bytes, and the same features in the same
// order after a restart and a tracked step.
using KLTWorkers = vek::testing::WorkerCountTest;

TEST_P(KLTWorkers, SameMeasureAndFeaturesAsOneThread) {
  struct Case {
    int width, height;
    size_t fewestFeatures;
  };
  for (const Case c : {Case{333, 229, 100}, Case{97, 71, 10}}) {
    SCOPED_TRACE(c.width);
    ExpectSameAsOneThread(vek::testing::SmoothTexture(c.width, c.height, PixelFormat_RGB, 11), c.fewestFeatures);
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, KLTWorkers, ::testing::Values(1u, 2u, 8u));


// The photo moved by (2, 1) except a square around one feature, which stays: with a small square
// the feature has no neighbour moving as it does and is dropped, with a large one its neighbours
// support it.
TEST_F(KLTTest, FeatureWithoutSupportingNeighboursIsDropped) {
  const Image colour = CameraPhoto();
  if (!colour.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kCamera);
  std::unique_ptr<KLT> probe = CreateKLT();
  ASSERT_TRUE(probe->Track(colour, Grey(colour)));
  // The strongest feature well inside the frame.
  KLTFeature chosen;
  for (const KLTFeature& f : probe->GetFeatureRecords())
    if (f.mX > 100 && f.mX < 412 && f.mY > 100 && f.mY < 412) {
      chosen = f;
      break;
    }
  ASSERT_GT(chosen.mX, 0);

  for (const int half : {9, 40}) {
    SCOPED_TRACE(half);
    Image moved = Displaced(colour, 2, 1);
    for (int y = chosen.mY - half; y <= chosen.mY + half; ++y)
      std::memcpy(moved.GetWritableRow(y) + (chosen.mX - half) * 3, colour.GetRow(y) + (chosen.mX - half) * 3,
                  size_t(2 * half + 1) * 3);
    std::unique_ptr<KLT> klt = CreateKLT();
    ASSERT_TRUE(klt->Restart(colour, Grey(colour)));
    ASSERT_TRUE(klt->Track(moved, Grey(moved)));
    bool kept = false;
    int moving = 0;
    for (const KLTFeatureInfo& f : klt->GetTrackedFeatures()) {
      if (f.mX == chosen.mX && f.mY == chosen.mY && f.mPreviousX == chosen.mX && f.mPreviousY == chosen.mY) kept = true;
      if (f.mX - f.mPreviousX == 2.0 && f.mY - f.mPreviousY == 1.0) ++moving;
    }
    EXPECT_EQ(kept, half == 40);
    EXPECT_GT(moving, 800);
  }
}

// A match counts when its patch differs by less than 15 per template byte (363 x 15 = 5445) and by
// more than 181 less than the second best, which starts at that same worst difference. The corner
// measure stays the first frame's, so every feature finds its own pixel again; only the colours
// change, by a pattern that repeats every 11 pixels both ways, so every 11 x 11 patch differs from
// its template by the same chosen sum. The noise makes every other patch of the window far worse.
TEST_F(KLTTest, MatchIsKeptOnlyWhenGoodAndDistinctEnough) {
  std::mt19937 random(11);
  const Image colour = MakeImage(96, 72, PixelFormat_RGB, [&](int, int, int) { return uint8_t(20 + random() % 201); });
  const Image grey = Grey(colour);
  // 363 x 15 - 182, the largest difference whose margin to 5445 is still above 181.
  constexpr int kLargestKept = 5263;
  struct Case {
    int difference;
    bool kept;
  };
  for (const Case c : {Case{0, true}, Case{363 * 14, true}, Case{kLargestKept, true}, Case{kLargestKept + 1, false},
                       Case{5444, false}, Case{5445, false}}) {
    SCOPED_TRACE(c.difference);
    const Image changed = MakeImage(96, 72, PixelFormat_RGB, [&](int x, int y, int k) {
      const int place = ((y % 11) * 11 + x % 11) * 3 + k;
      return uint8_t(colour.GetRow(y)[x * 3 + k] + c.difference / 363 + (place < c.difference % 363 ? 1 : 0));
    });
    std::unique_ptr<KLT> klt = CreateKLT();
    ASSERT_TRUE(klt->Restart(colour, grey));
    const std::vector<KLTFeature> before = klt->GetFeatureRecords();
    ASSERT_GT(before.size(), 50u);
    ASSERT_TRUE(klt->Track(changed, grey));
    const std::vector<KLTFeatureInfo> tracked = klt->GetTrackedFeatures();
    if (!c.kept) {
      EXPECT_TRUE(tracked.empty());
      continue;
    }
    ASSERT_EQ(tracked.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(tracked[i].mX, before[i].mX);
      EXPECT_EQ(tracked[i].mY, before[i].mY);
      EXPECT_EQ(tracked[i].mPreviousX, before[i].mX);
    }
  }

  // Columns repeating every 4 pixels, less than the search radius: each feature has a twin of the
  // same measure and patch in its window, so a perfect match is not distinct and is lost.
  std::vector<uint8_t> column(size_t(4) * 72 * 3);
  for (uint8_t& value : column) value = uint8_t(20 + random() % 201);
  const Image repeating = MakeImage(96, 72, PixelFormat_RGB, [&](int x, int y, int k) {
    return column[(size_t(y) * 4 + size_t(x % 4)) * 3 + size_t(k)];
  });
  std::unique_ptr<KLT> klt = CreateKLT();
  ASSERT_TRUE(klt->Restart(repeating, Grey(repeating)));
  ASSERT_FALSE(klt->GetFeatures().empty());
  ASSERT_TRUE(klt->Track(repeating, Grey(repeating)));
  EXPECT_TRUE(klt->GetTrackedFeatures().empty());
}

TEST_F(KLTTest, IdsKeepIncreasingAcrossRestartsAndTrackers) {
  const Image colour = MakeImage(64, 48, PixelFormat_RGB, [](int x, int y, int c) {
    return uint8_t(((x / 6 + y / 5) % 2) * 160 + ((x * 7 + y * 13) % 31) + c);
  });
  const Image grey = Grey(colour);
  int last = -1;
  for (int round = 0; round < 3; ++round) {
    std::unique_ptr<KLT> klt = CreateKLT();
    for (int restart = 0; restart < 2; ++restart) {
      ASSERT_TRUE(klt->Restart(colour, grey));
      const std::vector<KLTFeatureInfo>& features = klt->GetFeatures();
      ASSERT_FALSE(features.empty());
      for (const KLTFeatureInfo& f : features) {
        EXPECT_GT(f.mId, last);
        last = f.mId;
      }
    }
  }
}

TEST_F(KLTTest, SmallOrMismatchedImages) {
  std::unique_ptr<KLT> klt = CreateKLT();
  const Image texture = MakeImage(64, 48, PixelFormat_RGB, [](int x, int y, int c) {
    return uint8_t(((x / 6 + y / 5) % 2) * 160 + ((x * 7 + y * 13) % 31) + c);
  });
  ASSERT_TRUE(klt->Track(texture, Grey(texture)));
  const size_t count = klt->GetFeatures().size();
  ASSERT_GT(count, 0u);
  // Too small to measure: accepted, features unchanged.
  const Image narrow = MakeImage(8, 100, PixelFormat_RGB, [](int x, int y, int) { return uint8_t((x * 37 + y * 11) % 256); });
  EXPECT_TRUE(klt->Track(narrow, Grey(narrow)));
  EXPECT_EQ(klt->GetFeatures().size(), count);
  // Rejected: not 3 bytes per pixel, empty, another size.
  const Image grey = Grey(texture);
  EXPECT_FALSE(klt->Track(grey, grey));
  EXPECT_FALSE(klt->Track(Image(), grey));
  EXPECT_FALSE(klt->Restart(texture, Grey(narrow)));
  EXPECT_EQ(klt->GetFeatures().size(), count);

  // A featureless frame loses every feature: nothing is similar enough to be found again.
  const Image flat = MakeImage(64, 48, PixelFormat_RGB, [](int, int, int) { return uint8_t(90); });
  ASSERT_TRUE(klt->Track(flat, Grey(flat)));
  EXPECT_TRUE(klt->GetFeatures().empty());
}

}  // namespace
