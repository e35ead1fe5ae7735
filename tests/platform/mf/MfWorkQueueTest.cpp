#include <gtest/gtest.h>

#include <atomic>

#include "MfTestSupport.h"

using namespace mftest;

namespace {

TEST(MfWorkQueue, StartupChecksTheVersion) {
  EXPECT_EQ(S_OK, MFStartup(0x10070));
  EXPECT_EQ(S_OK, MFStartup(MF_VERSION, MFSTARTUP_LITE));
  EXPECT_EQ(MF_E_BAD_STARTUP_VERSION, MFStartup(0x10071));
  EXPECT_EQ(MF_E_BAD_STARTUP_VERSION, MFStartup(0x30070));
  EXPECT_EQ(S_OK, MFShutdown());
  EXPECT_EQ(S_OK, MFShutdown());
}

TEST(MfWorkQueue, WorkItemsRunOnAnotherThreadWithTheirState) {
  auto callback = ComPtr<RecordingCallback>::Adopt(new RecordingCallback);
  auto state = ComPtr<IUnknown>::Adopt((new Token)->Unknown());
  ASSERT_EQ(S_OK, MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, callback.Get(), state.Get()));
  ASSERT_EQ(S_OK, MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_LONG_FUNCTION, callback.Get(), nullptr));
  ASSERT_TRUE(callback->WaitFor(2));
  for (const auto& call : callback->Calls()) {
    EXPECT_EQ(S_OK, call.mStatus);
    EXPECT_NE(std::this_thread::get_id(), call.mThread);
  }
  EXPECT_EQ(MF_E_INVALID_WORKQUEUE, MFPutWorkItem(0x7777, callback.Get(), nullptr));
  EXPECT_EQ(E_POINTER, MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, nullptr, nullptr));
}

TEST(MfWorkQueue, ResultsCarryObjectStateAndStatus) {
  auto callback = ComPtr<RecordingCallback>::Adopt(new RecordingCallback);
  auto object = ComPtr<IUnknown>::Adopt((new Token)->Unknown());
  ComPtr<IMFAsyncResult> result;
  ASSERT_EQ(S_OK, MFCreateAsyncResult(object.Get(), callback.Get(), nullptr, result.ReleaseAndGetAddressOf()));
  ComPtr<IUnknown> got;
  EXPECT_EQ(E_POINTER, result->GetState(got.ReleaseAndGetAddressOf()));
  EXPECT_EQ(nullptr, result->GetStateNoAddRef());
  ASSERT_EQ(S_OK, result->GetObject(got.ReleaseAndGetAddressOf()));
  EXPECT_EQ(object.Get(), got.Get());
  ASSERT_EQ(S_OK, result->SetStatus(MF_E_TOPO_CODEC_NOT_FOUND));
  ASSERT_EQ(S_OK, MFInvokeCallback(result.Get()));
  ASSERT_TRUE(callback->WaitFor(1));
  EXPECT_EQ(MF_E_TOPO_CODEC_NOT_FOUND, callback->Calls()[0].mStatus);

  // Only the layer's own results know their callback.
  class ForeignResult : public platform::com::ComObject<IMFAsyncResult> {
  public:
    HRESULT GetState(IUnknown**) override { return E_POINTER; }
    HRESULT GetStatus() override { return S_OK; }
    HRESULT SetStatus(HRESULT) override { return S_OK; }
    HRESULT GetObject(IUnknown**) override { return E_POINTER; }
    IUnknown* GetStateNoAddRef() override { return nullptr; }
  };
  auto foreign = ComPtr<IMFAsyncResult>::Adopt(new ForeignResult);
  EXPECT_EQ(E_INVALIDARG, MFInvokeCallback(foreign.Get()));
}

TEST(MfWorkQueue, AnAllocatedQueueRunsItsItemsOneAfterAnother) {
  DWORD queue = 0;
  ASSERT_EQ(S_OK, MFAllocateWorkQueue(&queue));
  auto callback = ComPtr<RecordingCallback>::Adopt(new RecordingCallback);
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> next{0};
  callback->mOnInvoke = [&](IMFAsyncResult*) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    const std::string note = std::to_string(next.fetch_add(1));
    inside.fetch_sub(1);
    return note;
  };
  constexpr int kItems = 300;
  std::vector<ComPtr<IUnknown>> states;
  for (int i = 0; i < kItems; ++i) {
    states.push_back(ComPtr<IUnknown>::Adopt((new Token)->Unknown()));
    ASSERT_EQ(S_OK, MFPutWorkItem(queue, callback.Get(), states.back().Get()));
  }
  ASSERT_TRUE(callback->WaitFor(kItems));
  EXPECT_FALSE(overlapped);
  const auto calls = callback->Calls();
  std::thread::id thread = calls[0].mThread;
  for (int i = 0; i < kItems; ++i) {
    EXPECT_EQ(states[i].Get(), calls[i].mState) << "item " << i;
    EXPECT_EQ(thread, calls[i].mThread);
  }

  // Once unlocked the queue takes no items; a callback that still names it runs on the standard
  // queue, so its completion is not lost.
  ASSERT_EQ(S_OK, MFUnlockWorkQueue(queue));
  EXPECT_EQ(MF_E_INVALID_WORKQUEUE, MFUnlockWorkQueue(queue));
  EXPECT_EQ(MF_E_INVALID_WORKQUEUE, MFPutWorkItem(queue, callback.Get(), nullptr));
  auto orphan = ComPtr<RecordingCallback>::Adopt(new RecordingCallback(queue));
  ComPtr<IMFAsyncResult> result;
  ASSERT_EQ(S_OK, MFCreateAsyncResult(nullptr, orphan.Get(), nullptr, result.ReleaseAndGetAddressOf()));
  ASSERT_EQ(S_OK, MFInvokeCallback(result.Get()));
  EXPECT_TRUE(orphan->WaitFor(1));
}

TEST(MfWorkQueue, TheLastShutdownRunsEverythingQueuedFirst) {
  ASSERT_EQ(S_OK, MFStartup(MF_VERSION));
  DWORD serial = 0;
  ASSERT_EQ(S_OK, MFAllocateWorkQueue(&serial));
  // Each item puts the next one: the shutdown waits for the whole chain, on both kinds of queue.
  constexpr int kChain = 50;
  auto standard = ComPtr<RecordingCallback>::Adopt(new RecordingCallback);
  auto ordered = ComPtr<RecordingCallback>::Adopt(new RecordingCallback(serial));
  std::atomic<int> standardLeft{kChain - 1};
  std::atomic<int> orderedLeft{kChain - 1};
  standard->mOnInvoke = [&](IMFAsyncResult*) {
    if (standardLeft.fetch_sub(1) > 0) MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, standard.Get(), nullptr);
    return std::string();
  };
  ordered->mOnInvoke = [&](IMFAsyncResult*) {
    if (orderedLeft.fetch_sub(1) > 0) MFPutWorkItem(serial, ordered.Get(), nullptr);
    return std::string();
  };
  ASSERT_EQ(S_OK, MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, standard.Get(), nullptr));
  ASSERT_EQ(S_OK, MFPutWorkItem(serial, ordered.Get(), nullptr));
  ASSERT_EQ(S_OK, MFShutdown());
  EXPECT_EQ(static_cast<size_t>(kChain), standard->Calls().size());
  EXPECT_EQ(static_cast<size_t>(kChain), ordered->Calls().size());
  // The queues still serve later work.
  ASSERT_EQ(S_OK, MFPutWorkItem(serial, ordered.Get(), nullptr));
  EXPECT_TRUE(ordered->WaitFor(kChain + 1));
  EXPECT_EQ(S_OK, MFUnlockWorkQueue(serial));
}

TEST(MfWorkQueue, AQueueMayBeUnlockedFromItsOwnCallback) {
  DWORD queue = 0;
  ASSERT_EQ(S_OK, MFAllocateWorkQueue(&queue));
  auto callback = ComPtr<RecordingCallback>::Adopt(new RecordingCallback);
  callback->mOnInvoke = [&](IMFAsyncResult*) {
    const HRESULT result = MFUnlockWorkQueue(queue);
    return std::string(result == S_OK ? "unlocked" : "refused");
  };
  ASSERT_EQ(S_OK, MFPutWorkItem(queue, callback.Get(), nullptr));
  ASSERT_TRUE(callback->WaitFor(1));
  EXPECT_EQ("unlocked", callback->Calls()[0].mNote);
  EXPECT_EQ(MF_E_INVALID_WORKQUEUE, MFPutWorkItem(queue, callback.Get(), nullptr));
}

}  // namespace
