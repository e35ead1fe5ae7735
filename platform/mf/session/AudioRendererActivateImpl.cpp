#include "platform/mf/session/AudioRendererActivateImpl.h"

#include "platform/mf/MfInject.h"
#include "platform/mf/session/AudioOutput.h"

namespace platform::mf {

HRESULT AudioRendererActivateImpl::ActivateObject(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  VEK_MF_INJECTION_POINT("IMFActivate::ActivateObject");
  std::lock_guard lock(mMutex);
  if (!mRenderer) {
    gst::ElementPtr output;
    const HRESULT result = OpenAudioOutput(output);
    if (FAILED(result)) return result;
    mRenderer = ComPtr<AudioRendererImpl>::Adopt(new AudioRendererImpl(std::move(output)));
  }
  return mRenderer->QueryInterface(inIid, outObject);
}

HRESULT AudioRendererActivateImpl::ShutdownObject() {
  VEK_MF_INJECTION_POINT("IMFActivate::ShutdownObject");
  ComPtr<AudioRendererImpl> renderer;
  {
    std::lock_guard lock(mMutex);
    renderer.Swap(mRenderer);
  }
  if (renderer) renderer->Shutdown();
  return S_OK;
}

HRESULT AudioRendererActivateImpl::DetachObject() {
  VEK_MF_INJECTION_POINT("IMFActivate::DetachObject");
  ComPtr<AudioRendererImpl> renderer;
  std::lock_guard lock(mMutex);
  renderer.Swap(mRenderer);
  return S_OK;
}

}  // namespace platform::mf
