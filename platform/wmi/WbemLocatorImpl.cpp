#include "platform/wmi/WbemLocatorImpl.h"

#include "platform/com/ComPtr.h"
#include "platform/registry/WideText.h"
#include "platform/wmi/WbemServicesImpl.h"
#include "platform/wmi/WmiClasses.h"

#include <mutex>

namespace platform::wmi {

namespace {

bool Empty(const OLECHAR* inText) { return !inText || !*inText; }

}  // namespace

HRESULT WbemLocatorImpl::ConnectServer(const OLECHAR* inNamespace, const OLECHAR* inUser, const OLECHAR* inPassword,
                                       const OLECHAR* inLocale, LONG, const OLECHAR* inAuthority, void* inContext,
                                       IWbemServices** outServices) {
  if (!outServices) return WBEM_E_INVALID_PARAMETER;
  *outServices = nullptr;
  // Other credentials would need a logon this machine does not offer.
  if (!Empty(inUser) || !Empty(inPassword) || !Empty(inLocale) || !Empty(inAuthority) || inContext) {
    return WBEM_E_INVALID_PARAMETER;
  }
  const std::optional<std::string> space =
      CanonicalNamespace(inNamespace ? registry::ToUtf8(std::u16string_view(inNamespace)) : std::string());
  if (!space) return WBEM_E_INVALID_NAMESPACE;
  *outServices = new WbemServicesImpl(*space);
  return WBEM_S_NO_ERROR;
}

void RegisterWbemLocator() {
  static std::once_flag once;
  std::call_once(once, []() {
    com::RegisterClass(CLSID_WbemLocator, [](com::REFIID inIid, void** outObject) -> HRESULT {
      auto locator = com::ComPtr<WbemLocatorImpl>::Adopt(new WbemLocatorImpl);
      return locator->QueryInterface(inIid, outObject);
    });
  });
}

HRESULT CoSetProxyBlanket(IUnknown* inProxy, DWORD, DWORD, const OLECHAR*, DWORD, DWORD, void*, DWORD) {
  return inProxy ? com::S_OK : com::E_INVALIDARG;
}

}  // namespace platform::wmi
