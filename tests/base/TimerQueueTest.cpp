#include "vek/TimerQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vek;

namespace {

struct Counter {
  std::atomic<int> mCalls{0};
  int mRescheduleKey = 0;
  void Call() { ++mCalls; }
  void CancelOwnKey() {
    TimerQueue::Cancel(mRescheduleKey);  // must not wait for itself
    ++mCalls;
  }
};

// A call that runs until the test opens the gate (at most 20 s, so a failing test ends).
struct Gate {
  std::atomic<bool> mOpen{false};
  std::atomic<int> mRunning{0};
  std::atomic<int> mCalls{0};
  void Hold() {
    ++mCalls;
    ++mRunning;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!mOpen && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --mRunning;
  }
};

// Waits (generously: the runner may be slow to get a processor) until inDone holds.
template <class Predicate>
bool WaitFor(Predicate inDone) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!inDone()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A time far enough ahead that the runner leaves the entry alone during a test.
constexpr double kFarAhead = -600000.0;

}  // namespace

TEST(TimerQueue, KeysStartAtOneAndClockRuns) {
  const int first = TimerQueue::NewKey();
  EXPECT_GE(first, 1);
  EXPECT_EQ(TimerQueue::NewKey(), first + 1);
  const double before = TimerQueue::Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(TimerQueue::Now() - before, 10.0);
}

TEST(TimerQueue, RescheduleMovesAnEntryEarlierButNeverLater) {
  Counter counter;
  const int key = TimerQueue::NewKey();
  const double before = TimerQueue::Now();
  TimerQueue::Schedule(kFarAhead - 100, NewMemberCallback(&counter, &Counter::Call), key);
  const double first = TimerQueue::DueTimeOf(key);
  TimerQueue::Schedule(kFarAhead - 50, NewMemberCallback(&counter, &Counter::Call), key);
  const double moved = TimerQueue::DueTimeOf(key);
  // 50 earlier, less the time that passed between the two calls (long on a loaded machine).
  const double passed = TimerQueue::Now() - before;
  EXPECT_LE(first - moved, 50.0 + 1.0);
  EXPECT_GE(first - moved, 50.0 - passed - 1.0);
  TimerQueue::Schedule(kFarAhead - 200, NewMemberCallback(&counter, &Counter::Call), key);
  EXPECT_EQ(TimerQueue::DueTimeOf(key), moved);  // left alone
  TimerQueue::Cancel(key);
  EXPECT_EQ(TimerQueue::DueTimeOf(key), TimerQueue::kNever);
  EXPECT_EQ(counter.mCalls.load(), 0);
}

TEST(TimerQueue, EqualDueTimesKeepTheirOrderAndOnlyAnEarlierTimeWakes) {
  Counter counter;
  const int a = TimerQueue::NewKey(), b = TimerQueue::NewKey(), c = TimerQueue::NewKey();
  ASSERT_EQ(TimerQueue::EntryCount(), 0);
  const double due = TimerQueue::Now() + 600000.0;
  unsigned wakes = TimerQueue::WakeCount();
  TimerQueue::Schedule(due, NewMemberCallback(&counter, &Counter::Call), a);  // into an empty queue
  EXPECT_EQ(TimerQueue::WakeCount(), wakes + 1);
  wakes = TimerQueue::WakeCount();
  TimerQueue::Schedule(due, NewMemberCallback(&counter, &Counter::Call), b);  // not earlier
  TimerQueue::Schedule(due + 1, NewMemberCallback(&counter, &Counter::Call), c);
  EXPECT_EQ(TimerQueue::WakeCount(), wakes);
  EXPECT_EQ(TimerQueue::KeyAt(0), a);
  EXPECT_EQ(TimerQueue::KeyAt(1), b);
  EXPECT_EQ(TimerQueue::KeyAt(2), c);
  TimerQueue::Schedule(due - 1, NewMemberCallback(&counter, &Counter::Call), c);  // now the earliest
  EXPECT_EQ(TimerQueue::WakeCount(), wakes + 1);
  EXPECT_EQ(TimerQueue::KeyAt(0), c);
  for (int key : {a, b, c}) TimerQueue::Cancel(key);
  EXPECT_EQ(TimerQueue::EntryCount(), 0);
}

TEST(TimerQueue, RunnerCallsDueCallbacksOnce) {
  Counter counter;
  const int key = TimerQueue::NewKey();
  TimerQueue::Schedule(-20, NewMemberCallback(&counter, &Counter::Call), key);
  WaitFor([&] { return counter.mCalls.load() != 0; });
  EXPECT_EQ(counter.mCalls.load(), 1);
  EXPECT_EQ(TimerQueue::DueTimeOf(key), TimerQueue::kNever);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(counter.mCalls.load(), 1);
}

TEST(TimerQueue, CancelWaitsForARunningCallbackAndAnAbsentKeyReturnsAtOnce) {
  // A call held open on the runner: cancelling a key that is not running returns while it runs.
  Gate gate;
  const int held = TimerQueue::NewKey();
  TimerQueue::Schedule(-1, NewMemberCallback(&gate, &Gate::Hold), held);
  ASSERT_TRUE(WaitFor([&] { return gate.mRunning.load() == 1; }));
  TimerQueue::Cancel(TimerQueue::NewKey());
  EXPECT_EQ(gate.mRunning.load(), 1) << "cancelling an absent key waited for another key's call";
  // Cancelling the running key returns only once its call has ended.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate.mOpen = true;
  });
  TimerQueue::Cancel(held);
  EXPECT_EQ(gate.mRunning.load(), 0) << "Cancel returned while the key's call ran";
  EXPECT_EQ(gate.mCalls.load(), 1);
  opener.join();
}

TEST(TimerQueue, CallbackMayCancelItsOwnKey) {
  Counter counter;
  counter.mRescheduleKey = TimerQueue::NewKey();
  TimerQueue::Schedule(-1, NewMemberCallback(&counter, &Counter::CancelOwnKey), counter.mRescheduleKey);
  WaitFor([&] { return counter.mCalls.load() != 0; });
  EXPECT_EQ(counter.mCalls.load(), 1);
}
