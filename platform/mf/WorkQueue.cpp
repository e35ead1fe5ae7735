#include "platform/mf/WorkQueue.h"

namespace platform::mf {

namespace {
thread_local const WorkQueue* tOwnQueue = nullptr;
}  // namespace

WorkQueue::WorkQueue(int inThreadCount) : mThreadCount(inThreadCount < 1 ? 1 : inThreadCount) {}

WorkQueue::~WorkQueue() {
  Drain();
  // Threads are only left when the queue is destroyed from one of them: they end with the process.
  for (std::thread& thread : mThreads) {
    if (thread.joinable()) thread.detach();
  }
}

bool WorkQueue::IsOwnThread() const { return tOwnQueue == this; }

void WorkQueue::Put(ComPtr<IMFAsyncCallback> inCallback, ComPtr<IMFAsyncResult> inResult) {
  std::lock_guard lock(mMutex);
  mItems.push_back({std::move(inCallback), std::move(inResult)});
  if (!mRunning) {
    StartLocked();
  } else {
    mWake.notify_one();
  }
}

void WorkQueue::StartLocked() {
  mRunning = true;
  for (int i = 0; i < mThreadCount; ++i) mThreads.emplace_back([this] { Serve(); });
}

void WorkQueue::Drain() {
  if (IsOwnThread()) return;
  std::lock_guard drainLock(mDrainMutex);
  while (true) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mMutex);
      if (!mRunning) return;
      mDraining = true;
      threads.swap(mThreads);
    }
    mWake.notify_all();
    for (std::thread& thread : threads) thread.join();
    std::lock_guard lock(mMutex);
    mDraining = false;
    mRunning = false;
    // Items put after the last thread looked need threads again, and another round.
    if (mItems.empty()) return;
    StartLocked();
  }
}

void WorkQueue::Serve() {
  tOwnQueue = this;
  std::unique_lock lock(mMutex);
  while (true) {
    mWake.wait(lock, [this] { return !mItems.empty() || mDraining; });
    if (mItems.empty()) return;
    Item item = std::move(mItems.front());
    mItems.pop_front();
    lock.unlock();
    item.mCallback->Invoke(item.mResult.Get());
    // The references go before the lock is taken again: a last Release may run anything.
    item = Item{};
    lock.lock();
  }
}

}  // namespace platform::mf
