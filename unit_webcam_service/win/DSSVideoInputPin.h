// The input pin of a DirectShow source's video renderer: it offers the renderer's own allocator
// when frames may be viewed in place, accepts a new format from upstream while connected when no
// own sample is out, and takes the private property by which the upstream filter says that its
// output changed.
#pragma once

#include "platform/dshow/CRendererInputPin.h"
#include "platform/ks/IKsPropertySet.h"

namespace lumora {

template <class T>
class DSSVideoRenderer;

// The property set between the source and its upstream filters, and the property that announces
// a changed output.
inline constexpr platform::com::GUID kDSSPrivatePropertySet =
    platform::com::MakeGuid("2FE37F73-7FE3-464C-8B13-D6C445D23698");
inline constexpr platform::com::DWORD kDSSOutputChangedProperty = 0xAE79CF75;

template <class T>
class DSSVideoInputPin : public platform::dshow::CRendererInputPin, public platform::ks::IKsPropertySet {
public:
  DSSVideoInputPin(DSSVideoRenderer<T>* inRenderer, platform::dshow::CCritSec* inFilterLock,
                   platform::com::HRESULT* outResult);

  // IUnknown through the owner.
  platform::com::HRESULT QueryInterface(platform::com::REFIID inIid, void** outObject) override {
    return this->GetOwner()->QueryInterface(inIid, outObject);
  }
  platform::com::ULONG AddRef() override { return this->GetOwner()->AddRef(); }
  platform::com::ULONG Release() override { return this->GetOwner()->Release(); }
  platform::com::HRESULT NonDelegatingQueryInterface(platform::com::REFIID inIid, void** outObject) override;

  platform::com::HRESULT GetAllocator(platform::dshow::IMemAllocator** outAllocator) override;
  platform::com::HRESULT NotifyAllocator(platform::dshow::IMemAllocator* inAllocator,
                                         platform::com::BOOL inReadOnly) override;
  platform::com::HRESULT ReceiveConnection(platform::dshow::IPin* inConnector,
                                           const platform::ks::AM_MEDIA_TYPE* inType) override;

  platform::com::HRESULT Set(platform::com::REFGUID inSet, platform::com::DWORD inId, void* inInstanceData,
                             platform::com::DWORD inInstanceLength, void* inPropertyData,
                             platform::com::DWORD inDataLength) override;
  platform::com::HRESULT Get(platform::com::REFGUID inSet, platform::com::DWORD inId, void* inInstanceData,
                             platform::com::DWORD inInstanceLength, void* outPropertyData,
                             platform::com::DWORD inDataLength, platform::com::DWORD* outBytesReturned) override;
  platform::com::HRESULT QuerySupported(platform::com::REFGUID inSet, platform::com::DWORD inId,
                                        platform::com::DWORD* outTypeSupport) override;

private:
  DSSVideoRenderer<T>* const mOwner;
  platform::dshow::CCritSec* const mFilterLock;
};

}  // namespace lumora
