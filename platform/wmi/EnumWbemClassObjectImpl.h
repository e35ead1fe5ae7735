// An enumerator over objects gathered when the query ran.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/wmi/Wbem.h"

#include <vector>

namespace platform::wmi {

class EnumWbemClassObjectImpl : public com::ComObject<IEnumWbemClassObject> {
public:
  explicit EnumWbemClassObjectImpl(std::vector<com::ComPtr<IWbemClassObject>> inObjects);

  HRESULT Next(LONG inTimeout, ULONG inCount, IWbemClassObject** outObjects, ULONG* outReturned) override;
  HRESULT Reset() override;

private:
  std::vector<com::ComPtr<IWbemClassObject>> mObjects;
  size_t mNext = 0;
};

}  // namespace platform::wmi
