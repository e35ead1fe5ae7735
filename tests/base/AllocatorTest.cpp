#include "vek/BasicAllocator.h"
#include "vek/Diagnostics.h"
#include "vek/SmartAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace vek;

TEST(BasicAllocator, AllocWithDuplicates) {
  BasicAllocator& allocator = BasicAllocator::Default();
  EXPECT_EQ(&allocator, &BasicAllocator::Default());
  char text[] = "pixels";
  void* copy = allocator.AllocWith(sizeof text, text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, static_cast<void*>(text));
  EXPECT_EQ(std::memcmp(copy, text, sizeof text), 0);
  allocator.Free(copy);
  allocator.Free(nullptr);
}

TEST(SmartAllocator, BuffersInUseAreNeverTrimmed) {
  SmartAllocator* pool = SmartAllocator::Create(2, 0, 0);
  void* a = pool->Alloc(100);
  void* b = pool->Alloc(100);
  void* c = pool->Alloc(100);
  EXPECT_EQ(pool->GetBufferCount(), 3);
  pool->Free(a);  // three exceed the maximum: freed at once
  EXPECT_EQ(pool->GetBufferCount(), 2);
  EXPECT_EQ(pool->GetIdleCount(), 0);
  pool->Free(b);
  pool->Free(c);
  EXPECT_EQ(pool->GetBufferCount(), 2);
  EXPECT_EQ(pool->GetIdleCount(), 2);
  pool->Release();
}

TEST(SmartAllocator, FirstFitServesSmallerRequestsAndLargerOnesGetANewBuffer) {
  SmartAllocator* pool = SmartAllocator::Create(10, 0, 0);
  void* big = pool->Alloc(1 << 20);
  pool->Free(big);
  void* half = pool->Alloc(500 * 1024);
  EXPECT_EQ(half, big);
  void* bigger = pool->Alloc(2 << 20);
  EXPECT_NE(bigger, big);
  EXPECT_EQ(pool->GetBufferCount(), 2);
  pool->Free(half);
  pool->Free(bigger);
  pool->Release();
}

TEST(SmartAllocator, AllocWithSharesAPoolBuffer) {
  SmartAllocator* pool = SmartAllocator::Create(0, 0, 0);
  void* p = pool->Alloc(64);
  EXPECT_EQ(pool->AllocWith(0, p), p);
  pool->Free(p);
  EXPECT_EQ(pool->GetIdleCount(), 0);  // still shared
  pool->Free(p);
  EXPECT_EQ(pool->GetIdleCount(), 1);
  int outside = 0;
  EXPECT_EQ(pool->AllocWith(4, &outside), &outside);  // not the pool's: unchanged, no reference
  void* fresh = pool->AllocWith(64, nullptr);
  EXPECT_EQ(fresh, p);
  pool->Free(fresh);
  pool->Free(&outside);  // not the pool's: nothing
  pool->Release();
}

TEST(SmartAllocator, PreallocateRespectsTheMaximum) {
  SmartAllocator* pool = SmartAllocator::Create(3, 4096, 5);
  EXPECT_EQ(pool->GetBufferCount(), 3);
  EXPECT_EQ(pool->GetIdleCount(), 3);
  pool->Release();
}

TEST(SmartAllocator, BuffersKeepTheAllocatorAliveAcrossThreads) {
  const int before = SmartAllocator::GetLiveCount();
  SmartAllocator* pool = SmartAllocator::Create(4, 0, 0);
  std::vector<void*> buffers;
  for (int i = 0; i < 4; ++i) buffers.push_back(pool->Alloc(256));
  pool->Release();  // the creator lets go; the buffers hold it
  EXPECT_EQ(SmartAllocator::GetLiveCount(), before + 1);
  EXPECT_EQ(pool->GetBufferCount(), 4);
  // The threads start together and each gives back one buffer; the last Free ends the allocator.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (void* buffer : buffers) {
    threads.emplace_back([pool, buffer, &ready] {
      ++ready;
      while (ready.load() < 4) std::this_thread::yield();
      pool->Free(buffer);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(SmartAllocator::GetLiveCount(), before);
}

TEST(SmartAllocatorDeathTest, MisuseEndsTheProcess) {
  EXPECT_EXIT(
      {
        SmartAllocator* pool = SmartAllocator::Create(0, 0, 0);
        void* p = pool->Alloc(8);
        pool->Free(p);
        pool->Free(p);  // the pool's own reference
      },
      ::testing::ExitedWithCode(kAssertionExitCode), "refCount >= 1\nSmartAllocator");
  EXPECT_EXIT(
      {
        SmartAllocator* pool = SmartAllocator::Create(0, 0, 0);
        pool->Alloc(8);
        pool->Release();
        pool->Release();  // one more than it has
      },
      ::testing::ExitedWithCode(kAssertionExitCode), "mAllBufs.empty\\(\\)|mRefCount >= 0");
}
