#include "platform/sync/Events.h"
#include "platform/sync/Mutexes.h"
#include "platform/sync/ObjectNames.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

using namespace platform::sync;
using vek::testing::ChildProcess;
using vek::testing::ScopedMachineRoot;

namespace {

// A pipe the children write one byte to when they are about to wait.
struct ReadyPipe {
  ReadyPipe() { EXPECT_EQ(pipe(fds), 0); }
  ~ReadyPipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void Signal() const {
    const char one = 1;
    (void)!write(fds[1], &one, 1);
  }
  bool AwaitCount(int inCount) const {
    for (int i = 0; i < inCount; ++i) {
      char byte;
      if (read(fds[0], &byte, 1) != 1) return false;
    }
    return true;
  }
  int fds[2] = {-1, -1};
};

// Starts a child that opens the named event, says it is ready, waits and exits 0 when woken, 1 on
// time-out, 2 when the event cannot be opened.
int WaitInChild(const std::string& inName, const ReadyPipe& inReady) {
  Handle event;
  if (OpenEvent(event, inName) != kSuccess) return 2;
  inReady.Signal();
  return WaitForOne(event, 1500) == kWaitObject0 ? 0 : 1;
}

}  // namespace

TEST(Events, UnnamedAutoResetIsConsumedByOneWait) {
  Handle event;
  ASSERT_EQ(CreateEvent(event, EventReset::Auto, false), kSuccess);
  EXPECT_EQ(WaitForOne(event, 0), kWaitTimeout);
  EXPECT_EQ(SetEvent(event), kSuccess);
  EXPECT_EQ(SetEvent(event), kSuccess);  // setting twice is still one signal
  EXPECT_EQ(WaitForOne(event, 0), kWaitObject0);
  EXPECT_EQ(WaitForOne(event, 0), kWaitTimeout);
}

TEST(Events, UnnamedManualResetStaysSetUntilReset) {
  Handle event;
  ASSERT_EQ(CreateEvent(event, EventReset::Manual, true), kSuccess);
  EXPECT_EQ(WaitForOne(event, 0), kWaitObject0);
  EXPECT_EQ(WaitForOne(event, 0), kWaitObject0);
  EXPECT_EQ(ResetEvent(event), kSuccess);
  EXPECT_EQ(WaitForOne(event, 0), kWaitTimeout);
}

TEST(Events, WaitAnyReturnsLowestIndexAndConsumesOnlyIt) {
  Handle first, second;
  ASSERT_EQ(CreateEvent(first, EventReset::Auto, false), kSuccess);
  ASSERT_EQ(CreateEvent(second, EventReset::Auto, false), kSuccess);
  SetEvent(second);
  SetEvent(first);
  EXPECT_EQ(WaitForAny({&first, &second}, 0), kWaitObject0 + 0);
  EXPECT_EQ(WaitForOne(second, 0), kWaitObject0);  // still set
  EXPECT_EQ(WaitForAny({&first, &second}, 0), kWaitTimeout);
}

TEST(Events, NamedAutoResetSetOnceWakesExactlyOneOfTwoProcesses) {
  ScopedMachineRoot root;
  const std::string name = "Global\\WakeOne";
  Handle event;
  ASSERT_EQ(CreateEvent(event, EventReset::Auto, false, name), kSuccess);
  ReadyPipe ready;
  ChildProcess a([&] { return WaitInChild(name, ready); });
  ChildProcess b([&] { return WaitInChild(name, ready); });
  ASSERT_TRUE(ready.AwaitCount(2));
  usleep(100 * 1000);  // let both enter their wait
  ASSERT_EQ(SetEvent(event), kSuccess);
  const int codeA = a.Wait(5000);
  const int codeB = b.Wait(5000);
  EXPECT_TRUE((codeA == 0 && codeB == 1) || (codeA == 1 && codeB == 0)) << codeA << " " << codeB;
  EXPECT_EQ(WaitForOne(event, 0), kWaitTimeout);
}

TEST(Events, NamedManualResetWakesBothProcessesAndStaysSet) {
  ScopedMachineRoot root;
  const std::string name = "Local\\WakeAll";
  Handle event;
  ASSERT_EQ(CreateEvent(event, EventReset::Manual, false, name), kSuccess);
  ReadyPipe ready;
  ChildProcess a([&] { return WaitInChild(name, ready); });
  ChildProcess b([&] { return WaitInChild(name, ready); });
  ASSERT_TRUE(ready.AwaitCount(2));
  ASSERT_EQ(SetEvent(event), kSuccess);
  EXPECT_EQ(a.Wait(5000), 0);
  EXPECT_EQ(b.Wait(5000), 0);
  EXPECT_EQ(WaitForOne(event, 0), kWaitObject0);
  ResetEvent(event);
  EXPECT_EQ(WaitForOne(event, 0), kWaitTimeout);
}

TEST(Events, CreatingALiveNameOpensItWithItsOwnKind) {
  ScopedMachineRoot root;
  Handle first, second;
  bool existed = true;
  ASSERT_EQ(CreateEvent(first, EventReset::Manual, false, "Shared", &existed), kSuccess);
  EXPECT_FALSE(existed);
  ASSERT_EQ(CreateEvent(second, EventReset::Auto, false, "Local\\Shared", &existed), kSuccess);
  EXPECT_TRUE(existed);
  EXPECT_TRUE(second.IsManualReset());
  SetEvent(second);
  EXPECT_EQ(WaitForOne(first, 0), kWaitObject0);
}

TEST(Events, NameLeftByACrashedHolderIsResetWhenCreatedAgain) {
  ScopedMachineRoot root;
  ChildProcess crashed([] {
    Handle event;
    if (CreateEvent(event, EventReset::Manual, true, "Global\\Left") != kSuccess) return 1;
    _exit(0);  // no close: the name stays behind
  });
  ASSERT_EQ(crashed.Wait(5000), 0);
  Handle reopened;
  ASSERT_EQ(OpenEvent(reopened, "Global\\Left"), kSuccess);  // it outlived its creator
  reopened.Close();
  Handle event;
  bool existed = true;
  ASSERT_EQ(CreateEvent(event, EventReset::Auto, false, "Global\\Left", &existed), kSuccess);
  EXPECT_FALSE(existed);
  EXPECT_FALSE(event.IsManualReset());
  EXPECT_EQ(WaitForOne(event, 0), kWaitTimeout);
}

TEST(Events, LastCloseRemovesTheName) {
  ScopedMachineRoot root;
  Handle event, other;
  ASSERT_EQ(CreateEvent(event, EventReset::Auto, false, "Global\\Brief"), kSuccess);
  ASSERT_EQ(OpenEvent(other, "\\BaseNamedObjects\\Brief"), kSuccess);
  event.Close();
  Handle again;
  EXPECT_EQ(OpenEvent(again, "Global\\Brief"), kSuccess);
  again.Close();
  other.Close();
  EXPECT_EQ(OpenEvent(again, "Global\\Brief"), kErrorFileNotFound);
}

TEST(Events, GlobalAndSessionNamesAreApart) {
  ScopedMachineRoot root;
  Handle global, local;
  ASSERT_EQ(CreateEvent(global, EventReset::Auto, false, "Global\\Apart"), kSuccess);
  ASSERT_EQ(CreateEvent(local, EventReset::Auto, false, "Apart"), kSuccess);
  SetEvent(global);
  EXPECT_EQ(WaitForOne(local, 0), kWaitTimeout);
  EXPECT_EQ(WaitForOne(global, 0), kWaitObject0);

  SetSessionTagOverride(std::string("s77"));
  Handle other;
  EXPECT_EQ(OpenEvent(other, "Apart"), kErrorFileNotFound);
  EXPECT_EQ(OpenEvent(other, "Global\\Apart"), kSuccess);
  SetSessionTagOverride(std::nullopt);
}

TEST(Events, NamedObjectsTakeTheRootsMode) {
  ScopedMachineRoot root;
  Handle event;
  ASSERT_EQ(CreateEvent(event, EventReset::Auto, false, "Global\\Mode"), kSuccess);
  struct stat st {};
  ASSERT_EQ(fstat(event.Fd(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(Events, BadNamesAndHandlesGetClearCodes) {
  ScopedMachineRoot root;
  Handle event;
  const struct {
    std::string name;
    uint32_t code;
  } cases[] = {
      {"Global\\", kErrorInvalidName},
      {"Global\\a\\b", kErrorInvalidName},
      {"a/b", kErrorInvalidName},
      {"../escape", kErrorInvalidName},
      {std::string("nul\0byte", 8), kErrorInvalidName},
      {std::string(201, 'x'), kErrorFilenameExcedRange},
      {"Global\\" + std::string(300, 'x'), kErrorFilenameExcedRange},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(CreateEvent(event, EventReset::Auto, false, item.name), item.code) << item.name;
    EXPECT_EQ(OpenEvent(event, item.name), item.code) << item.name;
  }
  EXPECT_EQ(OpenEvent(event, "Global\\Missing"), kErrorFileNotFound);

  Handle mutex;
  ASSERT_EQ(CreateMutex(mutex, false, "Global\\Taken"), kSuccess);
  EXPECT_EQ(CreateEvent(event, EventReset::Auto, false, "Global\\Taken"), kErrorInvalidHandle);

  Handle closed;
  EXPECT_EQ(SetEvent(closed), kErrorInvalidHandle);
  EXPECT_EQ(ResetEvent(closed), kErrorInvalidHandle);
}
