// Shared change counters between processes, their names and permissions.
#include "vek/ServiceMode.h"
#include "vek/SharedChangeCounter.h"
#include "vek/SharedMemoryInt.h"

#include "platform/machine/MachineRoot.h"
#include "platform/sync/Events.h"
#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <grp.h>
#include <thread>
#include <unistd.h>

namespace {

namespace sync = platform::sync;
using vek::SharedChangeCounter;
using vek::SharedMemoryInt;
using vek::testing::ChildProcess;
using vek::testing::ScopedMachineRoot;

constexpr const char* kCounter = "WebcamSettingsChangeID";

bool SectionExists(const char* inName) {
  sync::Handle section;
  return sync::OpenSection(section, inName, sync::SectionAccess::Read) == sync::kSuccess;
}

bool EventExists(const char* inName) {
  sync::Handle event;
  return sync::OpenEvent(event, inName) == sync::kSuccess;
}

bool IsSignalled(const sync::Handle* inEvent, uint32_t inMilliseconds) {
  return inEvent && sync::WaitForOne(*inEvent, inMilliseconds) == sync::kWaitObject0;
}

// A settings program in a user session: raises the counter a number of times.
int IncrementInUserSession(int inTimes) {
  vek::SetServiceMode(false);
  SharedChangeCounter counter(kCounter);
  for (int i = 0; i < inTimes; ++i) counter.Increment();
  return static_cast<int>(counter.GetValue());
}

class SharedCounterTest : public ::testing::Test {
protected:
  void TearDown() override { vek::SetServiceMode(false); }
  ScopedMachineRoot mRoot;
};

TEST_F(SharedCounterTest, ObjectNamesOfTheLocalAndGlobalInstances) {
  EXPECT_EQ(SharedMemoryInt::MappingName(kCounter, true), "Global\\WebcamSettingsChangeIDGlobal");
  EXPECT_EQ(SharedMemoryInt::EventName(kCounter, true), "Global\\WebcamSettingsChangeIDGlobalEvent");
  EXPECT_EQ(SharedMemoryInt::MappingName(kCounter, false), "WebcamSettingsChangeID");
  EXPECT_EQ(SharedMemoryInt::EventName(kCounter, false), "WebcamSettingsChangeIDEvent");

  SharedMemoryInt global, local;
  ASSERT_TRUE(global.Create(kCounter, true, true));
  EXPECT_TRUE(SectionExists("Global\\WebcamSettingsChangeIDGlobal"));
  EXPECT_TRUE(EventExists("Global\\WebcamSettingsChangeIDGlobalEvent"));
  EXPECT_FALSE(SectionExists("Global\\WebcamSettingsChangeID"));
  EXPECT_FALSE(SectionExists(kCounter));
  ASSERT_TRUE(local.Create(kCounter, false, true));
  EXPECT_TRUE(SectionExists(kCounter));
  EXPECT_TRUE(SectionExists("Local\\WebcamSettingsChangeID"));
  EXPECT_TRUE(EventExists("WebcamSettingsChangeIDEvent"));
}

TEST_F(SharedCounterTest, CreateOpensWhatExistsAndRefusesASecondCall) {
  SharedMemoryInt opener;
  EXPECT_FALSE(opener.Open("Counter", false, true)) << "nothing to open yet";
  EXPECT_EQ(opener.GetValue(), 0u);
  EXPECT_EQ(opener.GetEvent(), nullptr);
  opener.SetValue(5);  // without a view: nothing happens

  SharedMemoryInt first, second;
  ASSERT_TRUE(first.Create("Counter", false, false));
  EXPECT_EQ(first.GetValue(), 0u) << "a new mapping starts at 0";
  EXPECT_EQ(first.GetEvent(), nullptr);
  EXPECT_FALSE(first.Create("Counter", false, false)) << "already created";
  EXPECT_TRUE(first.Create("Counter", false, true)) << "the event is still missing";
  EXPECT_NE(first.GetEvent(), nullptr);
  EXPECT_FALSE(first.Create("Counter", false, true));

  first.SetValue(41);
  ASSERT_TRUE(second.Create("Counter", false, true)) << "opens the existing objects";
  EXPECT_EQ(second.GetValue(), 41u);
  ASSERT_TRUE(opener.Open("Counter", false, true));
  EXPECT_TRUE(opener.Open("Counter", false, true)) << "repeated opens cost nothing";
  opener.SetValue(42);
  EXPECT_EQ(first.GetValue(), 42u);
  EXPECT_TRUE(opener.SignalEvent());
  EXPECT_TRUE(IsSignalled(second.GetEvent(), 1000)) << "one event behind every handle";
}

TEST_F(SharedCounterTest, ServiceModeUsesTheGlobalInstanceAndNeverWakesItself) {
  vek::SetServiceMode(true);
  SharedChangeCounter counter(kCounter);
  EXPECT_TRUE(SectionExists("Global\\WebcamSettingsChangeIDGlobal"));
  EXPECT_FALSE(SectionExists(kCounter));
  ASSERT_NE(counter.GetEvent(), nullptr);
  counter.Increment();
  EXPECT_EQ(counter.GetValue(), 0u);
  EXPECT_FALSE(IsSignalled(counter.GetEvent(), 0));
}

TEST_F(SharedCounterTest, WithoutAServiceOnlyTheLocalValueRises) {
  SharedChangeCounter counter(kCounter);
  counter.Increment();
  counter.Increment();
  EXPECT_EQ(counter.GetValue(), 2u);
  EXPECT_FALSE(SectionExists("Global\\WebcamSettingsChangeIDGlobal")) << "a client never makes the global objects";
  // The local event belongs to the session and is not set by an increment.
  EXPECT_FALSE(IsSignalled(counter.GetEvent(), 0));
}

TEST_F(SharedCounterTest, IncrementsOfAnotherProcessReachTheService) {
  vek::SetServiceMode(true);
  SharedChangeCounter service(kCounter);
  ASSERT_NE(service.GetEvent(), nullptr);

  // Several increments before one wait: the auto-reset event is consumed by one wait.
  ChildProcess burst([] { return IncrementInUserSession(3); });
  ASSERT_EQ(burst.Wait(10000), 3);
  EXPECT_EQ(service.GetValue(), 3u);
  EXPECT_TRUE(IsSignalled(service.GetEvent(), 0));
  EXPECT_FALSE(IsSignalled(service.GetEvent(), 50));

  // A service already waiting is woken. The local objects of the first program went with it, so
  // the value is a change marker (1 again), not a count.
  ChildProcess late([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return IncrementInUserSession(1);
  });
  EXPECT_TRUE(IsSignalled(service.GetEvent(), 10000));
  ASSERT_EQ(late.Wait(10000), 1);
  EXPECT_EQ(service.GetValue(), 1u);
}

// Settings programs that each run once and end: every one's local objects start at 0, yet each
// must move the value the service compares with what it read at its last load.
TEST_F(SharedCounterTest, EveryProgramThatEndsAfterOneChangeMovesTheServicesValue) {
  vek::SetServiceMode(true);
  SharedChangeCounter service(kCounter);
  uint32_t seen = service.GetValue();
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ChildProcess program([] { return IncrementInUserSession(1); });
    ASSERT_GE(program.Wait(10000), 1);
    EXPECT_TRUE(IsSignalled(service.GetEvent(), 0));
    EXPECT_NE(service.GetValue(), seen);
    seen = service.GetValue();
  }
}

TEST_F(SharedCounterTest, ObjectsLeftByAKilledProcessStartAfresh) {
  ChildProcess killed([] {
    SharedChangeCounter counter(kCounter);
    for (int i = 0; i < 5; ++i) counter.Increment();
    raise(SIGKILL);
    return 0;
  });
  EXPECT_EQ(killed.Wait(10000), -1);
  SharedChangeCounter counter(kCounter);
  EXPECT_EQ(counter.GetValue(), 0u);
  counter.Increment();
  EXPECT_EQ(counter.GetValue(), 1u);
}

// A settings program of another user reaches the service only through the root's group.
TEST_F(SharedCounterTest, MembersOfASystemRootsGroupSignalTheServiceAndOthersCannot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a system root and drop to another user";
  constexpr gid_t kGroup = 65534;
  constexpr uid_t kUser = 65534;
  ASSERT_EQ(platform::machine::CreateSystemRoot(mRoot.Path(), kGroup), 0);
  vek::SetServiceMode(true);
  SharedChangeCounter service(kCounter);
  ASSERT_NE(service.GetEvent(), nullptr);

  const auto asUser = [](gid_t inGroup) {
    return [inGroup] {
      if (setgroups(0, nullptr) != 0 || setgid(inGroup) != 0 || setuid(kUser) != 0) return 100;
      IncrementInUserSession(2);
      SharedMemoryInt global;
      return global.Open(kCounter, true, true) && global.GetEvent() ? 0 : 1;
    };
  };
  ChildProcess outsider(asUser(kGroup - 1));
  EXPECT_EQ(outsider.Wait(10000), 1);
  EXPECT_FALSE(IsSignalled(service.GetEvent(), 0));
  EXPECT_EQ(service.GetValue(), 0u);

  ChildProcess member(asUser(kGroup));
  EXPECT_EQ(member.Wait(10000), 0);
  EXPECT_TRUE(IsSignalled(service.GetEvent(), 0));
  EXPECT_EQ(service.GetValue(), 2u);
}

}  // namespace
