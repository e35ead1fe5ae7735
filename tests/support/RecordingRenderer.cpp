#include "tests/support/RecordingRenderer.h"

#include <algorithm>

#include "platform/com/ClassTable.h"

namespace vek::test {

using namespace platform::ks;

RecordingRenderer::RecordingRenderer(std::vector<GUID> inSubtypes, HRESULT* outResult)
    : CBaseVideoRenderer(kClsid, "Recording renderer", nullptr, outResult), mSubtypes(std::move(inSubtypes)) {}

void RecordingRenderer::Register(std::vector<GUID> inSubtypes) {
  platform::com::RegisterClass(kClsid, [inSubtypes](REFIID inIid, void** outObject) {
    auto* renderer = new RecordingRenderer(inSubtypes);
    renderer->NonDelegatingAddRef();
    const HRESULT hr = renderer->NonDelegatingQueryInterface(inIid, outObject);
    renderer->NonDelegatingRelease();
    return hr;
  });
}

FilterRegistration RecordingRenderer::Registration(std::vector<GUID> inSubtypes, uint32_t inMerit) {
  FilterRegistration registration;
  registration.mClsid = kClsid;
  registration.mName = u"Recording Renderer";
  registration.mMerit = inMerit;
  registration.mHasOutputs = false;
  for (const GUID& subtype : inSubtypes) registration.mInputTypes.push_back({MEDIATYPE_Video, subtype});
  return registration;
}

HRESULT RecordingRenderer::CheckMediaType(const CMediaType* inType) {
  if (!(*inType->Type() == MEDIATYPE_Video)) return E_FAIL;
  const bool known = std::any_of(mSubtypes.begin(), mSubtypes.end(), [&](const GUID& inSubtype) { return inSubtype == *inType->Subtype(); });
  ScriptedVideoFormat format;
  return known && FormatOfType(*inType, format) ? S_OK : E_FAIL;
}

HRESULT RecordingRenderer::SetMediaType(const CMediaType* inType) {
  std::lock_guard lock(mMutex);
  FormatOfType(*inType, mFormat);
  return S_OK;
}

void RecordingRenderer::SetHandler(std::function<void(IMediaSample*)> inHandler) {
  std::lock_guard lock(mMutex);
  mHandler = std::move(inHandler);
}

// A sample is rendered after its clock wait; what it is stamped with must not lie after its arrival.
HRESULT RecordingRenderer::Receive(IMediaSample* inSample) {
  REFERENCE_TIME arrival = 0;
  if (FAILED(StreamTime(arrival))) arrival = -1;
  {
    std::lock_guard lock(mMutex);
    mArrivalTime = arrival;
  }
  return CBaseVideoRenderer::Receive(inSample);
}

REFERENCE_TIME RecordingRenderer::ArrivalTime() {
  std::lock_guard lock(mMutex);
  return mArrivalTime;
}

HRESULT RecordingRenderer::DoRenderSample(IMediaSample* inSample) {
  std::function<void(IMediaSample*)> handler;
  {
    std::lock_guard lock(mMutex);
    handler = mHandler;
  }
  if (handler) {
    handler(inSample);
    return S_OK;
  }
  Record record;
  record.mRenderedAt = std::chrono::steady_clock::now();
  record.mTimed = SUCCEEDED(inSample->GetTime(&record.mStart, &record.mEnd));
  REFERENCE_TIME streamTime = 0;
  if (SUCCEEDED(StreamTime(streamTime))) record.mStreamTime = streamTime;
  BYTE* data = nullptr;
  inSample->GetPointer(&data);
  std::lock_guard lock(mMutex);
  record.mFrameIndex = ReadScriptedFrameIndex(mFormat, data, inSample->GetActualDataLength());
  record.mArrivalTime = mArrivalTime;
  mRecords.push_back(record);
  mChanged.notify_all();
  return S_OK;
}

void RecordingRenderer::OnReceiveFirstSample(IMediaSample*) {
  std::lock_guard lock(mMutex);
  ++mFirstSamples;
  mChanged.notify_all();
}

std::vector<RecordingRenderer::Record> RecordingRenderer::Records() {
  std::lock_guard lock(mMutex);
  return mRecords;
}

int RecordingRenderer::FirstSamplesShown() {
  std::lock_guard lock(mMutex);
  return mFirstSamples;
}

ScriptedVideoFormat RecordingRenderer::ConnectedFormat() {
  std::lock_guard lock(mMutex);
  return mFormat;
}

bool RecordingRenderer::WaitForRecords(size_t inCount, std::chrono::milliseconds inTimeout) {
  std::unique_lock lock(mMutex);
  return mChanged.wait_for(lock, inTimeout, [&] { return mRecords.size() >= inCount; });
}

}  // namespace vek::test
