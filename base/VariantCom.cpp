// Conversion of a COM VARIANT into a Variant.
#include "vek/Variant.h"

#include "vek/TextConversion.h"

#include "platform/com/Variant.h"

#include <climits>
#include <cstdint>

namespace vek {

namespace {

Variant FromWideInteger(long double inValue) {
  if (inValue >= INT_MIN && inValue <= INT_MAX) return Variant(int(inValue));
  return Variant(double(inValue));
}

}  // namespace

Variant::Variant(const platform::com::VARIANT& inValue) {
  using namespace platform::com;
  switch (inValue.vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I1: *this = int(static_cast<signed char>(inValue.cVal)); break;
    case VT_I2: *this = int(inValue.iVal); break;
    case VT_I4:
    case VT_INT: *this = int(inValue.lVal); break;
    case VT_ERROR: *this = int(inValue.scode); break;
    case VT_UI1: *this = int(inValue.bVal); break;
    case VT_UI2: *this = int(inValue.uiVal); break;
    case VT_UI4:
    case VT_UINT: *this = FromWideInteger(static_cast<long double>(inValue.ulVal)); break;
    case VT_I8: *this = FromWideInteger(static_cast<long double>(inValue.llVal)); break;
    case VT_UI8: *this = FromWideInteger(static_cast<long double>(inValue.ullVal)); break;
    case VT_R4: *this = double(inValue.fltVal); break;
    case VT_R8: *this = inValue.dblVal; break;
    case VT_DATE: *this = inValue.date; break;
    case VT_CY: *this = double(inValue.cyVal) / 10000.0; break;
    case VT_BOOL: *this = inValue.boolVal != VARIANT_FALSE; break;
    case VT_BSTR:
      *this = Utf16ToUtf8(std::u16string_view(inValue.bstrVal ? inValue.bstrVal : u"", SysStringLen(inValue.bstrVal)));
      break;
    default: SetType(kInvalid); break;
  }
}

}  // namespace vek
