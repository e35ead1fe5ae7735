#include "unit_webcam_service/playtime/learning/networks/NNetCodes.h"

namespace vek {

namespace {

const char* const kNNetTypeNames[] = {"MLP", "MLPENSEMBLE", "RBF"};
const char* const kInitTypeNames[] = {"NOINIT", "HARDRANGE", "GAUSSIAN", "FAN-IN", "NGUYEN-WIDROW"};
const char* const kTransferFunctionNames[] = {"LOGSIG", "PURCLIN", "TANSIG"};
const char* const kValidationTypeNames[] = {"NOVALIDATION", "HOLDOUT", "KFOLD"};
const char* const kTrainingTypeNames[] = {"GDM", "SCG"};
const char* const kNormalizationTypeNames[] = {
    "UNIFORM_NORMALIZE",     "UNIFORM_POSNORMALIZE",    "UNIFORM_C0_UNITSIGMA",
    "UNIFORM_C0_UNITVARIANCE", "INDEPENDENT_NORMALIZE", "INDEPENDENT_POSNORMALIZE",
    "INDEPENDENT_UNITSIGMA", "INDEPENDENT_UNITSIGMA_LOGSIG", "INDEPENDENT_UNITVARIANCE",
    "NONORMALIZATION"};

const int kHiddenLayersOfCode[] = {0, 1, 2};

template <int N>
constexpr CodeTable TableOf(const char* const (&inNames)[N]) {
  return CodeTable{inNames, N};
}

}  // namespace

const CodeTable kNNetTypeCodes = TableOf(kNNetTypeNames);
const CodeTable kInitTypeCodes = TableOf(kInitTypeNames);
const CodeTable kTransferFunctionCodes = TableOf(kTransferFunctionNames);
const CodeTable kValidationTypeCodes = TableOf(kValidationTypeNames);
const CodeTable kTrainingTypeCodes = TableOf(kTrainingTypeNames);
const CodeTable kNormalizationTypeCodes = TableOf(kNormalizationTypeNames);

int HiddenLayersOfCode(int32_t inCode) {
  constexpr int count = static_cast<int>(sizeof(kHiddenLayersOfCode) / sizeof(kHiddenLayersOfCode[0]));
  return inCode >= 0 && inCode < count ? kHiddenLayersOfCode[inCode] : -1;
}

}  // namespace vek
