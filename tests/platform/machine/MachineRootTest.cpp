#include "platform/machine/MachineRoot.h"
#include "tests/support/ScopedMachineRoot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using namespace platform::machine;

namespace {

// Sets or clears one environment variable for the length of a scope.
class ScopedEnv {
public:
  ScopedEnv(const char* inName, const char* inValue) : mName(inName) {
    if (const char* old = std::getenv(inName)) {
      mOld = old;
      mHadOld = true;
    }
    if (inValue)
      setenv(inName, inValue, 1);
    else
      unsetenv(inName);
  }
  ~ScopedEnv() {
    if (mHadOld)
      setenv(mName, mOld.c_str(), 1);
    else
      unsetenv(mName);
  }

private:
  const char* mName;
  std::string mOld;
  bool mHadOld = false;
};

}  // namespace

TEST(MachineRoot, DefaultsFollowXdgStateHomeThenHome) {
  ScopedEnv root(kRootVariable, nullptr);
  {
    ScopedEnv state("XDG_STATE_HOME", "/tmp/xdgstate");
    EXPECT_EQ(RootPath(), "/tmp/xdgstate/lumora-vistaro");
  }
  ScopedEnv state("XDG_STATE_HOME", nullptr);
  ScopedEnv home("HOME", "/tmp/somehome");
  EXPECT_EQ(RootPath(), "/tmp/somehome/.local/state/lumora-vistaro");
}

TEST(MachineRoot, PerUserDefaultIsCreatedOwnerOnly) {
  vek::testing::ScopedMachineRoot scratch;
  const std::string state = scratch.Path() + "/state";
  ScopedEnv root(kRootVariable, nullptr);
  ScopedEnv xdg("XDG_STATE_HOME", state.c_str());
  ASSERT_EQ(EnsureRoot(), 0);
  struct stat st {};
  ASSERT_EQ(stat(RootPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(Kind(), RootKind::PerUser);
  EXPECT_EQ(ObjectMode(), 0600u);
}

TEST(MachineRoot, WorldWritableRootIsRefused) {
  vek::testing::ScopedMachineRoot root;
  ASSERT_EQ(chmod(root.Path().c_str(), 0777), 0);
  EXPECT_EQ(EnsureRoot(), EPERM);
  ASSERT_EQ(chmod(root.Path().c_str(), 0700), 0);
  EXPECT_EQ(EnsureRoot(), 0);
}

TEST(MachineRoot, SystemRootGivesGroupModes) {
  vek::testing::ScopedMachineRoot root;
  ASSERT_EQ(CreateSystemRoot(root.Path(), getegid()), 0);
  EXPECT_EQ(Kind(), RootKind::System);
  EXPECT_EQ(ObjectMode(), 0660u);
  ASSERT_EQ(MakeFolder("devices/sub"), 0);
  struct stat st {};
  ASSERT_EQ(stat(SubPath("devices/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, unsigned(S_ISGID | 0770));

  const std::string file = SubPath("devices/sub/record");
  const int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ApplyObjectPermissions(fd), 0);
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_mode & 0002, 0u);
  close(fd);
}

TEST(MachineRoot, SubPathStaysInsideTheRoot) {
  vek::testing::ScopedMachineRoot root;
  EXPECT_EQ(SubPath("devices/cam"), root.Path() + "/devices/cam");
  for (const char* bad : {"", "/etc/passwd", "..", "../x", "a/../../x", "a/.."})
    EXPECT_EQ(SubPath(bad), "") << bad;
  EXPECT_EQ(MakeFolder("../escape"), EINVAL);
}

TEST(MachineRoot, ShmPrefixIsShortAndDiffersPerRoot) {
  std::string first, second;
  {
    vek::testing::ScopedMachineRoot a;
    first = ShmPrefix();
    EXPECT_EQ(first, a.ShmPrefix());
    vek::testing::ScopedMachineRoot b;
    second = ShmPrefix();
  }
  EXPECT_EQ(first.size(), 11u);
  EXPECT_EQ(first.substr(0, 2), "vk");
  EXPECT_NE(first, second);
}

TEST(ScopedMachineRoot, RemovesFolderAndSharedMemory) {
  std::string path, object;
  {
    vek::testing::ScopedMachineRoot root;
    path = root.Path();
    ASSERT_EQ(path.rfind("/tmp/vk", 0), 0u);
    ASSERT_EQ(MakeFolder("a/b"), 0);
    object = "/" + root.ShmPrefix() + "leftover";
    const int fd = shm_open(object.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  const int fd = shm_open(object.c_str(), O_RDONLY, 0);
  EXPECT_LT(fd, 0);
  if (fd >= 0) {
    close(fd);
    shm_unlink(object.c_str());
  }
}
