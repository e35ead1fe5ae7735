// The DirectSound audio renderer filter: PCM samples, scheduled on the graph's clock by the base
// renderer, written one after the other into a looping secondary buffer of the default device
// just ahead of its write cursor; what lies beyond the written sound is kept silent, so a pause in
// the stream is heard as silence. The class is made only when the default playback device opens
// (ALSA's default device, or the null output when VEK_AUDIO_OUTPUT is "null"); otherwise creating
// it fails with DSERR_NODRIVER. IBasicAudio sets the buffer's volume.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/CBaseRenderer.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dsound/DSoundInterfaces.h"
#include "platform/dsound/WaveFormat.h"

namespace platform::dsound {

inline constexpr CLSID CLSID_DSoundRender = MakeGuid("79376820-07D0-11CF-A24D-0020AFD79767");

class DSoundRenderer : public dshow::CBaseRenderer, public dshow::IBasicAudio {
public:
  static constexpr uint32_t kRingMilliseconds = 1000;

  explicit DSoundRenderer(HRESULT* outResult);
  ~DSoundRenderer() override;

  static dshow::CUnknown* CreateInstance(IUnknown* inOuter, HRESULT* outResult);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;

  HRESULT CheckMediaType(const dshow::CMediaType* inType) override;
  HRESULT SetMediaType(const dshow::CMediaType* inType) override;
  HRESULT BreakConnect() override;
  HRESULT OnStartStreaming() override;
  HRESULT OnStopStreaming() override;
  HRESULT DoRenderSample(dshow::IMediaSample* inSample) override;
  HRESULT EndFlush() override;
  HRESULT Run(REFERENCE_TIME inStart) override;
  HRESULT Pause() override;

  // IBasicAudio: the volume in hundredths of a decibel (-10000 to 0); the balance is not offered.
  HRESULT put_Volume(long inVolume) override;
  HRESULT get_Volume(long* outVolume) override;
  HRESULT put_Balance(long inBalance) override;
  HRESULT get_Balance(long* outBalance) override;

  // Bytes of sound written into the buffer since the connection.
  uint64_t BytesRendered();

private:
  // Under mMutex: follows the play cursor; false when the buffer cannot tell.
  bool Track();
  // Under mMutex: starts writing afresh at the write cursor over a silent ring.
  void Restart(uint32_t inPlay, uint32_t inWrite);
  bool WriteRing(int64_t inAt, const uint8_t* inBytes, uint32_t inCount);

  std::mutex mMutex;
  ComPtr<IDirectSound8> mDevice;
  ComPtr<IDirectSoundBuffer8> mBuffer;
  std::vector<uint8_t> mFormat;  // the connection's WAVEFORMATEX (with its extension)
  SampleFormat mSample;
  uint32_t mRing = 0;
  bool mPlaying = false;
  bool mRestart = true;
  // Positions counted in bytes since the buffer was made, not wrapped.
  int64_t mPlay = 0;
  int64_t mNext = 0;          // where the next sample goes
  int64_t mSilentUntil = 0;   // the ring is silent from the written sound up to here
  uint32_t mLastPlay = 0;
  std::chrono::steady_clock::time_point mLastTrack;
  long mVolume = 0;
  uint64_t mBytes = 0;
};

// Registers the renderer's class in the class table; a program calls it once at start.
void RegisterDirectSoundRenderer();

}  // namespace platform::dsound
