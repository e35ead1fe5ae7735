#include "platform/dsound/DirectSoundImpl.h"

#include "platform/dsound/AlsaOutput.h"
#include "platform/dsound/PrimaryBufferImpl.h"
#include "platform/dsound/SecondaryBufferImpl.h"
#include "platform/dsound/SoundOutput.h"

namespace platform::dsound {

HRESULT DirectSoundImpl::CreateSoundBuffer(const DSBUFFERDESC* inDescription, IDirectSoundBuffer** outBuffer,
                                           IUnknown* inOuter) {
  if (outBuffer == nullptr) return DSERR_INVALIDPARAM;
  *outBuffer = nullptr;
  if (inOuter != nullptr) return DSERR_NOAGGREGATION;
  if (inDescription == nullptr || inDescription->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
  if (inDescription->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    if (inDescription->dwBufferBytes != 0 || inDescription->lpwfxFormat != nullptr) return DSERR_INVALIDPARAM;
    *outBuffer = new PrimaryBufferImpl(this);
    return S_OK;
  }
  return SecondaryBufferImpl::Create(*inDescription, mAlsa, outBuffer);
}

HRESULT DirectSoundImpl::SetCooperativeLevel(HWND, DWORD inLevel) {
  if (inLevel < DSSCL_NORMAL || inLevel > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  std::lock_guard lock(mMutex);
  mLevel = inLevel;
  return S_OK;
}

DWORD DirectSoundImpl::GetCooperativeLevel() {
  std::lock_guard lock(mMutex);
  return mLevel;
}

void DirectSoundImpl::SetPrimaryFormat(const WAVEFORMATEX& inFormat, size_t inSize) {
  std::lock_guard lock(mMutex);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&inFormat);
  mPrimaryFormat.assign(bytes, bytes + inSize);
}

std::vector<uint8_t> DirectSoundImpl::GetPrimaryFormat() {
  std::lock_guard lock(mMutex);
  return mPrimaryFormat;
}

HRESULT DirectSoundCreate8(const GUID* inDevice, IDirectSound8** outDevice, IUnknown* inOuter) {
  if (outDevice == nullptr) return DSERR_INVALIDPARAM;
  *outDevice = nullptr;
  if (inOuter != nullptr) return DSERR_NOAGGREGATION;
  if (inDevice != nullptr && *inDevice != GUID_NULL && *inDevice != DSDEVID_DefaultPlayback) return DSERR_NODRIVER;
  *outDevice = new DirectSoundImpl(!NullOutputAsked() && AlsaDefaultDeviceOpens());
  return S_OK;
}

}  // namespace platform::dsound
