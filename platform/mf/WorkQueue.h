// One work queue: threads that invoke callbacks with their results, in the order they were put.
// A queue with one thread runs its items one after another. Threads start with the first item and
// end when the queue is drained; a later item starts them again, so nothing put is ever lost.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mf/MfAsyncInterfaces.h"

namespace platform::mf {

class WorkQueue {
public:
  explicit WorkQueue(int inThreadCount);
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  // Drains the queue first.
  ~WorkQueue();

  void Put(ComPtr<IMFAsyncCallback> inCallback, ComPtr<IMFAsyncResult> inResult);

  // Runs every item put so far and those their callbacks put, then lets the threads end. Called
  // from one of this queue's own threads it does nothing (the thread cannot wait for itself).
  void Drain();

  // Whether the calling thread is one of this queue's.
  bool IsOwnThread() const;

private:
  struct Item {
    ComPtr<IMFAsyncCallback> mCallback;
    ComPtr<IMFAsyncResult> mResult;
  };
  void StartLocked();
  void Serve();

  const int mThreadCount;
  std::mutex mDrainMutex;
  std::mutex mMutex;
  std::condition_variable mWake;
  std::deque<Item> mItems;
  std::vector<std::thread> mThreads;
  bool mRunning = false;
  bool mDraining = false;
};

}  // namespace platform::mf
