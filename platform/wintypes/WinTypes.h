// The Windows base types the system is written in, with their x64 widths (LONG and ULONG are 32
// bits, as on Windows, not 64 as Linux's long). Wide text is UTF-16.
#pragma once

#include <cstdint>

namespace platform::com {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using INT = int32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using BOOL = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using LONG_PTR = int64_t;
using ULONG_PTR = uint64_t;
using SIZE_T = uint64_t;
using HANDLE = void*;
using PVOID = void*;
using REFERENCE_TIME = int64_t;  // 100-ns units

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct SIZE {
  LONG cx;
  LONG cy;
};

struct POINT {
  LONG x;
  LONG y;
};

static_assert(sizeof(RECT) == 16 && sizeof(SIZE) == 8 && sizeof(POINT) == 8);

}  // namespace platform::com
