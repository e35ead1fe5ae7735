// Receives the media session's events for the Media Foundation source and hands them to it. The
// source clears the owner under the callback's lock before it goes, so a late event never reaches it.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/mf/MfAsyncInterfaces.h"
#include "unit_webcam_service/win/MFSOwner.h"
#include "vek/CriticalSection.h"

namespace lumora {

class MFSCallback : public platform::com::ComObject<platform::mf::IMFAsyncCallback> {
public:
  explicit MFSCallback(MFSOwner* inOwner) : mOwner(inOwner) {}

  void SetOwner(MFSOwner* inOwner);

  // E_NOTIMPL: the standard work queue.
  platform::com::HRESULT GetParameters(platform::com::DWORD* outFlags, platform::com::DWORD* outQueue) override;
  // The owner's answer, or E_FAIL once it was cleared.
  platform::com::HRESULT Invoke(platform::mf::IMFAsyncResult* inResult) override;

private:
  vek::CriticalSection mLock;
  MFSOwner* mOwner;
};

}  // namespace lumora
