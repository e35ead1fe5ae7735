#include "vek/Thread.h"
#include "vek/ThreadCallbacks.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vek;

namespace {

struct Body {
  std::atomic<bool> mStop{false};
  std::atomic<bool> mWasCurrent{false};
  std::atomic<int> mExits{0};
  std::atomic<bool> mEnded{false};
  Thread* mThread = nullptr;

  void RunUntilStopped() {
    if (mThread) mWasCurrent = mThread->IsCurrentThread();
    while (!mStop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mEnded = true;
  }
  // Stops a thread that was left to run on its own and waits until its body is done with us.
  void StopLeftThread() {
    mStop = true;
    while (!mEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool ShouldStop() { return mStop.load(); }
  void OnExit() { ++mExits; }
  void Loop(ThreadCallbacks inCallbacks) {
    while (!inCallbacks.ShouldStop()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    inCallbacks.Exit();
    inCallbacks.Exit();  // a second exit does nothing
  }
};

using Clock = std::chrono::steady_clock;

// "At once" as a bound no load can break: far below the forever that a wrong wait would take (the
// bodies here run until stopped), far above any scheduling delay.
constexpr auto kAtOnce = std::chrono::seconds(20);

int NiceOf(uint32_t inThreadId) { return getpriority(PRIO_PROCESS, static_cast<id_t>(inThreadId)); }

}  // namespace

TEST(Threads, NeverStartedThreadEndsAtOnce) {
  const auto start = Clock::now();
  {
    Thread thread(Thread::kInfinite);
    EXPECT_EQ(thread.GetThreadId(), 0u);
    EXPECT_TRUE(thread.Wait(0));
    EXPECT_FALSE(thread.IsRunning());
  }
  EXPECT_LT(Clock::now() - start, kAtOnce);
}

TEST(Threads, WaitReportsARunningThreadUntilItsBodyReturns) {
  Body body;
  Thread thread(Thread::kInfinite);
  body.mThread = &thread;
  ASSERT_TRUE(thread.Start(NewMemberCallback(&body, &Body::RunUntilStopped)));
  EXPECT_NE(thread.GetThreadId(), 0u);
  EXPECT_FALSE(thread.Wait(0));
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_FALSE(thread.IsCurrentThread());
  body.mStop = true;
  EXPECT_TRUE(thread.Wait(5000));
  EXPECT_TRUE(body.mWasCurrent.load());
  EXPECT_FALSE(thread.IsRunning());
}

TEST(Threads, DestructionWaitsForTheStopTimeOutThenLeavesTheThreadRunning) {
  static Body body;  // outlives the test: the thread left running still reads it
  const auto start = Clock::now();
  {
    Thread thread(100);
    ASSERT_TRUE(thread.Start(NewMemberCallback(&body, &Body::RunUntilStopped)));
  }
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(100));
  EXPECT_LT(took, kAtOnce);
  body.StopLeftThread();  // the left thread still ends cleanly
}

TEST(Threads, ZeroStopTimeOutEndsTheWaitAtOnceAndMarkFinishedSkipsIt) {
  static Body body;
  static Body other;
  auto start = Clock::now();
  {
    Thread thread(0);
    ASSERT_TRUE(thread.Start(NewMemberCallback(&body, &Body::RunUntilStopped)));
  }
  EXPECT_LT(Clock::now() - start, kAtOnce);
  body.StopLeftThread();
  start = Clock::now();
  {
    Thread thread(Thread::kInfinite);
    ASSERT_TRUE(thread.Start(NewMemberCallback(&other, &Body::RunUntilStopped)));
    thread.MarkFinished();
    EXPECT_TRUE(thread.Wait(Thread::kInfinite));
    thread.Terminate();  // nothing when finished
  }
  EXPECT_LT(Clock::now() - start, kAtOnce);
  other.StopLeftThread();
}

TEST(Threads, BodyWithCallbacksStopsWhenToldAndNotifiesOnce) {
  Body body;
  ThreadCallbacks callbacks;
  callbacks.mShouldStop = NewMemberCallback(&body, &Body::ShouldStop);
  callbacks.mOnExit = NewMemberCallback(&body, &Body::OnExit);
  Thread thread(Thread::kInfinite);
  ASSERT_TRUE(thread.Start(NewBoundMemberCallback(&body, &Body::Loop, callbacks)));
  callbacks = ThreadCallbacks {};
  EXPECT_FALSE(thread.Wait(20));
  body.mStop = true;
  EXPECT_TRUE(thread.Wait(5000));
  EXPECT_EQ(body.mExits.load(), 1);
}

TEST(Threads, MissingShouldStopMeansStop) {
  ThreadCallbacks callbacks;
  EXPECT_TRUE(callbacks.ShouldStop());
  callbacks.Exit();  // nothing to notify
}

TEST(Threads, PriorityLevelsMapToNiceValuesAndTheIdleClass) {
  Body body;
  Thread thread(Thread::kInfinite);
  ASSERT_TRUE(thread.Start(NewMemberCallback(&body, &Body::RunUntilStopped), Thread::kLowest));
  const uint32_t id = thread.GetThreadId();
  EXPECT_EQ(NiceOf(id), 10);
  thread.SetPriority(Thread::kIdle);
  EXPECT_EQ(sched_getscheduler(static_cast<pid_t>(id)), SCHED_IDLE);
  // Raising needs a privilege; as root (the tests' user) it works.
  if (geteuid() == 0) {
    for (int level : {7, -1, 3}) {
      thread.SetPriority(level);
      EXPECT_EQ(sched_getscheduler(static_cast<pid_t>(id)), SCHED_OTHER) << level;
      EXPECT_EQ(NiceOf(id), 0) << level;
    }
  }
  body.mStop = true;
}
