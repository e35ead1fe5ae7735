// Dense linear algebra on Matrix: LU with partial pivoting and what it gives (determinant, square
// solves, inversion), least squares through the singular value decomposition, and the two fits of
// a 2D transform to corresponding point sets. Inputs are never changed.
#pragma once

#include "unit_webcam_service/playtime/learning/linalg/Matrix.h"

#include <utility>
#include <vector>

namespace vek {

// x' = a x + b y + tx, y' = c x + d y + ty.
struct AffineTransform2D {
  double a = 0.0;
  double b = 0.0;
  double tx = 0.0;
  double c = 0.0;
  double d = 0.0;
  double ty = 0.0;
};

using PointList = std::vector<std::pair<float, float>>;

// lu holds L (below the diagonal, unit diagonal implied) and U; p[j][piv[j]] = 1; sign is the
// parity of the exchanges. False (outputs untouched) when a has fewer rows than columns.
bool DecomposeLU(const Matrix& inA, Matrix& outLU, Matrix& outP, int& outSign);
// 0.0 for a matrix that is not square.
double Determinant(const Matrix& inA);
// a x = b; false (x untouched) when the rows differ or a pivot is exactly zero.
bool Solve(const Matrix& inA, const Matrix& inB, Matrix& outX);
bool Invert(const Matrix& inA, Matrix& outInverse);
// The minimum-norm least-squares x of a x ~ b, singular values below 1e-6 of the largest cut;
// false (x untouched) when the rows differ, b has no columns or the decomposition fails.
bool SolveLeastSquares(const Matrix& inA, const Matrix& inB, Matrix& outX);

// Least-squares rotation, uniform scale and translation from one point set onto the other; no
// points, or a point that is not finite, gives all six fields 0.
void EstimateSimilarityTransform(AffineTransform2D& outTransform, const PointList& inFrom, const PointList& inTo);
// Least-squares general affine map; no points (or a failed solve) gives all six fields 0.
void EstimateAffineTransform(AffineTransform2D& outTransform, const PointList& inFrom, const PointList& inTo);

}  // namespace vek
