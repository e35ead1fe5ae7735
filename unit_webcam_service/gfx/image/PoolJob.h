// Runs a row job on the worker pool: every worker of the request calls the job's routine with its
// index and the routine claims rows through the job's own counter. Without a pool of two or more
// free workers the routine runs once on the calling thread. Returns when the job is done.
// outWorkers, when given, learns how many routines will run before the first one starts (jobs
// that cut their rows into one band per routine need it). inPixels, when given, is the job's size:
// a job smaller than kMinPooledPixels costs less on the calling thread than the hand-over to
// workers, so it runs there. The threshold is measured on light rows (a copy, a blend, a 3 x 3
// mean: well under a nanosecond a pixel); a job that spends k times that on a pixel passes k times
// its pixels.
#pragma once

#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace vek::gfx {

inline constexpr int64_t kMinPooledPixels = 65536;

// The rows one claim of a row job takes: about kRowClaimPixels pixels, at least one row. A claim
// through the job's shared counter costs as much as a short row of a light kernel once several
// threads take turns at it.
inline constexpr int64_t kRowClaimPixels = 8192;
inline int32_t RowsPerClaim(int64_t inWidth) {
  return inWidth >= kRowClaimPixels ? 1 : int32_t(kRowClaimPixels / (inWidth > 0 ? inWidth : 1));
}

// The claim loop of a row job: takes inStep items at a time from the job's shared counter until
// none of inItems are left and calls inBody on each item it took. Relaxed claims suffice: the pool
// orders the job's start and end against the caller.
template <class C, class Body>
inline void ForEachClaimedRow(std::atomic<C>& ioCounter, std::type_identity_t<C> inItems,
                              std::type_identity_t<C> inStep, Body&& inBody) {
  for (C first = ioCounter.fetch_add(inStep, std::memory_order_relaxed); first < inItems;
       first = ioCounter.fetch_add(inStep, std::memory_order_relaxed)) {
    const C last = std::min<C>(first + inStep, inItems);
    for (C i = first; i < last; ++i) inBody(i);
  }
}

template <class T>
void RunJobOnPool(T& inJob, void (T::*inRoutine)(int), int* outWorkers = nullptr, int64_t inPixels = INT64_MAX) {
  const int workers = inPixels < kMinPooledPixels ? 0 : WorkerPool::Acquire();
  if (workers >= 2) {
    std::unique_ptr<VirtualCallback1Arg<int, void>> job = NewMemberCallback1Arg(&inJob, inRoutine);
    if (job) {
      if (outWorkers) *outWorkers = workers;
      WorkerPool::Run(std::move(job), true);
      return;
    }
  }
  if (workers > 0) WorkerPool::Release();
  if (outWorkers) *outWorkers = 1;
  (inJob.*inRoutine)(0);
}

}  // namespace vek::gfx
