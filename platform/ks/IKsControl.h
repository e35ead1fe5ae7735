// IKsControl: raw property, method and event requests on a kernel-streaming object. Implemented
// by the proxies.
#pragma once

#include "platform/ks/KsMedia.h"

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

}  // namespace platform::ks
