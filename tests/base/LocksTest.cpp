#include "vek/AutoLock.h"
#include "vek/AutoUnlock.h"
#include "vek/CriticalSection.h"
#include "vek/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vek;

namespace {

// A Lockable that records how often it is held.
class CountingLock : public Lockable {
public:
  void Lock() override { ++mDepth; }
  void Unlock() override { --mDepth; }
  int mDepth = 0;
};

// Whether another thread can take the lock right now.
bool FreeForOthers(Mutex& inMutex) {
  bool taken = false;
  std::thread([&] {
    taken = inMutex.TryLock(0);
    if (taken) inMutex.Unlock();
  }).join();
  return taken;
}

}  // namespace

TEST(Locks, AutoLockReleasesEarlyAndRetakes) {
  CountingLock lock;
  {
    AutoLock guard(lock);
    EXPECT_EQ(lock.mDepth, 1);
    guard.Unlock();
    guard.Unlock();  // a second early release does nothing
    EXPECT_EQ(lock.mDepth, 0);
  }
  EXPECT_EQ(lock.mDepth, 0);  // released early: nothing at scope end
  {
    AutoLock guard(lock);
    guard.Unlock();
    guard.Lock();
    EXPECT_EQ(lock.mDepth, 1);
  }
  EXPECT_EQ(lock.mDepth, 0);
}

TEST(Locks, AutoUnlockGivesBackAndTakesAgain) {
  CountingLock lock;
  lock.Lock();
  {
    AutoUnlock open(lock);
    EXPECT_EQ(lock.mDepth, 0);
    open.Unlock();  // nothing: not re-taken yet
    EXPECT_EQ(lock.mDepth, 0);
    open.Lock();
    EXPECT_EQ(lock.mDepth, 1);
    open.Unlock();
    EXPECT_EQ(lock.mDepth, 0);
  }
  EXPECT_EQ(lock.mDepth, 1);
  {
    AutoUnlock open(lock);
    open.Lock();
  }
  EXPECT_EQ(lock.mDepth, 1);  // the destructor leaves an early re-take alone
}

TEST(Locks, CriticalSectionIsRecursive) {
  CriticalSection section;
  std::atomic<bool> otherGotIt{false};
  section.Lock();
  {
    AutoLock again(section);  // the same thread takes it again
  }
  // Still held once: another thread must wait until the last unlock.
  std::thread other([&] {
    AutoLock guard(section);
    otherGotIt = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(otherGotIt.load());
  section.Unlock();
  other.join();
  EXPECT_TRUE(otherGotIt.load());
}

TEST(Locks, MutexTryLockTimesOutAndWaits) {
  Mutex mutex;
  EXPECT_TRUE(mutex.TryLock(0));
  EXPECT_FALSE(FreeForOthers(mutex));
  std::atomic<bool> result{true};
  std::thread([&] {
    const auto start = std::chrono::steady_clock::now();
    result = mutex.TryLock(40);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  }).join();
  EXPECT_FALSE(result.load());
  mutex.Unlock();
  EXPECT_TRUE(FreeForOthers(mutex));
}

TEST(Locks, AbandonedMutexCountsAsAcquired) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not follow a robust mutex taken over from a thread that ended";
#endif
  Mutex mutex;
  std::thread([&] { mutex.Lock(); }).join();  // ends while holding it
  EXPECT_TRUE(mutex.TryLock(1000));
  mutex.Unlock();
  EXPECT_TRUE(FreeForOthers(mutex));
  std::thread([&] { EXPECT_TRUE(mutex.TryLock(0)); }).join();
  mutex.Lock();  // abandoned again: Lock takes it as well
  mutex.Unlock();
  EXPECT_TRUE(FreeForOthers(mutex));
}
