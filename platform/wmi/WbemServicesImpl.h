// The services of one namespace: instances by class, by object path and by WQL query, each
// gathered from the hardware facts when asked.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/wmi/Wbem.h"

#include <string>

namespace platform::wmi {

class WbemServicesImpl : public com::ComObject<IWbemServices> {
public:
  explicit WbemServicesImpl(std::string inCanonicalNamespace);

  HRESULT GetObject(const OLECHAR* inPath, LONG inFlags, void* inContext, IWbemClassObject** outObject,
                    void* outCallResult) override;
  HRESULT CreateInstanceEnum(const OLECHAR* inClass, LONG inFlags, void* inContext,
                             IEnumWbemClassObject** outEnum) override;
  HRESULT ExecQuery(const OLECHAR* inLanguage, const OLECHAR* inQuery, LONG inFlags, void* inContext,
                    IEnumWbemClassObject** outEnum) override;

private:
  std::string mNamespace;
};

}  // namespace platform::wmi
