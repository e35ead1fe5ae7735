#include "tests/support/ScriptedSourceFilter.h"

#include <algorithm>
#include <cstring>

#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/Variant.h"
#include "platform/dshow/CMediaSample.h"

namespace vek::test {

using namespace platform::ks;

namespace {

std::mutex& ScriptsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::u16string, ScriptedSourceScript>& Scripts() {
  static std::map<std::u16string, ScriptedSourceScript> scripts;
  return scripts;
}

bool FindScript(const std::u16string& inName, ScriptedSourceScript& outScript) {
  std::lock_guard lock(ScriptsMutex());
  const auto found = Scripts().find(inName);
  if (found == Scripts().end()) return false;
  outScript = found->second;
  return true;
}

std::u16string ReadBagText(IPropertyBag* inBag, const char16_t* inName) {
  platform::com::VARIANT value;
  platform::com::VariantInit(&value);
  std::u16string text;
  if (SUCCEEDED(inBag->Read(inName, &value, nullptr)) && value.vt == platform::com::VT_BSTR && value.bstrVal != nullptr)
    text = value.bstrVal;
  platform::com::VariantClear(&value);
  return text;
}

constexpr DWORD kPinCategoryProperty = 0;

}  // namespace

ScriptedSourceFilter::ScriptedSourceFilter(const ScriptedSourceScript& inScript, HRESULT* outResult)
    : CSource("Scripted source", nullptr, kClsid, outResult) {
  mStream = new ScriptedSourceStream(outResult, this, inScript);
}

ScriptedSourceFilter::~ScriptedSourceFilter() = default;

void ScriptedSourceFilter::SetScript(const std::u16string& inName, const ScriptedSourceScript& inScript) {
  std::lock_guard lock(ScriptsMutex());
  Scripts()[inName] = inScript;
}

void ScriptedSourceFilter::ClearScripts() {
  std::lock_guard lock(ScriptsMutex());
  Scripts().clear();
}

CUnknown* ScriptedSourceFilter::CreateInstance(IUnknown*, HRESULT* outResult) {
  return new ScriptedSourceFilter(ScriptedSourceScript{}, outResult);
}

void ScriptedSourceFilter::Register(bool inFileSource) {
  platform::com::RegisterClass(kClsid, [](REFIID inIid, void** outObject) {
    HRESULT hr = S_OK;
    CUnknown* filter = CreateInstance(nullptr, &hr);
    filter->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(inIid, outObject);
    filter->NonDelegatingRelease();
    return hr;
  });
  if (inFileSource) RegisterFilter(FileSourceRegistration());
}

FilterRegistration ScriptedSourceFilter::FileSourceRegistration() {
  FilterRegistration registration;
  registration.mClsid = kClsid;
  registration.mName = u"Scripted Source";
  registration.mIsFileSource = true;
  registration.mExtensions = {u"script"};
  return registration;
}

HRESULT ScriptedSourceFilter::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IPersistPropertyBag::kIid) return GetInterface(static_cast<IPersistPropertyBag*>(this), outObject);
  if (inIid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), outObject);
  return CSource::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT ScriptedSourceFilter::Load(IPropertyBag* inBag, IErrorLog*) {
  if (inBag == nullptr) return E_POINTER;
  {
    std::lock_guard lock(mMutex);
    mFriendlyName = ReadBagText(inBag, u"FriendlyName");
    mDevicePath = ReadBagText(inBag, u"DevicePath");
  }
  ScriptedSourceScript script;
  // A device whose endpoint names no script cannot be opened, as a camera that is gone.
  if (!FindScript(ReadBagText(inBag, u"Endpoint"), script)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  mStream->SetScript(script);
  return S_OK;
}

HRESULT ScriptedSourceFilter::Save(IPropertyBag*, BOOL, BOOL) { return E_NOTIMPL; }

HRESULT ScriptedSourceFilter::Load(LPCOLESTR inFileName, const AM_MEDIA_TYPE*) {
  if (inFileName == nullptr) return E_POINTER;
  ScriptedSourceScript script;
  if (!FindScript(inFileName, script)) return VFW_E_UNKNOWN_FILE_TYPE;
  {
    std::lock_guard lock(mMutex);
    mFile = inFileName;
  }
  mStream->SetScript(script);
  return S_OK;
}

HRESULT ScriptedSourceFilter::GetCurFile(LPOLESTR* outFileName, AM_MEDIA_TYPE* outType) {
  if (outFileName == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  auto* text = static_cast<OLECHAR*>(CoTaskMemAlloc((mFile.size() + 1) * sizeof(OLECHAR)));
  if (text == nullptr) return E_OUTOFMEMORY;
  std::copy(mFile.begin(), mFile.end(), text);
  text[mFile.size()] = u'\0';
  *outFileName = text;
  if (outType != nullptr) std::memset(outType, 0, sizeof(*outType));
  return S_OK;
}

std::u16string ScriptedSourceFilter::FriendlyName() {
  std::lock_guard lock(mMutex);
  return mFriendlyName;
}

std::u16string ScriptedSourceFilter::DevicePath() {
  std::lock_guard lock(mMutex);
  return mDevicePath;
}

ScriptedSourceStream::ScriptedSourceStream(HRESULT* outResult, ScriptedSourceFilter* inFilter,
                                           const ScriptedSourceScript& inScript)
    : CSourceStream("Scripted stream", outResult, inFilter, u"Capture"), mTimeFormat(TIME_FORMAT_MEDIA_TIME) {
  SetScript(inScript);
  mTryMyTypesFirst = true;
}

void ScriptedSourceStream::SetScript(const ScriptedSourceScript& inScript) {
  std::lock_guard lock(mMutex);
  mScript = inScript;
  mSelected = -1;
  mFormat = mScript.mFormats.empty() ? ScriptedVideoFormat{} : mScript.mFormats.front();
  mNextFrame = mSegmentFirst = 0;
}

HRESULT ScriptedSourceStream::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), outObject);
  if (inIid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), outObject);
  if (inIid == IKsPropertySet::kIid) return GetInterface(static_cast<IKsPropertySet*>(this), outObject);
  return CSourceStream::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT ScriptedSourceStream::GetMediaType(int inPosition, CMediaType* outType) {
  std::lock_guard lock(mMutex);
  if (inPosition < 0) return E_INVALIDARG;
  if (mSelected >= 0) {
    // A chosen capture format is the only one offered.
    if (inPosition > 0) return VFW_S_NO_MORE_ITEMS;
    *outType = MakeVideoType(mFormat);
    return S_OK;
  }
  if (inPosition >= static_cast<int>(mScript.mFormats.size())) return VFW_S_NO_MORE_ITEMS;
  *outType = MakeVideoType(mScript.mFormats[inPosition]);
  return S_OK;
}

HRESULT ScriptedSourceStream::SetMediaType(const CMediaType* inType) {
  ScriptedVideoFormat format;
  if (!FormatOfType(*inType, format)) return VFW_E_INVALIDMEDIATYPE;
  {
    std::lock_guard lock(mMutex);
    mFormat = format;
  }
  return CSourceStream::SetMediaType(inType);
}

HRESULT ScriptedSourceStream::DecideBufferSize(IMemAllocator* inAllocator, ALLOCATOR_PROPERTIES* inRequest) {
  ALLOCATOR_PROPERTIES request = *inRequest;
  {
    std::lock_guard lock(mMutex);
    request.cbBuffer = std::max<long>(request.cbBuffer, FrameSize(mFormat));
  }
  request.cBuffers = std::max<long>(request.cBuffers, 3);
  ALLOCATOR_PROPERTIES actual{};
  if (const HRESULT hr = inAllocator->SetProperties(&request, &actual); FAILED(hr)) return hr;
  return actual.cbBuffer >= request.cbBuffer ? S_OK : E_FAIL;
}

REFERENCE_TIME ScriptedSourceStream::FrameDuration() const {
  return mFormat.mFps > 0 ? static_cast<REFERENCE_TIME>(10000000.0 / mFormat.mFps) : 333333;
}

void ScriptedSourceStream::SetHold(bool inHold) {
  std::lock_guard lock(mMutex);
  mHold = inHold;
  mHoldChanged.notify_all();
}

HRESULT ScriptedSourceStream::FillBuffer(IMediaSample* inSample) {
  std::unique_lock lock(mMutex);
  // A stop request is only a flag: it is looked at every 10 ms.
  while (mHold && !StopRequested()) mHoldChanged.wait_for(lock, std::chrono::milliseconds(10));
  if (StopRequested()) return E_ABORT;
  const int64_t last = mStopFrame >= 0 ? mStopFrame : mScript.mFrameCount;
  if (last >= 0 && mNextFrame >= last) return S_FALSE;
  BYTE* data = nullptr;
  inSample->GetPointer(&data);
  const long written = WriteScriptedFrame(mFormat, static_cast<uint32_t>(mNextFrame), data, inSample->GetSize());
  if (written == 0) return E_FAIL;
  inSample->SetActualDataLength(written);
  if (mScript.mTimeStamps) {
    const double perFrame = static_cast<double>(FrameDuration()) / mRate;
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>((mNextFrame - mSegmentFirst) * perFrame);
    REFERENCE_TIME end = static_cast<REFERENCE_TIME>((mNextFrame - mSegmentFirst + 1) * perFrame);
    inSample->SetTime(&start, &end);
  } else {
    inSample->SetTime(nullptr, nullptr);
  }
  inSample->SetSyncPoint(TRUE);
  inSample->SetDiscontinuity(mNextFrame == mSegmentFirst);
  if (mFormat.mInterlaced) {
    IMediaSample2* sample2 = nullptr;
    if (SUCCEEDED(inSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
      AM_SAMPLE2_PROPERTIES properties{};
      sample2->GetProperties(sizeof(properties), reinterpret_cast<BYTE*>(&properties));
      // Odd frames are woven, even ones are two fields.
      properties.dwTypeSpecificFlags = AM_VIDEO_FLAG_FIELD1FIRST | ((mNextFrame & 1) ? AM_VIDEO_FLAG_WEAVE : 0);
      sample2->SetProperties(sizeof(properties), reinterpret_cast<const BYTE*>(&properties));
      sample2->Release();
    }
  }
  ++mNextFrame;
  return S_OK;
}

HRESULT ScriptedSourceStream::Notify(IBaseFilter*, Quality) {
  std::lock_guard lock(mMutex);
  ++mCalls.mQualityMessages;
  return S_OK;
}

HRESULT ScriptedSourceStream::MakeCaps(size_t inIndex, VIDEO_STREAM_CONFIG_CAPS& outCaps) const {
  if (inIndex < mScript.mCaps.size()) {
    outCaps = mScript.mCaps[inIndex];
    return S_OK;
  }
  const ScriptedVideoFormat& format = mScript.mFormats[inIndex];
  outCaps = {};
  outCaps.guid = format.mInterlaced ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
  outCaps.InputSize = outCaps.MinCroppingSize = outCaps.MaxCroppingSize = {format.mWidth, format.mHeight};
  outCaps.MinOutputSize = outCaps.MaxOutputSize = {format.mWidth, format.mHeight};
  outCaps.CropGranularityX = outCaps.CropGranularityY = 1;
  outCaps.OutputGranularityX = outCaps.OutputGranularityY = 1;
  const LONGLONG perFrame = format.mFps > 0 ? static_cast<LONGLONG>(10000000.0 / format.mFps) : 333333;
  outCaps.MinFrameInterval = outCaps.MaxFrameInterval = perFrame;
  const LONG bits = static_cast<LONG>(FrameSize(format) * 8 * (format.mFps > 0 ? format.mFps : 30));
  outCaps.MinBitsPerSecond = outCaps.MaxBitsPerSecond = bits;
  return S_OK;
}

HRESULT ScriptedSourceStream::SetFormat(AM_MEDIA_TYPE* inType) {
  if (inType == nullptr) return E_POINTER;
  ScriptedVideoFormat wanted;
  if (!FormatOfType(*inType, wanted)) return VFW_E_INVALIDMEDIATYPE;
  {
    std::lock_guard lock(mMutex);
    ++mCalls.mSetFormats;
    int match = -1;
    for (size_t i = 0; i < mScript.mFormats.size() && match < 0; ++i) {
      const ScriptedVideoFormat& offered = mScript.mFormats[i];
      if (offered.mFormat != wanted.mFormat || offered.mWidth != wanted.mWidth || offered.mHeight != wanted.mHeight ||
          offered.mInterlaced != wanted.mInterlaced)
        continue;
      VIDEO_STREAM_CONFIG_CAPS caps;
      MakeCaps(i, caps);
      const LONGLONG perFrame = wanted.mFps > 0 ? static_cast<LONGLONG>(10000000.0 / wanted.mFps + 0.5) : 0;
      // The rate must lie within the capability's intervals (a little rounding allowed).
      if (perFrame != 0 && (perFrame + 1 < caps.MinFrameInterval || perFrame > caps.MaxFrameInterval + 1)) continue;
      match = static_cast<int>(i);
    }
    if (match < 0) return VFW_E_INVALIDMEDIATYPE;
    mSelected = match;
    mFormat = wanted;
  }
  if (IsConnected()) {
    IFilterGraph* graph = mSource->GetFilterGraph();
    if (graph == nullptr) return VFW_E_NOT_IN_GRAPH;
    return graph->Reconnect(static_cast<IPin*>(this));
  }
  return S_OK;
}

HRESULT ScriptedSourceStream::GetFormat(AM_MEDIA_TYPE** outType) {
  if (outType == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  const CMediaType type = MakeVideoType(mFormat);
  *outType = CreateMediaType(&type);
  return *outType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT ScriptedSourceStream::GetNumberOfCapabilities(int* outCount, int* outSize) {
  if (outCount == nullptr || outSize == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outCount = static_cast<int>(mScript.mFormats.size());
  *outSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT ScriptedSourceStream::GetStreamCaps(int inIndex, AM_MEDIA_TYPE** outType, BYTE* outCaps) {
  if (outType == nullptr || outCaps == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (inIndex < 0 || inIndex >= static_cast<int>(mScript.mFormats.size())) return S_FALSE;
  VIDEO_STREAM_CONFIG_CAPS caps;
  MakeCaps(static_cast<size_t>(inIndex), caps);
  const CMediaType type = MakeVideoType(mScript.mFormats[inIndex]);
  *outType = CreateMediaType(&type);
  if (*outType == nullptr) return E_OUTOFMEMORY;
  std::memcpy(outCaps, &caps, sizeof(caps));
  return S_OK;
}

HRESULT ScriptedSourceStream::GetCapabilities(DWORD* outCapabilities) {
  if (outCapabilities == nullptr) return E_POINTER;
  *outCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                     AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
  return S_OK;
}

HRESULT ScriptedSourceStream::CheckCapabilities(DWORD* ioCapabilities) {
  if (ioCapabilities == nullptr) return E_POINTER;
  DWORD have = 0;
  GetCapabilities(&have);
  const DWORD asked = *ioCapabilities;
  *ioCapabilities &= have;
  return *ioCapabilities == asked ? S_OK : (*ioCapabilities != 0 ? S_FALSE : E_FAIL);
}

HRESULT ScriptedSourceStream::IsFormatSupported(const GUID* inFormat) {
  if (inFormat == nullptr) return E_POINTER;
  return *inFormat == TIME_FORMAT_MEDIA_TIME || *inFormat == TIME_FORMAT_FRAME ? S_OK : S_FALSE;
}

HRESULT ScriptedSourceStream::QueryPreferredFormat(GUID* outFormat) {
  if (outFormat == nullptr) return E_POINTER;
  *outFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT ScriptedSourceStream::GetTimeFormat(GUID* outFormat) {
  if (outFormat == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outFormat = mTimeFormat;
  return S_OK;
}

HRESULT ScriptedSourceStream::IsUsingTimeFormat(const GUID* inFormat) {
  if (inFormat == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  return *inFormat == mTimeFormat ? S_OK : S_FALSE;
}

HRESULT ScriptedSourceStream::SetTimeFormat(const GUID* inFormat) {
  if (inFormat == nullptr) return E_POINTER;
  if (IsFormatSupported(inFormat) != S_OK) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  mTimeFormat = *inFormat;
  mCalls.mTimeFormats.push_back(*inFormat);
  return S_OK;
}

HRESULT ScriptedSourceStream::GetDuration(LONGLONG* outDuration) {
  if (outDuration == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (mScript.mFrameCount < 0) return E_NOTIMPL;
  *outDuration = mTimeFormat == TIME_FORMAT_FRAME ? mScript.mFrameCount : mScript.mFrameCount * FrameDuration();
  return S_OK;
}

HRESULT ScriptedSourceStream::GetStopPosition(LONGLONG* outStop) {
  if (outStop == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  const int64_t stop = mStopFrame >= 0 ? mStopFrame : mScript.mFrameCount;
  if (stop < 0) return E_NOTIMPL;
  *outStop = mTimeFormat == TIME_FORMAT_FRAME ? stop : stop * FrameDuration();
  return S_OK;
}

HRESULT ScriptedSourceStream::GetCurrentPosition(LONGLONG* outCurrent) {
  if (outCurrent == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outCurrent = mTimeFormat == TIME_FORMAT_FRAME ? mNextFrame : mNextFrame * FrameDuration();
  return S_OK;
}

HRESULT ScriptedSourceStream::ConvertTimeFormat(LONGLONG* outTarget, const GUID* inTargetFormat, LONGLONG inSource,
                                                const GUID* inSourceFormat) {
  if (outTarget == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  const GUID source = inSourceFormat != nullptr ? *inSourceFormat : mTimeFormat;
  const GUID target = inTargetFormat != nullptr ? *inTargetFormat : mTimeFormat;
  if (source == target) {
    *outTarget = inSource;
  } else if (source == TIME_FORMAT_FRAME && target == TIME_FORMAT_MEDIA_TIME) {
    *outTarget = inSource * FrameDuration();
  } else if (source == TIME_FORMAT_MEDIA_TIME && target == TIME_FORMAT_FRAME) {
    *outTarget = inSource / FrameDuration();
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

int64_t ScriptedSourceStream::FramesFromPosition(LONGLONG inPosition) const {
  return mTimeFormat == TIME_FORMAT_FRAME ? inPosition : inPosition / FrameDuration();
}

HRESULT ScriptedSourceStream::SetPositions(LONGLONG* ioCurrent, DWORD inCurrentFlags, LONGLONG* ioStop,
                                           DWORD inStopFlags) {
  const DWORD currentMode = inCurrentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stopMode = inStopFlags & AM_SEEKING_PositioningBitsMask;
  if ((currentMode != AM_SEEKING_NoPositioning && ioCurrent == nullptr) ||
      (stopMode != AM_SEEKING_NoPositioning && ioStop == nullptr))
    return E_POINTER;
  int64_t frame = 0;
  REFERENCE_TIME segmentStart = 0;
  double rate = 1.0;
  {
    std::lock_guard lock(mMutex);
    if (stopMode == AM_SEEKING_AbsolutePositioning) mStopFrame = FramesFromPosition(*ioStop);
    if (currentMode == AM_SEEKING_NoPositioning) return S_OK;
    mCalls.mPositions.push_back(*ioCurrent);
    mCalls.mPositionFormats.push_back(mTimeFormat);
    frame = FramesFromPosition(*ioCurrent);
    if (currentMode == AM_SEEKING_RelativePositioning) frame += mNextFrame;
    frame = std::max<int64_t>(frame, 0);
    if (mScript.mFrameCount >= 0) frame = std::min(frame, mScript.mFrameCount);
    segmentStart = frame * FrameDuration();
    rate = mRate;
  }
  return RestartStreaming(
      [&] {
        std::lock_guard lock(mMutex);
        mNextFrame = mSegmentFirst = frame;
      },
      segmentStart, rate);
}

HRESULT ScriptedSourceStream::GetPositions(LONGLONG* outCurrent, LONGLONG* outStop) {
  if (outCurrent != nullptr) GetCurrentPosition(outCurrent);
  if (outStop != nullptr && FAILED(GetStopPosition(outStop))) *outStop = 0;
  return S_OK;
}

HRESULT ScriptedSourceStream::GetAvailable(LONGLONG* outEarliest, LONGLONG* outLatest) {
  if (outEarliest != nullptr) *outEarliest = 0;
  if (outLatest != nullptr && FAILED(GetDuration(outLatest))) *outLatest = 0;
  return S_OK;
}

HRESULT ScriptedSourceStream::SetRate(double inRate) {
  if (inRate <= 0.0) return E_INVALIDARG;
  REFERENCE_TIME segmentStart = 0;
  {
    std::lock_guard lock(mMutex);
    mCalls.mRates.push_back(inRate);
    segmentStart = mNextFrame * FrameDuration();
  }
  return RestartStreaming(
      [&] {
        std::lock_guard lock(mMutex);
        mRate = inRate;
        mSegmentFirst = mNextFrame;
      },
      segmentStart, inRate);
}

HRESULT ScriptedSourceStream::GetRate(double* outRate) {
  if (outRate == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outRate = mRate;
  return S_OK;
}

HRESULT ScriptedSourceStream::GetPreroll(LONGLONG* outPreroll) {
  if (outPreroll == nullptr) return E_POINTER;
  *outPreroll = 0;
  return S_OK;
}

HRESULT ScriptedSourceStream::Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) { return E_PROP_ID_UNSUPPORTED; }

HRESULT ScriptedSourceStream::Get(REFGUID inSet, DWORD inId, void*, DWORD, void* outPropertyData, DWORD inDataLength,
                                  DWORD* outBytesReturned) {
  if (!(inSet == AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
  if (inId != kPinCategoryProperty) return E_PROP_ID_UNSUPPORTED;
  if (outPropertyData == nullptr) return E_POINTER;
  if (inDataLength < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(outPropertyData, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
  if (outBytesReturned != nullptr) *outBytesReturned = sizeof(GUID);
  return S_OK;
}

HRESULT ScriptedSourceStream::QuerySupported(REFGUID inSet, DWORD inId, DWORD* outTypeSupport) {
  if (!(inSet == AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
  if (inId != kPinCategoryProperty) return E_PROP_ID_UNSUPPORTED;
  if (outTypeSupport != nullptr) *outTypeSupport = 1;  // get only
  return S_OK;
}

ScriptedSourceStream::Calls ScriptedSourceStream::RecordedCalls() {
  std::lock_guard lock(mMutex);
  return mCalls;
}

ScriptedVideoFormat ScriptedSourceStream::CurrentFormat() {
  std::lock_guard lock(mMutex);
  return mFormat;
}

int64_t ScriptedSourceStream::NextFrame() {
  std::lock_guard lock(mMutex);
  return mNextFrame;
}

}  // namespace vek::test
