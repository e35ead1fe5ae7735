// The device object: its cooperative level, the format its primary buffer was given, and the
// output its buffers play to (ALSA's default device, or the null output).
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dsound/DSoundInterfaces.h"

namespace platform::dsound {

class DirectSoundImpl final : public ComObject<IDirectSound8> {
public:
  explicit DirectSoundImpl(bool inAlsa) : mAlsa(inAlsa) {}

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* inDescription, IDirectSoundBuffer** outBuffer,
                            IUnknown* inOuter) override;
  HRESULT SetCooperativeLevel(HWND inWindow, DWORD inLevel) override;

  // Whether its buffers play to ALSA (else to the null output).
  bool PlaysToAlsa() const { return mAlsa; }
  DWORD GetCooperativeLevel();
  // The primary buffer's format; the device mixes nothing itself (each buffer is a stream of
  // ALSA's default device in its own format), so it is kept and answered only.
  void SetPrimaryFormat(const WAVEFORMATEX& inFormat, size_t inSize);
  std::vector<uint8_t> GetPrimaryFormat();

private:
  const bool mAlsa;
  std::mutex mMutex;
  DWORD mLevel = 0;
  std::vector<uint8_t> mPrimaryFormat;
};

}  // namespace platform::dsound
