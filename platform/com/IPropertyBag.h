// IPropertyBag: named values of an object, read and written as VARIANTs (a device moniker's
// "FriendlyName", "DevicePath", "CLSID").
#pragma once

#include "platform/com/Variant.h"

namespace platform::com {

// Error reporting of a bag's caller; no bag here reports through it, so it stays opaque.
class IErrorLog;

class IPropertyBag : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("55272A00-42CB-11CE-8135-00AA004BB851");

  // Reads the value into ioValue. When ioValue's type is VT_EMPTY the value comes in its stored
  // type, otherwise it is converted to the type asked for (VariantChangeType). A missing name is
  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) with ioValue untouched.
  virtual HRESULT Read(LPCOLESTR inName, VARIANT* ioValue, IErrorLog* inErrorLog) = 0;
  virtual HRESULT Write(LPCOLESTR inName, VARIANT* inValue) = 0;
};

inline constexpr IID IID_IPropertyBag = IPropertyBag::kIid;

}  // namespace platform::com
