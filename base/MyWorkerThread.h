// The pool's worker: a thread that waits for its work event, runs the job and sets its done event.
#pragma once

#include "base/AutoResetEvent.h"
#include "vek/Thread.h"
#include "vek/WorkerThread.h"

#include <memory>

namespace vek {

class MyWorkerThread : public WorkerThread {
public:
  MyWorkerThread();
  ~MyWorkerThread() override;

  void Post(std::unique_ptr<VirtualCallback<void>> inJob) override;
  void WaitIdle() override;
  uint32_t GetThreadId() override;
  Thread& GetThread() override;

private:
  enum State { kNeverPosted = 0, kIdle = 1, kBusy = 2 };
  void Loop();
  void StartIfNeeded();

  std::unique_ptr<VirtualCallback<void>> mJob;
  detail::AutoResetEvent mWork;
  detail::AutoResetEvent mDone;
  int mState = kNeverPosted;
  bool mQuit = false;  // read by the worker after the work event, which orders it
  std::unique_ptr<Thread> mThread;
};

}  // namespace vek
