#include "platform/mf/session/AudioRendererImpl.h"

#include "platform/mf/MfCodes.h"
#include "platform/mf/MfInject.h"
#include "platform/mf/session/MfSessionCodes.h"

namespace platform::mf {

AudioRendererImpl::AudioRendererImpl(gst::ElementPtr inOutput) : mOutput(std::move(inOutput)) {}

AudioRendererImpl::~AudioRendererImpl() {
  if (mOutput) gst_element_set_state(mOutput.get(), GST_STATE_NULL);
}

HRESULT AudioRendererImpl::GetCharacteristics(DWORD* outCharacteristics) {
  if (outCharacteristics == nullptr) return E_POINTER;
  *outCharacteristics = 0;
  VEK_MF_INJECTION_POINT("AudioRenderer::GetCharacteristics");
  std::lock_guard lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  *outCharacteristics = MEDIASINK_FIXED_STREAMS | MEDIASINK_CAN_PREROLL;
  return S_OK;
}

HRESULT AudioRendererImpl::AddStreamSink(DWORD, IMFMediaType*, IMFStreamSink** outStreamSink) {
  if (outStreamSink != nullptr) *outStreamSink = nullptr;
  std::lock_guard lock(mMutex);
  return mShutdown ? MF_E_SHUTDOWN : MF_E_STREAMSINKS_FIXED;
}

HRESULT AudioRendererImpl::RemoveStreamSink(DWORD) {
  std::lock_guard lock(mMutex);
  return mShutdown ? MF_E_SHUTDOWN : MF_E_STREAMSINKS_FIXED;
}

HRESULT AudioRendererImpl::GetStreamSinkCount(DWORD* outCount) {
  if (outCount == nullptr) return E_POINTER;
  *outCount = 0;
  std::lock_guard lock(mMutex);
  return mShutdown ? MF_E_SHUTDOWN : E_NOTIMPL;
}

HRESULT AudioRendererImpl::GetStreamSinkByIndex(DWORD, IMFStreamSink** outStreamSink) {
  if (outStreamSink == nullptr) return E_POINTER;
  *outStreamSink = nullptr;
  std::lock_guard lock(mMutex);
  return mShutdown ? MF_E_SHUTDOWN : E_NOTIMPL;
}

HRESULT AudioRendererImpl::GetStreamSinkById(DWORD, IMFStreamSink** outStreamSink) {
  if (outStreamSink == nullptr) return E_POINTER;
  *outStreamSink = nullptr;
  std::lock_guard lock(mMutex);
  return mShutdown ? MF_E_SHUTDOWN : E_NOTIMPL;
}

HRESULT AudioRendererImpl::SetPresentationClock(IMFPresentationClock* inClock) {
  VEK_MF_INJECTION_POINT("AudioRenderer::SetPresentationClock");
  ComPtr<IMFPresentationClock> previous(inClock);
  std::lock_guard lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  mClock.Swap(previous);
  return S_OK;
}

HRESULT AudioRendererImpl::GetPresentationClock(IMFPresentationClock** outClock) {
  if (outClock == nullptr) return E_POINTER;
  *outClock = nullptr;
  std::lock_guard lock(mMutex);
  if (mShutdown) return MF_E_SHUTDOWN;
  if (!mClock) return MF_E_NO_CLOCK;
  return mClock.CopyTo(outClock);
}

HRESULT AudioRendererImpl::Shutdown() {
  VEK_MF_INJECTION_POINT("AudioRenderer::Shutdown");
  gst::ElementPtr output;
  ComPtr<IMFPresentationClock> clock;
  {
    std::lock_guard lock(mMutex);
    if (mShutdown) return MF_E_SHUTDOWN;
    mShutdown = true;
    output = std::move(mOutput);
    clock.Swap(mClock);
  }
  if (output) gst_element_set_state(output.get(), GST_STATE_NULL);
  return S_OK;
}

gst::ElementPtr AudioRendererImpl::TakeOutput() {
  std::lock_guard lock(mMutex);
  return std::move(mOutput);
}

}  // namespace platform::mf
