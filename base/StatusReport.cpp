#include "vek/StatusReport.h"

#include "vek/FamilyConstants.h"
#include "vek/Random.h"
#include "vek/ResourceTables.h"

#include <cstdio>

namespace vek {

Variant MakeStatusReport(const Status& inStatus) {
  if (inStatus.IsOK()) return Variant("Ok");
  const uint32_t code = inStatus.GetCode();
  Variant report;
  report["ErrorCode"] = MakeReportErrorCode(code);
  report["ErrorString"] = Status::FillPlaceholders(GetErrorString(code), inStatus.GetDetails());
  report["ErrorDetails"] = Status::FillPlaceholders(GetErrorDetails(code), inStatus.GetDetails());
  if (inStatus.GetForeignKind() == sfkHResult) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", unsigned(inStatus.GetForeignCode()));
    report["ErrorHR"] = text;
  } else if (inStatus.GetForeignKind() == sfkWindowsError) {
    report["ErrorForeignCode"] = inStatus.GetForeignCode();
  }
  return report;
}

void ResetStatusUnlessKept(Status& ioStatus, bool inKeep) {
  if (!inKeep) ioStatus.Reset();
}

std::string MakeReportErrorCode(uint32_t inCode) {
  const unsigned drawn = unsigned(Rand15()) & 0xFF;
  std::string text;
  text.reserve(10);
  const auto put = [&text](unsigned inByte) {
    text += kReportCodeAlphabet[inByte >> 4];
    text += kReportCodeAlphabet[inByte & 15];
  };
  put(drawn);
  for (unsigned i = 0; i < 4; ++i) {
    const unsigned mask = unsigned(kReportCodeTable[(drawn + i) & 15] << 4) | kReportCodeTable[((drawn >> 4) + 3 * i) & 15];
    put(((inCode >> (8 * i)) & 0xFF) ^ mask);
  }
  return text;
}

}  // namespace vek
