// Files made within the scope are made with the user's rights and belong to the user; the thread's
// own rights come back afterwards, and threads already running never lose theirs (threads started
// within the scope take the rights with them).
#include "platform/session/FileRights.h"

#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace platform::session {
namespace {

bool Create(const std::string& inPath) {
  const int fd = ::open(inPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST(FileRightsTest, TheScopeActsAsTheUserOnThisThreadOnly) {
  UserIdentity nobody;
  if (geteuid() != 0 || !LookUpUser(65534, nobody)) GTEST_SKIP() << "needs root and user 65534";
  vek::testing::ScopedTempFolder folder;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
  const std::string theirs = folder.MakeFolder("theirs");
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  // A thread that already runs keeps root's rights while the scope holds.
  std::promise<void> entered;
  std::promise<bool> created;
  std::thread other([&] {
    entered.get_future().wait();
    created.set_value(Create(folder.File("by-another-thread")));
  });
  {
    ScopedFileRights rights(nobody);
    ASSERT_TRUE(rights.IsHeld());
    EXPECT_FALSE(Create(folder.File("roots"))) << "root's folder is closed to the user";
    EXPECT_TRUE(Create(theirs + "/made"));
    entered.set_value();
    EXPECT_TRUE(created.get_future().get());
  }
  other.join();
  struct stat info {};
  ASSERT_EQ(stat((theirs + "/made").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_TRUE(Create(folder.File("roots-again")));
  ASSERT_EQ(stat(folder.File("roots-again").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
}

}  // namespace
}  // namespace platform::session
