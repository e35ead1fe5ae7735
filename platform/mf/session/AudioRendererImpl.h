// The audio renderer (MFCreateAudioRenderer): a media sink that holds the opened audio device.
// The session plays a stream on it inside its own pipeline, so the renderer has no stream sink
// objects of its own; it keeps the presentation clock it is given.
#pragma once

#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/gst/GstRuntime.h"
#include "platform/mf/MfSinkInterfaces.h"

namespace platform::mf {

class AudioRendererImpl : public ComObject<IMFMediaSink> {
public:
  explicit AudioRendererImpl(gst::ElementPtr inOutput);
  ~AudioRendererImpl() override;

  // MEDIASINK_FIXED_STREAMS | MEDIASINK_CAN_PREROLL.
  HRESULT GetCharacteristics(DWORD* outCharacteristics) override;
  // MF_E_STREAMSINKS_FIXED.
  HRESULT AddStreamSink(DWORD inIdentifier, IMFMediaType* inType, IMFStreamSink** outStreamSink) override;
  HRESULT RemoveStreamSink(DWORD inIdentifier) override;
  // E_NOTIMPL: the stream plays inside the session.
  HRESULT GetStreamSinkCount(DWORD* outCount) override;
  HRESULT GetStreamSinkByIndex(DWORD inIndex, IMFStreamSink** outStreamSink) override;
  HRESULT GetStreamSinkById(DWORD inIdentifier, IMFStreamSink** outStreamSink) override;
  HRESULT SetPresentationClock(IMFPresentationClock* inClock) override;
  HRESULT GetPresentationClock(IMFPresentationClock** outClock) override;
  HRESULT Shutdown() override;

  // For the session: the device's sink element, handed over once (null after that or after
  // shutdown).
  gst::ElementPtr TakeOutput();

private:
  std::mutex mMutex;
  gst::ElementPtr mOutput;
  ComPtr<IMFPresentationClock> mClock;
  bool mShutdown = false;
};

}  // namespace platform::mf
