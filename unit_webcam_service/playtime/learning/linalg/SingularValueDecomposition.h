// The singular value decomposition A = U W V^T of a float64 matrix (Householder bidiagonalisation
// then implicitly shifted QR on the bidiagonal), computed at construction. A wide input is padded
// with zero rows to a square one.
#pragma once

#include "unit_webcam_service/playtime/learning/linalg/Matrix.h"

#include <vector>

namespace vek {

class SingularValueDecomposition {
public:
  // Non-finite input, or a singular value that needs more than 30 QR steps, gives no
  // decomposition: no singular values and 0 x 0 matrices.
  SingularValueDecomposition(const Matrix& inA, bool inWantU, bool inWantV, bool inWantW);

  Matrix GetU() const { return mU; }
  Matrix GetV() const { return mV; }
  Matrix GetW() const { return mW; }
  // The first of the singular values in descending order, or null when there are none.
  const double* GetSingularValues() const { return mValues.empty() ? nullptr : mValues.data(); }
  bool Succeeded() const { return mSucceeded; }

  // QR steps allowed for one singular value.
  static constexpr int kMaxSteps = 30;

private:
  Matrix mU;
  Matrix mV;
  Matrix mW;
  std::vector<double> mValues;
  bool mSucceeded = false;
};

}  // namespace vek
