#include "base/Doorbell.h"
#include "vek/Atomic.h"
#include "vek/Diagnostics.h"
#include "vek/Profiler.h"
#include "vek/ProfileScope.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"
#include "vek/WorkerPoolAbstention.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sched.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vek;

namespace {

// The pool lives for the process; each test is its own process under CTest. A test that needs a
// pool of another size than one made earlier in the same process is skipped.
bool PoolOf(unsigned inWorkers) {
  WorkerPool::InitialiseWithCount(Thread::kLowest, inWorkers);
  return WorkerPool::GetWorkerCount() == static_cast<int>(inWorkers);
}

#define REQUIRE_POOL(n) \
  if (!PoolOf(n)) GTEST_SKIP() << "the pool of this process has another size"

// A row job: every row is claimed through the counter and done exactly once.
struct RowJob {
  explicit RowJob(int inRows) : mDone(static_cast<size_t>(inRows)) {}
  void Rows(int inWorker) {
    for (;;) {
      const int row = AtomicIncrement(mCounter);
      if (row >= static_cast<int>(mDone.size())) break;
      mDone[static_cast<size_t>(row)].fetch_add(1);
      std::lock_guard<std::mutex> guard(mLock);
      mWorkers.insert(inWorker);
      mThreads.insert(GetCurrentThreadId());
    }
  }
  std::atomic<int32_t> mCounter{0};
  std::vector<std::atomic<int>> mDone;
  std::mutex mLock;
  std::set<int> mWorkers;
  std::set<uint32_t> mThreads;
};

// A job that records what a nested claim gets and which profile node each worker is under.
struct ProbeJob {
  void Run(int inWorker) {
    nested[static_cast<size_t>(inWorker)] = WorkerPool::Acquire();
    const int entry = Profiler::FindThread(GetCurrentThreadId());
    ProfileNode* node = Profiler::GetCurrent(entry);
    names[static_cast<size_t>(inWorker)] = node ? node->mParent == expectedParent : false;
    nodes[static_cast<size_t>(inWorker)] = node;
    threads[static_cast<size_t>(inWorker)] = GetCurrentThreadId();
  }
  static std::string FindName(ProfileNode* inNode) {
    if (!inNode || !inNode->mParent) return {};
    for (const auto& [name, child] : inNode->mParent->mChildren)
      if (child == inNode) return name;
    return {};
  }
  ProfileNode* expectedParent = nullptr;
  std::vector<int> nested = std::vector<int>(16, -1);
  std::vector<int> names = std::vector<int>(16, 0);  // not vector<bool>: workers write neighbouring entries
  // Names are looked up after the run: other workers add siblings to the same parent meanwhile.
  std::vector<ProfileNode*> nodes = std::vector<ProfileNode*>(16, nullptr);
  std::vector<uint32_t> threads = std::vector<uint32_t>(16, 0);
};

struct BarrierJob {
  void Run(int inWorker) {
    arrived.fetch_add(1);
    WorkerPool::Barrier(-1);
    if (arrived.load() != 4) early.fetch_add(1);
    (void)inWorker;
  }
  std::atomic<int> arrived{0};
  std::atomic<int> early{0};
};

}  // namespace

TEST(WorkerPoolBefore, ClaimsFailBeforeInitialise) {
  if (WorkerPool::GetWorkerCount() != 0) GTEST_SKIP() << "the pool of this process exists already";
  EXPECT_EQ(WorkerPool::Acquire(), 0);
  EXPECT_EQ(WorkerPool::AcquireAny(), 0);
  RowJob job(10);
  WorkerPool::Run(NewMemberCallback1Arg(&job, &RowJob::Rows), true);  // no claim: not run
  EXPECT_EQ(job.mCounter.load(), 0);
}

TEST(WorkerPool, ProcessorCountComesFromTheAffinity) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(GetProcessorCount(), static_cast<unsigned>(CPU_COUNT(&set)));
}

// The pool's waits spin only where processors are to spare, by the mask the thread may run on
// (not the machine's count): pinned to one processor a thread stops spinning within a recheck,
// and spins again once it may use enough of them.
TEST(WorkerPool, SpinningFollowsTheThreadsAffinity) {
  cpu_set_t original;
  CPU_ZERO(&original);
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  int first = 0;
  while (!CPU_ISSET(first, &original)) ++first;
  const auto within = [](bool inWanted) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (detail::SpinningHelps() != inWanted) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const bool stopped = within(false);
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  EXPECT_TRUE(stopped);
  if (CPU_COUNT(&original) >= int(detail::kMinSpinningProcessors)) EXPECT_TRUE(within(true));
}

TEST(WorkerPool, RunDoesEveryRowExactlyOnceOnEveryWorker) {
  REQUIRE_POOL(4);
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(WorkerPool::Acquire(), 4);
    RowJob job(1080);
    WorkerPool::Run(NewMemberCallback1Arg(&job, &RowJob::Rows), true);
    WorkerPool::Release();  // harmless after Run released
    for (const auto& done : job.mDone) ASSERT_EQ(done.load(), 1);
    EXPECT_LE(job.mWorkers.size(), 4u);
    // The rows are done by the caller and by the pool's workers, nobody else.
    for (uint32_t thread : job.mThreads)
      EXPECT_TRUE(thread == GetCurrentThreadId() || WorkerPool::FindWorker(thread) >= 0) << thread;
  }
}

// Each index of a job runs exactly once, whether the workers are spinning (back-to-back runs) or
// asleep (a pause longer than any spin), and a job's work is all visible when Run returns.
TEST(WorkerPool, EveryIndexRunsOnceWhetherWorkersSpinOrSleep) {
  REQUIRE_POOL(4);
  struct CountJob {
    void Run(int inIndex) {
      calls[static_cast<size_t>(inIndex)].fetch_add(1);
      values[static_cast<size_t>(inIndex)] = inIndex + 1;  // plain writes, read by the caller after Run
    }
    std::atomic<int> calls[4] = {};
    int values[4] = {};
  };
  for (int round = 0; round < 200; ++round) {
    if (round % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CountJob job;
    ASSERT_EQ(WorkerPool::Acquire(), 4);
    WorkerPool::Run(NewMemberCallback1Arg(&job, &CountJob::Run), true);
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(job.calls[i].load(), 1) << "round " << round << " index " << i;
      ASSERT_EQ(job.values[i], i + 1);
    }
  }
  EXPECT_EQ(WorkerPool::Acquire(), 4);  // every run gave the pool back
  WorkerPool::Release();
}

// The caller may run parts of its own job: from inside them it has no claim, as any worker.
TEST(WorkerPool, InsideAJobTheOwnerCannotReleaseOrRunAgain) {
  REQUIRE_POOL(4);
  struct NestedJob {
    void Run(int inIndex) {
      WorkerPool::Release();  // no claim from inside a job: nothing happens
      nestedClaim[static_cast<size_t>(inIndex)] = WorkerPool::Acquire();
      RowJob inner(4);
      WorkerPool::Run(NewMemberCallback1Arg(&inner, &RowJob::Rows), false);  // no claim: not run
      innerRows[static_cast<size_t>(inIndex)] = inner.mCounter.load();
    }
    int nestedClaim[4] = {-1, -1, -1, -1};
    int innerRows[4] = {-1, -1, -1, -1};
  };
  for (int round = 0; round < 20; ++round) {
    NestedJob job;
    ASSERT_EQ(WorkerPool::Acquire(), 4);
    WorkerPool::Run(NewMemberCallback1Arg(&job, &NestedJob::Run), false);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(job.nestedClaim[i], 0) << i;
      EXPECT_EQ(job.innerRows[i], 0) << i;
    }
    // The request outlived the job: another thread still cannot claim the pool.
    int other = -1;
    std::thread([&] { other = WorkerPool::AcquireAny(); }).join();
    EXPECT_EQ(other, 0);
    WorkerPool::Release();
  }
}

// More workers than bits in the wake word: a job posted to one of two workers that share a bit
// still reaches it, and a job for all of them still runs every index once.
TEST(WorkerPool, ManyWorkersShareWakeBits) {
  REQUIRE_POOL(40);
  ASSERT_EQ(WorkerPool::AcquireAny(), 40);
  struct Where {
    void Run(int inWorker) { threads[static_cast<size_t>(inWorker)] = GetCurrentThreadId(); }
    std::vector<uint32_t> threads = std::vector<uint32_t>(40, 0);
  } where;
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // every worker asleep
    WorkerPool::Post(35, NewMemberCallback1Arg(&where, &Where::Run));
    WorkerPool::Post(3, NewMemberCallback1Arg(&where, &Where::Run));
    WorkerPool::WaitAll();
  }
  EXPECT_EQ(WorkerPool::FindWorker(where.threads[35]), 35);
  EXPECT_EQ(WorkerPool::FindWorker(where.threads[3]), 3);
  RowJob job(400);
  WorkerPool::Run(NewMemberCallback1Arg(&job, &RowJob::Rows), true);
  for (const auto& done : job.mDone) EXPECT_EQ(done.load(), 1);
}

TEST(WorkerPool, OnlyOneRequestAtATimeAndOnlyItsOwnerReleases) {
  REQUIRE_POOL(4);
  ASSERT_EQ(WorkerPool::Acquire(), 4);
  int other = -1;
  std::thread([&] {
    other = WorkerPool::Acquire();
    WorkerPool::Release();  // not the owner: the request stays
    RowJob job(8);
    WorkerPool::Run(NewMemberCallback1Arg(&job, &RowJob::Rows), true);  // no claim of its own
    EXPECT_EQ(job.mCounter.load(), 0);
  }).join();
  EXPECT_EQ(other, 0);
  std::thread([&] { other = WorkerPool::AcquireAny(); }).join();
  EXPECT_EQ(other, 0);
  RowJob job(100);
  WorkerPool::Run(NewMemberCallback1Arg(&job, &RowJob::Rows), true);
  std::thread([&] {
    other = WorkerPool::Acquire();
    WorkerPool::Release();
  }).join();
  EXPECT_EQ(other, 4);
}

// A thread beside the processing thread (the frame conversions) must never take the pool from it.
TEST(WorkerPool, AnAbstainingThreadNeverClaimsAndLeavesThePoolFree) {
  REQUIRE_POOL(4);
  int claims[3] = {-1, -1, -1};
  int afterwards = -1;
  std::thread([&] {
    {
      const WorkerPoolAbstention abstention;
      {
        const WorkerPoolAbstention nested;
        claims[0] = WorkerPool::AcquireAny();
      }
      // The outer abstention still holds after the nested one ends.
      claims[1] = WorkerPool::Acquire();
      claims[2] = WorkerPool::AcquireLimited();
      // Unclaimed, the pool is still there for another thread.
      std::thread([&] {
        afterwards = WorkerPool::Acquire();
        WorkerPool::Release();
      }).join();
    }
    // The abstention ended: this thread may claim again.
    EXPECT_EQ(WorkerPool::Acquire(), 4);
    WorkerPool::Release();
  }).join();
  EXPECT_EQ(claims[0], 0);
  EXPECT_EQ(claims[1], 0);
  EXPECT_EQ(claims[2], 0);
  EXPECT_EQ(afterwards, 4);
}

TEST(WorkerPool, NestedClaimsGetNothingAndJobScopesAttachBelowTheOwner) {
  REQUIRE_POOL(12);
  // A table of known content: the main thread, then the workers under their indices (a posted
  // job runs on the worker it is posted to).
  Profiler::ResetForTesting();
  struct IdJob {
    void Run(int inWorker) { ids[static_cast<size_t>(inWorker)] = GetCurrentThreadId(); }
    std::vector<uint32_t> ids = std::vector<uint32_t>(12);
  } ids;
  ASSERT_EQ(WorkerPool::Acquire(), 12);
  for (int i = 0; i < 12; ++i) WorkerPool::Post(i, NewMemberCallback1Arg(&ids, &IdJob::Run));
  WorkerPool::WaitAll();
  WorkerPool::Release();
  for (int i = 0; i < 12; ++i) Profiler::RegisterWorker(i, ids.ids[static_cast<size_t>(i)]);

  ProbeJob job;
  ProfileScope frame("Frame");
  job.expectedParent = Profiler::GetCurrent(0);
  ASSERT_EQ(WorkerPool::Acquire(), 12);
  EXPECT_EQ(Profiler::GetJobOwner(), 0);
  WorkerPool::Run(NewMemberCallback1Arg(&job, &ProbeJob::Run), true);
  EXPECT_EQ(Profiler::GetJobOwner(), -1);
  const char* expected[] = {"Job 0", "Job 1", "Job 2", "Job 3", "Job 4", "Job 5",
                            "Job 6", "Job 7", "Job 8", "Job 9", "Job :", "Job ;"};
  size_t onWorkers = 0;
  for (int i = 0; i < 12; ++i) {
    const auto at = static_cast<size_t>(i);
    if (job.threads[at] == GetCurrentThreadId()) {
      // The owner's share of the job counts in the owner's own node.
      EXPECT_EQ(job.nodes[at], job.expectedParent) << i;
    } else {
      ++onWorkers;
      EXPECT_EQ(ProbeJob::FindName(job.nodes[at]), expected[i]);
      EXPECT_TRUE(job.names[at]) << i;  // directly below the owner's "Frame" node
    }
    EXPECT_EQ(job.nested[at], 0) << i;  // a claim from inside a job gets nothing
    // After the job the worker has no current node again.
    EXPECT_EQ(Profiler::GetCurrent(Profiler::FindThread(ids.ids[at])), nullptr);
  }
  EXPECT_EQ(job.expectedParent->mChildren.size(), onWorkers);
}

TEST(WorkerPool, AcquireLimitedGivesFourOfEight) {
  REQUIRE_POOL(8);
  EXPECT_EQ(WorkerPool::AcquireLimited(), 4);
  RowJob job(64);
  WorkerPool::Run(NewMemberCallback1Arg(&job, &RowJob::Rows), true);
  EXPECT_LE(job.mWorkers.size(), 4u);
  for (const auto& done : job.mDone) EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(WorkerPool::Acquire(), 8);
  WorkerPool::Release();
}

TEST(WorkerPool, AcquireLimitedGivesAllOfSixteen) {
  REQUIRE_POOL(16);
  EXPECT_EQ(WorkerPool::AcquireLimited(), 16);
  WorkerPool::Release();
}

TEST(WorkerPool, SingleWorkerIsOnlyForAcquireAny) {
  REQUIRE_POOL(1);
  EXPECT_EQ(WorkerPool::Acquire(), 0);
  EXPECT_EQ(WorkerPool::AcquireLimited(), 0);
  EXPECT_EQ(WorkerPool::AcquireAny(), 1);
  WorkerPool::Release();
}

// Also when every worker sleeps as the job starts: each index waits for the others, so every
// worker that joins must wake the next before its index runs.
TEST(WorkerPool, BarrierLetsNoWorkerPassBeforeAllArrived) {
  REQUIRE_POOL(4);
  for (int round = 0; round < 20; ++round) {
    if (round % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    BarrierJob job;
    ASSERT_EQ(WorkerPool::Acquire(), 4);
    WorkerPool::Run(NewMemberCallback1Arg(&job, &BarrierJob::Run), true);
    EXPECT_EQ(job.early.load(), 0);
    EXPECT_EQ(job.arrived.load(), 4);
  }
}

TEST(WorkerPoolDeathTest, BarrierOutsideAJobEndsTheProcess) {
  REQUIRE_POOL(4);
  EXPECT_EXIT(WorkerPool::Barrier(4), ::testing::ExitedWithCode(kAssertionExitCode), "Assertion Failure");
  WorkerPool::Barrier(1);  // fewer than two: returns at once, from anywhere
}

TEST(WorkerPool, PostedJobsRunOnTheirWorkerInOrder) {
  REQUIRE_POOL(4);
  ASSERT_EQ(WorkerPool::AcquireAny(), 4);
  struct Block {
    void Run(int inWorker) {
      std::lock_guard<std::mutex> guard(lock);
      order.push_back(inWorker);
      threads.insert(GetCurrentThreadId());
    }
    std::mutex lock;
    std::vector<int> order;
    std::set<uint32_t> threads;
  } block;
  for (int i = 0; i < 12; ++i) {
    const int worker = i % 4;
    WorkerPool::Wait(worker);
    WorkerPool::Post(worker, NewMemberCallback1Arg(&block, &Block::Run));
  }
  WorkerPool::WaitAll();
  WorkerPool::Release();
  EXPECT_EQ(block.order.size(), 12u);
  EXPECT_EQ(block.threads.size(), 4u);
  EXPECT_EQ(WorkerPool::FindWorker(0), -1);
  EXPECT_EQ(WorkerPool::FindWorker(GetCurrentThreadId()), -1);
}

TEST(Atomics, IncrementAndAddReturnTheValueBefore) {
  std::atomic<int32_t> counter{5};
  EXPECT_EQ(AtomicIncrement(counter), 5);
  EXPECT_EQ(AtomicAdd(counter, 10), 6);
  EXPECT_EQ(counter.load(), 16);
  int32_t plain = -1;
  EXPECT_EQ(AtomicIncrement(&plain), -1);
  EXPECT_EQ(AtomicAdd(&plain, 3), 0);
  EXPECT_EQ(plain, 3);
}
