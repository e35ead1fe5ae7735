#include "platform/mf/WorkQueueRegistry.h"

#include "platform/mf/MfCodes.h"

namespace platform::mf {

namespace {
constexpr DWORD kFirstAllocatedId = 0x00010000;
}  // namespace

WorkQueueRegistry& WorkQueueRegistry::Instance() {
  // Destroyed at exit, after the objects made later: its destructor drains the queues.
  static WorkQueueRegistry registry;
  return registry;
}

WorkQueueRegistry::WorkQueueRegistry() : mStandard(std::make_shared<WorkQueue>(kStandardThreads)) {}

WorkQueueRegistry::~WorkQueueRegistry() {
  std::map<DWORD, std::shared_ptr<WorkQueue>> allocated;
  std::vector<std::shared_ptr<WorkQueue>> retired;
  {
    std::lock_guard lock(mMutex);
    allocated.swap(mAllocated);
    retired.swap(mRetired);
  }
  allocated.clear();
  retired.clear();
  mStandard->Drain();
}

std::shared_ptr<WorkQueue> WorkQueueRegistry::Find(DWORD inQueue) {
  std::lock_guard lock(mMutex);
  if (inQueue >= MFASYNC_CALLBACK_QUEUE_STANDARD && inQueue <= MFASYNC_CALLBACK_QUEUE_LONG_FUNCTION) {
    return mStandard;
  }
  auto found = mAllocated.find(inQueue);
  return found == mAllocated.end() ? nullptr : found->second;
}

HRESULT WorkQueueRegistry::Put(DWORD inQueue, ComPtr<IMFAsyncCallback> inCallback, ComPtr<IMFAsyncResult> inResult) {
  std::shared_ptr<WorkQueue> queue = Find(inQueue);
  if (!queue) return MF_E_INVALID_WORKQUEUE;
  queue->Put(std::move(inCallback), std::move(inResult));
  return S_OK;
}

void WorkQueueRegistry::PutOrStandard(DWORD inQueue, ComPtr<IMFAsyncCallback> inCallback,
                                      ComPtr<IMFAsyncResult> inResult) {
  std::shared_ptr<WorkQueue> queue = Find(inQueue);
  if (!queue) queue = mStandard;
  queue->Put(std::move(inCallback), std::move(inResult));
}

DWORD WorkQueueRegistry::Allocate() {
  auto queue = std::make_shared<WorkQueue>(1);
  std::lock_guard lock(mMutex);
  const DWORD id = kFirstAllocatedId + mNextId++;
  mAllocated.emplace(id, std::move(queue));
  return id;
}

HRESULT WorkQueueRegistry::Unlock(DWORD inQueue) {
  std::shared_ptr<WorkQueue> queue;
  std::vector<std::shared_ptr<WorkQueue>> retired;
  {
    std::lock_guard lock(mMutex);
    auto found = mAllocated.find(inQueue);
    if (found == mAllocated.end()) return MF_E_INVALID_WORKQUEUE;
    queue = std::move(found->second);
    mAllocated.erase(found);
    if (queue->IsOwnThread()) {
      mRetired.push_back(std::move(queue));
      return S_OK;
    }
    retired.swap(mRetired);
  }
  // Retired queues whose threads are not this one go now; the others wait for another round.
  for (auto& old : retired) {
    if (old->IsOwnThread()) {
      std::lock_guard lock(mMutex);
      mRetired.push_back(std::move(old));
    }
  }
  retired.clear();
  queue->Drain();
  return S_OK;
}

void WorkQueueRegistry::Startup() {
  std::lock_guard lock(mMutex);
  ++mStartups;
}

bool WorkQueueRegistry::Shutdown() {
  std::vector<std::shared_ptr<WorkQueue>> queues;
  {
    std::lock_guard lock(mMutex);
    if (mStartups == 0) return false;
    if (--mStartups > 0) return true;
    queues.push_back(mStandard);
    for (const auto& [id, queue] : mAllocated) queues.push_back(queue);
  }
  for (const auto& queue : queues) queue->Drain();
  return true;
}

}  // namespace platform::mf
