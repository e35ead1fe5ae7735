#include "platform/dshow/filters/GstFileSourceFilter.h"

#include <cmath>
#include <cstring>

#include "platform/com/TaskMemory.h"
#include "platform/dshow/filters/MediaFilters.h"
#include "platform/dshow/filters/MovieStream.h"
#include "platform/fs/PathMapping.h"
#include "platform/registry/WideText.h"

namespace platform::dshow {

GstFileSourceFilter::GstFileSourceFilter(HRESULT* outResult)
    : CSource("Movie file source", nullptr, CLSID_GstFileSource, outResult), mTimeFormat(TIME_FORMAT_MEDIA_TIME) {}

GstFileSourceFilter::~GstFileSourceFilter() {
  // The pins' threads read the pipeline: they end before it goes.
  for (MovieStream* pin : mPins) pin->Inactive();
  mPipeline.reset();
  for (MovieStream* pin : mPins) delete pin;
}

CUnknown* GstFileSourceFilter::CreateInstance(IUnknown*, HRESULT* outResult) {
  return new GstFileSourceFilter(outResult);
}

HRESULT GstFileSourceFilter::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), outObject);
  if (inIid == IAMFilterMiscFlags::kIid) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), outObject);
  return CSource::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT GstFileSourceFilter::Load(LPCOLESTR inFileName, const AM_MEDIA_TYPE*) {
  if (inFileName == nullptr) return E_POINTER;
  CAutoLock lock(mStateLock);
  {
    std::lock_guard guard(mMutex);
    if (mPipeline) return E_UNEXPECTED;
  }
  std::unique_ptr<GstMoviePipeline> pipeline;
  // Callers hold Windows-form paths; the movie is opened at its POSIX place.
  if (const HRESULT hr = GstMoviePipeline::Open(fs::ToNativePath(registry::ToUtf8(inFileName)), pipeline); FAILED(hr))
    return hr;
  pipeline->SetEventHandler([this](const gst::BusEvent& inEvent) {
    long code = 0;
    intptr_t param = 0;
    if (gst::GraphEventOf(inEvent, code, param)) NotifyEvent(code, param, 0);
  });
  int videos = 0;
  int audios = 0;
  std::vector<MovieStream*> pins;
  for (size_t i = 0; i < pipeline->Streams().size(); ++i) {
    const GstMoviePipeline::Stream& stream = pipeline->Streams()[i];
    const int number = stream.mVideo ? ++videos : ++audios;
    std::u16string name = stream.mVideo ? u"Video" : u"Audio";
    if (number > 1) name += u" " + registry::ToUtf16(std::to_string(number));
    HRESULT hr = S_OK;
    pins.push_back(new MovieStream(&hr, this, i, stream.mVideo, stream.mVideoFormat, stream.mAudioFormat, name.c_str()));
  }
  std::lock_guard guard(mMutex);
  mPipeline = std::move(pipeline);
  mPins = std::move(pins);
  mFile = inFileName;
  return S_OK;
}

HRESULT GstFileSourceFilter::GetCurFile(LPOLESTR* outFileName, AM_MEDIA_TYPE* outType) {
  if (outFileName == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outFileName = nullptr;
  if (outType != nullptr) std::memset(outType, 0, sizeof(*outType));
  if (!mPipeline) return E_FAIL;
  auto* text = static_cast<OLECHAR*>(CoTaskMemAlloc((mFile.size() + 1) * sizeof(OLECHAR)));
  if (text == nullptr) return E_OUTOFMEMORY;
  std::copy(mFile.begin(), mFile.end(), text);
  text[mFile.size()] = u'\0';
  *outFileName = text;
  return S_OK;
}

HRESULT GstFileSourceFilter::Pause() {
  CAutoLock lock(mStateLock);
  if (mState == State_Stopped && mPipeline) {
    if (const HRESULT hr = StartPipeline(); FAILED(hr)) return hr;
  }
  return CSource::Pause();
}

HRESULT GstFileSourceFilter::Stop() {
  CAutoLock lock(mStateLock);
  const HRESULT hr = CSource::Stop();
  if (mPipeline) mPipeline->Pause();
  std::lock_guard guard(mMutex);
  // The next start goes on from the last sample delivered.
  mStart = mCurrent;
  mGstStart = gst::FromReferenceTime(mCurrent);
  return hr;
}

HRESULT GstFileSourceFilter::StartPipeline() {
  for (MovieStream* pin : mPins) {
    if (pin->IsVideo()) {
      const gst::VideoFormat format = pin->ConnectedVideoFormat();
      mPipeline->ConfigureVideoSink(pin->Index(), pin->IsConnected() ? &format : nullptr);
    } else {
      mPipeline->ConfigureAudioSink(pin->Index(), pin->IsConnected());
    }
  }
  return PlayFromStart();
}

HRESULT GstFileSourceFilter::PlayFromStart() {
  GstClockTime start = 0;
  GstClockTime stop = GST_CLOCK_TIME_NONE;
  double rate = 1.0;
  {
    std::lock_guard lock(mMutex);
    start = mGstStart;
    if (mStop >= 0) stop = gst::FromReferenceTime(mStop);
    rate = mRate;
  }
  return mPipeline->Play(start, stop, rate);
}

bool GstFileSourceFilter::IsSeekingPin(const MovieStream* inPin) {
  const MovieStream* first = nullptr;
  for (const MovieStream* pin : mPins) {
    if (!const_cast<MovieStream*>(pin)->IsConnected()) continue;
    if (pin->IsVideo()) return pin == inPin;
    if (first == nullptr) first = pin;
  }
  return first == inPin;
}

void GstFileSourceFilter::Segment(REFERENCE_TIME& outStart, REFERENCE_TIME& outStop, double& outRate) {
  std::lock_guard lock(mMutex);
  outStart = mStart;
  outStop = mStop;
  outRate = mRate;
}

void GstFileSourceFilter::SetCurrent(const MovieStream* inPin, REFERENCE_TIME inMediaTime) {
  if (!IsSeekingPin(inPin)) return;
  std::lock_guard lock(mMutex);
  mCurrent = inMediaTime;
}

void GstFileSourceFilter::ReachedEnd(const MovieStream* inPin) {
  if (!IsSeekingPin(inPin)) return;
  REFERENCE_TIME duration = 0;
  const bool known = mPipeline->Duration(duration);
  std::lock_guard lock(mMutex);
  if (mStop >= 0) mCurrent = mStop;
  else if (known) mCurrent = duration;
}

REFERENCE_TIME GstFileSourceFilter::FrameInterval() {
  for (const MovieStream* pin : mPins)
    if (pin->IsVideo()) return mPipeline->Streams()[pin->Index()].mVideoFormat.mAvgTimePerFrame;
  return 0;
}

HRESULT GstFileSourceFilter::IsFormatSupported(const GUID* inFormat) {
  if (inFormat == nullptr) return E_POINTER;
  if (*inFormat == TIME_FORMAT_MEDIA_TIME) return S_OK;
  return *inFormat == TIME_FORMAT_FRAME && mPipeline && FrameInterval() > 0 ? S_OK : S_FALSE;
}

HRESULT GstFileSourceFilter::GetTimeFormat(GUID* outFormat) {
  if (outFormat == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outFormat = mTimeFormat;
  return S_OK;
}

HRESULT GstFileSourceFilter::SetTimeFormat(const GUID* inFormat) {
  if (inFormat == nullptr) return E_POINTER;
  if (IsFormatSupported(inFormat) != S_OK) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  mTimeFormat = *inFormat;
  return S_OK;
}

bool GstFileSourceFilter::ToMediaTime(const GUID& inFormat, LONGLONG inValue, REFERENCE_TIME& outTime) {
  if (inFormat == TIME_FORMAT_MEDIA_TIME) {
    outTime = inValue;
    return true;
  }
  const REFERENCE_TIME interval = FrameInterval();
  if (!(inFormat == TIME_FORMAT_FRAME) || interval <= 0) return false;
  outTime = inValue * interval;
  return true;
}

bool GstFileSourceFilter::FromMediaTime(const GUID& inFormat, REFERENCE_TIME inTime, LONGLONG& outValue) {
  if (inFormat == TIME_FORMAT_MEDIA_TIME) {
    outValue = inTime;
    return true;
  }
  const REFERENCE_TIME interval = FrameInterval();
  if (!(inFormat == TIME_FORMAT_FRAME) || interval <= 0) return false;
  outValue = static_cast<LONGLONG>(std::llround(static_cast<double>(inTime) / static_cast<double>(interval)));
  return true;
}

HRESULT GstFileSourceFilter::GetDuration(LONGLONG* outDuration) {
  if (outDuration == nullptr) return E_POINTER;
  if (!mPipeline) return E_UNEXPECTED;
  REFERENCE_TIME duration = 0;
  if (!mPipeline->Duration(duration)) return E_FAIL;
  GUID format{};
  GetTimeFormat(&format);
  return FromMediaTime(format, duration, *outDuration) ? S_OK : E_FAIL;
}

HRESULT GstFileSourceFilter::GetStopPosition(LONGLONG* outStop) {
  if (outStop == nullptr) return E_POINTER;
  REFERENCE_TIME stop = -1;
  GUID format{};
  {
    std::lock_guard lock(mMutex);
    stop = mStop;
    format = mTimeFormat;
  }
  if (stop < 0) return GetDuration(outStop);
  return FromMediaTime(format, stop, *outStop) ? S_OK : E_FAIL;
}

HRESULT GstFileSourceFilter::GetCurrentPosition(LONGLONG* outCurrent) {
  if (outCurrent == nullptr) return E_POINTER;
  REFERENCE_TIME current = 0;
  GUID format{};
  {
    std::lock_guard lock(mMutex);
    current = mCurrent;
    format = mTimeFormat;
  }
  return FromMediaTime(format, current, *outCurrent) ? S_OK : E_FAIL;
}

HRESULT GstFileSourceFilter::ConvertTimeFormat(LONGLONG* outTarget, const GUID* inTargetFormat, LONGLONG inSource,
                                               const GUID* inSourceFormat) {
  if (outTarget == nullptr) return E_POINTER;
  GUID current{};
  GetTimeFormat(&current);
  const GUID source = inSourceFormat != nullptr ? *inSourceFormat : current;
  const GUID target = inTargetFormat != nullptr ? *inTargetFormat : current;
  REFERENCE_TIME time = 0;
  if (!ToMediaTime(source, inSource, time) || !FromMediaTime(target, time, *outTarget)) return E_INVALIDARG;
  return S_OK;
}

HRESULT GstFileSourceFilter::RestartPins(const std::function<HRESULT()>& inChange) {
  std::vector<MovieStream*> connected;
  for (MovieStream* pin : mPins)
    if (pin->IsConnected()) connected.push_back(pin);
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = -1;
  double rate = 1.0;
  Segment(start, stop, rate);
  HRESULT result = S_OK;
  // Every pin's thread stops (with a flush downstream) before the change, and all start again.
  std::function<void(size_t)> nest = [&](size_t inIndex) {
    if (inIndex == connected.size()) {
      result = inChange();
      return;
    }
    connected[inIndex]->RestartStreaming([&] { nest(inIndex + 1); }, start, rate);
  };
  nest(0);
  return result;
}

HRESULT GstFileSourceFilter::SetPositions(const MovieStream* inPin, LONGLONG* ioCurrent, DWORD inCurrentFlags,
                                          LONGLONG* ioStop, DWORD inStopFlags) {
  const DWORD currentMode = inCurrentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stopMode = inStopFlags & AM_SEEKING_PositioningBitsMask;
  if ((currentMode != AM_SEEKING_NoPositioning && ioCurrent == nullptr) ||
      (stopMode != AM_SEEKING_NoPositioning && ioStop == nullptr))
    return E_POINTER;
  if (!mPipeline) return E_UNEXPECTED;
  // The graph asks every renderer; only the seeking pin's request moves the movie.
  if (!IsSeekingPin(inPin)) return S_OK;
  REFERENCE_TIME duration = -1;
  if (!mPipeline->Duration(duration)) duration = -1;
  {
    std::lock_guard lock(mMutex);
    const GUID format = mTimeFormat;
    const auto resolve = [&](DWORD inMode, LONGLONG inValue, REFERENCE_TIME inBase, REFERENCE_TIME& outTime) {
      REFERENCE_TIME time = 0;
      if (!ToMediaTime(format, inValue, time)) return false;
      if (inMode == AM_SEEKING_RelativePositioning || inMode == AM_SEEKING_IncrementalPositioning) time += inBase;
      time = std::max<REFERENCE_TIME>(time, 0);
      if (duration >= 0) time = std::min(time, duration);
      outTime = time;
      return true;
    };
    REFERENCE_TIME stop = mStop;
    if (stopMode != AM_SEEKING_NoPositioning &&
        !resolve(stopMode, *ioStop, mStop >= 0 ? mStop : std::max<REFERENCE_TIME>(duration, 0), stop))
      return E_INVALIDARG;
    REFERENCE_TIME start = mStart;
    GstClockTime gstStart = mGstStart;
    if (currentMode != AM_SEEKING_NoPositioning) {
      if (!resolve(currentMode, *ioCurrent, mCurrent, start)) return E_INVALIDARG;
      if (format == TIME_FORMAT_FRAME) {
        // Inside the frame, so that the frame before it (ending where it starts) is not shown.
        gstStart = gst::FromReferenceTime(start) + gst::FromReferenceTime(FrameInterval()) / 4;
      } else {
        // 100-ns units cut the time short of a frame that starts a few nanoseconds later.
        gstStart = gst::FromReferenceTime(start) + 99;
      }
    }
    if (stop >= 0 && stop < start) return VFW_E_START_TIME_AFTER_END;
    mStart = start;
    mGstStart = gstStart;
    mStop = stopMode != AM_SEEKING_NoPositioning ? stop : mStop;
    if (currentMode != AM_SEEKING_NoPositioning) mCurrent = start;
  }
  if (IsStopped()) return S_OK;
  return RestartPins([this] { return PlayFromStart(); });
}

HRESULT GstFileSourceFilter::SetRate(const MovieStream* inPin, double inRate) {
  if (!(inRate > 0.0) || !std::isfinite(inRate)) return E_INVALIDARG;
  if (!mPipeline) return E_UNEXPECTED;
  if (!IsSeekingPin(inPin)) return S_OK;
  {
    std::lock_guard lock(mMutex);
    // The new rate applies from where the movie is.
    mStart = mCurrent;
    mGstStart = gst::FromReferenceTime(mCurrent);
    mRate = inRate;
  }
  if (IsStopped()) return S_OK;
  return RestartPins([this] { return PlayFromStart(); });
}

double GstFileSourceFilter::Rate() {
  std::lock_guard lock(mMutex);
  return mRate;
}

}  // namespace platform::dshow
