// The movie file source (IFileSourceFilter): opens a file through GStreamer and gives one output
// pin per decoded audio or video stream. Seeking (media time, or frames of the first video stream)
// and rate are the filter's; a seek or rate change while streaming restarts every pin's thread
// with a flush and a new segment. The end of the movie ends each pin's stream.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/CSource.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/filters/GstMoviePipeline.h"

namespace platform::dshow {

class MovieStream;

class GstFileSourceFilter : public CSource, public IFileSourceFilter, public IAMFilterMiscFlags {
public:
  explicit GstFileSourceFilter(HRESULT* outResult);
  ~GstFileSourceFilter() override;

  static CUnknown* CreateInstance(IUnknown* inOuter, HRESULT* outResult);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;

  // IFileSourceFilter: a second Load is E_UNEXPECTED.
  HRESULT Load(LPCOLESTR inFileName, const AM_MEDIA_TYPE* inType) override;
  HRESULT GetCurFile(LPOLESTR* outFileName, AM_MEDIA_TYPE* outType) override;

  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

  // Pausing from stopped starts the pipeline at the current position; stopping pauses it there.
  HRESULT Pause() override;
  HRESULT Stop() override;

  // What the pins ask of the filter.
  GstMoviePipeline* Pipeline() const { return mPipeline.get(); }
  bool IsSeekingPin(const MovieStream* inPin);
  // The segment: its start (100-ns media time), stop (-1: the end) and rate.
  void Segment(REFERENCE_TIME& outStart, REFERENCE_TIME& outStop, double& outRate);
  // The media time of a sample the seeking pin delivered.
  void SetCurrent(const MovieStream* inPin, REFERENCE_TIME inMediaTime);
  // The seeking pin's stream ended: the position is the stop position (or the duration).
  void ReachedEnd(const MovieStream* inPin);

  HRESULT IsFormatSupported(const GUID* inFormat);
  HRESULT GetTimeFormat(GUID* outFormat);
  HRESULT SetTimeFormat(const GUID* inFormat);
  HRESULT GetDuration(LONGLONG* outDuration);
  HRESULT GetStopPosition(LONGLONG* outStop);
  HRESULT GetCurrentPosition(LONGLONG* outCurrent);
  HRESULT ConvertTimeFormat(LONGLONG* outTarget, const GUID* inTargetFormat, LONGLONG inSource,
                            const GUID* inSourceFormat);
  HRESULT SetPositions(const MovieStream* inPin, LONGLONG* ioCurrent, DWORD inCurrentFlags, LONGLONG* ioStop,
                       DWORD inStopFlags);
  HRESULT SetRate(const MovieStream* inPin, double inRate);
  double Rate();

private:
  // 100-ns units of a position in a format, and back.
  bool ToMediaTime(const GUID& inFormat, LONGLONG inValue, REFERENCE_TIME& outTime);
  bool FromMediaTime(const GUID& inFormat, REFERENCE_TIME inTime, LONGLONG& outValue);
  REFERENCE_TIME FrameInterval();
  HRESULT StartPipeline();
  // Stops every pin's thread, runs inChange, and starts them again with a new segment.
  HRESULT RestartPins(const std::function<HRESULT()>& inChange);
  HRESULT PlayFromStart();

  std::mutex mMutex;  // the file and the seeking state
  std::unique_ptr<GstMoviePipeline> mPipeline;
  std::u16string mFile;
  std::vector<MovieStream*> mPins;  // owned by CSource
  GUID mTimeFormat;
  REFERENCE_TIME mStart = 0;
  GstClockTime mGstStart = 0;  // where the pipeline seeks for mStart
  REFERENCE_TIME mStop = -1;
  double mRate = 1.0;
  REFERENCE_TIME mCurrent = 0;
};

}  // namespace platform::dshow
