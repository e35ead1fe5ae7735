// The system device enumerator: device records and registered software instances by category.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/dshow/DeviceEnumeration.h"

namespace platform::dshow {

class SystemDeviceEnumImpl : public ComObject<ICreateDevEnum> {
public:
  SystemDeviceEnumImpl() = default;
  HRESULT CreateClassEnumerator(REFCLSID inCategory, IEnumMoniker** outEnum, DWORD inFlags) override;
};

}  // namespace platform::dshow
