// A property bag over values held in memory: what the device monikers hand out and what tests use.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/IPropertyBag.h"

namespace platform::com {

class PropertyBagImpl : public ComObject<IPropertyBag> {
public:
  PropertyBagImpl() = default;

  HRESULT Read(LPCOLESTR inName, VARIANT* ioValue, IErrorLog* inErrorLog) override;
  HRESULT Write(LPCOLESTR inName, VARIANT* inValue) override;

  // Convenience for whoever fills the bag: a text value (VT_BSTR) from UTF-16.
  HRESULT WriteText(std::u16string_view inName, std::u16string_view inText);

protected:
  ~PropertyBagImpl() override;

private:
  std::mutex mMutex;
  std::map<std::u16string, VARIANT> mValues;
};

}  // namespace platform::com
