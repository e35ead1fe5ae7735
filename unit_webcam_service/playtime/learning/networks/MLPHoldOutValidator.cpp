#include "unit_webcam_service/playtime/learning/networks/MLP.h"

#include <algorithm>
#include <limits>

namespace vek {

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

void CopyRow(const Matrix& inFrom, int inRow, Matrix& ioTo, int inToRow) {
  const double* from = inFrom[inRow];
  std::copy(from, from + inFrom.Columns(), ioTo[inToRow]);
}

}  // namespace

MLP::HoldOutValidator::HoldOutValidator(MLP& inNetwork, double inMinProgress, int inFirstRow, int inLastRow,
                                        const Matrix& inInputs, const Matrix& inTargets, Matrix& outTrainingInputs,
                                        Matrix& outTrainingTargets)
    : mMinProgress(inMinProgress),
      mReferenceError(0.0),
      mBestValidationError(kLargest),
      mBestTrainingError(kLargest),
      mNetwork(&inNetwork) {
  std::fill(mValidationHistory, mValidationHistory + kHistory, kLargest);
  std::fill(mTrainingHistory, mTrainingHistory + kHistory, kLargest);
  const int rows = inInputs.Rows();
  const int first = std::clamp(inFirstRow, 0, rows);
  const int last = std::clamp(inLastRow, first - 1, rows - 1);
  const int held = last - first + 1;
  mInputs = Matrix(held, inInputs.Columns());
  mTargets = Matrix(held, inTargets.Columns());
  outTrainingInputs = Matrix(rows - held, inInputs.Columns());
  outTrainingTargets = Matrix(rows - held, inTargets.Columns());
  int training = 0;
  for (int r = 0; r < rows; ++r) {
    if (r >= first && r <= last) {
      CopyRow(inInputs, r, mInputs, r - first);
      CopyRow(inTargets, r, mTargets, r - first);
    } else {
      CopyRow(inInputs, r, outTrainingInputs, training);
      CopyRow(inTargets, r, outTrainingTargets, training);
      ++training;
    }
  }
  mReferenceError = mNetwork->ComputeError(nullptr, mTargets, mNetwork->GetWeights());
}

double MLP::HoldOutValidator::GetBestR2() {
  if (mCallCount++ < kHistory) return -1.0;
  return 1.0 - mBestValidationError / mReferenceError;
}

double MLP::HoldOutValidator::GetLastR2() {
  if (mCallCount++ < kHistory) return -1.0;
  return 1.0 - mValidationHistory[kHistory - 1] / mReferenceError;
}

bool MLP::HoldOutValidator::Check(double inTrainingError) {
  std::copy(mValidationHistory + 1, mValidationHistory + kHistory, mValidationHistory);
  std::copy(mTrainingHistory + 1, mTrainingHistory + kHistory, mTrainingHistory);
  const double validation = mNetwork->ComputeError(&mInputs, mTargets, mNetwork->GetWeights());
  mValidationHistory[kHistory - 1] = validation;
  mTrainingHistory[kHistory - 1] = inTrainingError;
  if (validation < mBestValidationError) {
    mBestValidationError = validation;
    mBestWeights = mNetwork->GetWeights();
  }
  if (inTrainingError < mBestTrainingError) mBestTrainingError = inTrainingError;
  double sum = 0.0;
  for (double error : mTrainingHistory) sum += error;
  const double progress = 1000.0 * (sum / kHistory / mBestTrainingError - 1.0);
  const double loss = 100.0 * (mValidationHistory[kHistory - 1] / mBestValidationError - 1.0);
  // While the history holds its start values the sum is infinite and training goes on; no progress
  // at all (0 / 0 or G / 0) compares false and stops it.
  return mAlpha >= loss / progress && progress >= mMinProgress;
}

}  // namespace vek
