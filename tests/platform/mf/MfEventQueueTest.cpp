#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "MfTestSupport.h"

using namespace mftest;

namespace {

ComPtr<IMFMediaEventQueue> MakeQueue() {
  ComPtr<IMFMediaEventQueue> queue;
  EXPECT_EQ(S_OK, MFCreateEventQueue(queue.ReleaseAndGetAddressOf()));
  return queue;
}

MediaEventType TypeOf(IMFMediaEvent* inEvent) {
  MediaEventType type = 0;
  EXPECT_EQ(S_OK, inEvent->GetType(&type));
  return type;
}

// Whether a reader (a blocked GetEvent or a pending BeginGetEvent) holds the queue.
bool ReaderWaiting(IMFMediaEventQueue* inQueue) {
  ComPtr<IMFMediaEvent> other;
  return inQueue->GetEvent(MF_EVENT_FLAG_NO_WAIT, other.ReleaseAndGetAddressOf()) == MF_E_MULTIPLE_SUBSCRIBERS;
}

// A reader that waits in GetEvent on a thread of its own.
std::future<std::pair<HRESULT, MediaEventType>> BlockedReader(IMFMediaEventQueue* inQueue) {
  auto reader = std::async(std::launch::async, [inQueue] {
    ComPtr<IMFMediaEvent> event;
    HRESULT result = inQueue->GetEvent(0, event.ReleaseAndGetAddressOf());
    return std::make_pair(result, event ? TypeOf(event.Get()) : MediaEventType{0});
  });
  // The reader is inside GetEvent once another reader is turned away.
  EXPECT_TRUE(Eventually([inQueue] { return ReaderWaiting(inQueue); }));
  return reader;
}

TEST(MfEventQueue, EventsComeOutInOrderWithTheirFields) {
  auto queue = MakeQueue();
  PROPVARIANT position;
  PropVariantInit(&position);
  position.vt = VT_I8;
  position.hVal = 5 * kSecond;
  const GUID extended = MakeGuid("11111111-2222-3333-4444-555555555555");
  ASSERT_EQ(S_OK, queue->QueueEventParamVar(MEStreamSinkStarted, GUID_NULL, S_OK, nullptr));
  ASSERT_EQ(S_OK, queue->QueueEventParamVar(MEStreamSinkMarker, extended, MF_E_INVALIDREQUEST, &position));
  ComPtr<IMFMediaEvent> made;
  ASSERT_EQ(S_OK, MFCreateMediaEvent(MESessionTopologyStatus, GUID_NULL, S_OK, nullptr, made.ReleaseAndGetAddressOf()));
  ASSERT_EQ(S_OK, made->SetUINT32(MF_EVENT_TOPOLOGY_STATUS, MF_TOPOSTATUS_READY));
  ASSERT_EQ(S_OK, queue->QueueEvent(made.Get()));
  auto token = ComPtr<IUnknown>::Adopt((new Token)->Unknown());
  ASSERT_EQ(S_OK, queue->QueueEventParamUnk(MEStreamSinkRequestSample, GUID_NULL, S_OK, token.Get()));

  ComPtr<IMFMediaEvent> event;
  ASSERT_EQ(S_OK, queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf()));
  EXPECT_EQ(MEStreamSinkStarted, TypeOf(event.Get()));
  ScopedPropVariant value;
  ASSERT_EQ(S_OK, event->GetValue(value.Get()));
  EXPECT_EQ(VT_EMPTY, value->vt);

  ASSERT_EQ(S_OK, queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf()));
  EXPECT_EQ(MEStreamSinkMarker, TypeOf(event.Get()));
  GUID gotExtended{};
  HRESULT status = S_OK;
  ASSERT_EQ(S_OK, event->GetExtendedType(&gotExtended));
  ASSERT_EQ(S_OK, event->GetStatus(&status));
  EXPECT_EQ(extended, gotExtended);
  EXPECT_EQ(MF_E_INVALIDREQUEST, status);
  ScopedPropVariant time;
  ASSERT_EQ(S_OK, event->GetValue(time.Get()));
  EXPECT_EQ(VT_I8, time->vt);
  EXPECT_EQ(5 * kSecond, time->hVal);

  ASSERT_EQ(S_OK, queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf()));
  EXPECT_EQ(made.Get(), event.Get());
  EXPECT_EQ(MF_TOPOSTATUS_READY, MFGetAttributeUINT32(event.Get(), MF_EVENT_TOPOLOGY_STATUS, 0));

  ASSERT_EQ(S_OK, queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf()));
  ScopedPropVariant object;
  ASSERT_EQ(S_OK, event->GetValue(object.Get()));
  EXPECT_EQ(VT_UNKNOWN, object->vt);
  EXPECT_EQ(token.Get(), object->punkVal);

  EXPECT_EQ(MF_E_NO_EVENTS_AVAILABLE, queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf()));
  EXPECT_EQ(nullptr, event.Get());
  EXPECT_EQ(S_OK, queue->Shutdown());
}

TEST(MfEventQueue, BlockedReaderGetsTheNextEvent) {
  auto queue = MakeQueue();
  auto reader = BlockedReader(queue.Get());
  ASSERT_EQ(S_OK, queue->QueueEventParamVar(MEStreamSinkPaused, GUID_NULL, S_OK, nullptr));
  ASSERT_EQ(std::future_status::ready, reader.wait_for(kWatchdog));
  EXPECT_EQ(std::make_pair(S_OK, MediaEventType{MEStreamSinkPaused}), reader.get());
  queue->Shutdown();
}

TEST(MfEventQueue, ShutdownReleasesABlockedReader) {
  auto queue = MakeQueue();
  auto reader = BlockedReader(queue.Get());
  ASSERT_EQ(S_OK, queue->Shutdown());
  ASSERT_EQ(std::future_status::ready, reader.wait_for(kWatchdog));
  EXPECT_EQ(MF_E_SHUTDOWN, reader.get().first);
}

// A callback that takes each event and asks for the next one, as a session reads a stream sink.
class EventReader : public RecordingCallback {
public:
  explicit EventReader(IMFMediaEventQueue* inQueue) : mQueue(inQueue) {
    mOnInvoke = [this](IMFAsyncResult* inResult) {
      ComPtr<IMFMediaEvent> event;
      HRESULT result = mQueue->EndGetEvent(inResult, event.ReleaseAndGetAddressOf());
      mAskAgain = SUCCEEDED(result);
      if (FAILED(result)) return std::string(MfResultName(result) != nullptr ? MfResultName(result) : "failed");
      return std::to_string(TypeOf(event.Get()));
    };
    mAfterInvoke = [this] {
      if (mAskAgain) mQueue->BeginGetEvent(this, nullptr);
    };
  }

private:
  IMFMediaEventQueue* mQueue;
  // Only one invocation runs at a time: the next request is made at its end.
  bool mAskAgain = false;
};

TEST(MfEventQueue, CallbacksTakeEveryEventInOrderOnAWorkQueueThread) {
  auto queue = MakeQueue();
  auto reader = ComPtr<EventReader>::Adopt(new EventReader(queue.Get()));
  // Some events wait before the first request, the others come while callbacks run.
  constexpr int kEvents = 200;
  for (int i = 0; i < 20; ++i) queue->QueueEventParamVar(1000 + i, GUID_NULL, S_OK, nullptr);
  ASSERT_EQ(S_OK, queue->BeginGetEvent(reader.Get(), nullptr));
  std::thread writer([&] {
    for (int i = 20; i < kEvents; ++i) queue->QueueEventParamVar(1000 + i, GUID_NULL, S_OK, nullptr);
  });
  writer.join();
  ASSERT_TRUE(reader->WaitFor(kEvents));
  const auto calls = reader->Calls();
  for (int i = 0; i < kEvents; ++i) {
    EXPECT_EQ(S_OK, calls[i].mStatus);
    EXPECT_EQ(std::to_string(1000 + i), calls[i].mNote) << "event " << i;
    EXPECT_NE(std::this_thread::get_id(), calls[i].mThread);
  }
  // The reader asks again after the last event: shutdown completes that request.
  ASSERT_TRUE(Eventually([&] { return ReaderWaiting(queue.Get()); }));
  ASSERT_EQ(S_OK, queue->Shutdown());
  ASSERT_TRUE(reader->WaitFor(kEvents + 1));
  EXPECT_EQ(MF_E_SHUTDOWN, reader->Calls()[kEvents].mStatus);
  EXPECT_EQ("MF_E_SHUTDOWN", reader->Calls()[kEvents].mNote);
}

TEST(MfEventQueue, OneReaderAtATime) {
  auto queue = MakeQueue();
  auto first = ComPtr<RecordingCallback>::Adopt(new RecordingCallback);
  auto second = ComPtr<RecordingCallback>::Adopt(new RecordingCallback);
  auto state = ComPtr<IUnknown>::Adopt((new Token)->Unknown());
  ASSERT_EQ(S_OK, queue->BeginGetEvent(first.Get(), state.Get()));
  EXPECT_EQ(MF_E_MULTIPLE_BEGIN, queue->BeginGetEvent(first.Get(), nullptr));
  EXPECT_EQ(MF_E_MULTIPLE_SUBSCRIBERS, queue->BeginGetEvent(second.Get(), nullptr));
  ComPtr<IMFMediaEvent> event;
  EXPECT_EQ(MF_E_MULTIPLE_SUBSCRIBERS, queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf()));

  // The event completes the request and carries the state; then another reader may ask.
  ASSERT_EQ(S_OK, queue->QueueEventParamVar(MEStreamSinkStopped, GUID_NULL, S_OK, nullptr));
  ASSERT_TRUE(first->WaitFor(1));
  EXPECT_EQ(state.Get(), first->Calls()[0].mState);
  EXPECT_EQ(S_OK, queue->BeginGetEvent(second.Get(), nullptr));
  ASSERT_EQ(S_OK, queue->Shutdown());
  ASSERT_TRUE(second->WaitFor(1));
  EXPECT_EQ(MF_E_SHUTDOWN, second->Calls()[0].mStatus);
}

TEST(MfEventQueue, EveryCallAfterShutdownAnswersShutdown) {
  auto queue = MakeQueue();
  ASSERT_EQ(S_OK, queue->QueueEventParamVar(MEStreamSinkStarted, GUID_NULL, S_OK, nullptr));
  ASSERT_EQ(S_OK, queue->Shutdown());
  auto callback = ComPtr<RecordingCallback>::Adopt(new RecordingCallback);
  ComPtr<IMFMediaEvent> event;
  ComPtr<IMFAsyncResult> result;
  ASSERT_EQ(S_OK, MFCreateAsyncResult(nullptr, callback.Get(), nullptr, result.ReleaseAndGetAddressOf()));
  ComPtr<IMFMediaEvent> made;
  ASSERT_EQ(S_OK, MFCreateMediaEvent(MEStreamSinkStarted, GUID_NULL, S_OK, nullptr, made.ReleaseAndGetAddressOf()));
  EXPECT_EQ(MF_E_SHUTDOWN, queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf()));
  EXPECT_EQ(MF_E_SHUTDOWN, queue->GetEvent(0, event.ReleaseAndGetAddressOf()));
  EXPECT_EQ(MF_E_SHUTDOWN, queue->BeginGetEvent(callback.Get(), nullptr));
  EXPECT_EQ(MF_E_SHUTDOWN, queue->EndGetEvent(result.Get(), event.ReleaseAndGetAddressOf()));
  EXPECT_EQ(MF_E_SHUTDOWN, queue->QueueEvent(made.Get()));
  EXPECT_EQ(MF_E_SHUTDOWN, queue->QueueEventParamVar(MEStreamSinkStarted, GUID_NULL, S_OK, nullptr));
  EXPECT_EQ(MF_E_SHUTDOWN, queue->QueueEventParamUnk(MEStreamSinkStarted, GUID_NULL, S_OK, nullptr));
  EXPECT_EQ(MF_E_SHUTDOWN, queue->Shutdown());
  EXPECT_TRUE(callback->Calls().empty());
}

TEST(MfEventQueue, AQueueLetGoOfWithoutShutdownStillCompletesItsRequest) {
  auto callback = ComPtr<RecordingCallback>::Adopt(new RecordingCallback);
  {
    auto queue = MakeQueue();
    ASSERT_EQ(S_OK, queue->BeginGetEvent(callback.Get(), nullptr));
  }
  ASSERT_TRUE(callback->WaitFor(1));
  EXPECT_EQ(MF_E_SHUTDOWN, callback->Calls()[0].mStatus);
}

TEST(MfEventQueue, ReleasingTheLastReferencesLeavesNoObjects) {
  const long before = platform::com::LiveObjectCount();
  {
    auto queue = MakeQueue();
    auto reader = ComPtr<EventReader>::Adopt(new EventReader(queue.Get()));
    for (int i = 0; i < 5; ++i) queue->QueueEventParamVar(MEStreamSinkRequestSample, GUID_NULL, S_OK, nullptr);
    ASSERT_EQ(S_OK, queue->BeginGetEvent(reader.Get(), nullptr));
    ASSERT_TRUE(reader->WaitFor(5));
    ASSERT_TRUE(Eventually([&] { return ReaderWaiting(queue.Get()); }));
    queue->Shutdown();
    ASSERT_TRUE(reader->WaitFor(6));
    // The work queue lets go of its references once the callbacks have returned.
    ASSERT_TRUE(Eventually([&] { return platform::com::LiveObjectCount() == before + 2; }));
  }
  EXPECT_EQ(before, platform::com::LiveObjectCount());
}

}  // namespace
