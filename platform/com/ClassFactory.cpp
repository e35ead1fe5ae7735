#include "platform/com/ClassFactory.h"

namespace platform::com {

namespace {
std::atomic<long> sLockCount{0};

HRESULT CreateFromTemplate(const CFactoryTemplate& inTemplate, IUnknown* inOuter, REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  // An outer object may only ask for the inner IUnknown.
  if (inOuter != nullptr && !(inIid == IID_IUnknown)) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  CUnknown* object = inTemplate.mCreate(inOuter, &hr);
  if (object == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    object->NonDelegatingAddRef();
    object->NonDelegatingRelease();
    return hr;
  }
  object->NonDelegatingAddRef();
  hr = object->NonDelegatingQueryInterface(inIid, outObject);
  object->NonDelegatingRelease();
  return hr;
}
}  // namespace

HRESULT ClassFactoryImpl::CreateInstance(IUnknown* inOuter, REFIID inIid, void** outObject) {
  return CreateFromTemplate(mTemplate, inOuter, inIid, outObject);
}

HRESULT ClassFactoryImpl::LockServer(BOOL inLock) {
  sLockCount += inLock ? 1 : -1;
  return S_OK;
}

long ClassFactoryImpl::LockCount() { return sLockCount; }

HRESULT GetClassObjectFromTable(std::span<const CFactoryTemplate> inTable, REFCLSID inClsid, REFIID inIid,
                                void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  if (!(inIid == IID_IClassFactory) && !(inIid == IID_IUnknown)) return E_NOINTERFACE;
  for (const CFactoryTemplate& entry : inTable) {
    if (entry.mClsid != nullptr && *entry.mClsid == inClsid) {
      auto* factory = new ClassFactoryImpl(entry);
      *outObject = static_cast<IClassFactory*>(factory);
      return S_OK;
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

void RegisterFactoryTemplates(std::span<const CFactoryTemplate> inTable) {
  for (const CFactoryTemplate& entry : inTable) {
    if (entry.mClsid == nullptr || entry.mCreate == nullptr) continue;
    const CFactoryTemplate* pointer = &entry;
    RegisterClass(*entry.mClsid, [pointer](REFIID inIid, void** outObject) {
      return CreateFromTemplate(*pointer, nullptr, inIid, outObject);
    });
  }
}

}  // namespace platform::com
