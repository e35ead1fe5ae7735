#include "base/MyWorkerThread.h"

#include <chrono>

namespace vek {

namespace {

// Work usually follows work within microseconds in a frame's pipeline: both sides look for a
// while before they sleep. A worker whose last wait outlasted the spin (work came after a stage
// that runs on one thread, or after the frame's end) looks only briefly the next time, and the
// whole time again once work follows work closely: otherwise every worker burns its whole spin at
// each such gap, many times a frame, which cost the camera service more processor time than most
// of its stages.
constexpr std::chrono::microseconds kSpin(50);
constexpr std::chrono::microseconds kShortSpin(3);

void NothingToDo() {}

}  // namespace

MyWorkerThread::MyWorkerThread()
    : mOwnDoorbell(std::make_unique<detail::Doorbell>()), mDoorbell(*mOwnDoorbell), mDone(kSpin) {}

MyWorkerThread::MyWorkerThread(int inIndex, detail::Doorbell& inDoorbell, detail::JobBroadcast& inBroadcast)
    : mDoorbell(inDoorbell), mBroadcast(&inBroadcast), mBit(detail::Doorbell::BitOf(inIndex)), mDone(kSpin) {}

MyWorkerThread::~MyWorkerThread() {
  if (mThread) {
    WaitIdle();
    mQuit = true;
    mPosted.store(true, std::memory_order_release);
    mDoorbell.Ring(mBit, INT32_MAX);
    mThread.reset();  // waits for the loop to end
  }
  mJob.reset();
}

void MyWorkerThread::Post(std::unique_ptr<VirtualCallback<void>> inJob) {
  if (mThread) {
    WaitIdle();
  } else {
    mThread = std::make_unique<Thread>(Thread::kInfinite);
    mDone.Reset();
    mThread->Start(NewMemberCallback(this, &MyWorkerThread::Loop), Thread::kNormal);
  }
  mJob = std::move(inJob);
  mState = kBusy;
  mPosted.store(true, std::memory_order_release);
  // Every sleeper with this worker's bit: workers beyond 32 share bits with others.
  mDoorbell.Ring(mBit, INT32_MAX);
}

void MyWorkerThread::Loop() {
  std::chrono::microseconds spin = kSpin;
  for (;;) {
    // Read before looking for work: a hand-over after the look changes it, so the wait returns.
    const uint32_t seen = mDoorbell.Sequence();
    if (mPosted.load(std::memory_order_acquire)) {
      if (mQuit) {
        mDone.Set();
        return;
      }
      if (mJob) mJob->Invoke();
      mPosted.store(false, std::memory_order_relaxed);
      mDone.Set();
      continue;
    }
    if (mBroadcast && mBroadcast->Help()) continue;
    const auto idleFrom = std::chrono::steady_clock::now();
    mDoorbell.Wait(seen, mBit, spin);
    spin = std::chrono::steady_clock::now() - idleFrom < kSpin ? kSpin : kShortSpin;
  }
}

void MyWorkerThread::WaitIdle() {
  if (mState != kBusy) return;
  mDone.Wait();
  mState = kIdle;
}

void MyWorkerThread::StartIfNeeded() {
  if (!mThread) Post(NewCallbackNoArg(&NothingToDo));
}

uint32_t MyWorkerThread::GetThreadId() {
  StartIfNeeded();
  return mThread->GetThreadId();
}

Thread& MyWorkerThread::GetThread() {
  StartIfNeeded();
  return *mThread;
}

}  // namespace vek
