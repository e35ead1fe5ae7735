// The plug-in's actions on folders, files and registry keys.
#include "PluginTestSupport.h"

#include "install/common/plugin/FileActions.h"
#include "platform/registry/KeySecurity.h"
#include "tests/support/ChildProcess.h"
#include "vek/ServiceHelpers.h"

#include <fcntl.h>
#include <unistd.h>

namespace vek::testing {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

class PluginActionsTest : public PluginTest {
protected:
  ~PluginActionsTest() override { vek::SetSleepFunction(nullptr); }
  std::string Folder(const std::string& inRelative) {
    const std::string path = mRoot.Path() + "/tree/" + inRelative;
    fs::create_directories(path);
    return path;
  }
};

TEST_F(PluginActionsTest, EmptyFolderTreesAreRemovedAndTreesHoldingAFileStay) {
  // Entries are walked in the order of their upper-cased names: "a" before "b".
  const std::string top = Folder("top");
  Folder("top/a/empty");
  Folder("top/b/c");
  Folder("top/z");
  std::ofstream(top + "/b/c/file.txt") << "x";
  EXPECT_EQ(Call("RMDirIfEmptyRecursive", {top}), "error");
  EXPECT_FALSE(fs::exists(top + "/a"));  // walked before the file was found
  EXPECT_TRUE(fs::exists(top + "/b/c/file.txt"));
  EXPECT_TRUE(fs::exists(top + "/z"));  // after it

  // Dot folders are passed over; a link counts as a file, and its target is left alone.
  fs::remove(top + "/b/c/file.txt");
  fs::create_directories(top + "/.hidden");
  fs::create_directories(mRoot.Path() + "/outside/empty");
  fs::create_directory_symlink(mRoot.Path() + "/outside", top + "/link");
  EXPECT_EQ(Call("RMDirIfEmptyRecursive", {top}), "error");
  EXPECT_TRUE(fs::exists(mRoot.Path() + "/outside/empty"));
  fs::remove(top + "/link");
  // A dot folder left in place keeps the folder: the last removal fails.
  EXPECT_EQ(Call("RMDirIfEmptyRecursive", {top}), "error");
  EXPECT_FALSE(fs::exists(top + "/b"));
  fs::remove(top + "/.hidden");
  // A trailing separator is the same folder; a missing folder is an error.
  EXPECT_EQ(Call("RMDirIfEmptyRecursive", {top + "\\"}), "ok");
  EXPECT_FALSE(fs::exists(top));
  EXPECT_EQ(Call("RMDirIfEmptyRecursive", {top}), "error");
}

int gSleeps = 0;
void CountSleep(uint32_t) { ++gSleeps; }

TEST_F(PluginActionsTest, WaitingForAFileCountsAttemptsOfFiftyMilliseconds) {
  const std::string file = mRoot.Path() + "/held.bin";
  std::ofstream(file) << "x";
  const std::string missing = mRoot.Path() + "/missing.bin";
  // The exports: below 50 ms nothing is tried, not even for a missing file.
  EXPECT_EQ(Call("WaitForFileHandleRelease", {missing, "49"}), "error");
  EXPECT_EQ(Call("WaitForFileHandleRelease", {missing, "50"}), "ok");
  EXPECT_EQ(Call("WaitForFileHandleRelease", {file, "50"}), "ok");
  EXPECT_EQ(Call("WaitForFileHandleRelease", {"", "100"}), "ok");
  EXPECT_EQ(Call("WaitForFileHandleRelease", {file, "abc"}), "error");

  // Another process holding the file open refuses the exclusive open.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  ChildProcess holder([&] {
    const int fd = open(file.c_str(), O_RDONLY);
    char byte = 1;
    if (fd < 0 || write(ready[1], &byte, 1) != 1) return 1;
    return read(release[0], &byte, 1) >= 0 ? 0 : 2;
  });
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  vek::SetSleepFunction(&CountSleep);
  gSleeps = 0;
  EXPECT_FALSE(installer::WaitForExclusiveAccess(reg::ToUtf16(file), 120));
  EXPECT_EQ(gSleeps, 2);
  gSleeps = 0;
  EXPECT_FALSE(installer::WaitForExclusiveAccess(reg::ToUtf16(file), 49));
  EXPECT_EQ(gSleeps, 0);
  EXPECT_EQ(Call("WaitForFileHandleRelease", {file, "100"}), "error");
  ASSERT_EQ(write(release[1], &byte, 1), 1);
  EXPECT_EQ(holder.Wait(10000), 0);
  gSleeps = 0;
  EXPECT_TRUE(installer::WaitForExclusiveAccess(reg::ToUtf16(file), 120));
  EXPECT_EQ(gSleeps, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// The access list of a machine key, as RegGetKeySecurity gives it; empty when it has none.
std::string ListOf(const std::u16string& inKey) {
  reg::HKEY key = nullptr;
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, inKey, 0, reg::READ_CONTROL | reg::KEY_WOW64_32KEY, &key)) return "?";
  uint8_t descriptor[256] = {};
  uint32_t size = sizeof descriptor;
  const reg::LSTATUS rc = reg::RegGetKeySecurity(key, reg::DACL_SECURITY_INFORMATION, descriptor, &size);
  reg::RegCloseKey(key);
  bool present = false;
  const reg::ACL* list = nullptr;
  if (rc || !reg::GetSecurityDescriptorDacl(descriptor, &present, &list, nullptr)) return "?";
  return list ? std::string(reinterpret_cast<const char*>(list), list->AclSize) : std::string();
}

TEST_F(PluginActionsTest, OpeningAKeyToEveryoneGrantsReadAndSetValueOnlyAndNeverOnTheFamilysKeys) {
  for (const char16_t* key : {u"Software\\Vek\\Strings", u"Software\\Vek\\Dlls\\VekResource",
                              u"Software\\Vek\\SmartLaunch\\Settings", u"Software\\Vek\\Dllsx"})
    WriteText(key, u"Value", u"x");

  EXPECT_EQ(Call("SetRegistryPermissionEveryoneFullControl", {"Software\\Vek\\Strings"}), "ok");
  // Everyone (S-1-1-0) allowed 0x2001B, no inheritance: 8 + 8 + 12 = 28 bytes.
  const uint8_t expected[28] = {2, 0, 28, 0, 1, 0, 0, 0,                 // list: revision 2, size 28, one entry
                                0, 0, 20, 0, 0x1B, 0x00, 0x02, 0x00,     // allowed, no flags, size 20, mask
                                1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};     // S-1-1-0
  EXPECT_EQ(ListOf(u"Software\\Vek\\Strings"), std::string(reinterpret_cast<const char*>(expected), 28));
  EXPECT_EQ(Call("SetRegistryPermissionEveryoneFullControl", {"Software\\Vek\\Dllsx"}), "ok");

  const char* const refused[] = {"",
                                 "Software",
                                 "Software\\Vek",
                                 "software\\vek\\",
                                 "Software\\\\Vek",
                                 "Software\\Wow6432Node\\Vek",
                                 "Software\\Vek\\Dlls",
                                 "Software\\Vek\\Dlls\\VekResource",
                                 "SOFTWARE\\VEK\\SMARTLAUNCH\\Settings",
                                 "Software\\Vek\\Missing",
                                 std::string(1023, 'k').c_str()};
  for (const char* path : refused) EXPECT_EQ(Call("SetRegistryPermissionEveryoneFullControl", {path}), "error") << path;
  EXPECT_EQ(ListOf(u"Software\\Vek"), "");
  EXPECT_EQ(ListOf(u"Software\\Vek\\Dlls\\VekResource"), "");

  // A path longer than its buffer (1023 characters) would be cut to another key: refused. The
  // installer's strings must be longer than that to hold one.
  Runtime().SetStringSize(8192);
  std::string longKey = "Software\\Vek\\Strings";
  while (longKey.size() < 1023) longKey += "\\" + std::string(std::min<size_t>(200, 1022 - longKey.size()), 'k');
  ASSERT_EQ(longKey.size(), 1023u);
  WriteText(reg::ToUtf16(longKey), u"Value", u"x");
  EXPECT_EQ(Call("SetRegistryPermissionEveryoneFullControl", {longKey + "y"}), "error");
  EXPECT_EQ(ListOf(reg::ToUtf16(longKey)), "");
  EXPECT_EQ(Call("SetRegistryPermissionEveryoneFullControl", {longKey}), "ok");
}

}  // namespace
}  // namespace vek::testing
