#include "platform/sync/Mutexes.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace platform::sync;
using vek::testing::ChildProcess;
using vek::testing::ScopedMachineRoot;

TEST(Mutexes, OwnershipIsRecursivePerThread) {
  ScopedMachineRoot root;
  Handle mutex;
  ASSERT_EQ(CreateMutex(mutex, true, "Global\\Recursive"), kSuccess);
  EXPECT_EQ(WaitForOne(mutex, 0), kWaitObject0);
  std::atomic<uint32_t> other{0};
  std::thread([&] { other = WaitForOne(mutex, 30); }).join();
  EXPECT_EQ(other.load(), kWaitTimeout);
  std::thread([&] { other = ReleaseMutex(mutex); }).join();
  EXPECT_EQ(other.load(), kErrorNotOwner);
  EXPECT_EQ(ReleaseMutex(mutex), kSuccess);
  EXPECT_EQ(ReleaseMutex(mutex), kSuccess);
  EXPECT_EQ(ReleaseMutex(mutex), kErrorNotOwner);
  std::thread([&] {
    other = WaitForOne(mutex, 1000);
    ReleaseMutex(mutex);
  }).join();
  EXPECT_EQ(other.load(), kWaitObject0);
}

TEST(Mutexes, ExcludesAnotherProcessAndReportsAnAbandonedOne) {
  ScopedMachineRoot root;
  Handle mutex;
  ASSERT_EQ(CreateMutex(mutex, false, "Global\\Shared"), kSuccess);
  int gate[2], held[2];
  ASSERT_EQ(pipe(gate), 0);
  ASSERT_EQ(pipe(held), 0);
  ChildProcess holder([&] {
    Handle mine;
    if (OpenMutex(mine, "Global\\Shared") != kSuccess) return 1;
    if (WaitForOne(mine, 1000) != kWaitObject0) return 2;
    const char one = 1;
    char byte;
    if (write(held[1], &one, 1) != 1 || read(gate[0], &byte, 1) != 1) return 3;
    _exit(0);  // dies holding it
  });
  char byte;
  ASSERT_EQ(read(held[0], &byte, 1), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForOne(mutex, 50), kWaitTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  const char one = 1;
  ASSERT_EQ(write(gate[1], &one, 1), 1);
  EXPECT_EQ(holder.Wait(5000), 0);
  EXPECT_EQ(WaitForOne(mutex, 2000), kWaitAbandoned0);
  EXPECT_EQ(ReleaseMutex(mutex), kSuccess);
  EXPECT_EQ(WaitForOne(mutex, 0), kWaitObject0);  // a clean release leaves no mark
  EXPECT_EQ(ReleaseMutex(mutex), kSuccess);
  for (int fd : {gate[0], gate[1], held[0], held[1]}) close(fd);
}

TEST(Mutexes, NamesAndHandlesAreChecked) {
  ScopedMachineRoot root;
  Handle mutex, other;
  bool existed = true;
  ASSERT_EQ(CreateMutex(mutex, false, "Local\\Once", &existed), kSuccess);
  EXPECT_FALSE(existed);
  ASSERT_EQ(CreateMutex(other, true, "Once", &existed), kSuccess);
  EXPECT_TRUE(existed);
  EXPECT_EQ(ReleaseMutex(other), kErrorNotOwner);  // an existing mutex is not taken on creation
  EXPECT_EQ(OpenMutex(other, "Global\\Nothing"), kErrorFileNotFound);
  EXPECT_EQ(CreateMutex(other, false, ""), kErrorInvalidName);
  EXPECT_EQ(CreateMutex(other, false, "a\\b"), kErrorInvalidName);
  Handle closed;
  EXPECT_EQ(ReleaseMutex(closed), kErrorInvalidHandle);
  uint32_t error = 0;
  EXPECT_EQ(WaitForOne(closed, 0, &error), kWaitFailed);
  EXPECT_EQ(error, kErrorInvalidHandle);

  Handle copy;
  ASSERT_EQ(mutex.Duplicate(copy), kSuccess);
  EXPECT_EQ(WaitForOne(mutex, 0), kWaitObject0);
  EXPECT_EQ(ReleaseMutex(copy), kSuccess);  // the same mutex through another handle
}
