// The graph builder's callback of a DirectShow source: the builder asks it about every filter it
// is about to use while it connects pins. The source clears the owner at teardown, under the
// callback's lock, so a late call never reaches a source that is going.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/GraphInterfaces.h"
#include "vek/CriticalSection.h"

namespace lumora {

template <class T>
class DirectShowSource;

template <class T>
class DSSCallback : public platform::com::CUnknown, public platform::dshow::IAMGraphBuilderCallback {
public:
  explicit DSSCallback(DirectShowSource<T>* inOwner) : CUnknown("DSS Callback", nullptr), mOwner(inOwner) {}

  platform::com::HRESULT QueryInterface(platform::com::REFIID inIid, void** outObject) override {
    return GetOwner()->QueryInterface(inIid, outObject);
  }
  platform::com::ULONG AddRef() override { return GetOwner()->AddRef(); }
  platform::com::ULONG Release() override { return GetOwner()->Release(); }
  platform::com::HRESULT NonDelegatingQueryInterface(platform::com::REFIID inIid, void** outObject) override;

  platform::com::HRESULT SelectedFilter(platform::dshow::IMoniker* inMoniker) override;
  platform::com::HRESULT CreatedFilter(platform::dshow::IBaseFilter* inFilter) override;

  void ClearOwner();
  DirectShowSource<T>* GetOwnerSource();

private:
  vek::CriticalSection mLock;
  DirectShowSource<T>* mOwner;
};

}  // namespace lumora
