#include "platform/dshow/filters/CaptureStream.h"

#include <algorithm>
#include <cstring>

#include "platform/dshow/CSource.h"

namespace platform::dshow {

CaptureStream::CaptureStream(HRESULT* outResult, CSource* inFilter)
    : CSourceStream("Capture stream", outResult, inFilter, u"Capture") {
  mTryMyTypesFirst = true;
}

CaptureStream::~CaptureStream() {
  // The thread may still pull from the device: it ends first.
  Inactive();
}

HRESULT CaptureStream::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), outObject);
  if (inIid == ks::IKsPropertySet::kIid) return GetInterface(static_cast<ks::IKsPropertySet*>(this), outObject);
  return CSourceStream::NonDelegatingQueryInterface(inIid, outObject);
}

void CaptureStream::SetDevice(std::unique_ptr<GstCaptureDevice> inDevice) {
  std::lock_guard lock(mMutex);
  mDevice = std::move(inDevice);
  mSelected = false;
  mFormat = mDevice && !mDevice->Capabilities().empty() ? mDevice->Capabilities().front().mFormat : gst::VideoFormat{};
}

bool CaptureStream::Normalise(const AM_MEDIA_TYPE& inType, gst::VideoFormat& outFormat) {
  gst::VideoFormat format;
  if (!mDevice || !gst::VideoFormatOfMediaType(inType, format)) return false;
  const int index = mDevice->FindCapability(format);
  if (index < 0) return false;
  format.mAvgTimePerFrame = mDevice->Capabilities()[index].NearestRate(format.mAvgTimePerFrame).mInterval;
  format.mParNumerator = format.mParDenominator = 1;
  outFormat = format;
  return true;
}

HRESULT CaptureStream::GetMediaType(int inPosition, CMediaType* outType) {
  if (outType == nullptr) return E_POINTER;
  if (inPosition < 0) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  if (!mDevice) return VFW_S_NO_MORE_ITEMS;
  if (mSelected) {
    if (inPosition > 0) return VFW_S_NO_MORE_ITEMS;
    *outType = gst::MakeVideoMediaType(mFormat);
    return S_OK;
  }
  const auto& capabilities = mDevice->Capabilities();
  if (inPosition >= static_cast<int>(capabilities.size())) return VFW_S_NO_MORE_ITEMS;
  *outType = gst::MakeVideoMediaType(capabilities[inPosition].mFormat);
  return S_OK;
}

HRESULT CaptureStream::CheckMediaType(const CMediaType* inType) {
  if (inType == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  gst::VideoFormat format;
  if (!Normalise(*inType, format)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (mSelected && (!(format.mSubtype == mFormat.mSubtype) || format.mWidth != mFormat.mWidth ||
                    format.mHeight != mFormat.mHeight))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CaptureStream::SetMediaType(const CMediaType* inType) {
  {
    std::lock_guard lock(mMutex);
    gst::VideoFormat format;
    if (!Normalise(*inType, format)) return VFW_E_INVALIDMEDIATYPE;
    mFormat = format;
  }
  return CSourceStream::SetMediaType(inType);
}

HRESULT CaptureStream::DecideBufferSize(IMemAllocator* inAllocator, ALLOCATOR_PROPERTIES* inRequest) {
  ALLOCATOR_PROPERTIES request = *inRequest;
  {
    std::lock_guard lock(mMutex);
    request.cbBuffer = std::max<long>(request.cbBuffer, gst::VideoFrameSize(mFormat));
  }
  request.cBuffers = std::max<long>(request.cBuffers, 3);
  request.cbAlign = std::max<long>(request.cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  if (const HRESULT hr = inAllocator->SetProperties(&request, &actual); FAILED(hr)) return hr;
  return actual.cbBuffer >= request.cbBuffer ? S_OK : E_FAIL;
}

HRESULT CaptureStream::Active() {
  CAutoLock lock(*mLock);
  if (!IsConnected()) return CSourceStream::Active();
  // The pipeline's own streaming thread delivers (OnSample): the pin starts no thread of its own.
  if (const HRESULT hr = CBaseOutputPin::Active(); FAILED(hr)) return hr;
  GstCaptureDevice* device = nullptr;
  gst::VideoFormat format;
  {
    std::lock_guard guard(mMutex);
    device = mDevice.get();
    format = mFormat;
    mFirstFrame = true;
  }
  if (device == nullptr) {
    CBaseOutputPin::Inactive();
    return VFW_E_NOT_CONNECTED;
  }
  mDelivering = true;
  CBaseFilter* filter = mFilter;
  GstCaptureDevice::Handlers handlers;
  handlers.mOnSample = [this](GstSample* inSample) { OnSample(inSample); };
  handlers.mOnEnd = [this] { OnEnd(); };
  handlers.mOnError = [filter](HRESULT inError) { filter->NotifyEvent(EC_ERRORABORT, inError, 0); };
  if (const HRESULT hr = device->Start(format, std::move(handlers)); FAILED(hr)) {
    mDelivering = false;
    CBaseOutputPin::Inactive();
    return hr;
  }
  return S_OK;
}

HRESULT CaptureStream::Run(REFERENCE_TIME inStart) {
  com::ComPtr<IReferenceClock> clock;
  mSource->GetSyncSource(clock.ReleaseAndGetAddressOf());
  {
    std::lock_guard lock(mMutex);
    mRunClock = clock;
    mRunStart = inStart;
    mRunning = true;
  }
  return CSourceStream::Run(inStart);
}

void CaptureStream::Halt() {
  std::lock_guard lock(mMutex);
  mRunning = false;
  mRunClock.Reset();
}

HRESULT CaptureStream::Inactive() {
  mDelivering = false;
  // Decommitting first wakes a streaming thread that waits for a buffer.
  const HRESULT hr = CSourceStream::Inactive();
  GstCaptureDevice* device = nullptr;
  {
    std::lock_guard lock(mMutex);
    device = mDevice.get();
  }
  // Without the lock: the streaming thread may need it before it leaves the sink.
  if (device != nullptr) device->Stop();
  return hr;
}

void CaptureStream::OnSample(GstSample* inSample) {
  if (!mDelivering) return;
  IMediaSample* sample = nullptr;
  // Decommitted (stopping) or no buffer: the frame is passed over, as a live source drops frames.
  if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr) return;
  if (!mDelivering || Fill(inSample, sample) != S_OK) {
    sample->Release();
    return;
  }
  const HRESULT hr = Deliver(sample);
  sample->Release();
  if (FAILED(hr)) {
    // The stream ends here, as a delivering thread of the pin's own would; a stopped downstream
    // filter is no stream error.
    if (mDelivering.exchange(false) && hr != VFW_E_WRONG_STATE && hr != VFW_E_NOT_CONNECTED)
      mSource->NotifyEvent(EC_ERRORABORT, hr, 0);
  }
}

void CaptureStream::OnEnd() {
  // A live source only ends when the device went away.
  if (mDelivering.exchange(false)) DeliverEndOfStream();
}

HRESULT CaptureStream::FillBuffer(IMediaSample*) {
  // Never called: the pin has no thread that fills buffers.
  return E_UNEXPECTED;
}

HRESULT CaptureStream::Fill(GstSample* inFrame, IMediaSample* inSample) {
  gst::VideoFormat format;
  GstCaptureDevice* device = nullptr;
  com::ComPtr<IReferenceClock> clock;
  REFERENCE_TIME runStart = 0;
  bool first = false;
  {
    std::lock_guard lock(mMutex);
    device = mDevice.get();
    format = mFormat;
    if (mRunning) clock = mRunClock;
    runStart = mRunStart;
  }
  if (device == nullptr) return E_UNEXPECTED;
  BYTE* data = nullptr;
  inSample->GetPointer(&data);
  const long written = gst::CopyVideoFrame(inFrame, format, data, inSample->GetSize());
  if (written == 0) return S_FALSE;  // a frame that does not fit the connection is passed over
  inSample->SetActualDataLength(written);
  REFERENCE_TIME now = 0;
  if (clock && SUCCEEDED(clock->GetTime(&now))) {
    // Stamped with the stream time at which the frame was captured.
    REFERENCE_TIME start = std::max<REFERENCE_TIME>(0, now - runStart - device->Age(inFrame));
    REFERENCE_TIME end = start + std::max<REFERENCE_TIME>(1, format.mAvgTimePerFrame);
    inSample->SetTime(&start, &end);
  } else {
    inSample->SetTime(nullptr, nullptr);
  }
  inSample->SetSyncPoint(TRUE);
  {
    std::lock_guard lock(mMutex);
    first = mFirstFrame;
    mFirstFrame = false;
  }
  inSample->SetDiscontinuity(first);
  return S_OK;
}

ks::VIDEO_STREAM_CONFIG_CAPS CaptureStream::CapsOf(const CaptureCapability& inCapability) const {
  ks::VIDEO_STREAM_CONFIG_CAPS caps{};
  caps.guid = ks::FORMAT_VideoInfo;
  caps.InputSize = {inCapability.mMaxWidth, inCapability.mMaxHeight};
  caps.MinCroppingSize = caps.MinOutputSize = {inCapability.mMinWidth, inCapability.mMinHeight};
  caps.MaxCroppingSize = caps.MaxOutputSize = {inCapability.mMaxWidth, inCapability.mMaxHeight};
  caps.CropGranularityX = caps.OutputGranularityX = inCapability.mStepX;
  caps.CropGranularityY = caps.OutputGranularityY = inCapability.mStepY;
  caps.CropAlignX = caps.CropAlignY = 1;
  caps.MinFrameInterval = inCapability.mRates.empty() ? 0 : inCapability.mRates.front().mInterval;
  caps.MaxFrameInterval = inCapability.mRates.empty() ? 0
                          : inCapability.mRateRange ? inCapability.mRates[1].mInterval
                                                    : inCapability.mRates.back().mInterval;
  gst::VideoFormat smallest = inCapability.mFormat;
  smallest.mWidth = inCapability.mMinWidth;
  smallest.mHeight = inCapability.mMinHeight;
  const double slowest = caps.MaxFrameInterval > 0 ? 1e7 / static_cast<double>(caps.MaxFrameInterval) : 0.0;
  const double fastest = caps.MinFrameInterval > 0 ? 1e7 / static_cast<double>(caps.MinFrameInterval) : 0.0;
  const double bits = 8.0 * static_cast<double>(gst::VideoFrameSize(inCapability.mFormat)) * fastest;
  caps.MinBitsPerSecond = static_cast<LONG>(std::min(2147483647.0, 8.0 * gst::VideoFrameSize(smallest) * slowest));
  caps.MaxBitsPerSecond = static_cast<LONG>(std::min(2147483647.0, bits));
  return caps;
}

HRESULT CaptureStream::SetFormat(AM_MEDIA_TYPE* inType) {
  if (inType == nullptr) return E_POINTER;
  {
    std::lock_guard lock(mMutex);
    gst::VideoFormat format;
    if (!Normalise(*inType, format)) return VFW_E_INVALIDMEDIATYPE;
    if (IsConnected() && !mSource->IsStopped()) return VFW_E_NOT_STOPPED;
    mFormat = format;
    mSelected = true;
  }
  if (!IsConnected()) return S_OK;
  IFilterGraph* graph = mSource->GetFilterGraph();
  if (graph == nullptr) return VFW_E_NOT_IN_GRAPH;
  return graph->Reconnect(static_cast<IPin*>(this));
}

HRESULT CaptureStream::GetFormat(AM_MEDIA_TYPE** outType) {
  if (outType == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (!mDevice) return VFW_E_NOT_CONNECTED;
  const CMediaType type = gst::MakeVideoMediaType(mFormat);
  *outType = CreateMediaType(&type);
  return *outType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CaptureStream::GetNumberOfCapabilities(int* outCount, int* outSize) {
  if (outCount == nullptr || outSize == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outCount = mDevice ? static_cast<int>(mDevice->Capabilities().size()) : 0;
  *outSize = sizeof(ks::VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT CaptureStream::GetStreamCaps(int inIndex, AM_MEDIA_TYPE** outType, BYTE* outCaps) {
  if (outType == nullptr || outCaps == nullptr) return E_POINTER;
  *outType = nullptr;
  std::lock_guard lock(mMutex);
  if (!mDevice || inIndex < 0 || inIndex >= static_cast<int>(mDevice->Capabilities().size())) return S_FALSE;
  const CaptureCapability& capability = mDevice->Capabilities()[inIndex];
  const CMediaType type = gst::MakeVideoMediaType(capability.mFormat);
  *outType = CreateMediaType(&type);
  if (*outType == nullptr) return E_OUTOFMEMORY;
  const ks::VIDEO_STREAM_CONFIG_CAPS caps = CapsOf(capability);
  std::memcpy(outCaps, &caps, sizeof(caps));
  return S_OK;
}

HRESULT CaptureStream::Set(REFGUID inSet, DWORD, void*, DWORD, void*, DWORD) {
  return inSet == ks::AMPROPSETID_Pin ? E_PROP_ID_UNSUPPORTED : E_PROP_SET_UNSUPPORTED;
}

HRESULT CaptureStream::Get(REFGUID inSet, DWORD inId, void*, DWORD, void* outPropertyData, DWORD inDataLength,
                           DWORD* outBytesReturned) {
  if (!(inSet == ks::AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
  if (inId != ks::AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (outPropertyData == nullptr) return E_POINTER;
  if (inDataLength < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(outPropertyData, &ks::PIN_CATEGORY_CAPTURE, sizeof(GUID));
  if (outBytesReturned != nullptr) *outBytesReturned = sizeof(GUID);
  return S_OK;
}

HRESULT CaptureStream::QuerySupported(REFGUID inSet, DWORD inId, DWORD* outTypeSupport) {
  if (!(inSet == ks::AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
  if (inId != ks::AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (outTypeSupport != nullptr) *outTypeSupport = ks::KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

}  // namespace platform::dshow
