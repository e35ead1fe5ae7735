// BSTR: COM's counted UTF-16 string. The pointer addresses the first code unit; the four bytes in
// front of it hold the length in bytes, and two zero bytes follow the text, so a BSTR can be read
// as a zero-terminated wide string too. A null BSTR is the empty string.
#pragma once

#include "platform/wintypes/WinTypes.h"

namespace platform::com {

using BSTR = OLECHAR*;

// A copy of a zero-terminated text; null for a null text or when memory runs out.
BSTR SysAllocString(LPCOLESTR inText);
// inLength code units of the text (which may hold zeros); with a null text they are zero-filled.
BSTR SysAllocStringLen(const OLECHAR* inText, UINT inLength);
// inLength bytes copied as they are (an odd length is allowed); with a null source zero-filled.
BSTR SysAllocStringByteLen(const char* inBytes, UINT inLength);
// Replaces *ioString by a new copy; false when memory runs out (the old string is then kept).
bool SysReAllocString(BSTR* ioString, LPCOLESTR inText);
bool SysReAllocStringLen(BSTR* ioString, const OLECHAR* inText, UINT inLength);
void SysFreeString(BSTR inString);

// Length in code units (bytes / 2, rounded down) and in bytes; 0 for null.
UINT SysStringLen(BSTR inString);
UINT SysStringByteLen(BSTR inString);

// Number of BSTRs allocated and not yet freed, for leak checks in tests.
long LiveStringCount();

}  // namespace platform::com
