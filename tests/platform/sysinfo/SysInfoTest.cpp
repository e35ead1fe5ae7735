#include "platform/registry/WideText.h"
#include "platform/sysinfo/SysInfo.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>
#include <climits>
#include <map>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform::sysinfo {
namespace {

std::map<DWORD, PROCESSENTRY32W> Snap() {
  std::map<DWORD, PROCESSENTRY32W> entries;
  SnapshotHandle snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  EXPECT_NE(snapshot, nullptr);
  if (!snapshot) return entries;
  PROCESSENTRY32W entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    entries[entry.th32ProcessID] = entry;
  }
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(CloseSnapshot(snapshot));
  return entries;
}

TEST(ProcessSnapshot, ListsProcessesWithTheirWholeExecutableNames) {
  // A thread of this process has an id of its own under /proc, but it is not a process.
  pid_t threadId = 0;
  std::map<DWORD, PROCESSENTRY32W> entries;
  std::thread worker([&] {
    threadId = static_cast<pid_t>(syscall(SYS_gettid));
    entries = Snap();
  });
  worker.join();
  ASSERT_TRUE(entries.count(static_cast<DWORD>(getpid())));
  const PROCESSENTRY32W& self = entries[static_cast<DWORD>(getpid())];
  // Longer than the 15 characters of the task name.
  EXPECT_EQ(registry::ToUtf8(self.szExeFile), "platform_sysinfo_tests");
  EXPECT_EQ(self.th32ParentProcessID, static_cast<DWORD>(getppid()));
  EXPECT_EQ(entries.count(static_cast<DWORD>(threadId)), 0u);
  EXPECT_TRUE(entries.count(1));
}

TEST(ProcessSnapshot, AnotherUsersProcessIsNamedFromItsCommandLine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  const DWORD parent = static_cast<DWORD>(getpid());
  vek::testing::ChildProcess child([parent] {
    // As nobody, this test's own executable link may not be read.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 1;
    std::map<DWORD, PROCESSENTRY32W> entries = Snap();
    if (!entries.count(parent)) return 2;
    return registry::ToUtf8(entries[parent].szExeFile) == "platform_sysinfo_tests" ? 0 : 3;
  });
  EXPECT_EQ(child.Wait(20000), 0);
}

TEST(ProcessSnapshot, AProcessThatEndedIsNotListed) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_EQ(Snap().count(static_cast<DWORD>(child)), 0u);
}

TEST(ProcessSnapshot, RefusesBadArguments) {
  EXPECT_EQ(CreateToolhelp32Snapshot(0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SnapshotHandle snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, nullptr);
  PROCESSENTRY32W entry;
  entry.dwSize = 556;
  EXPECT_FALSE(Process32FirstW(snapshot, &entry));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(CloseSnapshot(snapshot));
  EXPECT_FALSE(CloseSnapshot(nullptr));
}

std::string NameOf(COMPUTER_NAME_FORMAT inFormat) {
  char16_t buffer[1024];
  DWORD size = 1024;
  EXPECT_TRUE(GetComputerNameExW(inFormat, buffer, &size));
  EXPECT_EQ(std::u16string(buffer).size(), size);
  return registry::ToUtf8(buffer);
}

TEST(ComputerName, HostNameAndFullyQualifiedName) {
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string hostName = std::string(host).substr(0, std::string(host).find('.'));
  EXPECT_EQ(NameOf(ComputerNameDnsHostname), hostName);
  const std::string full = NameOf(ComputerNameDnsFullyQualified);
  EXPECT_TRUE(full == hostName || full.rfind(hostName + ".", 0) == 0) << full;

  char16_t small[2];
  DWORD size = 2;
  if (hostName.size() >= 2) {
    EXPECT_FALSE(GetComputerNameExW(ComputerNameDnsHostname, small, &size));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(size, hostName.size() + 1);
  }
  size = 2;
  EXPECT_FALSE(GetComputerNameExW(ComputerNameNetBIOS, small, &size));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace platform::sysinfo
