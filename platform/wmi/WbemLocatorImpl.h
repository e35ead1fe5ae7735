// The locator: connects to the local namespaces.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/wmi/Wbem.h"

namespace platform::wmi {

class WbemLocatorImpl : public com::ComObject<IWbemLocator> {
public:
  HRESULT ConnectServer(const OLECHAR* inNamespace, const OLECHAR* inUser, const OLECHAR* inPassword,
                        const OLECHAR* inLocale, LONG inFlags, const OLECHAR* inAuthority, void* inContext,
                        IWbemServices** outServices) override;
};

}  // namespace platform::wmi
