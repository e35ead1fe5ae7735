#include "base/MyWorkerThread.h"

namespace vek {

namespace {

// Work usually follows work within microseconds in a frame's pipeline: both sides look for a
// while before they sleep.
constexpr std::chrono::microseconds kSpin(50);

void NothingToDo() {}

}  // namespace

MyWorkerThread::MyWorkerThread() : mWork(kSpin), mDone(kSpin) {}

MyWorkerThread::~MyWorkerThread() {
  if (mThread) {
    WaitIdle();
    mQuit = true;
    mWork.Set();
    mThread.reset();  // waits for the loop to end
  }
  mJob.reset();
}

void MyWorkerThread::Post(std::unique_ptr<VirtualCallback<void>> inJob) {
  if (mThread) {
    WaitIdle();
  } else {
    mThread = std::make_unique<Thread>(Thread::kInfinite);
    mWork.Reset();
    mDone.Reset();
    mThread->Start(NewMemberCallback(this, &MyWorkerThread::Loop), Thread::kNormal);
  }
  mJob = std::move(inJob);
  mState = kBusy;
  mWork.Set();
}

void MyWorkerThread::Loop() {
  for (;;) {
    mWork.Wait();
    if (mQuit) {
      mDone.Set();
      return;
    }
    if (mJob) mJob->Invoke();
    mDone.Set();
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
