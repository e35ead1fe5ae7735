// The parameter record of an RBF network, with its 28-byte file record and its summary text.
#pragma once

#include "unit_webcam_service/playtime/learning/networks/NNetCodes.h"
#include "vek/MBString.h"

#include <cstdint>
#include <cstdio>

namespace vek {

struct RBFParameters {
  // As the perceptron's record: another kind puts the stream back; a short record, negative
  // counts or a normalisation code outside its table fail and leave the record as it was.
  bool Read(FILE* inStream);
  bool Write(FILE* inStream) const;
  MBString Describe() const;

  int32_t mKind = kRBF;
  int32_t mInputs = 0;
  int32_t mOutputs = 0;
  double mBias = -1.0;
  bool mVerbose = false;
  int32_t mUnits = 0;
  int32_t mOutputNormalization = kNoNormalization;
};

}  // namespace vek
