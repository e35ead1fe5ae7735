// IKsControl: raw property, method and event requests on a kernel-streaming object. Implemented
// by the proxies.
#pragma once

#include "platform/ks/KsMedia.h"
#include "platform/sync/Handle.h"

namespace platform::ks {

class IKsControl : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("28F54685-06FD-11D2-B27A-00A0C9223196");

  virtual HRESULT KsProperty(PKSPROPERTY inProperty, ULONG inPropertyLength, void* ioPropertyData,
                             ULONG inDataLength, ULONG* outBytesReturned) = 0;
  virtual HRESULT KsMethod(PKSMETHOD inMethod, ULONG inMethodLength, void* ioMethodData,
                           ULONG inDataLength, ULONG* outBytesReturned) = 0;
  // With a KSEVENT of type KSEVENT_TYPE_ENABLE: enables the event, notifying through the
  // KSEVENTDATA. With no KSEVENT (null, length 0): disables the event enabled with that same
  // KSEVENTDATA record.
  virtual HRESULT KsEvent(PKSEVENT inEvent, ULONG inEventLength, void* ioEventData,
                          ULONG inDataLength, ULONG* outBytesReturned) = 0;
};

inline constexpr IID IID_IKsControl = IKsControl::kIid;

// A KSEVENTDATA names the event to signal by a HANDLE. A HANDLE to an event is the address of the
// caller's own sync::Handle: the proxy reads it during the enabling KsEvent call only and hands the
// host a duplicate, so the caller keeps waiting on its own handle.
inline HANDLE ToHANDLE(const sync::Handle& inEvent) { return const_cast<sync::Handle*>(&inEvent); }
inline const sync::Handle* FromHANDLE(HANDLE inHandle) { return static_cast<const sync::Handle*>(inHandle); }

}  // namespace platform::ks
