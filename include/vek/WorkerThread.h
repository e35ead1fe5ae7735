// One worker of the pool: takes one job at a time on its own thread.
#pragma once

#include "vek/VirtualCallback.h"

#include <cstdint>
#include <memory>

namespace vek {

class Thread;

class WorkerThread {
public:
  virtual ~WorkerThread() = default;
  // Hands the worker its next job (after waiting for the one it may still be busy with).
  virtual void Post(std::unique_ptr<VirtualCallback<void>> inJob) = 0;
  // Returns when the worker has finished its job.
  virtual void WaitIdle() = 0;
  virtual uint32_t GetThreadId() = 0;
  virtual Thread& GetThread() = 0;
};

}  // namespace vek
