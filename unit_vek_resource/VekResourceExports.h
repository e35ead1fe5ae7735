// The table exports of libVekResource.so, which programs bind by these plain names at run time:
// each answers from the library's own rows only (rows it imported from other libraries count as
// absent). Texts are UTF-8, owned by the library and valid while it stays loaded; an unknown code
// gives the empty text (never null) or 0, and so does an index outside 0 to count - 1.
#pragma once

#include <cstdint>

extern "C" {
int VekGetErrorCount();
uint32_t VekGetErrorCode(int inIndex);
const char* VekGetErrorString(uint32_t inCode);
const char* VekGetErrorDetails(uint32_t inCode);
const char* VekGetErrorName(uint32_t inCode);
uint32_t VekGetErrorStringCode(uint32_t inCode);
uint32_t VekGetErrorDetailsCode(uint32_t inCode);
int VekGetStringCount();
uint32_t VekGetStringCode(int inIndex);
const char* VekGetString(uint32_t inCode);

// Shows the error of a serialised value [code, message, details, parameters, title] in the family's
// message box, with "Online Help..." when the registry allows it, and blocks until it is closed. A
// null payload shows the library's own error for it; at most kMaxErrorPayloadBytes are read.
void ShowErrorMessage(const void* inPayload);
}

namespace vek {

// The exports' types, for binding them by name.
using VekGetCountFunction = int (*)();
using VekGetCodeFunction = uint32_t (*)(int);
using VekGetTextFunction = const char* (*)(uint32_t);
using VekGetLinkFunction = uint32_t (*)(uint32_t);
using ShowErrorMessageFunction = void (*)(const void*);

// A payload that claims more than this is read as far as it goes and no further.
inline constexpr int kMaxErrorPayloadBytes = 1 << 20;

}  // namespace vek
