// The activation object of the audio renderer (MFCreateAudioRendererActivate): opens the device
// only when the session activates it.
#pragma once

#include <mutex>

#include "platform/mf/AttributesBase.h"
#include "platform/mf/session/AudioRendererImpl.h"
#include "platform/mf/session/MfSessionInterfaces.h"

namespace platform::mf {

class AudioRendererActivateImpl : public AttributesBase<IMFActivate> {
public:
  AudioRendererActivateImpl() = default;

  // MF_E_NO_AUDIO_PLAYBACK_DEVICE when no device opens.
  HRESULT ActivateObject(REFIID inIid, void** outObject) override;
  HRESULT ShutdownObject() override;
  HRESULT DetachObject() override;

private:
  std::mutex mMutex;
  ComPtr<AudioRendererImpl> mRenderer;
};

}  // namespace platform::mf
