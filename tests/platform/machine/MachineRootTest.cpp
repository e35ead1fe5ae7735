#include "platform/machine/MachineRoot.h"
#include "tests/support/ScopedMachineRoot.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <tuple>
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

// A per-user root made by hand with a looser mode is closed to others when its owner uses it.
TEST(MachineRoot, PerUserRootThatOthersMayEnterIsMadeOwnerOnly) {
  vek::testing::ScopedMachineRoot root;
  for (const mode_t mode : {0755, 0711, 0750, 0701}) {
    ASSERT_EQ(chmod(root.Path().c_str(), mode), 0);
    EXPECT_EQ(EnsureRoot(), 0) << std::oct << mode;
    struct stat st {};
    ASSERT_EQ(stat(root.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << std::oct << mode;
    EXPECT_EQ(Kind(), RootKind::PerUser);
  }
}

TEST(MachineRoot, SystemRootLetsTheGroupReadAndWriteOnlyWhatIsShared) {
  vek::testing::ScopedMachineRoot root;
  ASSERT_EQ(CreateSystemRoot(root.Path(), getegid()), 0);
  EXPECT_EQ(Kind(), RootKind::System);
  EXPECT_EQ(RootOwner(), geteuid());
  EXPECT_TRUE(CallerOwnsRoot());
  struct stat st {};
  ASSERT_EQ(stat(root.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, unsigned(S_ISGID | 0750));
  // Members make their own folders in these, and nobody removes another's.
  for (const char* shared : {"objects", "registry/users"}) {
    ASSERT_EQ(stat(SubPath(shared).c_str(), &st), 0) << shared;
    EXPECT_EQ(st.st_mode & 07777, unsigned(S_ISGID | S_ISVTX | 0770)) << shared;
  }
  ASSERT_EQ(MakeFolder("devices/sub"), 0);
  ASSERT_EQ(stat(SubPath("devices/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, unsigned(S_ISGID | 0750));

  const std::string file = SubPath("devices/sub/record");
  const int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  const std::pair<Sharing, mode_t> modes[] = {
      {Sharing::GroupReads, 0640}, {Sharing::GroupWrites, 0660}, {Sharing::OwnerOnly, 0600}};
  for (const auto& [sharing, mode] : modes) {
    EXPECT_EQ(ObjectMode(sharing), mode);
    EXPECT_EQ(ApplyObjectPermissions(fd, sharing), 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  close(fd);

  // A root that its group can write is refused, as one that anybody can.
  ASSERT_EQ(chmod(root.Path().c_str(), S_ISGID | 0770), 0);
  EXPECT_EQ(EnsureRoot(), EPERM);
}

TEST(MachineRoot, AnOwnFolderIsTakenOnlyWhenItsUserAloneCanChangeIt) {
  vek::testing::ScopedMachineRoot root;
  ASSERT_EQ(CreateSystemRoot(root.Path(), getegid()), 0);
  ASSERT_EQ(MakeOwnFolder("objects/mine"), 0);
  struct stat st {};
  ASSERT_EQ(stat(SubPath("objects/mine").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(MakeOwnFolder("objects/mine"), 0);
  ASSERT_EQ(chmod(SubPath("objects/mine").c_str(), 0770), 0);
  EXPECT_EQ(MakeOwnFolder("objects/mine"), EACCES);
  ASSERT_EQ(symlink(SubPath("objects/mine").c_str(), SubPath("objects/link").c_str()), 0);
  EXPECT_EQ(MakeOwnFolder("objects/link"), EACCES);
  if (geteuid() == 0) {
    // Root makes one for a user, who owns it; somebody else's folder under that name is refused.
    ASSERT_EQ(MakeOwnFolder("objects/theirs", 4321), 0);
    ASSERT_EQ(stat(SubPath("objects/theirs").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(MakeOwnFolder("objects/theirs"), EACCES);
  }
}

TEST(MachineRoot, AnOwnFolderWhoseNameIsTakenIsFoundBesideIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders to other users";
  vek::testing::ScopedMachineRoot root;
  ASSERT_EQ(CreateSystemRoot(root.Path(), getegid()), 0);
  constexpr uid_t kUser = 4321, kSquatter = 4322;
  std::string found;
  EXPECT_EQ(FindOwnFolder("objects/u4321", kUser, false, found), ENOENT);
  EXPECT_EQ(FindOwnFolder("objects/u4321~x", kUser, true, found), EINVAL);
  // Free: the name itself.
  ASSERT_EQ(FindOwnFolder("objects/free", kUser, true, found), 0);
  EXPECT_EQ(found, "objects/free");

  ASSERT_EQ(mkdir(SubPath("objects/u4321").c_str(), 0700), 0);
  ASSERT_EQ(chown(SubPath("objects/u4321").c_str(), kSquatter, getegid()), 0);
  ASSERT_EQ(FindOwnFolder("objects/u4321", kUser, true, found), 0);
  EXPECT_EQ(found.rfind("objects/u4321~", 0), 0u) << found;
  EXPECT_EQ(OwnFolderBaseName(found.substr(8)), "u4321");
  struct stat st {};
  ASSERT_EQ(lstat(SubPath(found).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  std::string again;
  ASSERT_EQ(FindOwnFolder("objects/u4321", kUser, false, again), 0);
  EXPECT_EQ(again, found);

  // Folders beside it that are not the user's alone are passed over; of the user's, the first by
  // name is taken, so callers that made one each at once settle on the same.
  for (const auto& [name, owner, mode] : {std::tuple{"objects/u4321~0", kSquatter, 0700},
                                          std::tuple{"objects/u4321~1", kUser, 0770}}) {
    ASSERT_EQ(mkdir(SubPath(name).c_str(), mode), 0);
    ASSERT_EQ(chmod(SubPath(name).c_str(), mode), 0);
    ASSERT_EQ(chown(SubPath(name).c_str(), owner, getegid()), 0);
  }
  ASSERT_EQ(FindOwnFolder("objects/u4321", kUser, false, again), 0);
  EXPECT_EQ(again, found);
  ASSERT_EQ(mkdir(SubPath("objects/u4321~2").c_str(), 0700), 0);
  ASSERT_EQ(chown(SubPath("objects/u4321~2").c_str(), kUser, getegid()), 0);
  ASSERT_EQ(FindOwnFolder("objects/u4321", kUser, false, again), 0);
  EXPECT_EQ(again, std::min(found, std::string("objects/u4321~2")));
}

TEST(MachineRoot, TrustedFilesAreOutOfReachOfOtherUsersAllTheWayDown) {
  vek::testing::ScopedMachineRoot root;
  const std::string folder = SubPath("bin");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string program = folder + "/program";
  close(open(program.c_str(), O_CREAT | O_WRONLY, 0755));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  ASSERT_EQ(symlink(program.c_str(), SubPath("link").c_str()), 0);
  std::string why;
  EXPECT_TRUE(IsTrustedFile(program, why)) << why;
  EXPECT_TRUE(IsTrustedFile(SubPath("link"), why)) << why;
  EXPECT_TRUE(IsTrustedFile(root.Path() + "/bin/../bin/./program", why)) << why;

  struct Case {
    const char* mWhat;
    mode_t mFolder, mFile;
    bool mTrusted;
  } const cases[] = {
      {"group-writable file", 0755, 0775, false},
      {"world-writable file", 0755, 0757, false},
      {"group-writable folder", 0775, 0755, false},
      {"world-writable folder", 0777, 0755, false},
      {"sticky folder, own file", 01777, 0755, true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chmod(folder.c_str(), c.mFolder), 0);
    ASSERT_EQ(chmod(program.c_str(), c.mFile), 0);
    EXPECT_EQ(IsTrustedFile(program, why), c.mTrusted) << c.mWhat << ": " << why;
    EXPECT_EQ(IsTrustedFile(SubPath("link"), why), c.mTrusted) << c.mWhat << " through a link: " << why;
  }
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  EXPECT_FALSE(IsTrustedFile(folder + "/missing", why));
  EXPECT_FALSE(IsTrustedFile(folder, why)) << "a folder is no file";
  EXPECT_FALSE(IsTrustedFile("bin/program", why));
  if (geteuid() == 0) {
    // Owned by another user: that user can change it, or the folder's contents.
    ASSERT_EQ(chown(program.c_str(), 4321, 4321), 0);
    EXPECT_FALSE(IsTrustedFile(program, why));
    ASSERT_EQ(chown(program.c_str(), 0, 0), 0);
    ASSERT_EQ(chown(folder.c_str(), 4321, 4321), 0);
    EXPECT_FALSE(IsTrustedFile(program, why));
    // A sticky world-writable folder keeps others from replacing only what a trusted user owns.
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    ASSERT_EQ(lchown(SubPath("link").c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(root.Path().c_str(), 01777), 0);
    ASSERT_EQ(lchown(SubPath("link").c_str(), 4321, 4321), 0);
    EXPECT_FALSE(IsTrustedFile(SubPath("link"), why)) << "a link others own in a sticky folder";
    ASSERT_EQ(chmod(root.Path().c_str(), 0700), 0);
  }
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
