#include "RegistryTestSupport.h"
#include "tests/support/FileContents.h"

#include <fcntl.h>
#include <fstream>
#include <sqlite3.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::registry::testing {
namespace {

using HivesTest = RegistryTest;

TEST_F(HivesTest, UsersHivesCurrentUserAndStandIns) {
  const std::u16string own = UserKeyName(geteuid());
  Key mine, other;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Vek", mine), ERROR_SUCCESS);
  ASSERT_EQ(SetString(mine, u"Who", u"me"), ERROR_SUCCESS);
  ASSERT_EQ(Create(HKEY_USERS, u"4242\\Software\\Vek", other), ERROR_SUCCESS);
  ASSERT_EQ(SetString(other, u"Who", u"console user"), ERROR_SUCCESS);

  // HKEY_CURRENT_USER is this user's hive under HKEY_USERS.
  Key viaUsers;
  ASSERT_EQ(Open(HKEY_USERS, own + u"\\Software\\Vek", viaUsers), ERROR_SUCCESS);
  EXPECT_EQ(GetString(viaUsers, u"Who"), u"me");
  std::vector<std::u16string> expected = {u"4242", own};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SubKeys(HKEY_USERS), expected);
  EXPECT_EQ(Open(HKEY_USERS, u"7777", viaUsers), ERROR_FILE_NOT_FOUND);

  // Another user's hive, opened directly or as the calling thread's stand-in user.
  Key hive, vek;
  ASSERT_EQ(OpenUserHive(4242, KEY_READ, hive.Out()), ERROR_SUCCESS);
  ASSERT_EQ(Open(hive, u"Software\\Vek", vek), ERROR_SUCCESS);
  EXPECT_EQ(GetString(vek, u"Who"), u"console user");
  SetThreadUser(4242);
  ASSERT_EQ(RegOpenCurrentUser(KEY_READ, hive.Out()), ERROR_SUCCESS);
  ASSERT_EQ(Open(hive, u"Software\\Vek", vek), ERROR_SUCCESS);
  EXPECT_EQ(GetString(vek, u"Who"), u"console user");
  ClearThreadUser();
  ASSERT_EQ(RegOpenCurrentUser(KEY_READ, hive.Out()), ERROR_SUCCESS);
  ASSERT_EQ(Open(hive, u"Software\\Vek", vek), ERROR_SUCCESS);
  EXPECT_EQ(GetString(vek, u"Who"), u"me");

  // A user without a hive yet reads as empty.
  ASSERT_EQ(OpenUserHive(5151, KEY_READ, hive.Out()), ERROR_SUCCESS);
  EXPECT_EQ(Open(hive, u"Software", vek), ERROR_FILE_NOT_FOUND);

  // Hive roots and HKEY_USERS itself cannot be deleted or hold values.
  EXPECT_EQ(SHDeleteKey(HKEY_USERS, u"4242"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetDword(HKEY_USERS, u"v", 1), ERROR_ACCESS_DENIED);
}

TEST_F(HivesTest, HiveNamesNeverLeaveTheRoot) {
  Key key;
  EXPECT_EQ(Create(HKEY_USERS, u"..\\Software", key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Create(HKEY_USERS, u"a/b", key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Create(HKEY_USERS, u"../../etc", key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Create(HKEY_USERS, u"x\u00e9", key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SubKeys(HKEY_USERS), std::vector<std::u16string>{});
  struct stat st {};
  EXPECT_NE(stat((mRoot.Path() + "/../Software.db").c_str(), &st), 0);
  EXPECT_NE(stat((mRoot.Path() + "/registry/etc.db").c_str(), &st), 0);
}

TEST_F(HivesTest, DamagedAndForeignFilesAreReportedAndKept) {
  // A hive in use that is replaced by a damaged file: the next call sees the new file.
  Key key;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software", key), ERROR_SUCCESS);
  const std::string hklm = mRoot.Path() + "/registry/HKLM.db";
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((hklm + suffix).c_str());
  const std::string garbage(8192, '\x5a');
  std::ofstream(hklm, std::ios::binary) << garbage;
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software", key), ERROR_BADDB);
  EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software", key), ERROR_BADDB);
  EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"v", 1), ERROR_BADDB);
  EXPECT_EQ(vek::testing::ReadFileContents(hklm), garbage);

  // An SQLite database of someone else is not a hive either.
  ASSERT_EQ(unlink(hklm.c_str()), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(hklm.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software", key), ERROR_BADDB);
  ASSERT_EQ(sqlite3_open(hklm.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
  sqlite3_finalize(statement);
  sqlite3_close(db);

  // The user hive still works meanwhile, and a machine hive that is removed comes back empty.
  EXPECT_EQ(Create(HKEY_CURRENT_USER, u"Software", key), ERROR_SUCCESS);
  ASSERT_EQ(unlink(hklm.c_str()), 0);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software", key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software", key), ERROR_SUCCESS);
}

TEST_F(HivesTest, UnusableRootsGiveClearErrors) {
  // A root whose path runs through a file cannot be made.
  const std::string file = mRoot.Path() + "/file";
  std::ofstream(file) << "x";
  {
    const std::string previous = getenv("VEK_MACHINE_ROOT");
    setenv("VEK_MACHINE_ROOT", (file + "/root").c_str(), 1);
    Key key;
    EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Vek", key), ERROR_CANTOPEN);
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Vek", key), ERROR_FILE_NOT_FOUND);
    setenv("VEK_MACHINE_ROOT", previous.c_str(), 1);
  }

  // Another user sees a hive it may read but not write, and no other user's hive.
  Key key;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Vek", key), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, u"v", 3), ERROR_SUCCESS);
  ASSERT_EQ(Create(HKEY_USERS, u"4242\\Software", key), ERROR_SUCCESS);
  key.Reset();
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as the superuser to drop to another user";
  ASSERT_EQ(chmod(mRoot.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((mRoot.Path() + "/registry").c_str(), 0755), 0);
  for (const char* name : {"/registry/HKLM.db", "/registry/HKLM.db-wal", "/registry/HKLM.db-shm"})
    chmod((mRoot.Path() + name).c_str(), 0644);
  const int code = InChild([] {
    if (setresuid(65534, 65534, 65534) != 0) return 90;
    Key child;
    if (Create(HKEY_LOCAL_MACHINE, u"Software\\Vek\\New", child) != ERROR_ACCESS_DENIED) return 1;
    if (SetDword(HKEY_LOCAL_MACHINE, u"v", 1) != ERROR_ACCESS_DENIED) return 2;
    if (Open(HKEY_USERS, u"4242", child) != ERROR_ACCESS_DENIED) return 3;
    if (Open(HKEY_LOCAL_MACHINE, u"Software\\Vek", child, KEY_ALL_ACCESS) != ERROR_ACCESS_DENIED) return 4;
    // Its own hive cannot be made in a folder it cannot write.
    if (Create(HKEY_CURRENT_USER, u"Software", child) != ERROR_ACCESS_DENIED) return 5;
    if (Open(HKEY_LOCAL_MACHINE, u"Software\\Vek", child) != ERROR_SUCCESS) return 6;
    uint32_t value = 0, size = 4;
    if (RegQueryValueEx(child, u"v", nullptr, &value, &size) != ERROR_SUCCESS || value != 3) return 7;
    return 0;
  });
  EXPECT_EQ(code, 0);
  struct stat st {};
  EXPECT_NE(stat((mRoot.Path() + "/registry/users/65534.db").c_str(), &st), 0);
}

}  // namespace
}  // namespace platform::registry::testing
