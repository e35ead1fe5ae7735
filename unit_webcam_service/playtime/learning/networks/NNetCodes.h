// The code tables of the network records: every code a record field may hold and the name the
// summaries print for it. A code outside its table makes a record unreadable.
#pragma once

#include <cstdint>

namespace vek {

enum NNetType : int32_t { kMLP = 0, kMLPEnsemble = 1, kRBF = 2 };
enum InitType : int32_t { kNoInit = 0, kHardRange = 1, kGaussian = 2, kFanIn = 3, kNguyenWidrow = 4 };
enum TransferFunction : int32_t { kLogSig = 0, kPureLin = 1, kTanSig = 2 };
enum ValidationType : int32_t { kNoValidation = 0, kHoldOut = 1, kKFold = 2 };
enum TrainingType : int32_t { kGDM = 0, kSCG = 1 };
enum NormalizationType : int32_t {
  kUniformNormalize = 0,
  kUniformPosNormalize = 1,
  kUniformC0UnitSigma = 2,
  kUniformC0UnitVariance = 3,
  kIndependentNormalize = 4,
  kIndependentPosNormalize = 5,
  kIndependentUnitSigma = 6,
  kIndependentUnitSigmaLogSig = 7,
  kIndependentUnitVariance = 8,
  kNoNormalization = 9,
};

// One table of names, indexed by code.
struct CodeTable {
  const char* const* mNames;
  int32_t mCount;

  bool Contains(int32_t inCode) const { return inCode >= 0 && inCode < mCount; }
  // The code's name, "?" outside the table.
  const char* Name(int32_t inCode) const { return Contains(inCode) ? mNames[inCode] : "?"; }
};

extern const CodeTable kNNetTypeCodes;
extern const CodeTable kInitTypeCodes;
extern const CodeTable kTransferFunctionCodes;
extern const CodeTable kValidationTypeCodes;
extern const CodeTable kTrainingTypeCodes;
extern const CodeTable kNormalizationTypeCodes;

// The number of hidden layers of each hidden-layer code; -1 for a code outside the table.
int HiddenLayersOfCode(int32_t inCode);

}  // namespace vek
