#include "unit_webcam_service/playtime/learning/networks/RBFParameters.h"

#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"

namespace vek {

bool RBFParameters::Read(FILE* inStream) {
  const int64_t start = learning::StreamPosition(inStream);
  int32_t kind = -1;
  if (!learning::ReadInt32(inStream, kind) || kind != kRBF) {
    learning::SeekStream(inStream, start);
    return false;
  }
  RBFParameters read(*this);
  read.mKind = kind;
  if (!learning::ReadInt32(inStream, read.mInputs) || !learning::ReadInt32(inStream, read.mOutputs) ||
      !learning::ReadDouble(inStream, read.mBias) || !learning::ReadInt32(inStream, read.mUnits) ||
      !learning::ReadInt32(inStream, read.mOutputNormalization)) {
    return false;
  }
  if (read.mInputs < 0 || read.mOutputs < 0 || read.mUnits < 0 ||
      !kNormalizationTypeCodes.Contains(read.mOutputNormalization)) {
    return false;
  }
  *this = read;
  return true;
}

bool RBFParameters::Write(FILE* inStream) const {
  return learning::WriteInt32(inStream, mKind) && learning::WriteInt32(inStream, mInputs) &&
         learning::WriteInt32(inStream, mOutputs) && learning::WriteDouble(inStream, mBias) &&
         learning::WriteInt32(inStream, mUnits) && learning::WriteInt32(inStream, mOutputNormalization);
}

MBString RBFParameters::Describe() const {
  MBString text;
  MBString section;
  text += section.Format("# ____________________ NNet ____________________\n#\n");
  text += section.Format(
      "# Network:\n#    Type:                       %s\n#    Num Inputs:                 %i\n"
      "#    Num Outputs:                %i\n#    Bias:                       %.1f\n",
      kNNetTypeCodes.Name(mKind), mInputs, mOutputs, mBias);
  text += section.Format("# \n#  RBF:\n#    Num Units:                  %i\n", mUnits);
  text += section.Format("# \n#  Normalization Type:\n#    Output Data:                %s\n",
                         kNormalizationTypeCodes.Name(mOutputNormalization));
  return text;
}

}  // namespace vek
