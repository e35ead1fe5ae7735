#include "vek/ProfileScope.h"
#include "vek/Profiler.h"
#include "vek/StopWatch.h"
#include "vek/Thread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace vek;

TEST(Profiler, TableKeepsTwentyThreadsAndMarksTheLast) {
  Profiler::ResetForTesting();
  for (int i = 1; i <= 24; ++i) Profiler::RegisterThread("Thread " + std::to_string(i), 1000u + i);
  EXPECT_EQ(Profiler::GetEntryCount(), 20);
  EXPECT_EQ(Profiler::GetEntryName(0), "Main Thread");
  EXPECT_EQ(Profiler::GetEntryName(18), "Thread 18");
  EXPECT_EQ(Profiler::GetEntryName(19), "Thread 19 *MAX_PROFILE_THREADS*");
  EXPECT_EQ(Profiler::FindThread(1020), -1);
  Profiler::RegisterWorker(0, 5000);  // full: not registered either
  EXPECT_EQ(Profiler::FindThread(5000), -1);
}

TEST(Profiler, WorkerRegistrationNamesAndStartsWithTheMainThread) {
  Profiler::ResetForTesting();
  Profiler::RegisterWorker(3, 4242);
  const int index = Profiler::FindThread(4242);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Profiler::GetEntryName(index), "Worker 3");
  EXPECT_EQ(Profiler::GetRoot(index), nullptr);  // a worker has no tree
}

TEST(Profiler, ScopesBuildOneNodePerNameAndCountNothingWhileRecordingIsOff) {
  Profiler::ResetForTesting();
  ProfileNode* root = Profiler::GetRoot(0);
  ASSERT_NE(root, nullptr);
  for (int i = 0; i < 2; ++i) {
    ProfileScope outer("Decode PNG");
    ProfileScope inner("Inflate");
    EXPECT_EQ(Profiler::GetCurrent(0)->mParent, root->mChildren.at("Decode PNG"));
  }
  EXPECT_EQ(Profiler::GetCurrent(0), root);
  ASSERT_EQ(root->mChildren.size(), 1u);
  ProfileNode* node = root->mChildren.at("Decode PNG");
  EXPECT_EQ(node->mChildren.size(), 1u);
  EXPECT_EQ(node->mEntryCount, 0u);
  EXPECT_EQ(node->mProcessorTotal, 0u);
}

TEST(Profiler, RecordingCountsEntriesAndTime) {
  Profiler::ResetForTesting();
  Profiler::SetRecording(true, false);
  {
    ProfileScope scope("Busy");
    StopWatch watch;
    while (watch.GetElapsedMs() < 5.0) {
    }
  }
  Profiler::SetRecording(false, false);
  ProfileNode* node = Profiler::GetRoot(0)->mChildren.at("Busy");
  EXPECT_EQ(node->mEntryCount, 1u);
  EXPECT_GE(node->mWallTotal, 40000u);  // at least 4 ms in 100 ns units
  EXPECT_GT(node->mProcessorTotal, 0u);
}

TEST(Profiler, UnregisteredThreadChangesNothing) {
  Profiler::ResetForTesting();
  std::thread([] {
    ProfileScope scope("Elsewhere");
  }).join();
  EXPECT_TRUE(Profiler::GetRoot(0)->mChildren.empty());
}

// The watch's times lie within what a clock read around it saw: bounds no load can break.
TEST(StopWatch, ElapsedAndStoppedTimesLieWithinTheTimesAroundThem) {
  using Clock = std::chrono::steady_clock;
  const auto MsSince = [](Clock::time_point inStart) {
    return std::chrono::duration<double, std::milli>(Clock::now() - inStart).count();
  };
  StopWatch watch;
  const auto beforeStart = Clock::now();
  ASSERT_TRUE(watch.Start());
  const double elapsed = watch.GetElapsedMs();
  EXPECT_GE(elapsed, 0.0);
  EXPECT_LE(elapsed, MsSince(beforeStart) + 0.01);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(watch.Stop());
  const double around = MsSince(beforeStart);
  EXPECT_GE(watch.GetStoppedMs(), 20.0);
  EXPECT_LE(watch.GetStoppedMs(), around + 0.01);
  // Stopped, it keeps its time.
  const double stopped = watch.GetStoppedMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(watch.GetStoppedMs(), stopped);
}
