#include "platform/mf/session/StreamSinkListener.h"

#include "platform/mf/session/StreamFeed.h"

namespace platform::mf {

StreamSinkListener::StreamSinkListener(std::weak_ptr<StreamFeed> inFeed) : mFeed(std::move(inFeed)) {}

HRESULT StreamSinkListener::GetParameters(DWORD*, DWORD*) { return E_NOTIMPL; }

HRESULT StreamSinkListener::Invoke(IMFAsyncResult* inResult) {
  std::shared_ptr<StreamFeed> feed = mFeed.lock();
  if (!feed) return S_OK;
  ComPtr<IMFStreamSink> sink = feed->Sink();
  if (!sink) return S_OK;
  ComPtr<IMFMediaEvent> event;
  // A sink that shut down completes the request with its failure: listening ends.
  if (FAILED(sink->EndGetEvent(inResult, event.ReleaseAndGetAddressOf())) || !event) return S_OK;
  feed->OnSinkEvent(event.Get());
  // Asked again only now, so events are taken in the order the sink queued them.
  if (feed->Sink()) sink->BeginGetEvent(this, nullptr);
  return S_OK;
}

}  // namespace platform::mf
