// The blob detector and its descriptors: response layers against box sums taken straight from the
// pixels, the extremum test and its interpolation on made-up layers, blobs and a saddle, the
// descriptor of a ramp, matching, and the same points on any number of workers.
#include "unit_webcam_service/gfx/filters/IntegralImage.h"
#include "unit_webcam_service/playtime/motion/points/ExtremaFinder.h"
#include "unit_webcam_service/playtime/motion/points/SURFPoint.h"
#include "unit_webcam_service/playtime/motion/points/SURFPointSource.h"
#include "unit_webcam_service/playtime/motion/points/Tracker.h"
#include "unit_webcam_service/playtime/motion/points/USURF32Extractor.h"

#include "tests/support/TestData.h"
#include "tests/support/WorkerCountTest.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace vek::gfx {
namespace {

class SURFTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }
};

struct Points {
  ~Points() {
    for (FeaturePoint* point : mList) delete point;
  }
  std::vector<FeaturePoint*> mList;
  const SURFPoint& operator[](size_t inIndex) const { return *static_cast<const SURFPoint*>(mList[inIndex]); }
  size_t size() const { return mList.size(); }
};

void Find(const Image& inImage, Points& outPoints) {
  std::unique_ptr<SURFPointSource> source = CreateSURFPointSource();
  ASSERT_TRUE(source);
  std::vector<FeaturePoint*> previous, tracked;
  source->FindPoints(inImage, previous, tracked, outPoints.mList, nullptr);
  EXPECT_TRUE(tracked.empty());
}

// The filter at one pixel as a weighted sum of the frame's pixels: the lobes of Dxx, Dyy, Dxy.
double BruteResponse(const Image& inFrame, int inX, int inY, int inSize) {
  const int g = inSize / 2, m = inSize / 3, l = (2 * inSize / 3 - 1) / 2;
  const auto pixel = [&](int inDx, int inDy) { return double(inFrame.GetRow(inY + inDy)[inX + inDx]); };
  double dyy = 0.0, dxx = 0.0, dxy = 0.0;
  for (int a = -g; a <= inSize - g - 1; ++a) {
    const double lobe = (a >= m - g && a <= 2 * m - g - 1) ? -2.0 : 1.0;
    for (int b = -l; b <= l; ++b) {
      dyy += lobe * pixel(b, a);
      dxx += lobe * pixel(a, b);
    }
  }
  for (int a = 1; a <= m; ++a) {
    for (int b = 1; b <= m; ++b) {
      dxy += pixel(-b, -a) + pixel(b, a) - pixel(b, -a) - pixel(-b, a);
    }
  }
  return (dxx * dyy - 0.81 * dxy * dxy) / std::pow(double(inSize), 4.0);
}

TEST_F(SURFTest, LayersHoldTheBoxFilterWhereItFitsAndZeroElsewhere) {
  const Image frame = testing::RandomBytes(113, 71, PixelFormat_UInt8, 7, false);
  const Image integral = MakeIntegralImage(frame);
  ASSERT_TRUE(integral.IsValid());
  const int sizes[3][4] = {{9, 15, 21, 27}, {15, 27, 39, 51}, {27, 51, 75, 99}};
  const int steps[3] = {1, 2, 4}, offsets[3] = {0, 0, 1};
  for (int octave = 0; octave < 3; ++octave) {
    SURFResponseLayer layers[4];
    ASSERT_TRUE(SURFPointSource::MakeLayers(integral, octave, layers));
    const int step = steps[octave], offset = offsets[octave];
    for (int k = 0; k < 4; ++k) {
      const SURFResponseLayer& layer = layers[k];
      const int size = sizes[octave][k], g = size / 2;
      EXPECT_EQ(layer.mSize, size);
      ASSERT_EQ(int(layer.mResponses.GetWidth()), (113 - offset - 1) / step + 1);
      ASSERT_EQ(int(layer.mResponses.GetHeight()), (71 - offset - 1) / step + 1);
      const int low = std::max(0, (g - offset - 1 + step) / step);
      const int columnEnd = (113 - 1 - offset - g) / step, rowEnd = (71 - 1 - offset - g) / step;
      int computed = 0;
      for (int i = 0; i < int(layer.mResponses.GetHeight()); ++i) {
        for (int j = 0; j < int(layer.mResponses.GetWidth()); ++j) {
          const float value = testing::FloatAt(layer.mResponses, j, i, 0, 1);
          if (i >= low && i < rowEnd && j >= low && j < columnEnd) {
            const double expected = BruteResponse(frame, offset + step * j, offset + step * i, size);
            ASSERT_NEAR(value, expected, 1e-4 * std::max(1.0, std::fabs(expected)))
                << "octave " << octave << " size " << size << " at " << i << ", " << j;
            ++computed;
          } else {
            ASSERT_EQ(value, 0.0f) << "octave " << octave << " size " << size << " at " << i << ", " << j;
          }
        }
      }
      // Filters of 75 and 99 rows do not fit into 71 rows anywhere on the octave's grid.
      EXPECT_EQ(computed > 0, size <= 51) << size;
    }
  }
}

// Four 5 x 5 layers of octave 1 around sample (2, 2): value(l, i, j) from the function.
struct HandLayers {
  explicit HandLayers(const std::function<float(int, int, int)>& inValue) {
    for (int l = 0; l < 4; ++l) {
      layers[l].mSize = 9 + 6 * l;
      layers[l].mStep = 1;
      layers[l].mOffset = 0;
      layers[l].mResponses =
          testing::MakeFloatImage(5, 5, [&](int x, int y) { return inValue(l, y - 2, x - 2); });
    }
  }
  SURFResponseLayer layers[4];
};

TEST_F(SURFTest, ExtremumNeedsMagnitude32AndStrictness) {
  const auto peak = [](float inTop) {
    return [=](int l, int di, int dj) { return inTop - float(di * di + dj * dj) - 2.0f * float((l - 1) * (l - 1)); };
  };
  struct Case {
    float top;
    bool kept;
  } cases[] = {{32.0f, true}, {31.99f, false}, {-31.99f, false}};
  for (const Case& c : cases) {
    HandLayers hand(peak(c.top));
    std::unique_ptr<SURFPoint> point(ExtremaFinder::Examine(hand.layers, 1, 2, 2));
    EXPECT_EQ(point != nullptr, c.kept) << c.top;
  }
  // A minimum counts like a maximum (negative response).
  HandLayers minimum([](int l, int di, int dj) { return -40.0f + float(di * di + dj * dj) + float((l - 1) * (l - 1)); });
  std::unique_ptr<SURFPoint> low(ExtremaFinder::Examine(minimum.layers, 1, 2, 2));
  ASSERT_TRUE(low);
  EXPECT_EQ(low->mResponse, -40.0);
  // One neighbour equal to the centre (in the layer above) spoils the extremum.
  HandLayers plateau([&](int l, int di, int dj) { return (l == 2 && di == 1 && dj == -1) ? 50.0f : peak(50.0f)(l, di, dj); });
  EXPECT_EQ(ExtremaFinder::Examine(plateau.layers, 1, 2, 2), nullptr);
}

TEST_F(SURFTest, ExtremumIsPlacedByTheQuadraticFit) {
  // Separable: value = 100 - 2 (dj - 0.3)^2 - (di + 0.2)^2 - layer term, with the layer below 4 and
  // the layer above 2 under the centre. The central differences of a parabola are exact, so
  // ox = 0.3, oy = -0.2 and os = -(V+ - V-) / (2 (V+ - 2o + V-)) = -(2) / (2 x -6) = 1/6.
  const auto value = [](int l, int di, int dj) {
    const float layer = l == 0 ? 4.0f : (l == 2 ? 2.0f : (l == 1 ? 0.0f : 9.0f));
    return 100.0f - 2.0f * (float(dj) - 0.3f) * (float(dj) - 0.3f) - (float(di) + 0.2f) * (float(di) + 0.2f) - layer;
  };
  HandLayers hand(value);
  std::unique_ptr<SURFPoint> point(ExtremaFinder::Examine(hand.layers, 1, 2, 2));
  ASSERT_TRUE(point);
  EXPECT_NEAR(point->mX, 2.3, 1e-4);
  EXPECT_NEAR(point->mY, 1.8, 1e-4);
  EXPECT_NEAR(point->mScale, (15.0 + 1.0 / 6.0) * 0.1333333333333333, 1e-5);
  EXPECT_FLOAT_EQ(float(point->mResponse), value(1, 0, 0));
}

Image Blob(int inWidth, int inHeight, const std::function<double(double, double)>& inValue) {
  return testing::MakeImage(inWidth, inHeight, PixelFormat_UInt8, [&](int x, int y, int) {
    return uint8_t(std::clamp(std::lround(inValue(x - inWidth / 2, y - inHeight / 2)), 0L, 255L));
  });
}

Image Disc(double inSigma, bool inBright) {
  return Blob(96, 96, [=](double u, double v) {
    const double bump = 200.0 * std::exp(-(u * u + v * v) / (2.0 * inSigma * inSigma));
    return inBright ? 30.0 + bump : 230.0 - bump;
  });
}

TEST_F(SURFTest, BlobsAndSaddlesGivePointsOfTheirSign) {
  struct Case {
    const char* name;
    Image image;
    double sign;
  } cases[] = {
      {"bright disc", Disc(3.0, true), 1.0},
      {"dark disc", Disc(3.0, false), 1.0},
      {"saddle", Blob(96, 96,
                      [](double u, double v) {
                        return 128.0 + 100.0 * (u * u - v * v) / 16.0 * std::exp(-(u * u + v * v) / 32.0);
                      }),
       -1.0},
  };
  // Each gives one point at its centre; its neighbours of the other sign lie on the ring around it
  // where the curvature changes.
  for (const Case& c : cases) {
    Points points;
    Find(c.image, points);
    int central = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      if (std::hypot(points[i].mX - 48.0, points[i].mY - 48.0) > 3.0) continue;
      ++central;
      EXPECT_GT(points[i].mResponse * c.sign, 0.0) << c.name;
      EXPECT_NEAR(points[i].mX, 48.0, 0.5) << c.name;
      EXPECT_NEAR(points[i].mY, 48.0, 0.5) << c.name;
    }
    EXPECT_EQ(central, 1) << c.name;
  }
}

TEST_F(SURFTest, LargerDiscGivesLargerScale) {
  const auto strongestScale = [](const Image& inImage) {
    Points points;
    Find(inImage, points);
    double scale = 0.0, response = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
      if (std::fabs(points[i].mResponse) > response) {
        response = std::fabs(points[i].mResponse);
        scale = points[i].mScale;
      }
    }
    return scale;
  };
  const double small = strongestScale(Disc(2.0, true)), large = strongestScale(Disc(5.0, true));
  EXPECT_GT(small, 0.0);
  EXPECT_GT(large, small * 1.5);
}

TEST_F(SURFTest, FlatOrTinyFramesGiveNothing) {
  const Image flat = testing::MakeImage(64, 48, PixelFormat_UInt8, [](int, int, int) { return uint8_t(90); });
  const Image tiny = testing::RandomBytes(8, 8, PixelFormat_UInt8, 3, false);
  const Image colour = testing::RandomBytes(64, 48, PixelFormat_RGB, 3, false);
  for (const Image* image : {&flat, &tiny, &colour, static_cast<const Image*>(nullptr)}) {
    Points points;
    // Earlier points in the list are deleted (the sanitizers see a leak otherwise).
    points.mList.push_back(new SURFPoint(1.0f, 1.0f, 1.0, 1.0));
    Find(image ? *image : Image(), points);
    EXPECT_EQ(points.size(), 0u);
  }
}

// The descriptor of a point on a 120 x 60 frame whose pixel value is 2x.
void DescribeOnRamp(SURFPoint& ioPoint) {
  const Image ramp = testing::MakeImage(120, 60, PixelFormat_UInt8, [](int x, int, int) { return uint8_t(2 * x); });
  const Image integral = MakeIntegralImage(ramp);
  USURF32Extractor::Describe(reinterpret_cast<const int32_t*>(integral.GetRow(0)), integral.GetStride() / 4,
                             int(integral.GetWidth()), int(integral.GetHeight()), ioPoint);
}

TEST_F(SURFTest, RampDescriptorFollowsTheWeights) {
  // Pixel value 2x: every sample's right half exceeds its left half by 2h per pixel over 2h rows of
  // h columns, so dx = 4h^3 G(a, b) and dy = 0; each sub-region holds (a, 0, a, 0) with a in
  // proportion to the sum of its weights.
  SURFPoint point(60.0f, 30.0f, 2.5, 100.0);
  DescribeOnRamp(point);
  ASSERT_EQ(point.mDescriptor.size(), 36u);
  double sums[9] = {}, total = 0.0;
  for (int p = 0; p < 3; ++p)
    for (int q = 0; q < 3; ++q) {
      for (int r = 4 * p; r <= 4 * p + 4; ++r)
        for (int c = 4 * q; c <= 4 * q + 4; ++c) sums[3 * p + q] += std::exp(-((r - 6) * (r - 6) + (c - 6) * (c - 6)) / 2.0);
      total += 2.0 * sums[3 * p + q] * sums[3 * p + q];
    }
  for (int k = 0; k < 9; ++k) {
    const double a = sums[k] / std::sqrt(total);
    EXPECT_NEAR(point.mDescriptor[size_t(4 * k)], a, 1e-6) << k;
    EXPECT_NEAR(point.mDescriptor[size_t(4 * k + 1)], 0.0, 1e-6) << k;
    EXPECT_NEAR(point.mDescriptor[size_t(4 * k + 2)], a, 1e-6) << k;
    EXPECT_NEAR(point.mDescriptor[size_t(4 * k + 3)], 0.0, 1e-6) << k;
  }
}

TEST_F(SURFTest, PointNearTheBorderKeepsAUnitDescriptorOfItsInsideSamples) {
  // Scale 2 at x = 4: sample column b lies at X = trunc(2b + 4.5), which passes X > h = 2 only for
  // b >= 0 (column index 6 on), so the left sub-regions (indices 0..4) keep nothing and the middle
  // ones keep three of their five columns.
  SURFPoint point(4.0f, 30.0f, 2.0, 100.0);
  DescribeOnRamp(point);
  ASSERT_EQ(point.mDescriptor.size(), 36u);
  double squares = 0.0;
  for (float v : point.mDescriptor) squares += double(v) * v;
  EXPECT_NEAR(squares, 1.0, 1e-5);
  for (int p = 0; p < 3; ++p) {
    for (int v = 0; v < 4; ++v) EXPECT_EQ(point.mDescriptor[size_t(4 * (3 * p) + v)], 0.0f) << p;
    EXPECT_GT(point.mDescriptor[size_t(4 * (3 * p + 1))], 0.0f) << p;
  }
}

TEST_F(SURFTest, MatchingUsesSignAndStrictDistance) {
  SURFPoint a(0, 0, 1.0, 50.0), b(0, 0, 1.0, 80.0), c(0, 0, 1.0, -50.0);
  a.mDescriptor.assign(36, 1.0f / 6.0f);
  b.mDescriptor = a.mDescriptor;
  c.mDescriptor = a.mDescriptor;
  double best = 1e39;
  EXPECT_TRUE(a.Match(b, best));
  EXPECT_EQ(best, 0.0);
  // A second candidate at distance 0 does not replace the first.
  EXPECT_FALSE(a.Match(b, best));
  best = 1e39;
  EXPECT_FALSE(a.Match(c, best));
  EXPECT_EQ(best, 1e39);
  b.mDescriptor[0] += 0.5f;
  best = 1e39;
  EXPECT_TRUE(a.Match(b, best));
  EXPECT_NEAR(best, 0.25, 1e-6);
  EXPECT_TRUE(b.IsStrongerThan(a));
  EXPECT_FALSE(a.IsStrongerThan(c));
  EXPECT_FALSE(c.IsStrongerThan(a));
}

// Every point alike, descriptors of unit length.
void ExpectSamePoints(const Points& inPooled, const Points& inAlone) {
  ASSERT_EQ(inPooled.size(), inAlone.size());
  for (size_t i = 0; i < inPooled.size(); ++i) {
    EXPECT_EQ(inPooled[i].mX, inAlone[i].mX) << i;
    EXPECT_EQ(inPooled[i].mY, inAlone[i].mY) << i;
    EXPECT_EQ(inPooled[i].mScale, inAlone[i].mScale) << i;
    EXPECT_EQ(inPooled[i].mResponse, inAlone[i].mResponse) << i;
    EXPECT_EQ(inPooled[i].mDescriptor, inAlone[i].mDescriptor) << i;
    double squares = 0.0;
    for (float v : inPooled[i].mDescriptor) squares += double(v) * v;
    EXPECT_NEAR(squares, 1.0, 1e-5) << i;
  }
}

using SURFWorkers = testing::WorkerCountTest;

// The photo at 320x180, where the first octave's layers, the extrema and the descriptors take the
// pool and the last octave's layers are left to the caller, and at 64x48, where the layers, the
// later octaves' extrema and the descriptors are left to the caller and the first octave's extrema
// take the pool: the same points in the same order as on the calling thread alone.
TEST_P(SURFWorkers, SameFoundListAsTheCallingThread) {
  VEK_REQUIRE_TEST_DATA(camera, testing::data::kCamera);
  const Image original = testing::LoadPhoto(testing::data::kCamera, PixelFormat_UInt8);
  ASSERT_TRUE(original.IsValid());
  struct Case {
    uint32_t width, height;
    size_t fewestPoints;
  };
  for (const Case c : {Case{320, 180, 20}, Case{64, 48, 10}}) {
    SCOPED_TRACE(c.width);
    Image photo = original;
    ASSERT_TRUE(photo.Resize(c.width, c.height, 1) || photo.GetWidth() == c.width);
    Points pooled, alone;
    Find(photo, pooled);
    testing::OnCallingThreadOnly([&] { Find(photo, alone); });
    ASSERT_GT(pooled.size(), c.fewestPoints);
    ExpectSamePoints(pooled, alone);
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, SURFWorkers, ::testing::Values(1u, 2u, 8u));

TEST_F(SURFTest, TracksOfAShiftedPhotoCarryTheShift) {
  VEK_REQUIRE_TEST_DATA(camera, testing::data::kCamera);
  Image photo = testing::LoadPhoto(testing::data::kCamera, PixelFormat_UInt8);
  ASSERT_TRUE(photo.IsValid());
  photo.Resize(320, 180, 1);
  const Image moved = testing::Displaced(photo, 5, 3);
  std::unique_ptr<SURFPointSource> source = CreateSURFPointSource();
  std::unique_ptr<PointTracker> tracker = CreateTracker(320, 180);
  std::vector<FeaturePoint*> previous, tracked, found;
  source->FindPoints(photo, previous, tracked, found, nullptr);
  tracker->AddFrame(tracked, found);
  tracker->GetPoints(previous);
  source->FindPoints(moved, previous, tracked, found, nullptr);
  tracker->AddFrame(tracked, found);
  std::vector<TrackInfo> infos;
  std::vector<int32_t> ended;
  tracker->GetTracks(infos, ended);
  ASSERT_GE(infos.size(), 20u);
  size_t carrying = 0;
  for (const TrackInfo& info : infos)
    if (std::fabs(info.mDx - 5.0f) <= 0.5f && std::fabs(info.mDy - 3.0f) <= 0.5f) ++carrying;
  EXPECT_GE(double(carrying), 0.8 * double(infos.size())) << carrying << " of " << infos.size();
}

}  // namespace
}  // namespace vek::gfx
