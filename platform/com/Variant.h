// VARIANT: COM's tagged value, in its x64 layout (24 bytes: the type, three reserved words and a
// 16-byte union). Covered are the scalar types, BSTR text and IUnknown references: what property
// bags hand out and what the system's typed value converts to and from.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/IUnknown.h"

namespace platform::com {

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using SCODE = int32_t;
using DATE = double;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    ULONGLONG ullVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    SHORT iVal;
    USHORT uiVal;
    char cVal;
    BYTE bVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    LONGLONG cyVal;  // currency: value x 10000
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } brecord;
  };
};
static_assert(sizeof(VARIANT) == 24 && alignof(VARIANT) == 8);
static_assert(offsetof(VARIANT, llVal) == 8);

using VARIANTARG = VARIANT;

// Flags of VariantChangeType.
inline constexpr uint16_t VARIANT_NOVALUEPROP = 0x1;
inline constexpr uint16_t VARIANT_ALPHABOOL = 0x2;

// Sets the type to VT_EMPTY (the value is not freed: the variant is taken as uninitialised).
void VariantInit(VARIANT* outValue);

// Frees what the value owns (its BSTR, its reference) and leaves VT_EMPTY. A type this layer does
// not know is refused with DISP_E_BADVARTYPE and left alone.
HRESULT VariantClear(VARIANT* ioValue);

// Clears the destination and makes it a deep copy: the BSTR is duplicated, a reference added.
HRESULT VariantCopy(VARIANT* outDestination, const VARIANT* inSource);

// Converts between the empty, scalar and text types. Numbers convert with range checks
// (DISP_E_OVERFLOW) and round half to even; text is read and written in the C locale ("1.5",
// "-3"); booleans are VARIANT_TRUE/VARIANT_FALSE, written as "-1"/"0", or "True"/"False" with
// VARIANT_ALPHABOOL, and read from either form. VT_NULL and references convert to nothing
// (DISP_E_TYPEMISMATCH). Destination and source may be the same variant. On failure the
// destination is unchanged.
HRESULT VariantChangeType(VARIANT* outDestination, const VARIANT* inSource, uint16_t inFlags,
                          VARTYPE inType);

}  // namespace platform::com
