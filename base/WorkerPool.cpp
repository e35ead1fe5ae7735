#include "vek/WorkerPool.h"

#include "base/AutoResetEvent.h"
#include "base/Doorbell.h"
#include "base/JobBroadcast.h"
#include "base/MyWorkerThread.h"
#include "vek/Diagnostics.h"
#include "vek/Profiler.h"
#include "vek/SWTInfo.h"
#include "vek/WorkerPoolAbstention.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sched.h>
#include <vector>

namespace vek {

namespace {

constexpr std::chrono::microseconds kBarrierSpin(50);

// The workers and their barrier events; made once, published whole, never destroyed.
struct PoolData {
  detail::Doorbell doorbell;
  detail::JobBroadcast broadcast{doorbell};
  std::vector<MyWorkerThread*> workers;
  std::vector<detail::AutoResetEvent*> release;
  std::vector<detail::AutoResetEvent*> arrive;
};

std::atomic<PoolData*> gPool{nullptr};
std::mutex gInitialiseLock;
std::atomic<int32_t> gBusy{0};
std::atomic<uint32_t> gOwner{0};
std::atomic<int> gRequestSize{0};

int WorkerCount(const PoolData* inPool) { return inPool ? static_cast<int>(inPool->workers.size()) : 0; }

int Claim(int inMinimum, bool inLimited) {
  PoolData* pool = gPool.load();
  const int workers = WorkerCount(pool);
  if (workers < inMinimum || WorkerPoolAbstention::IsAbstaining()) return 0;
  int32_t expected = 0;
  if (!gBusy.compare_exchange_strong(expected, 1)) return 0;
  const int size = inLimited && workers == 8 ? 4 : workers;
  gRequestSize.store(size);
  gOwner.store(GetCurrentThreadId());
  Profiler::SetJobOwner();
  return size;
}

// The request of the calling thread: its size when the caller owns the pool, else 0, so that a
// caller without a claim never posts to workers of another request. The owner may run parts of
// its own job: from inside a job it is treated as any other thread.
bool IsOwner() { return gOwner.load() == GetCurrentThreadId() && detail::JobBroadcast::CurrentIndex() < 0; }

int OwnRequestSize() {
  if (!IsOwner()) return 0;
  return gRequestSize.load();
}

}  // namespace

unsigned GetProcessorCount() {
  static const unsigned count = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
  }();
  return count;
}

void WorkerPool::Initialise(int inLevel) { InitialiseWithCount(inLevel, GetProcessorCount()); }

void WorkerPool::InitialiseWithCount(int inLevel, unsigned inWorkers) {
  std::lock_guard<std::mutex> guard(gInitialiseLock);
  if (gPool.load()) return;
  // Beyond 65535 workers a job's index would not fit its claim word.
  inWorkers = std::min(inWorkers, 65535u);
  auto* pool = new PoolData;
  for (unsigned i = 0; i < inWorkers; ++i) {
    auto* worker = new MyWorkerThread(static_cast<int>(i), pool->doorbell, pool->broadcast);
    // A worker below the thread that hands it rows is starved on a busy machine while that thread
    // waits for its share: workers stay at the normal level the processing threads run at, and
    // only a higher level is applied.
    if (inLevel > Thread::kNormal) worker->GetThread().SetPriority(inLevel);
    pool->workers.push_back(worker);
    pool->release.push_back(new detail::AutoResetEvent(kBarrierSpin));
    pool->arrive.push_back(new detail::AutoResetEvent(kBarrierSpin));
    Profiler::RegisterWorker(static_cast<int>(i), worker->GetThreadId());
  }
  gPool.store(pool);
}

int WorkerPool::GetWorkerCount() { return WorkerCount(gPool.load()); }

int WorkerPool::Acquire() { return Claim(2, false); }

int WorkerPool::AcquireLimited() { return Claim(2, true); }

int WorkerPool::AcquireAny() { return Claim(1, false); }

void WorkerPool::Release() {
  if (!IsOwner()) return;
  gOwner.store(0);
  gRequestSize.store(0);
  Profiler::ClearJobOwner();
  gBusy.store(0);
}

void WorkerPool::Run(std::unique_ptr<VirtualCallback1Arg<int, void>> inJob, bool inRelease) {
  const int size = OwnRequestSize();
  PoolData* pool = gPool.load();
  if (size > 0 && pool && inJob) {
    // Jobs posted earlier come first, as a post to a busy worker waits for it.
    for (int i = 0; i < size; ++i) pool->workers[static_cast<size_t>(i)]->WaitIdle();
    // One ring for all the workers, and this thread takes indices too instead of only waiting.
    pool->broadcast.Run(*inJob, size);
  }
  if (inRelease) Release();
}

void WorkerPool::Post(int inWorkerIndex, std::unique_ptr<VirtualCallback1Arg<int, void>> inJob) {
  PoolData* pool = gPool.load();
  if (!pool || !inJob || inWorkerIndex < 0 || inWorkerIndex >= OwnRequestSize()) return;
  SWTInfo info;
  info.mJob = std::move(inJob);
  info.mWorkerIndex = inWorkerIndex;
  pool->workers[static_cast<size_t>(inWorkerIndex)]->Post(NewBoundCallback(&SWTInfo::Run, info));
}

void WorkerPool::Wait(int inWorkerIndex) {
  PoolData* pool = gPool.load();
  if (!pool || inWorkerIndex < 0 || inWorkerIndex >= OwnRequestSize()) return;
  pool->workers[static_cast<size_t>(inWorkerIndex)]->WaitIdle();
}

void WorkerPool::WaitAll() {
  PoolData* pool = gPool.load();
  const int size = OwnRequestSize();
  for (int i = 0; pool && i < size; ++i) pool->workers[static_cast<size_t>(i)]->WaitIdle();
}

int WorkerPool::FindWorker(uint32_t inThreadId) {
  PoolData* pool = gPool.load();
  for (int i = 0; i < WorkerCount(pool); ++i) {
    if (pool->workers[static_cast<size_t>(i)]->GetThreadId() == inThreadId) return i;
  }
  return -1;
}

void WorkerPool::Barrier(int inCount) {
  const int count = inCount < 0 ? gRequestSize.load() : inCount;
  if (count < 2) return;
  PoolData* pool = gPool.load();
  // The index of the job this thread runs: any thread of the request may run any index.
  int index = detail::JobBroadcast::CurrentIndex();
  if (index < 0) index = FindWorker(GetCurrentThreadId());
  VEK_ASSERT(pool && index >= 0 && index < count && count <= WorkerCount(pool));
  if (index == 0) {
    for (int i = 1; i < count; ++i) pool->arrive[static_cast<size_t>(i)]->Wait();
    for (int i = 1; i < count; ++i) pool->release[static_cast<size_t>(i)]->Set();
  } else {
    pool->arrive[static_cast<size_t>(index)]->Set();
    pool->release[static_cast<size_t>(index)]->Wait();
  }
}

}  // namespace vek
