#include "unit_webcam_service/playtime/motion/blocks/AffineMotionFit.h"

#include "unit_webcam_service/playtime/learning/linalg/LinearAlgebra.h"
#include "unit_webcam_service/playtime/learning/linalg/Matrix.h"

#include <cmath>
#include <limits>

namespace vek::gfx {

namespace {

constexpr double kFailed = std::numeric_limits<double>::max();
constexpr int32_t kRobustIterations = 100;
constexpr double kRobustScale = 8.0;
constexpr double kInitialMultiplier = 1.1;
constexpr double kSettled = 0.1;

double KindMultiplier(int32_t inKind) {
  switch (inKind) {
    case RobustWeightKind_CutOff: return 0.6211111111111111;
    case RobustWeightKind_Cauchy: return 0.5299999999999999;
    case RobustWeightKind_Welsch: return 0.6633333333333332;
    default: return 1.1;
  }
}

double Weight(int32_t inKind, double inU) {
  switch (inKind) {
    case RobustWeightKind_CutOff: return inU <= 1.0 ? 1.0 : 0.0;
    case RobustWeightKind_Cauchy: return 1.0 / (1.0 + inU);
    case RobustWeightKind_Welsch: return std::exp(-inU);
    default: return inU <= 1.0 ? (1.0 - inU) * (1.0 - inU) : 0.0;
  }
}

void FillWeights(const std::vector<Point2d>& inPoints, const std::vector<double>& inValues, const double inRow[3],
                 int32_t inKind, double inScale, double inMultiplier, std::vector<double>& outWeights) {
  outWeights.resize(inPoints.size());
  const double inverse = 1.0 / (inScale * inMultiplier);
  for (size_t i = 0; i < inPoints.size(); ++i) {
    const double residual = inValues[i] - (inRow[0] * inPoints[i].x + inRow[1] * inPoints[i].y + inRow[2]);
    const double scaled = residual * inverse;
    outWeights[i] = Weight(inKind, scaled * scaled);
  }
}

// The normal equations of the (weighted) row; the lower triangle accumulated, then mirrored.
bool SolveRow(const std::vector<double>* inWeights, const std::vector<Point2d>& inPoints,
              const std::vector<double>& inValues, double outRow[3]) {
  if (inValues.size() != inPoints.size() || (inWeights && inWeights->size() != inPoints.size())) return false;
  Matrix a(3, 3), b(3, 1);
  for (size_t i = 0; i < inPoints.size(); ++i) {
    const double v[3] = {inPoints[i].x, inPoints[i].y, 1.0};
    const double w = inWeights ? (*inWeights)[i] : 1.0;
    for (int j = 0; j < 3; ++j) {
      b[j][0] += inWeights ? w * v[j] * inValues[i] : v[j] * inValues[i];
      for (int k = 0; k <= j; ++k) a[j][k] += inWeights ? w * v[j] * v[k] : v[j] * v[k];
    }
  }
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) a[i][j] = a[j][i];
  Matrix inverse;
  if (!Invert(a, inverse)) return false;
  const Matrix solution = inverse * b;
  for (int j = 0; j < 3; ++j) outRow[j] = solution[j][0];
  return true;
}

}  // namespace

double FitAffineMotion(bool inRobust, std::vector<Point2d> inSource, std::vector<Point2d> inTarget, double outXRow[3],
                       double outYRow[3]) {
  const size_t n = inSource.size();
  if (inTarget.size() != n || n < 3) return kFailed;
  std::vector<double> values(n);
  for (size_t i = 0; i < n; ++i) values[i] = inTarget[i].x;
  if (!FitAffineRow(inRobust, inSource, values, outXRow)) return kFailed;
  for (size_t i = 0; i < n; ++i) values[i] = inTarget[i].y;
  if (!FitAffineRow(inRobust, inSource, values, outYRow)) return kFailed;
  return MeanAffineResidual(inSource, inTarget, outXRow, outYRow);
}

bool FitAffineRow(bool inRobust, std::vector<Point2d> inPoints, std::vector<double> inValues, double outRow[3]) {
  if (!SolveAffineRow(inPoints, inValues, outRow)) return false;
  if (!inRobust) return true;
  return RefineAffineRow(kRobustIterations, RobustWeightKind_Tukey, kRobustScale, inPoints, inValues, outRow);
}

bool SolveAffineRow(const std::vector<Point2d>& inPoints, const std::vector<double>& inValues, double outRow[3]) {
  return SolveRow(nullptr, inPoints, inValues, outRow);
}

bool SolveWeightedAffineRow(const std::vector<double>& inWeights, const std::vector<Point2d>& inPoints,
                            const std::vector<double>& inValues, double outRow[3]) {
  return SolveRow(&inWeights, inPoints, inValues, outRow);
}

bool RefineAffineRow(int32_t inMaxIterations, int32_t inKind, double inScale, const std::vector<Point2d>& inPoints,
                     const std::vector<double>& inValues, double ioRow[3]) {
  std::vector<double> weights;
  InitialRobustWeights(inPoints, inValues, ioRow, inKind, inScale, weights);
  double previous[3] = {ioRow[0], ioRow[1], ioRow[2]};
  for (int32_t iteration = 0; iteration < inMaxIterations; ++iteration) {
    double next[3];
    if (!SolveWeightedAffineRow(weights, inPoints, inValues, next)) return false;
    for (int j = 0; j < 3; ++j) ioRow[j] = next[j];
    UpdateRobustWeights(inPoints, inValues, ioRow, inKind, inScale, weights);
    const double moved =
        std::fabs(next[0] - previous[0]) + std::fabs(next[1] - previous[1]) + std::fabs(next[2] - previous[2]);
    if (moved <= kSettled) return true;
    for (int j = 0; j < 3; ++j) previous[j] = next[j];
  }
  return false;
}

void InitialRobustWeights(const std::vector<Point2d>& inPoints, const std::vector<double>& inValues,
                          const double inRow[3], int32_t inKind, double inScale, std::vector<double>& outWeights) {
  FillWeights(inPoints, inValues, inRow, inKind, inScale, kInitialMultiplier, outWeights);
}

void UpdateRobustWeights(const std::vector<Point2d>& inPoints, const std::vector<double>& inValues,
                         const double inRow[3], int32_t inKind, double inScale, std::vector<double>& outWeights) {
  FillWeights(inPoints, inValues, inRow, inKind, inScale, KindMultiplier(inKind), outWeights);
}

double MeanAffineResidual(const std::vector<Point2d>& inSource, const std::vector<Point2d>& inTarget,
                          const double inXRow[3], const double inYRow[3]) {
  if (inSource.size() != inTarget.size()) return kFailed;
  if (inSource.empty()) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < inSource.size(); ++i) {
    const double ex = inXRow[0] * inSource[i].x + inXRow[1] * inSource[i].y + inXRow[2] - inTarget[i].x;
    const double ey = inYRow[0] * inSource[i].x + inYRow[1] * inSource[i].y + inYRow[2] - inTarget[i].y;
    sum += std::sqrt(ex * ex + ey * ey);
  }
  return (1.0 / double(inSource.size())) * sum;
}

void ApplyAffineMotion(double outPoint[2], const double inPoint[2], const double inXRow[3], const double inYRow[3]) {
  outPoint[0] = inXRow[0] * inPoint[0] + inXRow[1] * inPoint[1] + inXRow[2];
  outPoint[1] = inYRow[0] * inPoint[0] + inYRow[1] * inPoint[1] + inYRow[2];
}

}  // namespace vek::gfx
