#include "unit_webcam_service/playtime/learning/networks/MLPParameters.h"

#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"

namespace vek {

namespace {

// Reads every field in file order; false at the first short read.
bool ReadFields(FILE* inStream, MLPParameters& ioRecord) {
  using namespace learning;
  return ReadInt32(inStream, ioRecord.mInputs) && ReadInt32(inStream, ioRecord.mOutputs) &&
         ReadDouble(inStream, ioRecord.mBias) && ReadInt32(inStream, ioRecord.mInitType) &&
         ReadDouble(inStream, ioRecord.mRangeH[0]) && ReadDouble(inStream, ioRecord.mRangeH[1]) &&
         ReadDouble(inStream, ioRecord.mRangeO[0]) && ReadDouble(inStream, ioRecord.mRangeO[1]) &&
         ReadInt32(inStream, ioRecord.mHiddenTransfer) && ReadInt32(inStream, ioRecord.mOutputTransfer) &&
         ReadDouble(inStream, ioRecord.mBeta) && ReadInt32(inStream, ioRecord.mHiddenLayers) &&
         ReadInt32(inStream, ioRecord.mUnitsH1) && ReadInt32(inStream, ioRecord.mUnitsH2) &&
         ReadDouble(inStream, ioRecord.mMomentum) && ReadDouble(inStream, ioRecord.mLearningRate) &&
         ReadDouble(inStream, ioRecord.mSigma) && ReadDouble(inStream, ioRecord.mLambda) &&
         ReadInt32(inStream, ioRecord.mTrainingType) && ReadInt32(inStream, ioRecord.mMaxEpochs) &&
         ReadInt32(inStream, ioRecord.mSaveInterval) && ReadInt32(inStream, ioRecord.mValidationMethod) &&
         ReadInt32(inStream, ioRecord.mNumFolds) && ReadInt32(inStream, ioRecord.mCheckInterval) &&
         ReadDouble(inStream, ioRecord.mMinProgress) && ReadInt32(inStream, ioRecord.mInputNormalization) &&
         ReadInt32(inStream, ioRecord.mOutputNormalization);
}

bool IsValid(const MLPParameters& inRecord) {
  return inRecord.mInputs >= 0 && inRecord.mOutputs >= 0 && inRecord.mUnitsH1 >= 0 && inRecord.mUnitsH2 >= 0 &&
         HiddenLayersOfCode(inRecord.mHiddenLayers) >= 0 && kInitTypeCodes.Contains(inRecord.mInitType) &&
         kTransferFunctionCodes.Contains(inRecord.mHiddenTransfer) &&
         kTransferFunctionCodes.Contains(inRecord.mOutputTransfer) &&
         kTrainingTypeCodes.Contains(inRecord.mTrainingType) &&
         kValidationTypeCodes.Contains(inRecord.mValidationMethod) &&
         kNormalizationTypeCodes.Contains(inRecord.mInputNormalization) &&
         kNormalizationTypeCodes.Contains(inRecord.mOutputNormalization);
}

}  // namespace

bool MLPParameters::Read(FILE* inStream, bool inEnsemble) {
  const int64_t start = learning::StreamPosition(inStream);
  int32_t kind = -1;
  if (!learning::ReadInt32(inStream, kind) || kind != (inEnsemble ? kMLPEnsemble : kMLP)) {
    learning::SeekStream(inStream, start);
    return false;
  }
  MLPParameters read(*this);
  read.mKind = kind;
  if (!ReadFields(inStream, read) || !IsValid(read)) return false;
  *this = read;
  return true;
}

bool MLPParameters::Write(FILE* inStream) const {
  using namespace learning;
  return WriteInt32(inStream, mKind) && WriteInt32(inStream, mInputs) && WriteInt32(inStream, mOutputs) &&
         WriteDouble(inStream, mBias) && WriteInt32(inStream, mInitType) && WriteDouble(inStream, mRangeH[0]) &&
         WriteDouble(inStream, mRangeH[1]) && WriteDouble(inStream, mRangeO[0]) &&
         WriteDouble(inStream, mRangeO[1]) && WriteInt32(inStream, mHiddenTransfer) &&
         WriteInt32(inStream, mOutputTransfer) && WriteDouble(inStream, mBeta) &&
         WriteInt32(inStream, mHiddenLayers) && WriteInt32(inStream, mUnitsH1) && WriteInt32(inStream, mUnitsH2) &&
         WriteDouble(inStream, mMomentum) && WriteDouble(inStream, mLearningRate) &&
         WriteDouble(inStream, mSigma) && WriteDouble(inStream, mLambda) && WriteInt32(inStream, mTrainingType) &&
         WriteInt32(inStream, mMaxEpochs) && WriteInt32(inStream, mSaveInterval) &&
         WriteInt32(inStream, mValidationMethod) && WriteInt32(inStream, mNumFolds) &&
         WriteInt32(inStream, mCheckInterval) && WriteDouble(inStream, mMinProgress) &&
         WriteInt32(inStream, mInputNormalization) && WriteInt32(inStream, mOutputNormalization);
}

MBString MLPParameters::Describe() const {
  MBString text;
  MBString section;
  text += section.Format("# ____________________ NNet ____________________\n#\n");
  text += section.Format(
      "# Network:\n#    Type:                       %s\n#    Num Inputs:                 %i\n"
      "#    Num Outputs:                %i\n#    Bias:                       %.1f\n"
      "#    Init Type:                  %s\n#      Range H:                  [%.1f, %.1f]\n"
      "#      Range O:                  [%.1f, %.1f]\n",
      kNNetTypeCodes.Name(mKind), mInputs, mOutputs, mBias, kInitTypeCodes.Name(mInitType), mRangeH[0],
      mRangeH[1], mRangeO[0], mRangeO[1]);
  text += section.Format(
      "# \n#  Transfer Function:\n#    Hidden Layer:               %s\n#    Output Layer:               %s\n"
      "#    Beta:                       %.1f\n",
      kTransferFunctionCodes.Name(mHiddenTransfer), kTransferFunctionCodes.Name(mOutputTransfer), mBeta);
  text += section.Format(
      "# \n#  Hidden Layers:\n#    Num Hidden Layers:          %i\n#    Num Units H1:               %i\n"
      "#    Num Units H2:               %i\n",
      HiddenLayersOfCode(mHiddenLayers), mUnitsH1, mUnitsH2);
  text += section.Format(
      "# \n#  Gradient Descent:\n#    Momentum:                   %.1e\n#    Learning Rate:              %.1e\n",
      mMomentum, mLearningRate);
  text += section.Format(
      "# \n#  Scaled Conjugate Gradient:\n#    Sigma:                      %1.0e\n"
      "#    Lambda:                     %1.0e\n",
      mSigma, mLambda);
  text += section.Format(
      "# \n#  Normalization Type:\n#    Input Data:                 %s\n#    Output Data:                %s\n",
      kNormalizationTypeCodes.Name(mInputNormalization), kNormalizationTypeCodes.Name(mOutputNormalization));
  text += section.Format(
      "# \n#  Validation Type:\n#    Method:                     %s\n#    Num Folds:                  %i\n"
      "#    Check:                      %i\n#    Min Progress:               %1.6e\n",
      kValidationTypeCodes.Name(mValidationMethod), mNumFolds, mCheckInterval, mMinProgress);
  text += section.Format(
      "# \n#  Training Type:\n#    Type:                       %s\n#    MaxEpochs:                  %i\n",
      kTrainingTypeCodes.Name(mTrainingType), mMaxEpochs);
  return text;
}

}  // namespace vek
