#include "platform/mf/session/WorkItem.h"

namespace platform::mf {

WorkItem::WorkItem(std::function<void(IMFAsyncResult*)> inFunction) : mFunction(std::move(inFunction)) {}

HRESULT WorkItem::GetParameters(DWORD*, DWORD*) { return E_NOTIMPL; }

HRESULT WorkItem::Invoke(IMFAsyncResult* inResult) {
  if (mFunction) mFunction(inResult);
  return S_OK;
}

}  // namespace platform::mf
