// The robust affine fit on hand-made point pairs: exact maps, planted outliers, and the cases that
// must fail (collinear points, too few pairs, every residual beyond the weight's reach).
#include "unit_webcam_service/playtime/motion/blocks/AffineMotionFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vek::gfx {
namespace {

constexpr double kFailed = std::numeric_limits<double>::max();

struct Affine {
  double x[3];
  double y[3];
  Point2d operator()(const Point2d& inPoint) const {
    return {x[0] * inPoint.x + x[1] * inPoint.y + x[2], y[0] * inPoint.x + y[1] * inPoint.y + y[2]};
  }
};

void ExpectRows(const double inX[3], const double inY[3], const Affine& inExpected, double inTolerance) {
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(inX[j], inExpected.x[j], inTolerance) << "x row " << j;
    EXPECT_NEAR(inY[j], inExpected.y[j], inTolerance) << "y row " << j;
  }
}

TEST(AffineMotionFit, ExactMapsAreRecovered) {
  const Affine map{{1.02, 0.03, 2.5}, {-0.02, 0.98, -1.25}};
  const std::vector<Point2d> three{{0, 0}, {10, 0}, {3, 7}};
  std::vector<Point2d> targets;
  for (const Point2d& p : three) targets.push_back(map(p));
  double xRow[3], yRow[3];
  for (const bool robust : {false, true}) {
    EXPECT_NEAR(FitAffineMotion(robust, three, targets, xRow, yRow), 0.0, 1e-9);
    ExpectRows(xRow, yRow, map, 1e-9);
  }
  // A translation by (2, -1): with refinement the first weighted solve changes nothing.
  const Affine shift{{1, 0, 2}, {0, 1, -1}};
  std::vector<Point2d> grid, shifted;
  for (int i = 0; i < 12; ++i) {
    grid.push_back({double(i % 4) * 16, double(i / 4) * 16});
    shifted.push_back(shift(grid.back()));
  }
  EXPECT_NEAR(FitAffineMotion(true, grid, shifted, xRow, yRow), 0.0, 1e-9);
  ExpectRows(xRow, yRow, shift, 1e-9);
  double row[3] = {1, 0, 2};
  std::vector<double> values;
  for (const Point2d& p : shifted) values.push_back(p.x);
  EXPECT_TRUE(RefineAffineRow(1, 0, 8.0, grid, values, row)) << "settles within one iteration";
  const double point[2] = {5, 7};
  double mapped[2];
  ApplyAffineMotion(mapped, point, xRow, yRow);
  EXPECT_NEAR(mapped[0], 7.0, 1e-9);
  EXPECT_NEAR(mapped[1], 6.0, 1e-9);
}

// 30 block positions moved by an affine map, 6 of them moved 40 pixels further: the refinement
// gives the outliers weight 0 and the map comes out exact; plain least squares does not.
TEST(AffineMotionFit, PlantedOutliersLoseTheirWeight) {
  const Affine map{{0.99, -0.02, 3.0}, {0.015, 1.01, -2.0}};
  std::vector<Point2d> source, target;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 6; ++c) {
      source.push_back({8.0 + 16 * c, 8.0 + 16 * r});
      Point2d moved = map(source.back());
      if ((r * 6 + c) % 5 == 2) moved = {moved.x + 40, moved.y - 30};
      target.push_back(moved);
    }
  double xRow[3], yRow[3];
  const double robust = FitAffineMotion(true, source, target, xRow, yRow);
  ExpectRows(xRow, yRow, map, 1e-6);
  // The mean residual: the 6 outliers' 50 pixels over 30 pairs.
  EXPECT_NEAR(robust, 6 * 50.0 / 30, 1e-6);
  const double plain = FitAffineMotion(false, source, target, xRow, yRow);
  EXPECT_GT(std::abs(xRow[2] - map.x[2]), 1.0);
  EXPECT_GT(plain, robust / 2);
}

TEST(AffineMotionFit, DegenerateInputFails) {
  double xRow[3], yRow[3];
  // All on the line y = 2x + 1.
  const std::vector<Point2d> line{{0, 1}, {1, 3}, {2, 5}, {4, 9}, {7, 15}};
  std::vector<Point2d> moved;
  for (const Point2d& p : line) moved.push_back({p.x + 1, p.y});
  EXPECT_EQ(FitAffineMotion(false, line, moved, xRow, yRow), kFailed);
  EXPECT_EQ(FitAffineMotion(true, line, moved, xRow, yRow), kFailed);
  EXPECT_EQ(FitAffineMotion(false, {{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}, xRow, yRow), kFailed);
  EXPECT_EQ(FitAffineMotion(false, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}}, xRow,
                            yRow),
            kFailed);
  // Values +10, -10, -10, +10 at the corners of a square: the least-squares plane is 0 and every
  // residual (10) is beyond 8.8, so every weight is 0 and the weighted system is singular.
  const std::vector<Point2d> square{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  std::vector<Point2d> saddle{{10, 0}, {-10, 0}, {-10, 1}, {10, 1}};
  EXPECT_NE(FitAffineMotion(false, square, saddle, xRow, yRow), kFailed);
  EXPECT_EQ(FitAffineMotion(true, square, saddle, xRow, yRow), kFailed);
  std::vector<double> weights;
  const double zero[3] = {0, 0, 0};
  InitialRobustWeights(square, {10, -10, -10, 10}, zero, 0, 8.0, weights);
  EXPECT_EQ(weights, (std::vector<double>{0, 0, 0, 0}));
}

// u = (r / (8 x m))²: the initial weighting always takes m = 1.1, the update the kind's own.
TEST(AffineMotionFit, WeightKinds) {
  const std::vector<Point2d> points{{0, 0}};
  const double zero[3] = {0, 0, 0};
  std::vector<double> weights;
  const double r = 4.4;  // u = 0.25 with m = 1.1
  InitialRobustWeights(points, {r}, zero, 3, 8.0, weights);
  EXPECT_NEAR(weights[0], std::exp(-0.25), 1e-12);
  struct Case { int32_t kind; double m; double (*weight)(double); };
  const Case cases[] = {
      {0, 1.1, [](double u) { return u <= 1 ? (1 - u) * (1 - u) : 0.0; }},
      {1, 0.6211111111111111, [](double u) { return u <= 1 ? 1.0 : 0.0; }},
      {2, 0.5299999999999999, [](double u) { return 1 / (1 + u); }},
      {3, 0.6633333333333332, [](double u) { return std::exp(-u); }}};
  for (const Case& c : cases)
    for (const double residual : {1.0, 4.4, 5.0, 9.0}) {
      UpdateRobustWeights(points, {residual}, zero, c.kind, 8.0, weights);
      const double u = (residual / (8.0 * c.m)) * (residual / (8.0 * c.m));
      EXPECT_NEAR(weights[0], c.weight(u), 1e-12) << "kind " << c.kind << " residual " << residual;
    }
}

}  // namespace
}  // namespace vek::gfx
