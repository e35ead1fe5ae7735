// The outcome of a chain of checks. A status starts OK and keeps the first error it meets; later
// checks do nothing until it is reset. Every check can write one diagnostic line whose parts the
// log flags choose. A status belongs to one thread at a time.
#pragma once

#include "platform/wintypes/HResult.h"
#include "vek/StatusCode.h"
#include "vek/Variant.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace vek {

// Log flags of a status.
enum StatusLogFlag : int {
  slfLogFailures = 0x1,
  slfLogSuccesses = 0x2,
  slfCodeInt = 0x4,
  slfCodeHex = 0x8,
  slfString = 0x10,
  slfDetails = 0x20,
  slfName = 0x40,
  slfKind = 0x80,
  slfForeignCode = 0x100,
};

// Operation kinds named in the log line.
enum StatusOperation : int {
  soNone = 0,
  soCheckSuccess = 1,
  soCheckHR = 2,
  soCheckError = 3,
  soUpdateStatus = 4,
  soSetError = 5,
  soReset = 6,
};

// Foreign kinds.
enum StatusForeignKind : int {
  sfkNone = 0,
  sfkHResult = 1,
  sfkWindowsError = 2,
};

// The code of a library that cannot be loaded.
inline constexpr uint32_t ecDynamicLibraryLoaderDllOpen = 0x00100200;

class Status {
public:
  Status();
  ~Status();
  Status(const Status&) = default;
  Status& operator=(const Status&) = default;

  bool IsOK() const { return mCode == 0; }
  uint32_t GetCode() const { return mCode; }
  const Variant& GetDetails() const { return mDetails; }
  int GetForeignCode() const { return mForeignCode; }
  int GetForeignKind() const { return mForeignKind; }
  double GetSeverity() const { return mSeverity; }

  int GetLogFlags() const { return mLogFlags; }
  void SetLogFlags(int inFlags) { mLogFlags = inFlags; }
  FILE* GetLogFile() const { return mLogFile; }
  // Null sends lines to the debugger output.
  void SetLogFile(FILE* inFile) { mLogFile = inFile; }

  // The checks: each does nothing (and writes no line) when the status already holds an error, and
  // returns IsOK() afterwards.
  bool CheckSuccess(bool inCondition, StatusCode inCode, const Variant& inDetails, double inSeverity = 0.0);
  bool CheckSuccess(bool inCondition, StatusCode inCode, double inSeverity = 0.0);
  // A negative result fails; with inStrict any non-zero result (S_FALSE too).
  bool CheckHR(platform::com::HRESULT inResult, StatusCode inCode, const Variant& inDetails, bool inStrict = false,
               double inSeverity = 0.0);
  bool CheckHR(platform::com::HRESULT inResult, StatusCode inCode, bool inStrict = false, double inSeverity = 0.0);
  bool CheckError(int inError, StatusCode inCode, double inSeverity = 0.0);

  bool SetError(StatusCode inCode, const Variant& inDetails, double inSeverity = 0.0);
  bool SetError(StatusCode inCode, double inSeverity = 0.0);

  // Takes the other status's error when this one is OK, when forced, or when asked to prefer the
  // more severe and the other is more severe.
  bool UpdateStatus(const Status& inOther, bool inPreferMoreSevere = false, bool inForce = false);

  // Writes the line for the current state, then becomes OK; the details stay.
  void Reset();

  void SetSeverity(double inValue, bool inForce = false);
  void SetDetail(const std::string& inKey, const Variant& inValue);
  // Replaces the details by a copy of inDetails, or with null empties them; "ApplicationTitle" is
  // kept and "CheckerLog" combined.
  void SetDetails(const Variant* inDetails);

  // Writes the line when the log flags ask for it.
  void Log(int inKind, uint32_t inCode, const Variant& inDetails) const;

  // Replaces every "{name}" or "{name:format}" by the named entry of a string-keyed map of
  // details. A format is used only when it is one conversion that fits the value's type.
  static std::string FillPlaceholders(const std::string& inText, const Variant& inDetails);

  // Appends one piece of a log line, formatted into a 1024-byte buffer (longer pieces are cut).
  static void AppendLogPiece(std::string& ioLine, const char* inFormat, ...) __attribute__((format(printf, 2, 3)));

private:
  bool FinishCheck(int inKind, uint32_t inNewCode, int inForeignKind, int inForeignCode, StatusCode inCode,
                   const Variant* inDetails, double inSeverity);
  void CombineCheckerLog(const Variant& inLog);

  uint32_t mCode = 0;
  Variant mDetails;
  int mForeignCode = 0;
  int mForeignKind = sfkNone;
  int mLogFlags = 0;
  FILE* mLogFile = nullptr;
  double mSeverity;
  // Kept with the status and never read by its own operations.
  std::string mText1;
  std::string mText2;
  std::string mText3;
};

}  // namespace vek
