// The pool's worker: a thread that runs the jobs posted to it, one at a time, and between them
// joins the jobs the pool hands to all its workers at once. It spins briefly on the pool's doorbell
// before it sleeps, since in a frame's pipeline work follows work within microseconds.
#pragma once

#include "base/AutoResetEvent.h"
#include "base/Doorbell.h"
#include "base/JobBroadcast.h"
#include "vek/Thread.h"
#include "vek/WorkerThread.h"

#include <atomic>
#include <memory>

namespace vek {

class MyWorkerThread : public WorkerThread {
public:
  // A worker of its own (posted jobs only).
  MyWorkerThread();
  // Worker inIndex of a pool: sleeps on the pool's doorbell and joins its broadcast jobs.
  MyWorkerThread(int inIndex, detail::Doorbell& inDoorbell, detail::JobBroadcast& inBroadcast);
  ~MyWorkerThread() override;

  void Post(std::unique_ptr<VirtualCallback<void>> inJob) override;
  void WaitIdle() override;
  uint32_t GetThreadId() override;
  Thread& GetThread() override;

private:
  enum State { kNeverPosted = 0, kIdle = 1, kBusy = 2 };
  void Loop();
  void StartIfNeeded();

  std::unique_ptr<detail::Doorbell> mOwnDoorbell;
  detail::Doorbell& mDoorbell;
  detail::JobBroadcast* mBroadcast = nullptr;
  uint32_t mBit = detail::Doorbell::kEveryone;
  std::unique_ptr<VirtualCallback<void>> mJob;
  std::atomic<bool> mPosted{false};  // a job (or the quit request) waits in mJob
  detail::AutoResetEvent mDone;
  int mState = kNeverPosted;
  bool mQuit = false;  // read by the worker after mPosted, which orders it
  std::unique_ptr<Thread> mThread;
};

}  // namespace vek
