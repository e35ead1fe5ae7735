// The names and short meanings of the result codes a user meets in the tools' messages: the
// kernel's status codes (what the camera answers an application) and the system error numbers
// (what the service control manager and the registry answer).
#pragma once

#include <cstdint>
#include <string>

namespace lumora::tools {

enum class CodeKind {
  Status,   // NTSTATUS, printed in hex
  Error,    // Win32 error number, printed in decimal
  HResult   // COM and graph result, printed in hex
};

struct CodeName {
  CodeKind mKind;
  uint32_t mCode;
  const char* mName;     // as the system's headers spell it
  const char* mMeaning;  // a few words for a user
};

// The row of a code; null when the table has none.
const CodeName* FindCodeName(CodeKind inKind, uint32_t inCode);

// A code printed in hex: a kernel status, an HRESULT or a status of the system's own sources, by
// the first table that has it: "STATUS_ACCESS_DENIED (0xC0000022: ...meaning...)",
// "VFW_E_UNKNOWN_FILE_TYPE (0x80040240: ...)", "ecDSSRenderFile (0x40370101: ...)". An HRESULT
// that wraps a system error (facility 7) reads as that error: "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// (0x80070002, error 2: ...)". A code without a row reads "status 0xC0001234 (no description known)".
std::string DescribeStatus(int32_t inStatus);
// "ERROR_ACCESS_DENIED (error 5: ...meaning...)"; likewise "error 4242 (no description known)".
std::string DescribeError(uint32_t inError);

}  // namespace lumora::tools
