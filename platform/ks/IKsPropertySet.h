// IKsPropertySet: property access on a kernel-streaming object as DirectShow exposes it (the
// service talks to the virtual camera's filter through it). Implemented by the proxies.
#pragma once

#include "platform/ks/KsMedia.h"

namespace platform::ks {

class IKsPropertySet : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("31EFAC30-515C-11D0-A9AA-00AA0061BE93");

  virtual HRESULT Set(REFGUID inSet, DWORD inId, void* inInstanceData, DWORD inInstanceLength,
                      void* inPropertyData, DWORD inDataLength) = 0;
  // A failed Get leaves the caller's buffer untouched. A size query (length 0) fails with
  // HRESULT_FROM_WIN32(ERROR_MORE_DATA) and reports the size needed in *outBytesReturned; a buffer
  // too short for the answer fails as the driver says (usually ERROR_INSUFFICIENT_BUFFER).
  virtual HRESULT Get(REFGUID inSet, DWORD inId, void* inInstanceData, DWORD inInstanceLength,
                      void* outPropertyData, DWORD inDataLength, DWORD* outBytesReturned) = 0;
  // KSPROPERTY_SUPPORT_GET and/or KSPROPERTY_SUPPORT_SET.
  virtual HRESULT QuerySupported(REFGUID inSet, DWORD inId, DWORD* outTypeSupport) = 0;
};

inline constexpr IID IID_IKsPropertySet = IKsPropertySet::kIid;

}  // namespace platform::ks
