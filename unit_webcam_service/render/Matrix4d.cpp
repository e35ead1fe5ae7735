#include "unit_webcam_service/render/Matrix4d.h"

#include <cmath>

namespace vek::gfx {

Matrix4d Matrix4d::Translate(double inX, double inY, double inZ) {
  Matrix4d result;
  result.m[12] = inX;
  result.m[13] = inY;
  result.m[14] = inZ;
  return result;
}

Matrix4d Matrix4d::Rotate(double inDegrees, char inAxis) {
  Matrix4d result;
  int c, d;
  switch (inAxis) {
    case 'x': c = 2, d = 1; break;
    case 'y': c = 0, d = 2; break;
    case 'z': c = 1, d = 0; break;
    default: return result;
  }
  const double a = inDegrees * 3.141592653589793 / 180.0;
  result.m[c * 5] = std::cos(a);
  result.m[d * 5] = std::cos(a);
  result.m[c + 4 * d] = -std::sin(a);
  result.m[d + 4 * c] = std::sin(a);
  return result;
}

Matrix4d Matrix4d::Scale(double inX, double inY, double inZ) {
  Matrix4d result;
  result.m[0] = inX;
  result.m[5] = inY;
  result.m[10] = inZ;
  return result;
}

void Matrix4d::Multiply(const Matrix4d& inOther) {
  double product[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += inOther.m[i * 4 + k] * m[k * 4 + j];
      product[i * 4 + j] = sum;
    }
  Assign(product);
}

void Matrix4d::Assign(const double* inValues) {
  for (int i = 0; i < 16; ++i) m[i] = inValues[i];
}

bool Matrix4d::IsZero() const {
  for (double value : m)
    if (value != 0.0) return false;
  return true;
}

}  // namespace vek::gfx
