#include "platform/dshow/filters/MovieStream.h"

#include <algorithm>
#include <cstring>

#include "platform/dshow/filters/GstFileSourceFilter.h"

namespace platform::dshow {

namespace {

constexpr int kPullMilliseconds = 50;

}  // namespace

MovieStream::MovieStream(HRESULT* outResult, GstFileSourceFilter* inFilter, size_t inIndex, bool inIsVideo,
                         const gst::VideoFormat& inVideoFormat, const gst::AudioFormat& inAudio, LPCOLESTR inName)
    : CSourceStream("Movie stream", outResult, inFilter, inName),
      mMovie(inFilter),
      mIndex(inIndex),
      mVideo(inIsVideo),
      mNativeVideo(inVideoFormat),
      mAudio(inAudio),
      mFormat(inVideoFormat) {
  mTryMyTypesFirst = true;
}

HRESULT MovieStream::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), outObject);
  return CSourceStream::NonDelegatingQueryInterface(inIid, outObject);
}

gst::VideoFormat MovieStream::ConnectedVideoFormat() {
  std::lock_guard lock(mMutex);
  return mFormat;
}

HRESULT MovieStream::GetMediaType(int inPosition, CMediaType* outType) {
  if (outType == nullptr) return E_POINTER;
  if (inPosition < 0) return E_INVALIDARG;
  if (!mVideo) {
    if (inPosition > 0) return VFW_S_NO_MORE_ITEMS;
    *outType = gst::MakeAudioMediaType(mAudio);
    return S_OK;
  }
  // The stream's own format first, then the others the converter makes.
  std::vector<GUID> subtypes{mNativeVideo.mSubtype};
  for (const gst::VideoFormatEntry& entry : gst::VideoFormatTable())
    if (entry.mGstName != nullptr && !(entry.mSubtype == mNativeVideo.mSubtype)) subtypes.push_back(entry.mSubtype);
  if (inPosition >= static_cast<int>(subtypes.size())) return VFW_S_NO_MORE_ITEMS;
  gst::VideoFormat format = mNativeVideo;
  format.mSubtype = subtypes[inPosition];
  *outType = gst::MakeVideoMediaType(format);
  return S_OK;
}

HRESULT MovieStream::CheckMediaType(const CMediaType* inType) {
  if (inType == nullptr) return E_POINTER;
  if (!mVideo) {
    gst::AudioFormat format;
    return gst::AudioFormatOfMediaType(*inType, format) && format.mRate == mAudio.mRate &&
                   format.mChannels == mAudio.mChannels
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  gst::VideoFormat format;
  if (!gst::VideoFormatOfMediaType(*inType, format) || gst::IsMjpg(format.mSubtype) ||
      format.mWidth != mNativeVideo.mWidth || format.mHeight != mNativeVideo.mHeight)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT MovieStream::SetMediaType(const CMediaType* inType) {
  if (mVideo) {
    gst::VideoFormat format;
    if (!gst::VideoFormatOfMediaType(*inType, format)) return VFW_E_INVALIDMEDIATYPE;
    std::lock_guard lock(mMutex);
    mFormat = format;
    mFormat.mParNumerator = mNativeVideo.mParNumerator;
    mFormat.mParDenominator = mNativeVideo.mParDenominator;
  }
  return CSourceStream::SetMediaType(inType);
}

HRESULT MovieStream::DecideBufferSize(IMemAllocator* inAllocator, ALLOCATOR_PROPERTIES* inRequest) {
  ALLOCATOR_PROPERTIES request = *inRequest;
  if (mVideo) {
    std::lock_guard lock(mMutex);
    request.cbBuffer = std::max<long>(request.cbBuffer, gst::VideoFrameSize(mFormat));
    request.cBuffers = std::max<long>(request.cBuffers, 3);
  } else {
    // A quarter of a second a buffer.
    const long block = 2L * mAudio.mChannels;
    request.cbBuffer = std::max<long>(request.cbBuffer, std::max<long>(block, (mAudio.mRate / 4) * block));
    request.cBuffers = std::max<long>(request.cBuffers, 8);
  }
  request.cbAlign = std::max<long>(request.cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  if (const HRESULT hr = inAllocator->SetProperties(&request, &actual); FAILED(hr)) return hr;
  return actual.cbBuffer >= request.cbBuffer ? S_OK : E_FAIL;
}

HRESULT MovieStream::OnThreadStartPlay() {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = -1;
  double rate = 1.0;
  mMovie->Segment(start, stop, rate);
  {
    std::lock_guard lock(mMutex);
    mPending.reset();
    mPendingOffset = 0;
  }
  return DeliverNewSegment(start, stop >= 0 ? stop : INT64_MAX, rate);
}

HRESULT MovieStream::FillBuffer(IMediaSample* inSample) {
  GstMoviePipeline* pipeline = mMovie->Pipeline();
  if (pipeline == nullptr) return E_UNEXPECTED;
  BYTE* data = nullptr;
  inSample->GetPointer(&data);
  REFERENCE_TIME segmentStart = 0;
  REFERENCE_TIME segmentStop = -1;
  double rate = 1.0;
  mMovie->Segment(segmentStart, segmentStop, rate);
  for (;;) {
    if (StopRequested()) return E_ABORT;
    gst::SamplePtr sample;
    gsize offset = 0;
    {
      std::lock_guard lock(mMutex);
      sample = std::move(mPending);
      offset = mPendingOffset;
      mPendingOffset = 0;
    }
    if (!sample) {
      const gst::PullResult pulled = pipeline->Pull(mIndex, kPullMilliseconds, sample);
      if (pulled == gst::PullResult::Timeout) continue;
      if (pulled == gst::PullResult::EndOfStream) {
        if (StopRequested()) return E_ABORT;
        mMovie->ReachedEnd(this);
        return S_FALSE;
      }
    }
    REFERENCE_TIME pts = 0;
    REFERENCE_TIME duration = 0;
    const bool timed = gst::SampleTimes(sample.get(), pts, duration);
    // What an accurate seek still lets through before its start is not shown.
    if (timed && offset == 0) {
      const GstSegment* segment = gst_sample_get_segment(sample.get());
      GstBuffer* buffer = gst_sample_get_buffer(sample.get());
      if (segment != nullptr && segment->format == GST_FORMAT_TIME) {
        const guint64 start = GST_BUFFER_PTS(buffer);
        const guint64 end = GST_BUFFER_DURATION_IS_VALID(buffer) ? start + GST_BUFFER_DURATION(buffer) : start;
        if (!gst_segment_clip(segment, GST_FORMAT_TIME, start, end, nullptr, nullptr)) continue;
      }
    }
    long written = 0;
    if (mVideo) {
      const gst::VideoFormat format = ConnectedVideoFormat();
      written = gst::CopyVideoFrame(sample.get(), format, data, inSample->GetSize());
      if (written == 0) continue;  // a frame of another format (renegotiation) is passed over
    } else {
      GstBuffer* buffer = gst_sample_get_buffer(sample.get());
      const gsize total = buffer != nullptr ? gst_buffer_get_size(buffer) : 0;
      const long block = 2L * mAudio.mChannels;
      const gsize room = static_cast<gsize>((inSample->GetSize() / block) * block);
      const gsize take = std::min(total - offset, room);
      if (take == 0) continue;
      gst_buffer_extract(buffer, offset, data, take);
      written = static_cast<long>(take);
      if (timed) {
        // The part's own time: the buffer's start plus the samples before it.
        pts += static_cast<REFERENCE_TIME>(static_cast<double>(offset / block) * 1e7 / mAudio.mRate);
        duration = static_cast<REFERENCE_TIME>(static_cast<double>(take / block) * 1e7 / mAudio.mRate);
      }
      if (offset + take < total) {
        std::lock_guard lock(mMutex);
        mPending = std::move(sample);
        mPendingOffset = offset + take;
      }
    }
    inSample->SetActualDataLength(written);
    if (timed) {
      REFERENCE_TIME start = static_cast<REFERENCE_TIME>(static_cast<double>(pts - segmentStart) / rate);
      REFERENCE_TIME end = start + std::max<REFERENCE_TIME>(1, static_cast<REFERENCE_TIME>(duration / rate));
      inSample->SetTime(&start, &end);
      REFERENCE_TIME mediaStart = pts;
      REFERENCE_TIME mediaEnd = pts + duration;
      inSample->SetMediaTime(&mediaStart, &mediaEnd);
      mMovie->SetCurrent(this, pts);
    } else {
      inSample->SetTime(nullptr, nullptr);
    }
    inSample->SetSyncPoint(TRUE);
    return S_OK;
  }
}

HRESULT MovieStream::GetCapabilities(DWORD* outCapabilities) {
  if (outCapabilities == nullptr) return E_POINTER;
  *outCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                     AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
  return S_OK;
}

HRESULT MovieStream::CheckCapabilities(DWORD* ioCapabilities) {
  if (ioCapabilities == nullptr) return E_POINTER;
  DWORD have = 0;
  GetCapabilities(&have);
  const DWORD asked = *ioCapabilities;
  *ioCapabilities &= have;
  return *ioCapabilities == asked ? S_OK : (*ioCapabilities != 0 ? S_FALSE : E_FAIL);
}

HRESULT MovieStream::IsFormatSupported(const GUID* inFormat) { return mMovie->IsFormatSupported(inFormat); }

HRESULT MovieStream::QueryPreferredFormat(GUID* outFormat) {
  if (outFormat == nullptr) return E_POINTER;
  *outFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT MovieStream::GetTimeFormat(GUID* outFormat) { return mMovie->GetTimeFormat(outFormat); }

HRESULT MovieStream::IsUsingTimeFormat(const GUID* inFormat) {
  if (inFormat == nullptr) return E_POINTER;
  GUID format{};
  mMovie->GetTimeFormat(&format);
  return format == *inFormat ? S_OK : S_FALSE;
}

HRESULT MovieStream::SetTimeFormat(const GUID* inFormat) { return mMovie->SetTimeFormat(inFormat); }
HRESULT MovieStream::GetDuration(LONGLONG* outDuration) { return mMovie->GetDuration(outDuration); }
HRESULT MovieStream::GetStopPosition(LONGLONG* outStop) { return mMovie->GetStopPosition(outStop); }
HRESULT MovieStream::GetCurrentPosition(LONGLONG* outCurrent) { return mMovie->GetCurrentPosition(outCurrent); }

HRESULT MovieStream::ConvertTimeFormat(LONGLONG* outTarget, const GUID* inTargetFormat, LONGLONG inSource,
                                       const GUID* inSourceFormat) {
  return mMovie->ConvertTimeFormat(outTarget, inTargetFormat, inSource, inSourceFormat);
}

HRESULT MovieStream::SetPositions(LONGLONG* ioCurrent, DWORD inCurrentFlags, LONGLONG* ioStop, DWORD inStopFlags) {
  return mMovie->SetPositions(this, ioCurrent, inCurrentFlags, ioStop, inStopFlags);
}

HRESULT MovieStream::GetPositions(LONGLONG* outCurrent, LONGLONG* outStop) {
  if (outCurrent != nullptr) GetCurrentPosition(outCurrent);
  if (outStop != nullptr && FAILED(GetStopPosition(outStop))) *outStop = 0;
  return S_OK;
}

HRESULT MovieStream::GetAvailable(LONGLONG* outEarliest, LONGLONG* outLatest) {
  if (outEarliest != nullptr) *outEarliest = 0;
  if (outLatest != nullptr && FAILED(GetDuration(outLatest))) *outLatest = 0;
  return S_OK;
}

HRESULT MovieStream::SetRate(double inRate) { return mMovie->SetRate(this, inRate); }

HRESULT MovieStream::GetRate(double* outRate) {
  if (outRate == nullptr) return E_POINTER;
  *outRate = mMovie->Rate();
  return S_OK;
}

HRESULT MovieStream::GetPreroll(LONGLONG* outPreroll) {
  if (outPreroll == nullptr) return E_POINTER;
  *outPreroll = 0;
  return S_OK;
}

}  // namespace platform::dshow
