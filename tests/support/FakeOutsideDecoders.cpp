#include "tests/support/FakeOutsideDecoders.h"

#include "platform/com/ClassTable.h"

#include <algorithm>
#include <mutex>

namespace vek::test {

using platform::ks::MEDIATYPE_Audio;

namespace {

std::mutex gCallsMutex;
std::vector<std::string> gCalls;

void Log(const std::string& inLine) {
  std::lock_guard lock(gCallsMutex);
  gCalls.push_back(inLine);
}

template <class Filter, class... Arguments>
HRESULT MakeFilter(REFIID inIid, void** outObject, Arguments&&... inArguments) {
  auto* filter = new Filter(std::forward<Arguments>(inArguments)...);
  filter->NonDelegatingAddRef();
  const HRESULT hr = filter->NonDelegatingQueryInterface(inIid, outObject);
  filter->NonDelegatingRelease();
  return hr;
}

}  // namespace

std::vector<std::string> FakeDecoderCalls() {
  std::lock_guard lock(gCallsMutex);
  return gCalls;
}

void ClearFakeDecoderCalls() {
  std::lock_guard lock(gCallsMutex);
  gCalls.clear();
}

// ---- Video decoders ------------------------------------------------------------------------------

FakeVideoDecoder::FakeVideoDecoder(const FakeVideoDecoderClass& inClass) : mClass(inClass) {
  if (mClass.mReadSetting)
    Log(mClass.mName + " made with " + std::to_string(mClass.mReadSetting()));
  else
    Log(mClass.mName + " made");
}

void FakeVideoDecoder::Register(const FakeVideoDecoderClass& inClass) {
  platform::com::RegisterClass(inClass.mClsid, [inClass](REFIID inIid, void** outObject) {
    return MakeFilter<FakeVideoDecoder>(inIid, outObject, inClass);
  });
}

HRESULT FakeVideoDecoder::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == lumora::IDecoderDVDInput::kIid)
    return GetInterface(static_cast<lumora::IDecoderDVDInput*>(this), outObject);
  // The stereo interface is only asked for; this object stands for it.
  if (inIid == lumora::kDecoderStereoInterface && mClass.mStereoOutput)
    return GetInterface(static_cast<lumora::IDecoderDVDInput*>(this), outObject);
  return ScriptedTransformFilter::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT FakeVideoDecoder::GetClassID(CLSID* outClassId) {
  if (outClassId == nullptr) return E_POINTER;
  *outClassId = mClass.mClsid;
  return S_OK;
}

HRESULT FakeVideoDecoder::SetDVDInput(BOOL inIsDVD) {
  Log(mClass.mName + " SetDVDInput " + std::to_string(inIsDVD));
  return S_OK;
}

// ---- Audio ---------------------------------------------------------------------------------------

FakeAudioInputPin::FakeAudioInputPin(CBaseFilter* inFilter, CCritSec* inLock, HRESULT* outResult)
    : CBaseInputPin("Fake audio input", inFilter, inLock, outResult, u"In") {}

HRESULT FakeAudioInputPin::CheckMediaType(const CMediaType* inType) {
  return inType != nullptr && inType->majortype == MEDIATYPE_Audio ? S_OK : S_FALSE;
}

FakeAudioDecoder::FakeAudioDecoder(const CLSID& inClsid, const std::string& inName)
    : CBaseFilter("Fake audio decoder", nullptr, &mLock, inClsid), mName(inName) {
  HRESULT hr = S_OK;
  mInput = new FakeAudioInputPin(this, &mLock, &hr);
  Log(mName + " made");
}

FakeAudioDecoder::~FakeAudioDecoder() { delete mInput; }

void FakeAudioDecoder::Register(const CLSID& inClsid, const std::string& inName, uint32_t inMerit) {
  platform::com::RegisterClass(inClsid, [inClsid, inName](REFIID inIid, void** outObject) {
    return MakeFilter<FakeAudioDecoder>(inIid, outObject, inClsid, inName);
  });
  FilterRegistration registration;
  registration.mClsid = inClsid;
  registration.mName = std::u16string(inName.begin(), inName.end());
  registration.mMerit = inMerit;
  registration.mInputTypes = {{MEDIATYPE_Audio, GUID{}}};
  registration.mHasOutputs = false;
  RegisterFilter(registration);
}

void FakeAudioDecoder::Unregister(const CLSID& inClsid) {
  platform::com::UnregisterClass(inClsid);
  UnregisterFilter(inClsid);
}

HRESULT FakeAudioDecoder::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == lumora::IAudioDecoderProperties::kIid)
    return GetInterface(static_cast<lumora::IAudioDecoderProperties*>(this), outObject);
  return CBaseFilter::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT FakeAudioDecoder::GetOutput(DWORD*) { return E_NOTIMPL; }

HRESULT FakeAudioDecoder::SetOutput(DWORD inValue) {
  Log(mName + " SetOutput " + std::to_string(inValue));
  return S_OK;
}

HRESULT FakeAudioDecoder::GetCompression(DWORD*) { return E_NOTIMPL; }

HRESULT FakeAudioDecoder::SetCompression(DWORD inValue) {
  Log(mName + " SetCompression " + std::to_string(inValue));
  return S_OK;
}

FakeAudioOutputPin::FakeAudioOutputPin(CBaseFilter* inFilter, CCritSec* inLock, HRESULT* outResult,
                                       const GUID& inSubtype)
    : CBaseOutputPin("Fake audio output", inFilter, inLock, outResult, u"Audio"), mSubtype(inSubtype) {}

HRESULT FakeAudioOutputPin::CheckMediaType(const CMediaType* inType) {
  return inType != nullptr && inType->majortype == MEDIATYPE_Audio && inType->subtype == mSubtype ? S_OK : S_FALSE;
}

HRESULT FakeAudioOutputPin::GetMediaType(int inPosition, CMediaType* outType) {
  if (inPosition < 0) return E_INVALIDARG;
  if (inPosition > 0) return VFW_S_NO_MORE_ITEMS;
  CMediaType type;
  type.majortype = MEDIATYPE_Audio;
  type.subtype = mSubtype;
  *outType = type;
  return S_OK;
}

HRESULT FakeAudioOutputPin::DecideBufferSize(IMemAllocator* inAllocator, ALLOCATOR_PROPERTIES* inRequest) {
  ALLOCATOR_PROPERTIES request = *inRequest;
  request.cbBuffer = std::max<long>(request.cbBuffer, 4096);
  request.cBuffers = std::max<long>(request.cBuffers, 1);
  ALLOCATOR_PROPERTIES actual{};
  return inAllocator->SetProperties(&request, &actual);
}

FakeAudioSource::FakeAudioSource(const GUID& inSubtype)
    : CBaseFilter("Fake audio source", nullptr, &mLock, kClsid) {
  HRESULT hr = S_OK;
  mOutput = new FakeAudioOutputPin(this, &mLock, &hr, inSubtype);
}

FakeAudioSource::~FakeAudioSource() { delete mOutput; }

}  // namespace vek::test
