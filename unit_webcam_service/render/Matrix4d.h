// A 4x4 matrix of doubles stored by columns: element (row r, column c) sits at index c * 4 + r, so a
// translation takes indices 12, 13 and 14.
#pragma once

namespace vek::gfx {

struct Matrix4d {
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Matrix4d Identity() { return Matrix4d(); }
  // A translation by (x, y, z).
  static Matrix4d Translate(double inX, double inY, double inZ);
  // A rotation by inDegrees about the axis 'x', 'y' or 'z'; any other letter gives the identity.
  static Matrix4d Rotate(double inDegrees, char inAxis);
  // A scale by the three factors.
  static Matrix4d Scale(double inX, double inY, double inZ);

  // This matrix becomes this · inOther.
  void Multiply(const Matrix4d& inOther);
  // The 16 values from a column-major array.
  void Assign(const double* inValues);
  bool IsZero() const;
};

}  // namespace vek::gfx
