// The parameter record of a perceptron and of an ensemble (its members' common layout and
// training), with its 156-byte file record and its summary text.
#pragma once

#include "unit_webcam_service/playtime/learning/networks/NNetCodes.h"
#include "vek/MBString.h"

#include <cstdint>
#include <cstdio>

namespace vek {

struct MLPParameters {
  // Remembers the position and reads the kind (0, or 1 for an ensemble); another kind puts the
  // stream back and fails. A short record, a negative count or a code outside its table fails
  // too, and the record stays as it was. The verbose flag is not in the file.
  bool Read(FILE* inStream, bool inEnsemble);
  bool Write(FILE* inStream) const;
  MBString Describe() const;

  int32_t mKind = kMLP;
  int32_t mInputs = 0;
  int32_t mOutputs = 0;
  double mBias = -1.0;
  int32_t mInitType = kNguyenWidrow;
  double mRangeH[2] = {-1.0, 1.0};
  double mRangeO[2] = {-0.5, 0.5};
  bool mVerbose = false;
  int32_t mHiddenTransfer = kLogSig;
  int32_t mOutputTransfer = kPureLin;
  double mBeta = 1.0;
  int32_t mHiddenLayers = 1;
  int32_t mUnitsH1 = 0;
  int32_t mUnitsH2 = 0;
  double mMomentum = 0.9;
  double mLearningRate = 0.25;
  double mSigma = 1e-8;
  double mLambda = 1e-8;
  int32_t mTrainingType = kSCG;
  int32_t mMaxEpochs = 5000;
  int32_t mSaveInterval = 25;
  int32_t mValidationMethod = kHoldOut;
  int32_t mCheckInterval = 5;
  double mMinProgress = 0.0001;
  int32_t mNumFolds = 10;
  int32_t mInputNormalization = kIndependentUnitVariance;
  int32_t mOutputNormalization = kUniformC0UnitVariance;
};

}  // namespace vek
