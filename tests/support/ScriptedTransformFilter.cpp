#include "tests/support/ScriptedTransformFilter.h"

#include "platform/com/ClassTable.h"
#include "platform/com/ComPtr.h"

namespace vek::test {

using namespace platform::ks;

namespace {

bool TakesInput(ScriptedFormat inFormat) {
  return inFormat == ScriptedFormat::NV12 || inFormat == ScriptedFormat::YUY2 || inFormat == ScriptedFormat::YV12;
}

// Plane access for the three layouts; chroma at half resolution horizontally (and vertically for
// 4:2:0).
struct Planes {
  ScriptedVideoFormat mFormat;
  uint8_t* mData;
  uint8_t& Y(int inX, int inY) const {
    if (mFormat.mFormat == ScriptedFormat::YUY2) return mData[(inY * mFormat.mWidth + inX) * 2];
    return mData[inY * mFormat.mWidth + inX];
  }
  uint8_t& U(int inX, int inY) const { return Chroma(inX, inY, 0); }
  uint8_t& V(int inX, int inY) const { return Chroma(inX, inY, 1); }
  uint8_t& Chroma(int inX, int inY, int inWhich) const {
    const int w = mFormat.mWidth;
    const int h = mFormat.mHeight;
    switch (mFormat.mFormat) {
      case ScriptedFormat::YUY2: return mData[(inY * w + (inX & ~1)) * 2 + 1 + inWhich * 2];
      case ScriptedFormat::NV12: return mData[w * h + (inY / 2) * w + (inX & ~1) + inWhich];
      default: {
        // YV12: V plane first, then U.
        const int quarter = (w / 2) * (h / 2);
        return mData[w * h + (inWhich == 1 ? 0 : quarter) + (inY / 2) * (w / 2) + inX / 2];
      }
    }
  }
};

}  // namespace

bool ConvertScriptedFrame(const ScriptedVideoFormat& inFrom, const uint8_t* inSource, const ScriptedVideoFormat& inTo,
                          uint8_t* outTarget) {
  if (!TakesInput(inFrom.mFormat) || !TakesInput(inTo.mFormat) || inFrom.mWidth != inTo.mWidth ||
      inFrom.mHeight != inTo.mHeight)
    return false;
  const Planes from{inFrom, const_cast<uint8_t*>(inSource)};
  const Planes to{inTo, outTarget};
  for (int y = 0; y < inTo.mHeight; ++y) {
    for (int x = 0; x < inTo.mWidth; ++x) {
      to.Y(x, y) = from.Y(x, y);
      const int sourceY = inFrom.mFormat == ScriptedFormat::YUY2 ? (y & ~1) : y;
      to.U(x, y) = from.U(x, sourceY);
      to.V(x, y) = from.V(x, sourceY);
    }
  }
  return true;
}

ScriptedTransformInputPin::ScriptedTransformInputPin(ScriptedTransformFilter* inFilter, HRESULT* outResult)
    : CBaseInputPin("Scripted transform input", inFilter, inFilter->FilterLock(), outResult, u"In"),
      mTransform(inFilter) {}

HRESULT ScriptedTransformInputPin::CheckMediaType(const CMediaType* inType) {
  ScriptedVideoFormat format;
  return FormatOfType(*inType, format) && TakesInput(format.mFormat) && format.mWidth % 2 == 0 &&
                 format.mHeight % 2 == 0
             ? S_OK
             : S_FALSE;
}

HRESULT ScriptedTransformInputPin::GetMediaType(int, CMediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT ScriptedTransformInputPin::Receive(IMediaSample* inSample) {
  if (const HRESULT hr = CBaseInputPin::Receive(inSample); hr != S_OK) return hr;
  return mTransform->Transform(inSample);
}

HRESULT ScriptedTransformInputPin::EndOfStream() {
  if (mFlushing) return S_OK;
  return mTransform->Output()->DeliverEndOfStream();
}

HRESULT ScriptedTransformInputPin::BeginFlush() {
  CBaseInputPin::BeginFlush();
  return mTransform->Output()->DeliverBeginFlush();
}

HRESULT ScriptedTransformInputPin::EndFlush() {
  const HRESULT hr = mTransform->Output()->DeliverEndFlush();
  CBaseInputPin::EndFlush();
  return hr;
}

HRESULT ScriptedTransformInputPin::NewSegment(REFERENCE_TIME inStart, REFERENCE_TIME inStop, double inRate) {
  CBaseInputPin::NewSegment(inStart, inStop, inRate);
  return mTransform->Output()->DeliverNewSegment(inStart, inStop, inRate);
}

ScriptedTransformOutputPin::ScriptedTransformOutputPin(ScriptedTransformFilter* inFilter, HRESULT* outResult)
    : CBaseOutputPin("Scripted transform output", inFilter, inFilter->FilterLock(), outResult, u"Out"),
      mTransform(inFilter) {}

ScriptedTransformOutputPin::~ScriptedTransformOutputPin() {
  if (mPosition != nullptr) mPosition->NonDelegatingRelease();
}

HRESULT ScriptedTransformOutputPin::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IMediaSeeking) {
    CAutoLock lock(*mLock);
    if (mPosition == nullptr) {
      HRESULT hr = S_OK;
      mPosition = new CPosPassThru("Transform seeking", GetOwner(), &hr, static_cast<IPin*>(mTransform->Input()));
      mPosition->NonDelegatingAddRef();
    }
    return mPosition->NonDelegatingQueryInterface(inIid, outObject);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT ScriptedTransformOutputPin::CheckMediaType(const CMediaType* inType) {
  if (!mTransform->Input()->IsConnected()) return VFW_E_NOT_CONNECTED;
  ScriptedVideoFormat input;
  ScriptedVideoFormat output;
  if (!FormatOfType(mTransform->Input()->CurrentMediaType(), input) || !FormatOfType(*inType, output)) return S_FALSE;
  const bool offered = output.mFormat == ScriptedFormat::YUY2 || output.mFormat == ScriptedFormat::YV12;
  return offered && output.mWidth == input.mWidth && output.mHeight == input.mHeight ? S_OK : S_FALSE;
}

HRESULT ScriptedTransformOutputPin::GetMediaType(int inPosition, CMediaType* outType) {
  if (!mTransform->Input()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  if (inPosition < 0) return E_INVALIDARG;
  if (inPosition > 1) return VFW_S_NO_MORE_ITEMS;
  ScriptedVideoFormat format;
  if (!FormatOfType(mTransform->Input()->CurrentMediaType(), format)) return VFW_S_NO_MORE_ITEMS;
  format.mFormat = inPosition == 0 ? ScriptedFormat::YUY2 : ScriptedFormat::YV12;
  format.mInterlaced = false;
  *outType = MakeVideoType(format);
  return S_OK;
}

HRESULT ScriptedTransformOutputPin::DecideBufferSize(IMemAllocator* inAllocator, ALLOCATOR_PROPERTIES* inRequest) {
  ScriptedVideoFormat format;
  if (!FormatOfType(mMediaType, format)) return E_FAIL;
  ALLOCATOR_PROPERTIES request = *inRequest;
  request.cbBuffer = std::max<long>(request.cbBuffer, FrameSize(format));
  request.cBuffers = std::max<long>(request.cBuffers, 2);
  ALLOCATOR_PROPERTIES actual{};
  if (const HRESULT hr = inAllocator->SetProperties(&request, &actual); FAILED(hr)) return hr;
  return actual.cbBuffer >= request.cbBuffer ? S_OK : E_FAIL;
}

ScriptedTransformFilter::ScriptedTransformFilter(HRESULT* outResult)
    : CBaseFilter("Scripted transform", nullptr, &mLock, kClsid) {
  mInput = new ScriptedTransformInputPin(this, outResult);
  mOutput = new ScriptedTransformOutputPin(this, outResult);
}

ScriptedTransformFilter::~ScriptedTransformFilter() {
  delete mOutput;
  delete mInput;
}

CBasePin* ScriptedTransformFilter::GetPin(int inIndex) {
  if (inIndex == 0) return mInput;
  if (inIndex == 1) return mOutput;
  return nullptr;
}

void ScriptedTransformFilter::Register() {
  platform::com::RegisterClass(kClsid, [](REFIID inIid, void** outObject) {
    auto* filter = new ScriptedTransformFilter;
    filter->NonDelegatingAddRef();
    const HRESULT hr = filter->NonDelegatingQueryInterface(inIid, outObject);
    filter->NonDelegatingRelease();
    return hr;
  });
}

FilterRegistration ScriptedTransformFilter::Registration(uint32_t inMerit) {
  FilterRegistration registration;
  registration.mClsid = kClsid;
  registration.mName = u"Scripted Transform";
  registration.mMerit = inMerit;
  registration.mInputTypes = {{MEDIATYPE_Video, MEDIASUBTYPE_NV12},
                              {MEDIATYPE_Video, MEDIASUBTYPE_YUY2},
                              {MEDIATYPE_Video, MEDIASUBTYPE_YV12}};
  return registration;
}

HRESULT ScriptedTransformFilter::Transform(IMediaSample* inSource) {
  ScriptedVideoFormat from;
  ScriptedVideoFormat to;
  if (!FormatOfType(mInput->CurrentMediaType(), from) || !FormatOfType(mOutput->CurrentMediaType(), to)) return E_FAIL;
  BYTE* source = nullptr;
  inSource->GetPointer(&source);
  if (inSource->GetActualDataLength() < FrameSize(from)) return E_FAIL;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;
  const HRESULT timed = inSource->GetTime(&start, &end);
  platform::com::ComPtr<IMediaSample> target;
  if (const HRESULT hr = mOutput->GetDeliveryBuffer(target.ReleaseAndGetAddressOf(), nullptr, nullptr, 0); FAILED(hr))
    return hr;
  BYTE* data = nullptr;
  target->GetPointer(&data);
  if (target->GetSize() < FrameSize(to) || !ConvertScriptedFrame(from, source, to, data)) return E_FAIL;
  target->SetActualDataLength(FrameSize(to));
  if (SUCCEEDED(timed)) {
    target->SetTime(&start, &end);
  } else {
    target->SetTime(nullptr, nullptr);
  }
  target->SetSyncPoint(inSource->IsSyncPoint() == S_OK);
  target->SetDiscontinuity(inSource->IsDiscontinuity() == S_OK);
  ++mSamples;
  return mOutput->Deliver(target.Get());
}

}  // namespace vek::test
