// Several processes on one hive at once.
#include "RegistryTestSupport.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::registry::testing {
namespace {

using ProcessTest = RegistryTest;

TEST_F(ProcessTest, ValuesWrittenByOneProcessAreReadByAnother) {
  Key key;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Vek", key), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, u"FromParent", u"parent"), ERROR_SUCCESS);

  const pid_t pid = fork();
  if (pid == 0) {
    Key child;
    if (Open(HKEY_LOCAL_MACHINE, u"Software\\Vek", child, KEY_ALL_ACCESS) != ERROR_SUCCESS) _exit(1);
    if (GetString(child, u"FromParent") != u"parent") _exit(2);
    if (SetString(child, u"FromChild", u"child") != ERROR_SUCCESS) _exit(3);
    _exit(0);
  }
  ASSERT_EQ(Reap(pid), 0);
  // The handle opened before the child wrote sees its value.
  EXPECT_EQ(GetString(key, u"FromChild"), u"child");
}

TEST_F(ProcessTest, FourWritersAtOnceLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kValues = 1000;
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char go;
      if (read(gate[0], &go, 1) != 0) _exit(9);  // released when the parent closes the pipe
      // Every writer creates the hive, the shared key and its own key itself.
      Key shared, own;
      if (LSTATUS rc = Create(HKEY_LOCAL_MACHINE, u"Software\\Vek\\Shared", shared)) { fprintf(stderr, "rc %u\n", rc); _exit(1); }
      const std::u16string mine = u"Writer" + std::u16string(1, static_cast<char16_t>(u'0' + w));
      if (Create(HKEY_LOCAL_MACHINE, u"Software\\Vek\\" + mine, own) != ERROR_SUCCESS) _exit(2);
      for (uint32_t i = 0; i < kValues; ++i) {
        const std::string name = std::to_string(w) + "-" + std::to_string(i);
        const std::u16string wide(name.begin(), name.end());
        const uint32_t value = static_cast<uint32_t>(w) * 100000u + i;
        if (SetDword(shared, wide, value) != ERROR_SUCCESS) _exit(3);
        if (i % 10 == 0 && SetDword(own, wide, value) != ERROR_SUCCESS) _exit(4);
      }
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : pids) EXPECT_EQ(Reap(pid, 120), 0);

  Key shared;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Vek\\Shared", shared), ERROR_SUCCESS);
  KeyInfo info;
  ASSERT_EQ(RegQueryInfoKey(shared, &info), ERROR_SUCCESS);
  EXPECT_EQ(info.mValues, static_cast<uint32_t>(kWriters * kValues));
  for (int w = 0; w < kWriters; ++w) {
    for (uint32_t i = 0; i < kValues; ++i) {
      const std::string name = std::to_string(w) + "-" + std::to_string(i);
      uint32_t value = 0, size = 4;
      ASSERT_EQ(RegQueryValueEx(shared, std::u16string(name.begin(), name.end()), nullptr, &value, &size),
                ERROR_SUCCESS)
          << name;
      ASSERT_EQ(value, static_cast<uint32_t>(w) * 100000u + i);
    }
  }
  Key vek;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Vek", vek), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(vek).size(), static_cast<size_t>(kWriters + 1));
}

}  // namespace
}  // namespace platform::registry::testing
