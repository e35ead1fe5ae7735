#include "unit_webcam_service/playtime/learning/linalg/LinearAlgebra.h"

#include "unit_webcam_service/playtime/learning/linalg/SingularValueDecomposition.h"

#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek {

namespace {

// The decomposition with the permutation as a row list.
bool DecomposeLUInto(const Matrix& inA, Matrix& outLU, std::vector<int>& outPivot, int& outSign) {
  const int m = inA.Rows();
  const int n = inA.Columns();
  if (m < n) return false;
  Matrix lu(inA);
  std::vector<int> piv(static_cast<size_t>(m > 0 ? m : 0));
  // The copy is private after its first unsharing; the row pointers stay valid from then on.
  std::vector<double*> rows(piv.size());
  for (int i = 0; i < m; ++i) {
    piv[i] = i;
    rows[i] = lu[i];
  }
  int sign = 1;
  std::vector<double> col(piv.size());
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < m; ++i) col[i] = rows[i][j];
    for (int i = 0; i < m; ++i) {
      double* row = rows[i];
      const int kmax = i < j ? i : j;
      double s = 0.0;
      for (int k = 0; k < kmax; ++k) s += row[k] * col[k];
      col[i] -= s;
      row[j] = col[i];
    }
    int p = j;
    for (int i = j + 1; i < m; ++i) {
      if (std::fabs(col[i]) > std::fabs(col[p])) p = i;
    }
    if (p != j) {
      double* rowP = rows[p];
      double* rowJ = rows[j];
      for (int k = 0; k < n; ++k) std::swap(rowP[k], rowJ[k]);
      std::swap(piv[p], piv[j]);
      sign = -sign;
    }
    const double pivot = rows[j][j];
    if (pivot != 0.0) {
      for (int i = j + 1; i < m; ++i) rows[i][j] /= pivot;
    }
  }
  outLU = lu;
  outPivot = std::move(piv);
  outSign = sign;
  return true;
}

// outRow -= inRow x inFactor, two values at a time where the build's baseline has the lanes (the
// compiler's cheap vectoriser leaves loops of unknown length alone); each value still takes one
// multiply and one subtract, so the results are those of the plain loop.
void SubtractScaledRow(double* outRow, const double* inRow, double inFactor, int inCount) {
  int c = 0;
#if defined(__SSE2__)
  const __m128d factor = _mm_set1_pd(inFactor);
  for (; c + 2 <= inCount; c += 2)
    _mm_storeu_pd(outRow + c, _mm_sub_pd(_mm_loadu_pd(outRow + c), _mm_mul_pd(_mm_loadu_pd(inRow + c), factor)));
#endif
  for (; c < inCount; ++c) outRow[c] -= inRow[c] * inFactor;
}

// ioRow /= inDivisor, as SubtractScaledRow: correctly rounded quotients in lanes or not.
void DivideRow(double* ioRow, double inDivisor, int inCount) {
  int c = 0;
#if defined(__SSE2__)
  const __m128d divisor = _mm_set1_pd(inDivisor);
  for (; c + 2 <= inCount; c += 2) _mm_storeu_pd(ioRow + c, _mm_div_pd(_mm_loadu_pd(ioRow + c), divisor));
#endif
  for (; c < inCount; ++c) ioRow[c] /= inDivisor;
}

bool AllFinite(const PointList& inPoints, size_t inCount) {
  for (size_t i = 0; i < inCount; ++i) {
    if (!std::isfinite(inPoints[i].first) || !std::isfinite(inPoints[i].second)) return false;
  }
  return true;
}

}  // namespace

bool DecomposeLU(const Matrix& inA, Matrix& outLU, Matrix& outP, int& outSign) {
  Matrix lu;
  std::vector<int> piv;
  int sign = 1;
  if (!DecomposeLUInto(inA, lu, piv, sign)) return false;
  const int m = static_cast<int>(piv.size());
  Matrix p(m, m);
  for (int j = 0; j < m; ++j) p[j][piv[j]] = 1.0;
  outLU = lu;
  outP = p;
  outSign = sign;
  return true;
}

double Determinant(const Matrix& inA) {
  if (inA.Rows() != inA.Columns()) return 0.0;
  Matrix lu;
  std::vector<int> piv;
  int sign = 1;
  if (!DecomposeLUInto(inA, lu, piv, sign)) return 0.0;
  const Matrix& factors = lu;
  double d = sign;
  for (int i = 0; i < inA.Columns(); ++i) d *= factors[i][i];
  return d;
}

bool Solve(const Matrix& inA, const Matrix& inB, Matrix& outX) {
  if (inA.Rows() != inB.Rows()) return false;
  Matrix lu;
  std::vector<int> piv;
  int sign = 1;
  if (!DecomposeLUInto(inA, lu, piv, sign)) return false;
  const Matrix& factors = lu;
  const int n = factors.Columns();
  for (int i = 0; i < n; ++i) {
    if (factors[i][i] == 0.0) return false;
  }
  const int m = inB.Rows();
  const int r = inB.Columns();
  Matrix x(m, r);
  for (int j = 0; j < m; ++j) {
    const double* source = inB[piv[j]];
    double* target = x[j];
    for (int c = 0; c < r; ++c) target[c] = source[c];
  }
  std::vector<double*> rows(static_cast<size_t>(m));
  for (int j = 0; j < m; ++j) rows[j] = x[j];
  for (int k = 0; k < n; ++k) {
    const double* rowK = rows[k];
    for (int i = k + 1; i < n; ++i) SubtractScaledRow(rows[i], rowK, factors[i][k], r);
  }
  for (int k = n - 1; k >= 0; --k) {
    double* rowK = rows[k];
    DivideRow(rowK, factors[k][k], r);
    for (int i = 0; i < k; ++i) SubtractScaledRow(rows[i], rowK, factors[i][k], r);
  }
  outX = x;
  return true;
}

bool Invert(const Matrix& inA, Matrix& outInverse) {
  if (inA.Rows() != inA.Columns()) return false;
  Matrix identity(inA.Rows(), inA.Rows());
  identity.SetIdentity();
  return Solve(inA, identity, outInverse);
}

bool SolveLeastSquares(const Matrix& inA, const Matrix& inB, Matrix& outX) {
  if (inA.Rows() != inB.Rows() || inB.Columns() <= 0) return false;
  const int rows = inA.Rows();
  const int n = inA.Columns();
  Matrix factorised = inA;
  if (rows < n) {
    factorised = Matrix(n, n);
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < n; ++j) factorised[i][j] = inA[i][j];
    }
  }
  const SingularValueDecomposition svd(factorised, true, true, true);
  if (!svd.Succeeded()) return false;
  const Matrix u = svd.GetU();
  const Matrix v = svd.GetV();
  Matrix w = svd.GetW();
  double wmax = 0.0;
  for (int i = 0; i < n; ++i) {
    if (w[i][i] > wmax) wmax = w[i][i];
  }
  const double tol = wmax * 1e-6;
  for (int i = 0; i < n; ++i) {
    if (w[i][i] < tol) w[i][i] = 0.0;
  }
  const Matrix& weights = w;
  const int r = inB.Columns();
  Matrix x(n, r);
  std::vector<double> tmp(static_cast<size_t>(n));
  for (int j = 0; j < r; ++j) {
    for (int k = 0; k < n; ++k) {
      if (weights[k][k] == 0.0) {
        tmp[k] = 0.0;
        continue;
      }
      double sum = 0.0;
      for (int l = 0; l < rows; ++l) sum += inB[l][j] * u[l][k];
      tmp[k] = sum / weights[k][k];
    }
    for (int k = 0; k < n; ++k) {
      double sum = 0.0;
      for (int l = 0; l < n; ++l) sum += tmp[l] * v[k][l];
      x[k][j] = sum;
    }
  }
  outX = x;
  return true;
}

void EstimateAffineTransform(AffineTransform2D& outTransform, const PointList& inFrom, const PointList& inTo) {
  outTransform = AffineTransform2D();
  const int count = static_cast<int>(inFrom.size());
  if (count == 0 || inTo.size() < inFrom.size()) return;
  Matrix x(count, 3);
  Matrix y(count, 2);
  for (int i = 0; i < count; ++i) {
    double* rowX = x[i];
    rowX[0] = 1.0;
    rowX[1] = inFrom[i].first;
    rowX[2] = inFrom[i].second;
    double* rowY = y[i];
    rowY[0] = inTo[i].first;
    rowY[1] = inTo[i].second;
  }
  Matrix b;
  if (!SolveLeastSquares(x, y, b)) return;
  outTransform.tx = b[0][0];
  outTransform.a = b[1][0];
  outTransform.b = b[2][0];
  outTransform.ty = b[0][1];
  outTransform.c = b[1][1];
  outTransform.d = b[2][1];
}

void EstimateSimilarityTransform(AffineTransform2D& outTransform, const PointList& inFrom, const PointList& inTo) {
  outTransform = AffineTransform2D();
  const size_t count = inFrom.size();
  if (count == 0 || inTo.size() < count || !AllFinite(inFrom, count) || !AllFinite(inTo, count)) return;
  const double n = static_cast<double>(count);
  double sumFromX = 0.0, sumFromY = 0.0, sumToX = 0.0, sumToY = 0.0;
  for (size_t i = 0; i < count; ++i) {
    sumFromX += inFrom[i].first;
    sumFromY += inFrom[i].second;
    sumToX += inTo[i].first;
    sumToY += inTo[i].second;
  }
  const double meanFromX = sumFromX / n, meanFromY = sumFromY / n;
  const double meanToX = sumToX / n, meanToY = sumToY / n;
  double variance = 0.0;
  double s00 = 0.0, s01 = 0.0, s10 = 0.0, s11 = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const float dxf = static_cast<float>(inFrom[i].first - meanFromX);
    const float dyf = static_cast<float>(inFrom[i].second - meanFromY);
    const float dxt = static_cast<float>(inTo[i].first - meanToX);
    const float dyt = static_cast<float>(inTo[i].second - meanToY);
    const float spread = dxf * dxf + dyf * dyf;
    variance += spread;
    s00 += dxt * dxf;
    s01 += dxt * dyf;
    s10 += dyt * dxf;
    s11 += dyt * dyf;
  }
  variance /= n;
  Matrix sigma(2, 2);
  sigma[0][0] = s00 / n;
  sigma[0][1] = s01 / n;
  sigma[1][0] = s10 / n;
  sigma[1][1] = s11 / n;
  const double det = Determinant(sigma);
  const SingularValueDecomposition svd(sigma, true, true, true);
  if (!svd.Succeeded()) return;
  const Matrix u = svd.GetU();
  const Matrix v = svd.GetV();
  const double w0 = svd.GetSingularValues()[0];
  const double w1 = svd.GetSingularValues()[1];
  Matrix s(2, 2);
  s.SetIdentity();
  if (det < 0.0 || (det == 0.0 && Determinant(u) * Determinant(v) < 0.0)) {
    if (w0 > w1) {
      s[1][1] = -1.0;
    } else {
      s[0][0] = -1.0;
    }
  }
  const Matrix r = u * s * v.Transpose();
  const Matrix& signs = s;
  double scale = 1.0;
  if (variance != 0.0) scale = (signs[1][1] * w1 + signs[0][0] * w0) * (1.0 / variance);
  outTransform.a = scale * r[0][0];
  outTransform.b = scale * r[0][1];
  outTransform.c = scale * r[1][0];
  outTransform.d = scale * r[1][1];
  outTransform.tx = meanToX - meanFromX * outTransform.a - meanFromY * outTransform.b;
  outTransform.ty = meanToY - meanFromX * outTransform.c - meanFromY * outTransform.d;
}

}  // namespace vek
