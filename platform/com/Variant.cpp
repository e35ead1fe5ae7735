#include "platform/com/Variant.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::com {

namespace {

using Wide = __int128;

bool IsKnownType(VARTYPE inType) {
  switch (inType) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT: case VT_R4: case VT_R8:
    case VT_BOOL: case VT_BSTR: case VT_UNKNOWN: case VT_ERROR: case VT_CY: case VT_DATE:
      return true;
    default:
      return false;
  }
}

// The value being converted, in the widest form of its kind.
struct Value {
  enum Kind { Empty, Integer, Real, Boolean, Text } kind = Integer;
  Wide integer = 0;
  double real = 0;
  bool boolean = false;
  std::u16string text;
};

HRESULT Read(const VARIANT& inSource, Value& outValue) {
  switch (inSource.vt) {
    case VT_EMPTY: outValue.kind = Value::Empty; outValue.integer = 0; return S_OK;
    case VT_I1: outValue.integer = static_cast<signed char>(inSource.cVal); return S_OK;
    case VT_I2: outValue.integer = inSource.iVal; return S_OK;
    case VT_I4: case VT_INT: outValue.integer = inSource.lVal; return S_OK;
    case VT_I8: outValue.integer = inSource.llVal; return S_OK;
    case VT_UI1: outValue.integer = inSource.bVal; return S_OK;
    case VT_UI2: outValue.integer = inSource.uiVal; return S_OK;
    case VT_UI4: case VT_UINT: outValue.integer = inSource.ulVal; return S_OK;
    case VT_UI8: outValue.integer = inSource.ullVal; return S_OK;
    case VT_R4: outValue.kind = Value::Real; outValue.real = inSource.fltVal; return S_OK;
    case VT_R8: outValue.kind = Value::Real; outValue.real = inSource.dblVal; return S_OK;
    case VT_BOOL: outValue.kind = Value::Boolean; outValue.boolean = inSource.boolVal != 0; return S_OK;
    case VT_BSTR:
      outValue.kind = Value::Text;
      outValue.text.assign(inSource.bstrVal == nullptr ? u"" : inSource.bstrVal,
                           SysStringLen(inSource.bstrVal));
      return S_OK;
    default:
      return IsKnownType(inSource.vt) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
  }
}

bool ToAscii(const std::u16string& inText, std::string& outText) {
  outText.clear();
  for (char16_t c : inText) {
    if (c == 0 || c > 0x7F) return false;
    outText.push_back(static_cast<char>(c));
  }
  size_t first = outText.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return false;
  size_t last = outText.find_last_not_of(" \t\r\n");
  outText = outText.substr(first, last - first + 1);
  return true;
}

bool EqualsIgnoringCase(const std::string& inText, const char* inWord) {
  size_t i = 0;
  for (; inWord[i] != 0; ++i) {
    if (i >= inText.size()) return false;
    char c = inText[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char w = inWord[i];
    if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
    if (c != w) return false;
  }
  return i == inText.size();
}

// Text as a number: an exact integer when it is one, else a double. The C locale is used so that
// the result does not depend on the user's settings.
HRESULT ParseNumber(const std::u16string& inText, Value& outValue) {
  std::string text;
  if (!ToAscii(inText, text)) return DISP_E_TYPEMISMATCH;
  // Plain decimal notation only: strtod would also take hexadecimal, "inf" and "nan".
  if (text.find_first_not_of("0123456789+-.eE") != std::string::npos) return DISP_E_TYPEMISMATCH;
  errno = 0;
  char* end = nullptr;
  long long integer = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() + text.size() && errno == 0) {
    outValue.kind = Value::Integer;
    outValue.integer = integer;
    return S_OK;
  }
  errno = 0;
  double real = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return DISP_E_TYPEMISMATCH;
  if (errno == ERANGE && std::isinf(real)) return DISP_E_OVERFLOW;
  if (std::isnan(real)) return DISP_E_TYPEMISMATCH;
  outValue.kind = Value::Real;
  outValue.real = real;
  return S_OK;
}

HRESULT ToInteger(const Value& inValue, Wide inMin, Wide inMax, bool inUnsigned, Wide& outResult) {
  switch (inValue.kind) {
    case Value::Empty:
    case Value::Integer:
      if (inValue.integer < inMin || inValue.integer > inMax) return DISP_E_OVERFLOW;
      outResult = inValue.integer;
      return S_OK;
    case Value::Real: {
      if (!std::isfinite(inValue.real)) return DISP_E_OVERFLOW;
      double rounded = std::nearbyint(inValue.real);  // half to even in the default mode
      if (rounded < static_cast<double>(inMin) || rounded > static_cast<double>(inMax)) {
        return DISP_E_OVERFLOW;
      }
      outResult = static_cast<Wide>(rounded);
      return S_OK;
    }
    case Value::Boolean:
      // VARIANT_TRUE is -1; unsigned targets take its bit pattern (all ones).
      outResult = inValue.boolean ? (inUnsigned ? inMax : Wide(-1)) : 0;
      return S_OK;
    case Value::Text: {
      Value number;
      HRESULT result = ParseNumber(inValue.text, number);
      if (FAILED(result)) return result;
      return ToInteger(number, inMin, inMax, inUnsigned, outResult);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ToReal(const Value& inValue, double& outResult) {
  switch (inValue.kind) {
    case Value::Empty:
    case Value::Integer: outResult = static_cast<double>(inValue.integer); return S_OK;
    case Value::Real: outResult = inValue.real; return S_OK;
    case Value::Boolean: outResult = inValue.boolean ? -1.0 : 0.0; return S_OK;
    case Value::Text: {
      Value number;
      HRESULT result = ParseNumber(inValue.text, number);
      if (FAILED(result)) return result;
      return ToReal(number, outResult);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ToBoolean(const Value& inValue, bool& outResult) {
  switch (inValue.kind) {
    case Value::Empty:
    case Value::Integer: outResult = inValue.integer != 0; return S_OK;
    case Value::Real: outResult = inValue.real != 0.0; return S_OK;
    case Value::Boolean: outResult = inValue.boolean; return S_OK;
    case Value::Text: {
      std::string text;
      if (ToAscii(inValue.text, text)) {
        if (EqualsIgnoringCase(text, "true")) { outResult = true; return S_OK; }
        if (EqualsIgnoringCase(text, "false")) { outResult = false; return S_OK; }
      }
      Value number;
      HRESULT result = ParseNumber(inValue.text, number);
      if (FAILED(result)) return result;
      return ToBoolean(number, outResult);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

std::u16string Widen(const std::string& inText) { return std::u16string(inText.begin(), inText.end()); }

std::u16string ToText(const Value& inValue, uint16_t inFlags) {
  switch (inValue.kind) {
    case Value::Empty:
      return {};
    case Value::Integer: {
      std::string digits;
      Wide value = inValue.integer;
      bool negative = value < 0;
      unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value) : value;
      do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
      } while (magnitude != 0);
      if (negative) digits.insert(digits.begin(), '-');
      return Widen(digits);
    }
    case Value::Real: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.15G", inValue.real);
      return Widen(buffer);
    }
    case Value::Boolean:
      if (inFlags & VARIANT_ALPHABOOL) return inValue.boolean ? u"True" : u"False";
      return inValue.boolean ? u"-1" : u"0";
    case Value::Text:
      return inValue.text;
  }
  return {};
}

}  // namespace

void VariantInit(VARIANT* outValue) {
  if (outValue == nullptr) return;
  outValue->vt = VT_EMPTY;
  outValue->wReserved1 = outValue->wReserved2 = outValue->wReserved3 = 0;
}

HRESULT VariantClear(VARIANT* ioValue) {
  if (ioValue == nullptr) return E_INVALIDARG;
  if (!IsKnownType(ioValue->vt)) return DISP_E_BADVARTYPE;
  if (ioValue->vt == VT_BSTR) {
    SysFreeString(ioValue->bstrVal);
  } else if (ioValue->vt == VT_UNKNOWN && ioValue->punkVal != nullptr) {
    ioValue->punkVal->Release();
  }
  ioValue->vt = VT_EMPTY;
  ioValue->llVal = 0;
  ioValue->brecord.pRecInfo = nullptr;
  return S_OK;
}

HRESULT VariantCopy(VARIANT* outDestination, const VARIANT* inSource) {
  if (outDestination == nullptr || inSource == nullptr) return E_INVALIDARG;
  if (!IsKnownType(inSource->vt)) return DISP_E_BADVARTYPE;
  if (outDestination == inSource) return S_OK;
  VARIANT copy = *inSource;
  if (inSource->vt == VT_BSTR && inSource->bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(inSource->bstrVal, SysStringLen(inSource->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if (inSource->vt == VT_UNKNOWN && inSource->punkVal != nullptr) {
    inSource->punkVal->AddRef();
  }
  HRESULT result = VariantClear(outDestination);
  if (FAILED(result)) {
    VariantClear(&copy);
    return result;
  }
  *outDestination = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* outDestination, const VARIANT* inSource, uint16_t inFlags,
                          VARTYPE inType) {
  if (outDestination == nullptr || inSource == nullptr) return E_INVALIDARG;
  if (!IsKnownType(inType) || !IsKnownType(inSource->vt)) return DISP_E_BADVARTYPE;
  if (inType == inSource->vt) return VariantCopy(outDestination, inSource);
  if (inType == VT_EMPTY) return VariantClear(outDestination);

  Value value;
  HRESULT result = Read(*inSource, value);
  if (FAILED(result)) return result;

  VARIANT converted;
  VariantInit(&converted);
  converted.llVal = 0;
  converted.brecord.pRecInfo = nullptr;
  converted.vt = inType;
  Wide integer = 0;
  switch (inType) {
    case VT_I1: result = ToInteger(value, INT8_MIN, INT8_MAX, false, integer); converted.cVal = static_cast<char>(integer); break;
    case VT_I2: result = ToInteger(value, INT16_MIN, INT16_MAX, false, integer); converted.iVal = static_cast<SHORT>(integer); break;
    case VT_I4: case VT_INT: result = ToInteger(value, INT32_MIN, INT32_MAX, false, integer); converted.lVal = static_cast<LONG>(integer); break;
    case VT_I8: result = ToInteger(value, INT64_MIN, INT64_MAX, false, integer); converted.llVal = static_cast<LONGLONG>(integer); break;
    case VT_UI1: result = ToInteger(value, 0, UINT8_MAX, true, integer); converted.bVal = static_cast<BYTE>(integer); break;
    case VT_UI2: result = ToInteger(value, 0, UINT16_MAX, true, integer); converted.uiVal = static_cast<USHORT>(integer); break;
    case VT_UI4: case VT_UINT: result = ToInteger(value, 0, UINT32_MAX, true, integer); converted.ulVal = static_cast<ULONG>(integer); break;
    case VT_UI8: result = ToInteger(value, 0, UINT64_MAX, true, integer); converted.ullVal = static_cast<ULONGLONG>(integer); break;
    case VT_R4: {
      double real = 0;
      result = ToReal(value, real);
      if (SUCCEEDED(result) && std::isfinite(real) && std::fabs(real) > FLT_MAX) result = DISP_E_OVERFLOW;
      converted.fltVal = static_cast<float>(real);
      break;
    }
    case VT_R8: result = ToReal(value, converted.dblVal); break;
    case VT_BOOL: {
      bool boolean = false;
      result = ToBoolean(value, boolean);
      converted.boolVal = boolean ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_BSTR: {
      std::u16string text = ToText(value, inFlags);
      converted.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      if (converted.bstrVal == nullptr) result = E_OUTOFMEMORY;
      break;
    }
    default:
      result = DISP_E_TYPEMISMATCH;
      break;
  }
  if (FAILED(result)) return result;
  // The source may be the destination: it is read completely before this point.
  HRESULT cleared = VariantClear(outDestination);
  if (FAILED(cleared)) {
    VariantClear(&converted);
    return cleared;
  }
  *outDestination = converted;
  return S_OK;
}

}  // namespace platform::com
