#include "unit_webcam_service/playtime/motion/global/GlobalMotionModel.h"

namespace vek::gfx {

void GlobalMotionModel::ClearCoefficients() {
  for (int i = 0; i < 6; ++i) mX[i] = mY[i] = 0.0;
  mOffset = 0.0;
}

void GlobalMotionModel::AddCoefficients(const GlobalMotionModel& inIncrement) {
  for (int i = 0; i < 6; ++i) {
    mX[i] += inIncrement.mX[i];
    mY[i] += inIncrement.mY[i];
  }
  mOffset += inIncrement.mOffset;
}

void EvaluateModel(const GlobalMotionModel& inModel, double inX, double inY, double& outX, double& outY) {
  const double dx = inX - inModel.mCentreX, dy = inY - inModel.mCentreY;
  const double* x = inModel.mX;
  const double* y = inModel.mY;
  if (inModel.mType == 7 || inModel.mAchievedType == 7) {
    outX = inModel.mCentreX + x[0] + x[1] * dx + x[2] * dy + x[3] * dx * dx + x[4] * dx * dy + x[5] * dy * dy;
    outY = inModel.mCentreY + y[0] + y[1] * dx + y[2] * dy + y[3] * dx * dx + y[4] * dx * dy + y[5] * dy * dy;
  } else {
    outX = inModel.mCentreX + x[0] + x[1] * dx + x[2] * dy;
    outY = inModel.mCentreY + y[0] + y[1] * dx + y[2] * dy;
  }
}

}  // namespace vek::gfx
