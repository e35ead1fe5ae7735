// CPosPassThru: IMediaSeeking of a filter that does not seek itself (a transform, a renderer):
// every call goes to the output pin connected to its input pin, so the graph's seeking reaches the
// upstream filter that seeks. CRendererPosPassThru also answers the current position from the
// last sample rendered.
#pragma once

#include <mutex>

#include "platform/com/Unknown.h"
#include "platform/dshow/GraphInterfaces.h"

namespace platform::dshow {

class CPosPassThru : public CUnknown, public IMediaSeeking {
public:
  CPosPassThru(const char* inName, IUnknown* inOuter, HRESULT* outResult, IPin* inInputPin);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;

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

protected:
  // The upstream IMediaSeeking with a reference, or E_NOTIMPL / VFW_E_NOT_CONNECTED.
  HRESULT GetPeerSeeking(IMediaSeeking** outSeeking);

  IPin* const mInputPin;  // weak: the pin belongs to the same filter
};

class CRendererPosPassThru : public CPosPassThru {
public:
  CRendererPosPassThru(const char* inName, IUnknown* inOuter, HRESULT* outResult, IPin* inInputPin);

  // The media time of a sample about to be rendered (its start, relative to the segment).
  HRESULT RegisterMediaTime(IMediaSample* inSample);
  HRESULT RegisterMediaTime(LONGLONG inStart, LONGLONG inEnd);
  // Forgets it (after a stop, a flush or a new segment).
  HRESULT ResetMediaTime();
  // At end of stream the position is the stop position.
  HRESULT EOS();
  void SetSegment(REFERENCE_TIME inStart, double inRate);

  // In media time: the segment start plus the last sample's start scaled by the rate; otherwise
  // the upstream answer.
  HRESULT GetCurrentPosition(LONGLONG* outCurrent) override;

private:
  std::mutex mMutex;
  bool mTimeValid = false;
  LONGLONG mStartMedia = 0;
  REFERENCE_TIME mSegmentStart = 0;
  double mSegmentRate = 1.0;
};

}  // namespace platform::dshow
