#include "platform/machine/MachineRoot.h"
#include "platform/sync/Events.h"
#include "platform/sync/Mutexes.h"
#include "platform/sync/ObjectNames.h"
#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedThrowAwayUser.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::sync;
using vek::testing::ChildProcess;
using vek::testing::ScopedMachineRoot;

namespace {

constexpr gid_t kGroup = 65534;
constexpr uid_t kUser = 65534;

// Distinct exit codes of a child that checks what it may do.
enum Step : int {
  kDropFailed = 100,
  kFramesNotReadable,
  kFramesWritable,
  kCounterNotSignalled,
  kReadyEventOpened,
  kGlobalSectionMade,
  kGlobalEventMade,
  kOwnObjectsRefused,
  kOwnObjectsShared,
};

bool DropTo(gid_t inGroup) { return setgroups(0, nullptr) == 0 && setgid(inGroup) == 0 && setuid(kUser) == 0; }

bool OwnerOnlyAndMine(int inFd) {
  struct stat st {};
  return fstat(inFd, &st) == 0 && st.st_uid == kUser && (st.st_mode & 0077) == 0;
}

// What a member of the root's group may do with the owner's global objects and its own.
int ActAsMember() {
  if (!DropTo(kGroup)) return kDropFailed;
  Handle frames, writable, counter, ready, made;
  if (OpenSection(frames, "Global\\Frames", SectionAccess::Read) != kSuccess) return kFramesNotReadable;
  if (OpenSection(writable, "Global\\Frames", SectionAccess::ReadWrite) != kErrorAccessDenied) return kFramesWritable;
  if (OpenEvent(counter, "Global\\Changed") != kSuccess || SetEvent(counter) != kSuccess) return kCounterNotSignalled;
  if (OpenEvent(ready, "Global\\Ready") != kErrorAccessDenied) return kReadyEventOpened;
  if (CreateSection(made, "Global\\Mine", 4096) != kErrorAccessDenied) return kGlobalSectionMade;
  if (CreateEvent(made, EventReset::Auto, false, "Global\\Mine") != kErrorAccessDenied) return kGlobalEventMade;
  // Its own session's objects are its alone.
  Handle event, section;
  if (CreateEvent(event, EventReset::Auto, false, "Local\\Mine") != kSuccess ||
      CreateSection(section, "Mine", 4096) != kSuccess)
    return kOwnObjectsRefused;
  if (!OwnerOnlyAndMine(event.Fd()) || !OwnerOnlyAndMine(section.Fd())) return kOwnObjectsShared;
  return 0;
}

int OpenAsOutsider() {
  if (!DropTo(kGroup - 1)) return kDropFailed;
  Handle section;
  return static_cast<int>(OpenSection(section, "Global\\Frames", SectionAccess::Read));
}

}  // namespace

TEST(SystemRoot, TheOwnerWritesGlobalObjectsAndItsGroupReadsOrSignalsWhatItMay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a system root and drop to another user";
  ScopedMachineRoot root;
  ASSERT_EQ(platform::machine::CreateSystemRoot(root.Path(), kGroup), 0);
  Handle frames, ready, mutex, counter;
  ASSERT_EQ(CreateSection(frames, "Global\\Frames", 4096), kSuccess);
  ASSERT_EQ(CreateEvent(ready, EventReset::Auto, false, "Global\\Ready"), kSuccess);
  ASSERT_EQ(CreateMutex(mutex, false, "Global\\Guard"), kSuccess);
  ASSERT_EQ(CreateEvent(counter, EventReset::Auto, false, "Global\\Changed", nullptr, ObjectSecurity::NullDacl),
            kSuccess);
  const std::pair<const Handle*, mode_t> expected[] = {{&frames, 0640}, {&ready, 0640}, {&mutex, 0640}, {&counter, 0660}};
  for (const auto& [handle, mode] : expected) {
    struct stat st {};
    ASSERT_EQ(fstat(handle->Fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_gid, kGroup);
  }
  ChildProcess member(ActAsMember);
  EXPECT_EQ(member.Wait(5000), 0);
  EXPECT_EQ(WaitForOne(counter, 0), kWaitObject0);
  ChildProcess outsider(OpenAsOutsider);
  EXPECT_EQ(outsider.Wait(5000), static_cast<int>(kErrorAccessDenied));
}

TEST(SystemRoot, ASectionSomebodyElseMadeUnderOurNameIsNeverTaken) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  ScopedMachineRoot root;
  ASSERT_EQ(platform::machine::CreateSystemRoot(root.Path(), kGroup), 0);
  ObjectName name;
  ASSERT_EQ(ResolveObjectName("Global\\Frames", name), kSuccess);
  // Anyone can make files in /dev/shm: a squatter's object, world-writable and held open.
  const int squatter = shm_open(SharedMemoryName(name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
  ASSERT_GE(squatter, 0);
  ASSERT_EQ(fchown(squatter, kUser, kGroup), 0);
  ASSERT_EQ(fchmod(squatter, 0666), 0);
  ASSERT_EQ(ftruncate(squatter, 4096), 0);
  ASSERT_EQ(flock(squatter, LOCK_SH), 0);
  Handle opened, made;
  EXPECT_EQ(OpenSection(opened, "\\BaseNamedObjects\\Frames", SectionAccess::Read), kErrorAccessDenied);
  ASSERT_EQ(CreateSection(made, "Global\\Frames", 4096), kSuccess);
  struct stat mine {}, theirs {};
  ASSERT_EQ(fstat(made.Fd(), &mine), 0);
  ASSERT_EQ(fstat(squatter, &theirs), 0);
  EXPECT_EQ(mine.st_uid, 0u);
  EXPECT_NE(mine.st_ino, theirs.st_ino);
  close(squatter);
}

// objects is shared by the root's group: a member who makes another member's session folder first
// must not stop that member's own objects, nor see them.
TEST(SystemRoot, ASessionFolderAnotherMemberTookFirstDoesNotStopItsUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a system root and drop to other users";
  ScopedMachineRoot root;
  ASSERT_EQ(platform::machine::CreateSystemRoot(root.Path(), kGroup), 0);
  vek::testing::ScopedThrowAwayUser squatter, victim;
  if (!squatter.IsValid() || !victim.IsValid()) GTEST_SKIP() << squatter.Why() << victim.Why();
  const std::string taken = root.Path() + "/objects/s77";
  auto asMember = [&](uid_t inUser, auto&& inBody) {
    ChildProcess child([&] {
      if (setgroups(1, &kGroup) != 0 || setgid(kGroup) != 0 || setuid(inUser) != 0) return int(kDropFailed);
      return inBody();
    });
    return child.Wait(10000);
  };
  ASSERT_EQ(asMember(squatter.User(), [&] { return mkdir(taken.c_str(), 0700) == 0 ? 0 : 1; }), 0);
  EXPECT_EQ(asMember(victim.User(),
                     [&] {
                       if (!SetSessionTagOverride(std::string("s77"))) return 1;
                       Handle event, section, again;
                       if (CreateEvent(event, EventReset::Auto, false, "Local\\Mine") != kSuccess) return 2;
                       if (CreateSection(section, "Mine", 4096) != kSuccess) return 3;
                       // A second opening finds the same objects.
                       if (OpenEvent(again, "Local\\Mine") != kSuccess || SetEvent(again) != kSuccess) return 4;
                       if (WaitForOne(event, 0) != kWaitObject0) return 5;
                       struct stat st {};
                       return fstat(section.Fd(), &st) == 0 && st.st_uid == geteuid() ? 0 : 6;
                     }),
            0);
  struct stat st {};
  ASSERT_EQ(stat(taken.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, squatter.User());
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
