// Opening a file for a user: the rights are the user's at the moment of the open, judged on what
// was opened, so a link swapped in between a check and an open cannot show another user's file.
#include "platform/session/UserFiles.h"

#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform::session;
using vek::testing::ScopedTempFolder;

constexpr uid_t kNobody = 65534;

std::string ReadAll(int inFd) {
  std::string bytes;
  char buffer[64];
  for (ssize_t got; (got = ::read(inFd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(got));
  return bytes;
}

// A folder everyone may enter, holding the user's own movie, a secret only root may read (0600 in
// a 0700 folder) and the name the racing thread swaps between the two.
class UserFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to open files as another user";
    ASSERT_TRUE(LookUpUser(kNobody, mNobody));
    ASSERT_EQ(chmod(mFolder.Path().c_str(), 0755), 0);
    mOwn = mFolder.Write("own.avi", "mine");
    ASSERT_EQ(chown(mOwn.c_str(), kNobody, mNobody.mGroup), 0);
    ASSERT_EQ(chmod(mOwn.c_str(), 0600), 0);
    mFolder.MakeFolder("private");
    ASSERT_EQ(chmod(mFolder.File("private").c_str(), 0700), 0);
    mSecret = mFolder.Write("private/secret.avi", "secret");
    ASSERT_EQ(chmod(mSecret.c_str(), 0600), 0);
  }

  int Open(const std::string& inPath, FinalLink inLinks, int& outError) {
    return OpenFileForUser(&mNobody, inPath, inLinks, outError);
  }

  ScopedTempFolder mFolder;
  UserIdentity mNobody;
  std::string mOwn;
  std::string mSecret;
};

TEST_F(UserFilesTest, OnlyARegularFileTheUserMayReadOpens) {
  // A hard link in a folder the user may enter still carries the secret's owner and mode.
  ASSERT_EQ(link(mSecret.c_str(), mFolder.File("hard-secret.avi").c_str()), 0);
  ASSERT_EQ(symlink(mSecret.c_str(), mFolder.File("soft-secret.avi").c_str()), 0);
  ASSERT_EQ(symlink(mOwn.c_str(), mFolder.File("soft-own.avi").c_str()), 0);
  ASSERT_EQ(mkfifo(mFolder.File("cam.avi").c_str(), 0666), 0);
  ASSERT_EQ(chmod(mFolder.File("cam.avi").c_str(), 0666), 0);
  const struct {
    const char* name;
    FinalLink links;
    int error;  // 0: opens and reads "mine"
  } cases[] = {
      {"own.avi", FinalLink::kRefuse, 0},
      {"soft-own.avi", FinalLink::kFollow, 0},
      {"soft-own.avi", FinalLink::kRefuse, ELOOP},
      {"soft-secret.avi", FinalLink::kFollow, EACCES},  // the folder on the way is closed to the user
      {"hard-secret.avi", FinalLink::kFollow, EACCES},  // the file's own mode
      {"private/secret.avi", FinalLink::kFollow, EACCES},
      {"cam.avi", FinalLink::kFollow, EINVAL},  // a FIFO: refused at once, never waited on
      {"private", FinalLink::kFollow, EACCES},
      {".", FinalLink::kFollow, EINVAL},  // a folder is no file
      {"missing.avi", FinalLink::kFollow, ENOENT},
  };
  for (const auto& c : cases) {
    int error = -1;
    const int fd = Open(mFolder.File(c.name), c.links, error);
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(fd >= 0, c.error == 0) << c.name;
    if (fd < 0) continue;
    EXPECT_EQ(ReadAll(fd), "mine") << c.name;
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.name;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.name;
    close(fd);
  }
  // The process itself keeps its own rights.
  EXPECT_EQ(geteuid(), 0u);
  EXPECT_EQ(access(mSecret.c_str(), R_OK), 0);
}

// The attack: the name flips between a hard link to the user's own movie and a symbolic link to the
// secret while the service opens it. Whatever the open catches, it never reads the secret.
TEST_F(UserFilesTest, ALinkSwappedDuringTheOpenNeverShowsTheSecret) {
  const std::string name = mFolder.File("cam.avi");
  const std::string hard = mFolder.File("next-hard");
  const std::string soft = mFolder.File("next-soft");
  std::atomic<bool> stop{false};
  std::thread racer([&] {
    for (bool toSecret = false; !stop.load(); toSecret = !toSecret) {
      if (toSecret) {
        symlink(mSecret.c_str(), soft.c_str());
        rename(soft.c_str(), name.c_str());
      } else {
        link(mOwn.c_str(), hard.c_str());
        rename(hard.c_str(), name.c_str());
      }
    }
  });
  int opened = 0, refused = 0, secrets = 0;
  for (int i = 0; i < 400; ++i) {
    int error = 0;
    const int fd = Open(name, FinalLink::kFollow, error);
    if (fd < 0) {
      ++refused;
      continue;
    }
    ++opened;
    if (ReadAll(fd) != "mine") ++secrets;
    close(fd);
  }
  stop = true;
  racer.join();
  EXPECT_EQ(secrets, 0) << opened << " opened, " << refused << " refused";
  EXPECT_GT(opened + refused, 0);
}

TEST(UserFiles, AnUnprivilegedCallerOpensAsItselfAndStillRefusesWhatIsNoFile) {
  ScopedTempFolder folder;
  const std::string own = folder.Write("own.avi", "mine");
  ASSERT_EQ(mkfifo(folder.File("cam.avi").c_str(), 0600), 0);
  int error = -1;
  const int fd = OpenFileForUser(nullptr, own, FinalLink::kRefuse, error);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadAll(fd), "mine");
  close(fd);
  EXPECT_EQ(OpenFileForUser(nullptr, folder.File("cam.avi"), FinalLink::kFollow, error), -1);
  EXPECT_EQ(error, EINVAL);
}

}  // namespace
