// PROPVARIANT: the tagged value of property stores and media attributes. Covered are the types the
// media layer carries: empty, 32- and 64-bit integers, IUnknown references, GUIDs and byte vectors.
#pragma once

#include "platform/com/IUnknown.h"
#include "platform/com/Variant.h"

namespace platform::com {

inline constexpr VARTYPE VT_CLSID = 72;
inline constexpr VARTYPE VT_VECTOR = 0x1000;

// A counted vector of bytes (VT_VECTOR | VT_UI1), its bytes from the task allocator.
struct CAUB {
  ULONG cElems;
  BYTE* pElems;
};

struct PROPVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;         // VT_I4
    ULONG ulVal;       // VT_UI4
    LONGLONG hVal;     // VT_I8
    ULONGLONG uhVal;   // VT_UI8
    IUnknown* punkVal; // VT_UNKNOWN, holds a reference
    GUID* puuid;       // VT_CLSID, from the task allocator
    CAUB caub;         // VT_VECTOR | VT_UI1
  };
};
static_assert(sizeof(PROPVARIANT) == 24 && alignof(PROPVARIANT) == 8);
static_assert(offsetof(PROPVARIANT, hVal) == 8);

// Sets VT_EMPTY without freeing anything (the value is taken as uninitialised).
void PropVariantInit(PROPVARIANT* outValue);

// Frees what the value owns (its GUID or bytes, its reference) and leaves VT_EMPTY. A type outside
// the subset is refused with DISP_E_BADVARTYPE and left alone.
HRESULT PropVariantClear(PROPVARIANT* ioValue);

// Makes the destination a deep copy of the source: GUID and bytes duplicated, a reference added.
// The destination is overwritten, not freed first. E_OUTOFMEMORY leaves it VT_EMPTY.
HRESULT PropVariantCopy(PROPVARIANT* outDestination, const PROPVARIANT* inSource);

// Owns one PROPVARIANT and clears it when it goes.
class ScopedPropVariant {
public:
  ScopedPropVariant() { PropVariantInit(&mValue); }
  ScopedPropVariant(const ScopedPropVariant&) = delete;
  ScopedPropVariant& operator=(const ScopedPropVariant&) = delete;
  ~ScopedPropVariant() { PropVariantClear(&mValue); }

  PROPVARIANT* Get() { return &mValue; }
  const PROPVARIANT* operator->() const { return &mValue; }
  PROPVARIANT* operator->() { return &mValue; }

private:
  PROPVARIANT mValue;
};

}  // namespace platform::com
