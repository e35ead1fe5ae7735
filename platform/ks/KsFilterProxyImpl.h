// The filter proxy: the object that binding a kernel-streaming device's moniker gives (class
// CLSID_Proxy). Loaded with the device's property bag ("Transport" "ks", "Endpoint" the host's
// socket) it opens the device: one opening, one filter on the host, closed with the last
// reference. Property and event requests go to that filter and come back with the driver's status
// mapped to an HRESULT as the Windows proxy maps it. Every operation may be called from several
// threads at once; the host serves one opening's requests in order.
//
// Its pins are not DirectShow pins: applications stream through KsCamera, so the filter joins no
// graph and enumerates no pins.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DevicePropertyPages.h"
#include "platform/ks/IKsConnection.h"
#include "platform/ks/IKsControl.h"
#include "platform/ks/IKsPropertySet.h"
#include "platform/ks/KsClient.h"

namespace platform::ks {

class KsFilterProxyImpl : public ComObject<dshow::IBaseFilter, IKsPropertySet, IKsControl, IKsConnection,
                                           dshow::IPersistPropertyBag, dialog::ISpecifyPropertyPages> {
public:
  KsFilterProxyImpl() = default;
  explicit KsFilterProxyImpl(std::unique_ptr<KsClient> inOpening);

  // ISpecifyPropertyPages only for a device whose bag names pages.
  HRESULT QueryInterface(REFIID inIid, void** outObject) override;
  HRESULT GetPages(dialog::CAUUID* outPages) override;

  // IPersist
  HRESULT GetClassID(CLSID* outClassId) override;

  // IPersistPropertyBag: Load opens the device once; Save is not supported.
  HRESULT InitNew() override;
  HRESULT Load(IPropertyBag* inBag, IErrorLog* inErrorLog) override;
  HRESULT Save(IPropertyBag* inBag, BOOL inClearDirty, BOOL inSaveAll) override;

  // IMediaFilter: the state is kept; nothing streams through the proxy's own pins.
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME inStart) override;
  HRESULT GetState(DWORD inMilliseconds, dshow::FILTER_STATE* outState) override;
  HRESULT SetSyncSource(dshow::IReferenceClock* inClock) override;
  HRESULT GetSyncSource(dshow::IReferenceClock** outClock) override;

  // IBaseFilter
  HRESULT EnumPins(dshow::IEnumPins** outEnum) override;
  HRESULT FindPin(LPCOLESTR inId, dshow::IPin** outPin) override;
  HRESULT QueryFilterInfo(dshow::FILTER_INFO* outInfo) override;
  HRESULT JoinFilterGraph(dshow::IFilterGraph* inGraph, LPCOLESTR inName) override;
  HRESULT QueryVendorInfo(LPOLESTR* outVendorInfo) override;

  // IKsPropertySet
  HRESULT Set(REFGUID inSet, DWORD inId, void* inInstanceData, DWORD inInstanceLength, void* inPropertyData,
              DWORD inDataLength) override;
  HRESULT Get(REFGUID inSet, DWORD inId, void* inInstanceData, DWORD inInstanceLength, void* outPropertyData,
              DWORD inDataLength, DWORD* outBytesReturned) override;
  HRESULT QuerySupported(REFGUID inSet, DWORD inId, DWORD* outTypeSupport) override;

  // IKsControl
  HRESULT KsProperty(PKSPROPERTY inProperty, ULONG inPropertyLength, void* ioPropertyData, ULONG inDataLength,
                     ULONG* outBytesReturned) override;
  HRESULT KsMethod(PKSMETHOD inMethod, ULONG inMethodLength, void* ioMethodData, ULONG inDataLength,
                   ULONG* outBytesReturned) override;
  HRESULT KsEvent(PKSEVENT inEvent, ULONG inEventLength, void* ioEventData, ULONG inDataLength,
                  ULONG* outBytesReturned) override;

  // IKsConnection
  HRESULT IsConnected() override;
  HRESULT GetDisconnectEvent(HANDLE* outEvent) override;

private:
  std::shared_ptr<KsClient> Opening() const;
  // A request through the identifier, its instance data behind it.
  HRESULT Request(REFGUID inSet, DWORD inId, ULONG inFlags, const void* inInstanceData, DWORD inInstanceLength,
                  void* ioData, DWORD inDataLength, ULONG* outReturned);

  mutable std::mutex mMutex;
  std::shared_ptr<KsClient> mOpening;
  std::u16string mName;  // the device's friendly name, then the name a graph gave
  std::vector<CLSID> mPages;  // the device's property pages; none: no ISpecifyPropertyPages
  dshow::FILTER_STATE mState = dshow::State_Stopped;
  ComPtr<dshow::IReferenceClock> mClock;
};

// Registers CLSID_Proxy in the class table; a program that binds kernel-streaming devices calls it
// once at start, as it calls dshow::RegisterSystemDeviceEnum.
void RegisterKsProxy();

// A filter proxy over an opening already made (an in-process loopback opening in tests).
HRESULT CreateKsFilterProxy(std::unique_ptr<KsClient> inOpening, REFIID inIid, void** outObject);

}  // namespace platform::ks
