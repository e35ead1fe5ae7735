// GUIDs: the 16-byte identifiers of classes, interfaces, property sets and media types, with the
// registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "platform/wintypes/HResult.h"

namespace platform::com {

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16 && alignof(GUID) == 4);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool operator==(const GUID& inA, const GUID& inB) {
  if (inA.Data1 != inB.Data1 || inA.Data2 != inB.Data2 || inA.Data3 != inB.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (inA.Data4[i] != inB.Data4[i]) return false;
  }
  return true;
}

// An order for maps: field by field, Data4 byte by byte.
constexpr bool operator<(const GUID& inA, const GUID& inB) {
  if (inA.Data1 != inB.Data1) return inA.Data1 < inB.Data1;
  if (inA.Data2 != inB.Data2) return inA.Data2 < inB.Data2;
  if (inA.Data3 != inB.Data3) return inA.Data3 < inB.Data3;
  for (int i = 0; i < 8; ++i) {
    if (inA.Data4[i] != inB.Data4[i]) return inA.Data4[i] < inB.Data4[i];
  }
  return false;
}

constexpr bool IsEqualGUID(const GUID& inA, const GUID& inB) { return inA == inB; }
constexpr bool IsEqualIID(const IID& inA, const IID& inB) { return inA == inB; }
constexpr bool IsEqualCLSID(const CLSID& inA, const CLSID& inB) { return inA == inB; }

namespace detail {
constexpr int HexDigit(char inC) {
  if (inC >= '0' && inC <= '9') return inC - '0';
  if (inC >= 'a' && inC <= 'f') return inC - 'a' + 10;
  if (inC >= 'A' && inC <= 'F') return inC - 'A' + 10;
  return -1;
}
constexpr uint32_t HexField(const char* inText, int inDigits) {
  uint32_t value = 0;
  for (int i = 0; i < inDigits; ++i) {
    int digit = HexDigit(inText[i]);
    if (digit < 0) throw "a GUID literal holds a character that is not a hexadecimal digit";
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}
}  // namespace detail

// A GUID from a literal "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (braces allowed), for constants.
// A malformed literal does not compile when used in a constant expression.
template <size_t N>
constexpr GUID MakeGuid(const char (&inText)[N]) {
  const char* text = inText;
  size_t length = N - 1;
  if (length == 38) {
    if (text[0] != '{' || text[37] != '}') throw "a GUID literal has unbalanced braces";
    ++text;
    length = 36;
  }
  if (length != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
    throw "a GUID literal is not in the registry form";
  }
  GUID guid{};
  guid.Data1 = detail::HexField(text, 8);
  guid.Data2 = static_cast<uint16_t>(detail::HexField(text + 9, 4));
  guid.Data3 = static_cast<uint16_t>(detail::HexField(text + 14, 4));
  guid.Data4[0] = static_cast<uint8_t>(detail::HexField(text + 19, 2));
  guid.Data4[1] = static_cast<uint8_t>(detail::HexField(text + 21, 2));
  for (int i = 0; i < 6; ++i) {
    guid.Data4[2 + i] = static_cast<uint8_t>(detail::HexField(text + 24 + 2 * i, 2));
  }
  return guid;
}

inline constexpr GUID GUID_NULL{};
inline constexpr CLSID CLSID_NULL{};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, 38 characters.
std::string GuidToString(const GUID& inGuid);
std::u16string GuidToWideString(const GUID& inGuid);

// Reads the registry form: exactly 38 characters, braces, hyphens where they belong and
// hexadecimal digits of either case. With inBracesOptional the bare 36-character form is read too.
// On failure the output is left as it was.
bool ParseGuid(std::string_view inText, GUID& outGuid, bool inBracesOptional = false);
bool ParseGuid(std::u16string_view inText, GUID& outGuid, bool inBracesOptional = false);

// The Windows entry points. StringFromGUID2 writes the 38 characters and a terminator into a
// buffer of at least 39 units and returns 39, else returns 0. StringFromCLSID hands out a string
// the caller frees with CoTaskMemFree. CLSIDFromString reads the braced form (a null text gives
// CLSID_NULL, as Windows does); anything else is CO_E_CLASSSTRING.
int StringFromGUID2(REFGUID inGuid, LPOLESTR outBuffer, int inCapacity);
HRESULT StringFromCLSID(REFCLSID inClsid, LPOLESTR* outText);
HRESULT StringFromIID(REFIID inIid, LPOLESTR* outText);
HRESULT CLSIDFromString(LPCOLESTR inText, CLSID* outClsid);
HRESULT IIDFromString(LPCOLESTR inText, IID* outIid);

// A new random (version 4) GUID from the system's random source.
HRESULT CoCreateGuid(GUID* outGuid);

}  // namespace platform::com

template <>
struct std::hash<platform::com::GUID> {
  size_t operator()(const platform::com::GUID& inGuid) const noexcept {
    uint64_t halves[2];
    std::memcpy(halves, &inGuid, sizeof halves);
    return std::hash<uint64_t>{}(halves[0] * 0x9E3779B97F4A7C15ull ^ halves[1]);
  }
};
