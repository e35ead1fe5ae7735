// One two-dimensional affine motion for a set of point pairs: each output coordinate is fitted as
// an independent linear function of (x, y, 1) by least squares through 3 x 3 normal equations and,
// on request, refined by iteratively reweighted least squares so that outliers lose their weight.
// The matcher fits it from block positions to those positions plus the blocks' displacements.
#pragma once

#include <cstdint>
#include <vector>

namespace vek::gfx {

struct Point2d {
  double x = 0.0;
  double y = 0.0;
};

// How the refinement weighs a residual r, with u = (r / (scale x m))².
enum RobustWeightKind : int32_t {
  RobustWeightKind_Tukey = 0,    // (1 - u)² for u <= 1, else 0
  RobustWeightKind_CutOff = 1,   // 1 for u <= 1, else 0
  RobustWeightKind_Cauchy = 2,   // 1 / (1 + u)
  RobustWeightKind_Welsch = 3,   // exp(-u)
};

// The rows (a, b, c) of x' and y', each value = a x + b y + c, and the mean distance by which the
// model misses the targets; the largest double when the lists differ, hold fewer than 3 pairs, the
// system is singular or the refinement does not settle (the rows are not to be used then).
double FitAffineMotion(bool inRobust, std::vector<Point2d> inSource, std::vector<Point2d> inTarget, double outXRow[3],
                       double outYRow[3]);
// One row: least squares, then with inRobust the refinement (Tukey weights, scale 8).
bool FitAffineRow(bool inRobust, std::vector<Point2d> inPoints, std::vector<double> inValues, double outRow[3]);
bool SolveAffineRow(const std::vector<Point2d>& inPoints, const std::vector<double>& inValues, double outRow[3]);
bool SolveWeightedAffineRow(const std::vector<double>& inWeights, const std::vector<Point2d>& inPoints,
                            const std::vector<double>& inValues, double outRow[3]);
// Reweighted solves from the row's parameters until they move by 0.1 or less in total; false when
// a solve fails (the row keeps the last accepted parameters) or after inMaxIterations.
bool RefineAffineRow(int32_t inMaxIterations, int32_t inKind, double inScale, const std::vector<Point2d>& inPoints,
                     const std::vector<double>& inValues, double ioRow[3]);
// One weight per point: the first with the multiplier 1.1 whatever the kind, the updates with the
// kind's own.
void InitialRobustWeights(const std::vector<Point2d>& inPoints, const std::vector<double>& inValues,
                          const double inRow[3], int32_t inKind, double inScale, std::vector<double>& outWeights);
void UpdateRobustWeights(const std::vector<Point2d>& inPoints, const std::vector<double>& inValues,
                         const double inRow[3], int32_t inKind, double inScale, std::vector<double>& outWeights);
double MeanAffineResidual(const std::vector<Point2d>& inSource, const std::vector<Point2d>& inTarget,
                          const double inXRow[3], const double inYRow[3]);
void ApplyAffineMotion(double outPoint[2], const double inPoint[2], const double inXRow[3], const double inYRow[3]);

}  // namespace vek::gfx
