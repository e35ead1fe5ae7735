// The audio renderer: PCM samples, scheduled on the graph's clock by the base renderer, played
// through GStreamer's automatic audio sink, or through a null sink when none opens or when
// VEK_AUDIO_OUTPUT is "null". IBasicAudio sets the volume (and, for mono and stereo, the balance).
#pragma once

#include <mutex>

#include "platform/dshow/CBaseRenderer.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/gst/GstCaps.h"

namespace platform::dshow {

class GstAudioRenderer : public CBaseRenderer, public IBasicAudio {
public:
  explicit GstAudioRenderer(HRESULT* outResult);
  ~GstAudioRenderer() override;

  static CUnknown* CreateInstance(IUnknown* inOuter, HRESULT* outResult);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;

  HRESULT CheckMediaType(const CMediaType* inType) override;
  HRESULT SetMediaType(const CMediaType* inType) override;
  HRESULT BreakConnect() override;
  HRESULT OnStartStreaming() override;
  HRESULT OnStopStreaming() override;
  HRESULT DoRenderSample(IMediaSample* inSample) override;

  // IBasicAudio: volume in hundredths of a decibel (-10000 silent to 0), balance -10000 to 10000.
  HRESULT put_Volume(long inVolume) override;
  HRESULT get_Volume(long* outVolume) override;
  HRESULT put_Balance(long inBalance) override;
  HRESULT get_Balance(long* outBalance) override;

  // Whether the sink in use is the null one (no audio output opened, or asked for).
  bool UsesNullSink();
  // Bytes handed to the sink since the connection.
  uint64_t BytesRendered();

private:
  HRESULT BuildPipeline(const gst::AudioFormat& inFormat);
  void ApplyLevels();

  std::mutex mMutex;
  gst::ElementPtr mPipeline;
  GstElement* mSource = nullptr;    // appsrc, owned by the pipeline
  GstElement* mVolume = nullptr;    // owned by the pipeline
  GstElement* mPanorama = nullptr;  // mono and stereo only
  bool mNullSink = false;
  long mVolumeLevel = 0;
  long mBalance = 0;
  uint64_t mBytes = 0;
};

}  // namespace platform::dshow
