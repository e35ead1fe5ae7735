// The pool held by the calling thread for a scope, so every pooled job started there runs on that
// thread alone. The destructor gives the pool back, also when a failed ASSERT_* leaves the scope
// early: a pool left held would put every later test of the process on one thread.
#pragma once

#include "vek/WorkerPool.h"

#include <utility>

namespace vek::testing {

class HeldPool {
public:
  HeldPool() : mWorkers(WorkerPool::Acquire()) {}
  ~HeldPool() {
    if (mWorkers > 0) WorkerPool::Release();
  }
  HeldPool(const HeldPool&) = delete;
  HeldPool& operator=(const HeldPool&) = delete;

  // The workers held: 0 when the pool has fewer than 2 or another thread holds it.
  int Workers() const { return mWorkers; }

private:
  const int mWorkers;
};

// Runs inWork with the pool held and returns what it returns.
template <class F>
auto OnCallingThreadOnly(F&& inWork) {
  const HeldPool held;
  return std::forward<F>(inWork)();
}

}  // namespace vek::testing
