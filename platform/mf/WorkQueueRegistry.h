// The process's work queues: the standard queue, a pool that serves every predefined queue id, and
// the serial queues MFAllocateWorkQueue makes. It also counts MFStartup and MFShutdown: the last
// shutdown drains every queue, so no callback put before it is left waiting.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mf/WorkQueue.h"

namespace platform::mf {

class WorkQueueRegistry {
public:
  static WorkQueueRegistry& Instance();

  // MF_E_INVALID_WORKQUEUE for an id that is neither predefined nor allocated.
  HRESULT Put(DWORD inQueue, ComPtr<IMFAsyncCallback> inCallback, ComPtr<IMFAsyncResult> inResult);
  // As Put, but an unknown id gets the standard queue: a completion must never be lost.
  void PutOrStandard(DWORD inQueue, ComPtr<IMFAsyncCallback> inCallback, ComPtr<IMFAsyncResult> inResult);

  DWORD Allocate();
  HRESULT Unlock(DWORD inQueue);

  void Startup();
  // False when there was no start-up to end.
  bool Shutdown();

  ~WorkQueueRegistry();

private:
  WorkQueueRegistry();
  std::shared_ptr<WorkQueue> Find(DWORD inQueue);

  // Threads of the standard queue: enough that a callback waiting on another callback does not
  // stop the process's other completions.
  static constexpr int kStandardThreads = 4;

  std::mutex mMutex;
  std::shared_ptr<WorkQueue> mStandard;
  std::map<DWORD, std::shared_ptr<WorkQueue>> mAllocated;
  // Unlocked queues whose own thread unlocked them; destroyed later, from another thread.
  std::vector<std::shared_ptr<WorkQueue>> mRetired;
  DWORD mNextId = 0;
  int mStartups = 0;
};

}  // namespace platform::mf
