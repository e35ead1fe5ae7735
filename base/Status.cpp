#include "vek/Status.h"

#include "vek/Diagnostics.h"
#include "vek/ResourceTables.h"

#include <cfloat>
#include <cstdarg>

namespace vek {

namespace {

const char* const kOperationTexts[] = {"",         "CheckSuccess", "CheckHR",          "CheckError", "UpdateStatus",
                                       "SetError", "Reset",        "ApplicationTitle", "CheckerLog"};
const char* const kApplicationTitle = kOperationTexts[7];
const char* const kCheckerLog = kOperationTexts[8];

// The entry of a string-keyed map, or null.
const Variant* Entry(const Variant& inDetails, const char* inKey) {
  return inDetails.GetType() == Variant::kStringMap ? inDetails.Find(inKey) : nullptr;
}

std::string TitleOf(const Variant& inDetails) {
  const Variant* title = Entry(inDetails, kApplicationTitle);
  return title ? title->AsString() : std::string();
}

Variant CheckerLogOf(const Variant& inDetails) {
  const Variant* log = Entry(inDetails, kCheckerLog);
  return log ? *log : Variant();
}

}  // namespace

Status::Status() : mDetails(Variant::kStringMap), mSeverity(-DBL_MAX) {}

Status::~Status() = default;

bool Status::CheckSuccess(bool inCondition, StatusCode inCode, const Variant& inDetails, double inSeverity) {
  if (!IsOK()) return false;
  return FinishCheck(soCheckSuccess, inCondition ? 0 : inCode.GetCode(), sfkNone, 0, inCode, &inDetails, inSeverity);
}

bool Status::CheckSuccess(bool inCondition, StatusCode inCode, double inSeverity) {
  if (!IsOK()) return false;
  return FinishCheck(soCheckSuccess, inCondition ? 0 : inCode.GetCode(), sfkNone, 0, inCode, nullptr, inSeverity);
}

namespace {

uint32_t HResultCode(platform::com::HRESULT inResult, const StatusCode& inCode, bool inStrict) {
  uint32_t mapped = 0;
  if (inCode.MapForeignCode(inResult, mapped)) return mapped;
  const bool failed = inResult < 0 || (inStrict && inResult != 0);
  return failed ? inCode.GetCode() : 0;
}

}  // namespace

bool Status::CheckHR(platform::com::HRESULT inResult, StatusCode inCode, const Variant& inDetails, bool inStrict,
                     double inSeverity) {
  if (!IsOK()) return false;
  return FinishCheck(soCheckHR, HResultCode(inResult, inCode, inStrict), sfkHResult, inResult, inCode, &inDetails,
                     inSeverity);
}

bool Status::CheckHR(platform::com::HRESULT inResult, StatusCode inCode, bool inStrict, double inSeverity) {
  if (!IsOK()) return false;
  return FinishCheck(soCheckHR, HResultCode(inResult, inCode, inStrict), sfkHResult, inResult, inCode, nullptr,
                     inSeverity);
}

bool Status::CheckError(int inError, StatusCode inCode, double inSeverity) {
  if (!IsOK()) return false;
  uint32_t code = 0;
  if (!inCode.MapForeignCode(inError, code)) code = inError != 0 ? inCode.GetCode() : 0;
  return FinishCheck(soCheckError, code, sfkWindowsError, inError, inCode, nullptr, inSeverity);
}

bool Status::FinishCheck(int inKind, uint32_t inNewCode, int inForeignKind, int inForeignCode, StatusCode inCode,
                         const Variant* inDetails, double inSeverity) {
  if (inNewCode != 0) {
    mCode = inNewCode;
    mForeignKind = inForeignKind;
    mForeignCode = inForeignKind == sfkNone ? 0 : inForeignCode;
    SetDetails(inDetails);
    SetSeverity(inSeverity, false);
  }
  // The line names the check's own code, also when a mapped code was stored or the check passed.
  Log(inKind, inCode.GetCode(), inDetails ? *inDetails : Variant());
  return IsOK();
}

bool Status::SetError(StatusCode inCode, const Variant& inDetails, double inSeverity) {
  if (!IsOK()) return false;
  mCode = inCode.GetCode();
  mForeignKind = sfkNone;
  mForeignCode = 0;
  SetDetails(&inDetails);
  SetSeverity(inSeverity, false);
  Log(soSetError, inCode.GetCode(), inDetails);
  return IsOK();
}

bool Status::SetError(StatusCode inCode, double inSeverity) {
  if (!IsOK()) return false;
  mCode = inCode.GetCode();
  mForeignKind = sfkNone;
  mForeignCode = 0;
  SetDetails(nullptr);
  SetSeverity(inSeverity, false);
  Log(soSetError, inCode.GetCode(), Variant());
  return IsOK();
}

bool Status::UpdateStatus(const Status& inOther, bool inPreferMoreSevere, bool inForce) {
  if (inOther.IsOK()) return IsOK();
  const Variant log = CheckerLogOf(mDetails);
  const bool take = IsOK() || inForce || (inPreferMoreSevere && inOther.mSeverity > mSeverity);
  if (take) {
    const std::string title = TitleOf(mDetails);
    mCode = inOther.mCode;
    mForeignCode = inOther.mForeignCode;
    mForeignKind = inOther.mForeignKind;
    mDetails = inOther.mDetails;
    if (!title.empty()) mDetails[kApplicationTitle] = title;
    mSeverity = inOther.mSeverity;
    CombineCheckerLog(log);
  }
  Log(soUpdateStatus, mCode, mDetails);
  return IsOK();
}

void Status::Reset() {
  Log(soReset, mCode, mDetails);
  mCode = 0;
  mForeignCode = 0;
  mForeignKind = sfkNone;
  mSeverity = -DBL_MAX;
}

void Status::SetSeverity(double inValue, bool inForce) {
  if (inForce || inValue > mSeverity) mSeverity = inValue;
}

void Status::SetDetail(const std::string& inKey, const Variant& inValue) { mDetails[inKey] = inValue; }

void Status::SetDetails(const Variant* inDetails) {
  const std::string title = TitleOf(mDetails);
  const Variant log = CheckerLogOf(mDetails);
  if (inDetails) {
    mDetails = *inDetails;
  } else {
    mDetails.ClearContents();
  }
  if (!title.empty()) mDetails[kApplicationTitle] = title;
  CombineCheckerLog(log);
}

void Status::CombineCheckerLog(const Variant& inLog) {
  if (inLog.IsEmpty()) return;
  Variant& entry = mDetails[kCheckerLog];
  // New details without a log of their own take the remembered one whole, so it is not lost.
  if (entry.IsNull()) {
    entry = inLog;
  } else {
    entry.AddAll(inLog);
  }
}

void Status::AppendLogPiece(std::string& ioLine, const char* inFormat, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, inFormat);
  const int length = std::vsnprintf(buffer, sizeof buffer, inFormat, args);
  va_end(args);
  if (length > 0) ioLine += buffer;
}

std::string Status::FillPlaceholders(const std::string& inText, const Variant& inDetails) {
  if (inDetails.GetType() != Variant::kStringMap) return inText;
  std::string text = inText;
  size_t from = 0;
  while (true) {
    const size_t open = text.find('{', from);
    if (open == std::string::npos) break;
    const size_t close = text.find('}', open + 1);
    if (close == std::string::npos) break;
    const std::string inside = text.substr(open + 1, close - open - 1);
    const size_t colon = inside.find(':');
    const std::string name = inside.substr(0, colon);
    const std::string format = colon == std::string::npos ? std::string() : inside.substr(colon + 1);
    std::string value;
    if (const Variant* entry = inDetails.Find(name)) {
      // A copy: AsString writes into the value, and the caller's details stay untouched.
      const Variant copy(*entry);
      value = copy.AsString(nullptr, format.empty() ? nullptr : format.c_str());
    }
    text.replace(open, close - open + 1, value);
    from = open + value.size();
  }
  return text;
}

void Status::Log(int inKind, uint32_t inCode, const Variant& inDetails) const {
  if (mLogFlags == 0) return;
  const bool failed = !IsOK();
  if (!((failed && (mLogFlags & slfLogFailures)) || (!failed && (mLogFlags & slfLogSuccesses)))) return;

  std::string line = "Status:";
  if ((mLogFlags & slfKind) && inKind >= 0 && inKind < 7) AppendLogPiece(line, ":%s:", kOperationTexts[inKind]);
  AppendLogPiece(line, " %s ", failed ? "FAILED" : "OK");

  int parts = 0;
  const auto separate = [&]() { line += parts++ == 0 ? "(" : ", "; };
  const auto text = [&](const char* inText, const char* inMissing) {
    std::string filled = FillPlaceholders(inText ? inText : "", inDetails);
    separate();
    AppendLogPiece(line, "%s", filled.empty() ? inMissing : filled.c_str());
  };
  if (mLogFlags & slfCodeHex) {
    separate();
    AppendLogPiece(line, "0x%08x", inCode);
  }
  if (mLogFlags & slfCodeInt) {
    separate();
    AppendLogPiece(line, "%d", static_cast<int>(inCode));
  }
  if (mLogFlags & slfName) text(GetErrorName(inCode, false), "[no name]");
  if (mLogFlags & slfString) text(GetErrorString(inCode, false), "[no string]");
  if (mLogFlags & slfDetails) text(GetErrorDetails(inCode, false), "[no details]");
  if ((mLogFlags & slfForeignCode) && failed && mForeignKind != sfkNone) {
    separate();
    AppendLogPiece(line, "foreign: 0x%08x", static_cast<uint32_t>(mForeignCode));
  }
  if (parts > 0) line += ")";

  if (mLogFile) {
    std::fprintf(mLogFile, "%s", line.c_str());
  } else {
    DebugPrint("%s", line.c_str());
  }
}

}  // namespace vek
