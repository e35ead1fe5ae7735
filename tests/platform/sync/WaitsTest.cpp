#include "platform/sync/Events.h"
#include "platform/sync/Mutexes.h"
#include "platform/sync/Processes.h"
#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/WaitableTimers.h"
#include "platform/sync/Waits.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <vector>

using namespace platform::sync;
using vek::testing::ChildProcess;
using vek::testing::ScopedMachineRoot;

namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point inStart) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - inStart).count();
}

}  // namespace

TEST(Timers, PeriodicTimerFiresAboutTenTimesASecond) {
  Handle timer;
  ASSERT_EQ(CreateWaitableTimer(timer, false), kSuccess);
  ASSERT_EQ(SetWaitableTimer(timer, -100 * 10000LL, 100), kSuccess);
  const auto start = Clock::now();
  int fired = 0;
  while (MillisecondsSince(start) < 1000) {
    const long long left = 1000 - MillisecondsSince(start);
    if (WaitForOne(timer, static_cast<uint32_t>(left > 0 ? left : 0)) == kWaitObject0) ++fired;
  }
  EXPECT_GE(fired, 5);
  EXPECT_LE(fired, 15);
  EXPECT_EQ(CancelWaitableTimer(timer), kSuccess);
  EXPECT_EQ(WaitForOne(timer, 150), kWaitTimeout);
}

TEST(Timers, WaitAnyReturnsTheTimerWhenOnlyItFires) {
  Handle first, timer, last;
  ASSERT_EQ(CreateEvent(first, EventReset::Auto, false), kSuccess);
  ASSERT_EQ(CreateWaitableTimer(timer, false), kSuccess);
  ASSERT_EQ(CreateEvent(last, EventReset::Manual, false), kSuccess);
  ASSERT_EQ(SetWaitableTimer(timer, -30 * 10000LL, 0), kSuccess);
  EXPECT_EQ(WaitForAny({&first, &timer, &last}, 2000), kWaitObject0 + 1);
  // A synchronisation timer is consumed by the wait; one-shot, so it stays quiet afterwards.
  EXPECT_EQ(WaitForAny({&first, &timer, &last}, 60), kWaitTimeout);
}

TEST(Timers, NotificationTimerStaysSignalledAndPastDueTimeFiresAtOnce) {
  Handle timer;
  ASSERT_EQ(CreateWaitableTimer(timer, true), kSuccess);
  // An absolute time in 1601 units that lies in the past.
  ASSERT_EQ(SetWaitableTimer(timer, 116444736000000000LL, 0), kSuccess);
  EXPECT_EQ(WaitForOne(timer, 1000), kWaitObject0);
  EXPECT_EQ(WaitForOne(timer, 0), kWaitObject0);
  // Setting it again clears the signalled state.
  ASSERT_EQ(SetWaitableTimer(timer, -10 * 1000 * 10000LL, 0), kSuccess);
  EXPECT_EQ(WaitForOne(timer, 0), kWaitTimeout);
}

TEST(Waits, TimeoutIsNeverEarly) {
  Handle event;
  ASSERT_EQ(CreateEvent(event, EventReset::Auto, false), kSuccess);
  const auto start = Clock::now();
  EXPECT_EQ(WaitForOne(event, 50), kWaitTimeout);
  EXPECT_GE(MillisecondsSince(start), 50);
}

TEST(Waits, BadInputGetsClearCodes) {
  ScopedMachineRoot root;
  Handle event, closed, section, mutex;
  ASSERT_EQ(CreateEvent(event, EventReset::Auto, false), kSuccess);
  ASSERT_EQ(CreateSection(section, {}, 4096), kSuccess);
  ASSERT_EQ(CreateMutex(mutex, false, "Global\\Alone"), kSuccess);
  uint32_t error = 0;

  EXPECT_EQ(WaitForOne(closed, 0, &error), kWaitFailed);
  EXPECT_EQ(error, kErrorInvalidHandle);
  Handle gone;
  ASSERT_EQ(CreateEvent(gone, EventReset::Auto, true), kSuccess);
  gone.Close();
  EXPECT_EQ(WaitForAny({&event, &gone}, 0, &error), kWaitFailed);
  EXPECT_EQ(error, kErrorInvalidHandle);
  EXPECT_EQ(WaitForAny({&event, nullptr}, 0, &error), kWaitFailed);
  EXPECT_EQ(error, kErrorInvalidHandle);
  EXPECT_EQ(WaitForOne(section, 0, &error), kWaitFailed);
  EXPECT_EQ(error, kErrorInvalidHandle);
  EXPECT_EQ(WaitForAny({&event, &mutex}, 0, &error), kWaitFailed);
  EXPECT_EQ(error, kErrorNotSupported);

  std::vector<const Handle*> many(kMaximumWaitObjects + 1, &event);
  EXPECT_EQ(WaitForAny(many, 0, &error), kWaitFailed);
  EXPECT_EQ(error, kErrorInvalidParameter);
  EXPECT_EQ(WaitForAny(std::span<const Handle* const>(), 0, &error), kWaitFailed);
  EXPECT_EQ(error, kErrorInvalidParameter);

  // The full 64 are allowed; the last one set is the index returned.
  std::vector<Handle> events(kMaximumWaitObjects);
  std::vector<const Handle*> all;
  for (Handle& item : events) {
    ASSERT_EQ(CreateEvent(item, EventReset::Auto, false), kSuccess);
    all.push_back(&item);
  }
  SetEvent(events.back());
  EXPECT_EQ(WaitForAny(all, 0), kWaitObject0 + kMaximumWaitObjects - 1);

  EXPECT_EQ(SetWaitableTimer(event, -1, 0), kErrorInvalidHandle);
}

class ProcessHandles : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { UseProcFallbackForTesting(GetParam()); }
  void TearDown() override { UseProcFallbackForTesting(false); }
};

TEST_P(ProcessHandles, SignalledWhenTheChildExits) {
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  ChildProcess child([&] {
    char byte;
    return read(gate[0], &byte, 1) == 1 ? 7 : 8;
  });
  Handle process, stop;
  ASSERT_EQ(OpenProcess(process, child.Pid()), kSuccess);
  EXPECT_EQ(process.ProcessId(), child.Pid());
  ASSERT_EQ(CreateEvent(stop, EventReset::Manual, false), kSuccess);
  EXPECT_EQ(WaitForAny({&process, &stop}, 50), kWaitTimeout);
  const char go = 1;
  ASSERT_EQ(write(gate[1], &go, 1), 1);
  EXPECT_EQ(WaitForAny({&process, &stop}, 5000), kWaitObject0);
  EXPECT_EQ(WaitForOne(process, 0), kWaitObject0);  // a process handle is never consumed
  bool ended = false;
  EXPECT_EQ(HasProcessEnded(process, ended), kSuccess);
  EXPECT_TRUE(ended);
  EXPECT_EQ(child.Wait(5000), 7);
  EXPECT_EQ(WaitForOne(process, 0), kWaitObject0);  // reaped as well
  close(gate[0]);
  close(gate[1]);
}

TEST_P(ProcessHandles, MissingProcessIsRefused) {
  Handle process;
  EXPECT_EQ(OpenProcess(process, 0), kErrorInvalidParameter);
  EXPECT_EQ(OpenProcess(process, -5), kErrorInvalidParameter);
  ChildProcess child([] { return 0; });
  const pid_t pid = child.Pid();
  ASSERT_EQ(child.Wait(5000), 0);
  EXPECT_EQ(OpenProcess(process, pid), kErrorInvalidParameter);
  EXPECT_FALSE(process.IsValid());
}

INSTANTIATE_TEST_SUITE_P(PidfdAndProc, ProcessHandles, ::testing::Values(false, true));
