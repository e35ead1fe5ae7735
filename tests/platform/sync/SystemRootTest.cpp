#include "platform/machine/MachineRoot.h"
#include "platform/sync/Events.h"
#include "platform/sync/Mutexes.h"
#include "platform/sync/ObjectNames.h"
#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::sync;
using vek::testing::ChildProcess;
using vek::testing::ScopedMachineRoot;

namespace {

constexpr gid_t kGroup = 65534;
constexpr uid_t kUser = 65534;

// A child that becomes kUser, with or without the root's group, and opens what the root holds.
int OpenAsStranger(bool inInGroup) {
  const gid_t group = inInGroup ? kGroup : kGroup - 1;
  if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(kUser) != 0) return 100;
  Handle section, event;
  const uint32_t sectionCode = OpenSection(section, "Global\\Frames", SectionAccess::Read);
  const uint32_t eventCode = OpenEvent(event, "Global\\Changed");
  if (sectionCode != eventCode) return 101;
  if (sectionCode == kSuccess && SetEvent(event) != kSuccess) return 102;
  return static_cast<int>(sectionCode);
}

}  // namespace

TEST(SystemRoot, ObjectsTakeTheRootsGroupAndOnlyItsMembersOpenThem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a system root and drop to another user";
  ScopedMachineRoot root;
  ASSERT_EQ(platform::machine::CreateSystemRoot(root.Path(), kGroup), 0);
  Handle section, event, mutex;
  ASSERT_EQ(CreateSection(section, "Global\\Frames", 4096), kSuccess);
  ASSERT_EQ(CreateEvent(event, EventReset::Auto, false, "Global\\Changed"), kSuccess);
  ASSERT_EQ(CreateMutex(mutex, false, "Global\\Guard"), kSuccess);
  for (const Handle* handle : {&section, &event, &mutex}) {
    struct stat st {};
    ASSERT_EQ(fstat(handle->Fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, kGroup);
  }
  ChildProcess member([] { return OpenAsStranger(true); });
  EXPECT_EQ(member.Wait(5000), static_cast<int>(kSuccess));
  ChildProcess outsider([] { return OpenAsStranger(false); });
  EXPECT_EQ(outsider.Wait(5000), static_cast<int>(kErrorAccessDenied));
}

TEST(SessionTags, OnlyPlainTagsAreAccepted) {
  EXPECT_FALSE(SetSessionTagOverride(std::string("../x")));
  EXPECT_FALSE(SetSessionTagOverride(std::string("a.b")));
  EXPECT_TRUE(SetSessionTagOverride(std::string("s12")));
  EXPECT_EQ(CurrentSessionTag(), "s12");
  EXPECT_TRUE(SetSessionTagOverride(std::nullopt));
  EXPECT_NE(CurrentSessionTag(), "s12");
}

TEST(SessionTags, AProgramWithoutALoginSessionTakesTheSessionItWasStartedIn) {
  ChildProcess child([] {
    setenv("XDG_SESSION_ID", "42", 1);
    const std::string withId = CurrentSessionTag();
    setenv("XDG_SESSION_ID", "4x", 1);
    const std::string withBadId = CurrentSessionTag();
    unsetenv("XDG_SESSION_ID");
    const std::string without = CurrentSessionTag();
    if (without[0] == 's') return withId == without && withBadId == without ? 0 : 1;  // a login session wins
    return withId == "s42" && withBadId == without && without == "u" + std::to_string(geteuid()) ? 0 : 2;
  });
  EXPECT_EQ(child.Wait(5000), 0);
}
