// An output pin of the movie file source: one decoded stream. Video in the renderers' formats at
// the stream's size (its own format first), audio as 16-bit PCM; samples stamped relative to the
// segment start and divided by the rate; IMediaSeeking handed to the filter, where the first
// connected video pin (else the first connected pin) is the one whose seeking counts.
#pragma once

#include <mutex>

#include "platform/dshow/CSourceStream.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/gst/GstCaps.h"
#include "platform/gst/GstSamples.h"

namespace platform::dshow {

class GstFileSourceFilter;

class MovieStream : public CSourceStream, public IMediaSeeking {
public:
  MovieStream(HRESULT* outResult, GstFileSourceFilter* inFilter, size_t inIndex, bool inIsVideo,
              const gst::VideoFormat& inVideo, const gst::AudioFormat& inAudio, LPCOLESTR inName);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;

  size_t Index() const { return mIndex; }
  bool IsVideo() const { return mVideo; }
  gst::VideoFormat ConnectedVideoFormat();

  HRESULT GetMediaType(int inPosition, CMediaType* outType) override;
  HRESULT CheckMediaType(const CMediaType* inType) override;
  HRESULT SetMediaType(const CMediaType* inType) override;
  HRESULT DecideBufferSize(IMemAllocator* inAllocator, ALLOCATOR_PROPERTIES* inRequest) override;
  HRESULT FillBuffer(IMediaSample* inSample) override;
  HRESULT OnThreadStartPlay() override;

  // IMediaSeeking: the filter's.
  HRESULT GetCapabilities(DWORD* outCapabilities) override;
  HRESULT CheckCapabilities(DWORD* ioCapabilities) override;
  HRESULT IsFormatSupported(const GUID* inFormat) override;
  HRESULT QueryPreferredFormat(GUID* outFormat) override;
  HRESULT GetTimeFormat(GUID* outFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* inFormat) override;
  HRESULT SetTimeFormat(const GUID* inFormat) override;
  HRESULT GetDuration(LONGLONG* outDuration) override;
  HRESULT GetStopPosition(LONGLONG* outStop) override;
  HRESULT GetCurrentPosition(LONGLONG* outCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* outTarget, const GUID* inTargetFormat, LONGLONG inSource,
                            const GUID* inSourceFormat) override;
  HRESULT SetPositions(LONGLONG* ioCurrent, DWORD inCurrentFlags, LONGLONG* ioStop, DWORD inStopFlags) override;
  HRESULT GetPositions(LONGLONG* outCurrent, LONGLONG* outStop) override;
  HRESULT GetAvailable(LONGLONG* outEarliest, LONGLONG* outLatest) override;
  HRESULT SetRate(double inRate) override;
  HRESULT GetRate(double* outRate) override;
  HRESULT GetPreroll(LONGLONG* outPreroll) override;

private:
  GstFileSourceFilter* const mMovie;
  const size_t mIndex;
  const bool mVideo;
  const gst::VideoFormat mNativeVideo;
  const gst::AudioFormat mAudio;

  std::mutex mMutex;
  gst::VideoFormat mFormat;  // of the connection
  // Audio that did not fit the last sample: the rest goes out next.
  gst::SamplePtr mPending;
  gsize mPendingOffset = 0;
};

}  // namespace platform::dshow
