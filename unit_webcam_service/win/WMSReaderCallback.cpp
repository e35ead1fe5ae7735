#include "unit_webcam_service/win/WMSReaderCallback.h"

#include "vek/AutoLock.h"

namespace lumora {

using namespace platform::com;
using namespace platform::wm;

WMSReaderCallback::WMSReaderCallback(WMSReaderClient* inClient) : mClient(inClient) {}

void WMSReaderCallback::Detach() {
  vek::AutoLock lock(mLock);
  mClient = nullptr;
}

HRESULT WMSReaderCallback::QueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  if (inIid == IWMReaderCallback::kIid)
    *outObject = static_cast<IWMReaderCallback*>(this);
  else if (inIid == IWMReaderCallbackAdvanced::kIid)
    *outObject = static_cast<IWMReaderCallbackAdvanced*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG WMSReaderCallback::AddRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG WMSReaderCallback::Release() {
  const ULONG left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT WMSReaderCallback::OnStatus(WMT_STATUS inStatus, HRESULT inResult, WMT_ATTR_DATATYPE, BYTE*,
                                    void* inContext) {
  vek::AutoLock lock(mLock);
  if (mClient != nullptr) mClient->OnStatus(inStatus, inResult, inContext);
  return S_OK;
}

HRESULT WMSReaderCallback::OnSample(DWORD inOutput, QWORD inTime, QWORD inDuration, DWORD inFlags,
                                    INSSBuffer* inSample, void* inContext) {
  vek::AutoLock lock(mLock);
  if (mClient != nullptr) mClient->OnSample(inOutput, inTime, inDuration, inFlags, inSample, inContext);
  return S_OK;
}

HRESULT WMSReaderCallback::AllocateForOutput(DWORD, DWORD inSize, INSSBuffer** outBuffer, void*) {
  vek::AutoLock lock(mLock);
  return mClient != nullptr ? mClient->AllocateForOutput(inSize, outBuffer) : E_FAIL;
}

HRESULT WMSReaderCallback::OnStreamSample(WORD, QWORD, QWORD, DWORD, INSSBuffer*, void*) { return E_NOTIMPL; }
HRESULT WMSReaderCallback::OnTime(QWORD, void*) { return E_NOTIMPL; }
HRESULT WMSReaderCallback::OnStreamSelection(WORD, WORD*, WMT_STREAM_SELECTION*, void*) { return E_NOTIMPL; }
HRESULT WMSReaderCallback::OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE*, void*) { return E_NOTIMPL; }
HRESULT WMSReaderCallback::AllocateForStream(WORD, DWORD, INSSBuffer**, void*) { return E_NOTIMPL; }

}  // namespace lumora
