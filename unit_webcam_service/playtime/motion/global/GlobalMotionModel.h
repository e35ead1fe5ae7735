// The parametric motion of a whole frame that the two-view estimator fits: a position (x, y) of
// the current frame maps to (x', y') of the previous frame through polynomials of the offsets
// dx = x - centre x, dy = y - centre y. In absolute form X1 and Y2 include the identity (the
// identity motion has them at 1); an increment leaves them as differences from 1.
#pragma once

#include <cstdint>

namespace vek::gfx {

struct GlobalMotionModel {
  // Types 1, 2: translation with an intensity offset; 3, 4: translation and axis scales; 5, 6:
  // affine; 7: quadratic. Odd and even types of a family fit the same parameters.
  int32_t mType = 1;
  // 8 until a fit; the quadratic terms are evaluated when it (or the type) is 7.
  int32_t mAchievedType = 8;
  double mCentreX = 0.0;
  double mCentreY = 0.0;
  // Weights of 1, dx, dy, dx², dx·dy, dy² in x' and in y'.
  double mX[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double mY[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  // Added to every residual (previous minus current grey level).
  double mOffset = 0.0;
  // Inliers over candidates of the solve that produced the record.
  double mInlierRatio = 0.0;

  // Every coefficient and the offset to 0.
  void ClearCoefficients();
  // Coefficients and offset of inIncrement added to these.
  void AddCoefficients(const GlobalMotionModel& inIncrement);
};

// The position a model gives (x, y), as the model stands (an increment is evaluated on a copy
// with the identity added).
void EvaluateModel(const GlobalMotionModel& inModel, double inX, double inY, double& outX, double& outY);

}  // namespace vek::gfx
