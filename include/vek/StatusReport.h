// A status in the form the diagnostic report keeps it, and the short scrambled text of a code that
// reports and the help site's address carry.
#pragma once

#include "vek/Status.h"
#include "vek/Variant.h"

#include <cstdint>
#include <string>

namespace vek {

// "Ok" for a status without error; else a map of "ErrorCode" (MakeReportErrorCode), "ErrorString"
// and "ErrorDetails" (the code's texts with the status's parameters filled in) and, for a foreign
// HRESULT, "ErrorHR" ("0x%08x"), for a foreign Windows error, "ErrorForeignCode" (the number).
Variant MakeStatusReport(const Status& inStatus);

// Resets the status unless it is to be kept.
void ResetStatusUnlessKept(Status& ioStatus, bool inKeep);

// Ten characters: a byte drawn from the calling thread's pseudo-random sequence (Rand15), then the
// code's bytes from the least significant one, each two characters; one code gives different texts
// on different calls.
std::string MakeReportErrorCode(uint32_t inCode);

}  // namespace vek
