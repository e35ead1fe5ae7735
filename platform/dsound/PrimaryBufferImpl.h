// The primary buffer: it stands for the device's own output and only takes its format.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dsound/DirectSoundImpl.h"

namespace platform::dsound {

class PrimaryBufferImpl final : public ComObject<IDirectSoundBuffer> {
public:
  explicit PrimaryBufferImpl(DirectSoundImpl* inDevice) : mDevice(inDevice) {}

  // DSERR_PRIOLEVELNEEDED below the priority level, DSERR_BADFORMAT for a format not played here.
  HRESULT SetFormat(const WAVEFORMATEX* inFormat) override;
  HRESULT GetStatus(DWORD* outStatus) override;

  // Nothing is written into or played from the primary buffer here.
  HRESULT GetCurrentPosition(DWORD*, DWORD*) override { return DSERR_INVALIDCALL; }
  HRESULT GetVolume(LONG*) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT Play(DWORD, DWORD, DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT Stop() override { return DSERR_INVALIDCALL; }
  HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
  HRESULT Restore() override { return S_OK; }

private:
  ComPtr<DirectSoundImpl> mDevice;
};

}  // namespace platform::dsound
