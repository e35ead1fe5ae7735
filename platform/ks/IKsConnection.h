// IKsConnection: the filter proxy's link to the host that serves its device. It has no Windows
// counterpart: there a driver goes only with its device, which a removal announces, while here the
// host is a process that may die and leave its device record behind. Implemented by the filter
// proxy.
#pragma once

#include "platform/ks/KsMedia.h"

namespace platform::ks {

class IKsConnection : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("5C0B7E21-93A4-4F6D-8E2B-1F0A6C3D9B47");

  // S_OK while the host serves the opening; S_FALSE once it has gone (every request then fails).
  virtual HRESULT IsConnected() = 0;
  // A manual-reset event (a HANDLE as IKsControl.h makes them) that is set when the host goes.
  // It belongs to the proxy and stays valid while the caller holds a reference.
  virtual HRESULT GetDisconnectEvent(HANDLE* outEvent) = 0;
};

inline constexpr IID IID_IKsConnection = IKsConnection::kIid;

}  // namespace platform::ks
