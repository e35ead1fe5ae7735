// The shutdown guard: users counted while a shutdown waits, none after it has finished.
#include "vek/AutoLock.h"
#include "vek/ShutdownManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(ShutdownManager, TheLastOfTwoUsersFinishesARequestedShutdown) {
  vek::ShutdownManager guard;
  guard.Lock();
  guard.Lock();
  EXPECT_FALSE(guard.IsShutdownRequested());
  guard.RequestShutdown();
  EXPECT_TRUE(guard.IsShutdownRequested());
  EXPECT_FALSE(guard.IsFinished());
  guard.Unlock();
  EXPECT_FALSE(guard.IsFinished());
  guard.Lock();  // new users are still counted while the request waits
  guard.Unlock();
  EXPECT_FALSE(guard.IsFinished());
  guard.Unlock();
  EXPECT_TRUE(guard.IsFinished());
  guard.Lock();
  EXPECT_EQ(guard.GetUserCount(), 0) << "no counting once finished";
  guard.Unlock();
  EXPECT_EQ(guard.GetUserCount(), 0);
  EXPECT_TRUE(guard.IsFinished());
}

TEST(ShutdownManager, RequestWithoutUsersFinishesAtOnce) {
  vek::ShutdownManager guard;
  guard.RequestShutdown();
  EXPECT_TRUE(guard.IsFinished());
  guard.WaitUntilFinished();
}

TEST(ShutdownManager, WaitUntilFinishedWaitsForTheCallInProgress) {
  vek::ShutdownManager guard;
  std::atomic<bool> entered{false}, left{false};
  std::thread call([&] {
    vek::AutoLock user(guard);
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = true;
  });
  while (!entered) std::this_thread::yield();
  guard.RequestShutdown();
  guard.WaitUntilFinished();
  EXPECT_TRUE(left);
  call.join();
}

}  // namespace
