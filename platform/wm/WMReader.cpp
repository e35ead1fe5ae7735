// WMCreateReader: the reader's factory.
#include "platform/wm/ReaderImpl.h"
#include "platform/wm/ReaderScript.h"
#include "platform/wm/WMInterfaces.h"

namespace platform::wm {

HRESULT WMCreateReader(IUnknown* inCertificate, DWORD inRights, IWMReader** outReader) {
  if (outReader == nullptr) return E_POINTER;
  *outReader = nullptr;
  if (auto failure = ReaderScript::TakeFailure(ReaderCall::CreateReader)) return *failure;
  // Protected content is not played here, so there is no certificate to take.
  if (inCertificate != nullptr) return E_INVALIDARG;
  (void)inRights;
  *outReader = new ReaderImpl();
  return S_OK;
}

}  // namespace platform::wm
