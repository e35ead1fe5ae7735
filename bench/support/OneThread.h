// Holds the worker pool for the benchmark's thread while it lives, so every pooled job of our code
// runs on that thread alone: the one-thread side of a comparison with a single-threaded reference.
#pragma once

#include "vek/WorkerPool.h"

namespace vek::bench {

class OneThread {
public:
  explicit OneThread(bool inHold = true) : mHeld(inHold && WorkerPool::Acquire() > 0) {}
  ~OneThread() {
    if (mHeld) WorkerPool::Release();
  }
  OneThread(const OneThread&) = delete;
  OneThread& operator=(const OneThread&) = delete;

private:
  bool mHeld;
};

}  // namespace vek::bench
