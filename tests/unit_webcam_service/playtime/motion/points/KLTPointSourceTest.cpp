// The corner point source: its corner measure against the formula on central differences, its
// new points against the strict local maxima of that measure, the points of the photo found again
// after a known step, and the limits of a match on planted dots.
#include "unit_webcam_service/playtime/motion/points/KLTPoint.h"
#include "unit_webcam_service/playtime/motion/points/KLTPointSource.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/motion/MotionTestImages.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

using vek::WorkerPool;
using vek::gfx::CreateKLTPointSource;
using vek::gfx::FeaturePoint;
using vek::gfx::Image;
using vek::gfx::KLTPoint;
using vek::gfx::KLTPointSource;
using vek::gfx::PixelFormat_Float32;
using vek::gfx::PixelFormat_RGB;
using vek::gfx::PixelFormat_UInt8;
using vek::testing::MakeImage;

// Owns the points of a list.
struct Points {
  std::vector<FeaturePoint*> list;
  Points() = default;
  Points(const Points&) = delete;
  ~Points() {
    for (FeaturePoint* p : list) delete p;
  }
};

class KLTPointSourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    WorkerPool::InitialiseWithCount(vek::Thread::kLowest, 8);
    mSource = CreateKLTPointSource(0, 0);
    ASSERT_TRUE(mSource);
  }

  std::unique_ptr<KLTPointSource> mSource;
};

const KLTPoint& AsKLT(const FeaturePoint* inPoint) { return *static_cast<const KLTPoint*>(inPoint); }

TEST_F(KLTPointSourceTest, NewPointsAreTheStrictMaximaOfTheCornerMeasure) {
  const Image colour = vek::testing::LoadPhoto(vek::testing::data::kCamera, PixelFormat_RGB);
  if (!colour.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kCamera);
  Image grey;
  ASSERT_TRUE(colour.ConvertInto(grey, PixelFormat_Float32, 1));
  const int w = int(grey.GetWidth()), h = int(grey.GetHeight());
  auto at = [&](int x, int y) { return double(reinterpret_cast<const float*>(grey.GetRow(y))[x]); };
  // Central differences, 0 on the outer ring; twice the smaller eigenvalue over 3 x 3 windows,
  // kept above 0.002, on the pixels 3 or more inside.
  std::vector<double> measure(size_t(w) * size_t(h), 0.0);
  for (int y = 3; y < h - 3; ++y)
    for (int x = 3; x < w - 3; ++x) {
      double a = 0.0, b = 0.0, c = 0.0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
          const double gx = 0.5 * (at(x + i + 1, y + j) - at(x + i - 1, y + j));
          const double gy = 0.5 * (at(x + i, y + j + 1) - at(x + i, y + j - 1));
          a += gx * gx;
          b += gy * gy;
          c += gx * gy;
        }
      const double e = (a + b) - std::sqrt(4.0 * c * c + (a - b) * (a - b));
      // Values within rounding of the threshold are left out of the comparison.
      if (std::fabs(e - 0.002) < 1e-6 * (a + b)) measure[size_t(y) * size_t(w) + size_t(x)] = -1.0;
      else if (e > 0.002) measure[size_t(y) * size_t(w) + size_t(x)] = e;
    }
  std::set<std::pair<int, int>> maxima;
  for (int y = 3; y < h - 3; ++y)
    for (int x = 3; x < w - 3; ++x) {
      const double v = measure[size_t(y) * size_t(w) + size_t(x)];
      bool strict = v > 0.0;
      for (int j = -1; j <= 1 && strict; ++j)
        for (int i = -1; i <= 1 && strict; ++i)
          if ((i || j) && !(v > measure[size_t(y + j) * size_t(w) + size_t(x + i)])) strict = false;
      if (strict) maxima.insert({y, x});
    }
  ASSERT_GT(maxima.size(), 1000u);

  for (const bool pooled : {true, false}) {
    SCOPED_TRACE(pooled);
    Points found, tracked;
    auto run = [&] { mSource->FindPoints(colour, {}, tracked.list, found.list, nullptr); };
    if (pooled) run();
    else vek::testing::OnCallingThreadOnly(run);
    EXPECT_TRUE(tracked.list.empty());
    // Row-major order, one point per maximum.
    std::set<std::pair<int, int>> got;
    std::pair<int, int> last{-1, -1};
    for (const FeaturePoint* p : found.list) {
      const std::pair<int, int> at{int(p->mY), int(p->mX)};
      EXPECT_LT(last, at);
      last = at;
      got.insert(at);
      EXPECT_NEAR(AsKLT(p).mStrength, measure[size_t(at.first) * size_t(w) + size_t(at.second)], 1e-6);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(AsKLT(p).mPatch) % 16, 0u);
    }
    size_t differ = 0;
    for (const auto& m : maxima) differ += got.count(m) == 0;
    for (const auto& g : got) differ += maxima.count(g) == 0;
    // Only maxima next to a value within rounding of the threshold may differ.
    EXPECT_LE(differ, 4u);
    EXPECT_GT(got.size(), 1000u);
  }
}

TEST_F(KLTPointSourceTest, PointsOfTheShiftedPhotoAreFoundAgainAsNewPoints) {
  const Image colour = vek::testing::LoadPhoto(vek::testing::data::kCamera, PixelFormat_RGB);
  if (!colour.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kCamera);
  const Image moved = vek::testing::Displaced(colour, 2, 1);
  Points first, tracked, found;
  mSource->FindPoints(colour, {}, tracked.list, first.list, nullptr);
  ASSERT_GT(first.list.size(), 1000u);
  mSource->FindPoints(moved, first.list, tracked.list, found.list, nullptr);
  ASSERT_EQ(tracked.list.size(), first.list.size());
  size_t refound = 0, inside = 0;
  for (size_t i = 0; i < first.list.size(); ++i) {
    const FeaturePoint* p = tracked.list[i];
    const FeaturePoint& q = *first.list[i];
    // Near the border the moved photo repeats its edge pixels.
    if (q.mX < 8 || q.mY < 8 || q.mX > 503 || q.mY > 503) continue;
    ++inside;
    if (p == nullptr) continue;
    ++refound;
    EXPECT_NE(p, &q);
    EXPECT_EQ(p->mX - q.mX, 2.0f);
    EXPECT_EQ(p->mY - q.mY, 1.0f);
    // Its measure is the one of the point it continues.
    EXPECT_NEAR(AsKLT(p).mStrength, AsKLT(&q).mStrength, 1e-6);
  }
  EXPECT_GT(refound, inside * 3 / 4);
}

// A 100 x 40 grey 100 field with dots of 200 at (8, 20) and, optionally, at (3, 20): only the dot
// pixels themselves are corners of the dot's strength (their neighbours reach half of it). The
// column-0 pixels beside the second dot change its patch, not its measure.
Image Dots(bool inSecond, int inColumnZeroRed) {
  return MakeImage(100, 40, PixelFormat_RGB, [=](int x, int y, int c) {
    if (y == 20 && (x == 8 || (inSecond && x == 3))) return uint8_t(200);
    if (inSecond && x == 0 && y == 20 && c == 0) return uint8_t(inColumnZeroRed);
    return uint8_t(100);
  });
}

TEST_F(KLTPointSourceTest, AMatchMustBeGoodAndDistinct) {
  Points found, tracked;
  mSource->FindPoints(Dots(false, 100), {}, tracked.list, found.list, nullptr);
  ASSERT_EQ(found.list.size(), 1u);
  ASSERT_EQ(found.list[0]->mX, 8.0f);
  const KLTPoint& dot = AsKLT(found.list[0]);

  struct Case {
    bool second;
    int columnZeroRed;  // the second dot's patch differs from the first's by |red - 100|
    int changed;        // the previous point's patch differs from the first dot's by this
    bool kept;
  };
  // Alone, a match needs a difference of at most 2131 (73 below the starting 2205); beside a
  // second dot, a margin of more than 73 over it.
  for (const Case c : {Case{false, 100, 0, true}, Case{false, 100, 2131, true}, Case{false, 100, 2132, false},
                       Case{true, 100, 0, false}, Case{true, 173, 0, false}, Case{true, 174, 0, true},
                       Case{true, 174, 1000, true}}) {
    SCOPED_TRACE(::testing::Message() << c.second << " " << c.columnZeroRed << " " << c.changed);
    Points previous, again, fresh;
    KLTPoint* point = new KLTPoint(dot);
    previous.list.push_back(point);
    // Bytes away from column 0 move up by at most 155 each.
    for (int i = 3, left = c.changed; left > 0; i += 3) {
      if (i % 21 == 0) continue;
      const int step = std::min(left, 255 - int(point->mPatch[i]));
      point->mPatch[i] = uint8_t(point->mPatch[i] + step);
      left -= step;
    }
    EXPECT_EQ(vek::gfx::PatchSADScalar(point->mPatch, dot.mPatch, 147), c.changed);
    mSource->FindPoints(Dots(c.second, c.columnZeroRed), previous.list, again.list, fresh.list, nullptr);
    ASSERT_EQ(again.list.size(), 1u);
    EXPECT_EQ(again.list[0] != nullptr, c.kept);
    if (again.list[0]) {
      EXPECT_EQ(again.list[0]->mX, 8.0f);
      EXPECT_EQ(again.list[0]->mY, 20.0f);
    }
  }
}

TEST_F(KLTPointSourceTest, RejectedAndDegenerateImagesLoseEveryPoint) {
  Points seed, unused;
  mSource->FindPoints(Dots(false, 100), {}, unused.list, seed.list, nullptr);
  ASSERT_EQ(seed.list.size(), 1u);
  for (const Image& image : {Image(100, 40, PixelFormat_UInt8), Image(), Dots(false, 100).Subsample(20)}) {
    Points found, tracked;
    found.list.push_back(new KLTPoint(AsKLT(seed.list[0])));
    mSource->FindPoints(image, {seed.list[0], seed.list[0]}, tracked.list, found.list, nullptr);
    EXPECT_TRUE(found.list.empty());
    EXPECT_EQ(tracked.list, (std::vector<FeaturePoint*>{nullptr, nullptr}));
  }
  // A point is lost when nothing near it has a similar measure: here a dot twice as bright.
  KLTPoint weak(AsKLT(seed.list[0]));
  weak.mStrength *= 0.25;
  Points found, tracked;
  mSource->FindPoints(Dots(false, 100), {&weak}, tracked.list, found.list, nullptr);
  EXPECT_EQ(tracked.list, std::vector<FeaturePoint*>{nullptr});
  EXPECT_EQ(found.list.size(), 1u);
}

TEST(KLTPoint, MatchesOnlyWithinTheStrengthRatio) {
  const Image image = MakeImage(20, 20, PixelFormat_RGB, [](int x, int y, int c) { return uint8_t(x * 9 + y * 3 + c); });
  const vek::gfx::PatchImageView view = vek::gfx::MakePatchImageView(image);
  const KLTPoint a(view, 10, 10, 1.0);
  EXPECT_EQ(a.mX, 10.0f);
  struct Case {
    double strength;
    double best;
    bool matched;
    double after;
  };
  // Moved one column: every one of the 147 bytes differs by 9.
  for (const Case c : {Case{1.0, 1e9, true, 9.0 * 147}, Case{2.0, 1e9, true, 9.0 * 147}, Case{2.01, 1e9, false, 1e9},
                       Case{0.5, 1e9, true, 9.0 * 147}, Case{0.49, 1e9, false, 1e9}, Case{1.0, 9.0 * 147, false, 9.0 * 147}}) {
    const KLTPoint b(view, 11, 10, c.strength);
    double best = c.best;
    EXPECT_EQ(a.Match(b, best), c.matched) << c.strength;
    EXPECT_EQ(best, c.after);
    EXPECT_EQ(a.IsStrongerThan(b), 1.0 > c.strength);
  }
  // The patch of a point at the border is cut inside; the point keeps its position.
  const KLTPoint edge(view, 0, 19, 1.0);
  EXPECT_EQ(edge.mX, 0.0f);
  EXPECT_EQ(edge.mY, 19.0f);
  EXPECT_EQ(edge.mPatch[0], uint8_t(0 * 9 + 13 * 3));
  EXPECT_EQ(edge.GetScale(), 0.0);
}

}  // namespace
