#include "platform/com/Unknown.h"

#include "platform/com/ComObject.h"

namespace platform::com {

// The IUnknown face of the non-delegating methods: what the owner is when there is no outer object.
class CUnknown::Inner final : public IUnknown {
public:
  explicit Inner(CUnknown& inObject) : mObject(inObject) {}
  HRESULT QueryInterface(REFIID inIid, void** outObject) override {
    return mObject.NonDelegatingQueryInterface(inIid, outObject);
  }
  ULONG AddRef() override { return mObject.NonDelegatingAddRef(); }
  ULONG Release() override { return mObject.NonDelegatingRelease(); }

private:
  CUnknown& mObject;
};

CUnknown::CUnknown(const char* inName, IUnknown* inOuter) : mName(inName), mInner(new Inner(*this)) {
  mOwner = inOuter != nullptr ? inOuter : mInner;
  detail::CountObject(+1);
}

CUnknown::~CUnknown() {
  delete mInner;
  detail::CountObject(-1);
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  if (inIid == IID_IUnknown) return GetInterface(mInner, outObject);
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++mRefCount); }

ULONG CUnknown::NonDelegatingRelease() {
  const long remaining = --mRefCount;
  if (remaining == 0) {
    // Guards against a release from within the destructor deleting twice.
    mRefCount = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(remaining);
}

HRESULT GetInterface(IUnknown* inInterface, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = inInterface;
  inInterface->AddRef();
  return S_OK;
}

}  // namespace platform::com
