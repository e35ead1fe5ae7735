#include "unit_webcam_service/playtime/learning/linalg/LinearAlgebra.h"
#include "unit_webcam_service/playtime/learning/linalg/SingularValueDecomposition.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace vek {
namespace {

using EigenMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

Matrix FromEigen(const EigenMatrix& inM) {
  Matrix m(static_cast<int>(inM.rows()), static_cast<int>(inM.cols()));
  for (int i = 0; i < m.Rows(); ++i) {
    for (int j = 0; j < m.Columns(); ++j) m[i][j] = inM(i, j);
  }
  return m;
}

EigenMatrix ToEigen(const Matrix& inM) {
  EigenMatrix m(inM.Rows(), inM.Columns());
  for (int i = 0; i < inM.Rows(); ++i) {
    for (int j = 0; j < inM.Columns(); ++j) m(i, j) = inM[i][j];
  }
  return m;
}

EigenMatrix Random(int inRows, int inColumns, unsigned inSeed) {
  std::mt19937 generator(inSeed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  EigenMatrix m(inRows, inColumns);
  for (int i = 0; i < inRows; ++i) {
    for (int j = 0; j < inColumns; ++j) m(i, j) = value(generator);
  }
  return m;
}

TEST(LinearAlgebraTest, LUFactorsAndDeterminant) {
  // Column 0's largest entry is in row 2, then column 1's below the pivot in row 2 again: two
  // exchanges. Hand-worked: P A = L U with det = 2 * 1.5 * ... checked against Eigen.
  const EigenMatrix a = (EigenMatrix(3, 3) << 1, 2, 3, 0, 4, 5, 6, 0, 1).finished();
  Matrix lu, p;
  int sign = 0;
  ASSERT_TRUE(DecomposeLU(FromEigen(a), lu, p, sign));
  const EigenMatrix l = ToEigen(lu).triangularView<Eigen::UnitLower>();
  const EigenMatrix u = ToEigen(lu).triangularView<Eigen::Upper>();
  EXPECT_LT((ToEigen(p) * a - l * u).cwiseAbs().maxCoeff(), 1e-14);
  EXPECT_NEAR(Determinant(FromEigen(a)), a.determinant(), 1e-12);

  // One exchange: the sign is negative.
  const Matrix swap = FromEigen((EigenMatrix(2, 2) << 0, 1, 1, 0).finished());
  EXPECT_EQ(Determinant(swap), -1.0);
  ASSERT_TRUE(DecomposeLU(swap, lu, p, sign));
  EXPECT_EQ(sign, -1);

  EXPECT_EQ(Determinant(Matrix(2, 3)), 0.0);
  EXPECT_FALSE(DecomposeLU(Matrix(2, 3), lu, p, sign));
}

TEST(LinearAlgebraTest, InvertAgainstEigen) {
  for (int n : {1, 3, 12}) {
    const EigenMatrix a = Random(n, n, 40u + n) + EigenMatrix::Identity(n, n) * 2.0;
    Matrix inverse;
    ASSERT_TRUE(Invert(FromEigen(a), inverse)) << n;
    const EigenMatrix expected = a.partialPivLu().inverse();
    EXPECT_LT((ToEigen(inverse) - expected).cwiseAbs().maxCoeff(), 1e-12) << n;
  }
}

// Solve's substitution runs two columns at a time: on any count of right-hand columns it must give
// exactly the values of the one-value-at-a-time rule, worked here from the published factors.
TEST(LinearAlgebraTest, SolveEqualsTheScalarSubstitutionOnOddColumnCounts) {
  for (int n : {1, 4, 9}) {
    for (int r : {1, 2, 3, 5, 8, 13}) {
      const Matrix a = FromEigen(Random(n, n, 70u + n) + EigenMatrix::Identity(n, n) * 2.0);
      const Matrix b = FromEigen(Random(n, r, 90u + r));
      Matrix lu, p, x;
      int sign = 0;
      ASSERT_TRUE(DecomposeLU(a, lu, p, sign));
      ASSERT_TRUE(Solve(a, b, x));
      const EigenMatrix f = ToEigen(lu);
      EigenMatrix expected = ToEigen(p) * ToEigen(b);  // a permutation: every value copied exactly
      for (int k = 0; k < n; ++k)
        for (int i = k + 1; i < n; ++i)
          for (int c = 0; c < r; ++c) expected(i, c) -= expected(k, c) * f(i, k);
      for (int k = n - 1; k >= 0; --k) {
        for (int c = 0; c < r; ++c) expected(k, c) /= f(k, k);
        for (int i = 0; i < k; ++i)
          for (int c = 0; c < r; ++c) expected(i, c) -= expected(k, c) * f(i, k);
      }
      ASSERT_EQ(x.Rows(), n);
      ASSERT_EQ(x.Columns(), r);
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < r; ++c) EXPECT_EQ(x[i][c], expected(i, c)) << n << " x " << r << " at " << i << ", " << c;
    }
  }
}

TEST(LinearAlgebraTest, OnlyAnExactlyZeroPivotIsSingular) {
  // [1 2; 2 4]: after the exchange the second pivot is 2 - 0.5 * 4 = 0 exactly.
  Matrix inverse = FromEigen((EigenMatrix(1, 1) << 5).finished());
  EXPECT_FALSE(Invert(FromEigen((EigenMatrix(2, 2) << 1, 2, 2, 4).finished()), inverse));
  EXPECT_EQ(inverse.Rows(), 1) << "the output stays as it was";
  EXPECT_TRUE(Invert(FromEigen((EigenMatrix(2, 2) << 1, 2, 2, 4.000000001).finished()), inverse));
  EXPECT_FALSE(Invert(Matrix(2, 3), inverse));

  Matrix x;
  EXPECT_FALSE(Solve(Matrix(2, 2), Matrix(3, 1), x));
}

TEST(LinearAlgebraTest, SingularValuesAgainstEigen) {
  for (const auto& [rows, columns] : {std::pair{6, 4}, std::pair{4, 4}, std::pair{3, 5}, std::pair{200, 65}}) {
    const EigenMatrix a = Random(rows, columns, rows * 100u + columns);
    const SingularValueDecomposition svd(FromEigen(a), true, true, true);
    ASSERT_TRUE(svd.Succeeded());
    const Eigen::JacobiSVD<EigenMatrix> reference(a);
    const double* values = svd.GetSingularValues();
    ASSERT_NE(values, nullptr);
    const int count = std::min(rows, columns);
    for (int i = 0; i < count; ++i) {
      EXPECT_NEAR(values[i], reference.singularValues()(i), 1e-12 * reference.singularValues()(0))
          << rows << "x" << columns << " value " << i;
      if (i > 0) {
        EXPECT_GE(values[i - 1], values[i]);
      }
    }
    for (int i = count; i < columns; ++i) EXPECT_NEAR(values[i], 0.0, 1e-12) << "padding of a wide matrix";

    // U W V^T gives back A (a wide input is padded with zero rows).
    const EigenMatrix product = ToEigen(svd.GetU()) * ToEigen(svd.GetW()) * ToEigen(svd.GetV()).transpose();
    EXPECT_LT((product.topRows(rows) - a).cwiseAbs().maxCoeff(), 1e-12) << rows << "x" << columns;
    EXPECT_EQ(svd.GetW().Rows(), columns);
  }
}

TEST(LinearAlgebraTest, NonFiniteInputGivesNoDecomposition) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    Matrix a(3, 3);
    a.SetIdentity();
    a[1][2] = bad;
    const SingularValueDecomposition svd(a, true, true, true);
    EXPECT_FALSE(svd.Succeeded());
    EXPECT_EQ(svd.GetSingularValues(), nullptr);
    Matrix x = Matrix(1, 1);
    EXPECT_FALSE(SolveLeastSquares(a, Matrix(3, 1).Fill(1.0), x));
    EXPECT_EQ(x.Rows(), 1);
  }
}

// Minimum-norm least squares, as the complete orthogonal decomposition gives it.
TEST(LinearAlgebraTest, LeastSquaresAgainstEigen) {
  struct Case {
    const char* name;
    EigenMatrix a;
  };
  EigenMatrix rankDeficient = Random(8, 4, 7);
  rankDeficient.col(3) = rankDeficient.col(0) * 2.0 - rankDeficient.col(1);
  const Case cases[] = {{"tall", Random(9, 3, 1)}, {"wide", Random(2, 3, 2)}, {"rank-deficient", rankDeficient}};
  for (const Case& c : cases) {
    const EigenMatrix b = Random(static_cast<int>(c.a.rows()), 2, 99);
    Matrix x;
    ASSERT_TRUE(SolveLeastSquares(FromEigen(c.a), FromEigen(b), x)) << c.name;
    ASSERT_EQ(x.Rows(), c.a.cols()) << c.name;
    ASSERT_EQ(x.Columns(), 2) << c.name;
    const EigenMatrix expected = c.a.completeOrthogonalDecomposition().solve(b);
    EXPECT_LT((ToEigen(x) - expected).cwiseAbs().maxCoeff(), 1e-9) << c.name;
  }
  Matrix x;
  EXPECT_FALSE(SolveLeastSquares(Matrix(3, 2), Matrix(2, 1), x));
  EXPECT_FALSE(SolveLeastSquares(Matrix(3, 2), Matrix(3, 0), x));
}

PointList Transformed(const PointList& inPoints, const AffineTransform2D& inT) {
  PointList out;
  for (const auto& [x, y] : inPoints) {
    out.emplace_back(static_cast<float>(inT.a * x + inT.b * y + inT.tx), static_cast<float>(inT.c * x + inT.d * y + inT.ty));
  }
  return out;
}

const PointList kShape = {{10, 20}, {40, 25}, {35, 60}, {12, 55}, {25, 40}};

TEST(LinearAlgebraTest, SimilarityFitRecoversRotationScaleAndTranslation) {
  const double angle = 0.3, scale = 1.7;
  AffineTransform2D truth;
  truth.a = scale * std::cos(angle);
  truth.b = -scale * std::sin(angle);
  truth.c = scale * std::sin(angle);
  truth.d = scale * std::cos(angle);
  truth.tx = 5.5;
  truth.ty = -3.25;
  AffineTransform2D fit;
  EstimateSimilarityTransform(fit, kShape, Transformed(kShape, truth));
  EXPECT_NEAR(fit.a, truth.a, 1e-5);
  EXPECT_NEAR(fit.b, truth.b, 1e-5);
  EXPECT_NEAR(fit.c, truth.c, 1e-5);
  EXPECT_NEAR(fit.d, truth.d, 1e-5);
  EXPECT_NEAR(fit.tx, truth.tx, 1e-3);
  EXPECT_NEAR(fit.ty, truth.ty, 1e-3);

  EstimateSimilarityTransform(fit, kShape, kShape);
  EXPECT_NEAR(fit.a, 1.0, 1e-6);
  EXPECT_NEAR(fit.d, 1.0, 1e-6);
  EXPECT_NEAR(fit.b, 0.0, 1e-6);
  EXPECT_NEAR(fit.tx, 0.0, 1e-4);
}

TEST(LinearAlgebraTest, SimilarityFitOfAMirrorImageIsStillARotation) {
  PointList mirrored;
  for (const auto& [x, y] : kShape) mirrored.emplace_back(-x, y);
  AffineTransform2D fit;
  EstimateSimilarityTransform(fit, kShape, mirrored);
  EXPECT_GT(fit.a * fit.d - fit.b * fit.c, 0.0);
}

TEST(LinearAlgebraTest, DegenerateSimilarityFits) {
  AffineTransform2D fit;
  fit.a = 9;
  EstimateSimilarityTransform(fit, {}, {});
  EXPECT_EQ(fit.a, 0.0);
  EXPECT_EQ(fit.tx, 0.0);

  PointList withNaN = kShape;
  withNaN[2].first = std::numeric_limits<float>::quiet_NaN();
  fit.d = 3;
  EstimateSimilarityTransform(fit, withNaN, kShape);
  EXPECT_EQ(fit.d, 0.0);
  EXPECT_EQ(fit.ty, 0.0);

  // All from points coincide: no spread, so the scale stays 1 and R alone is applied (here R is
  // the zero matrix's decomposition: the fit maps onto the target mean).
  const PointList same(4, {3.0f, 4.0f});
  EstimateSimilarityTransform(fit, same, kShape);
  EXPECT_TRUE(std::isfinite(fit.a));
  EXPECT_NEAR(fit.a * 3 + fit.b * 4 + fit.tx, (10 + 40 + 35 + 12) / 4.0, 1e-4);
}

TEST(LinearAlgebraTest, AffineFit) {
  AffineTransform2D truth;
  truth.a = 1.2;
  truth.b = 0.3;
  truth.tx = -4;
  truth.c = -0.2;
  truth.d = 0.9;
  truth.ty = 7;
  AffineTransform2D fit;
  EstimateAffineTransform(fit, kShape, Transformed(kShape, truth));
  EXPECT_NEAR(fit.a, truth.a, 1e-5);
  EXPECT_NEAR(fit.b, truth.b, 1e-5);
  EXPECT_NEAR(fit.tx, truth.tx, 1e-3);
  EXPECT_NEAR(fit.c, truth.c, 1e-5);
  EXPECT_NEAR(fit.d, truth.d, 1e-5);
  EXPECT_NEAR(fit.ty, truth.ty, 1e-3);

  // Two points: the minimum-norm solution of the padded system.
  const PointList from = {{1, 2}, {3, 5}};
  const PointList to = {{4, 1}, {2, 2}};
  EstimateAffineTransform(fit, from, to);
  EigenMatrix x(2, 3), y(2, 2);
  x << 1, 1, 2, 1, 3, 5;
  y << 4, 1, 2, 2;
  const EigenMatrix b = x.completeOrthogonalDecomposition().solve(y);
  EXPECT_NEAR(fit.tx, b(0, 0), 1e-9);
  EXPECT_NEAR(fit.a, b(1, 0), 1e-9);
  EXPECT_NEAR(fit.d, b(2, 1), 1e-9);

  fit.a = 5;
  EstimateAffineTransform(fit, {}, {});
  EXPECT_EQ(fit.a, 0.0);
  EXPECT_EQ(fit.ty, 0.0);
}

}  // namespace
}  // namespace vek
