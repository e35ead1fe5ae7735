// Small helpers shared by the registry tests.
#pragma once

#include "platform/registry/Registry.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform::registry::testing {

// A key that closes itself.
class Key {
public:
  Key() = default;
  ~Key() { Reset(); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* Out() {
    Reset();
    return &mKey;
  }
  operator HKEY() const { return mKey; }
  void Reset() {
    if (mKey) RegCloseKey(mKey);
    mKey = nullptr;
  }

private:
  HKEY mKey = nullptr;
};

inline LSTATUS Create(HKEY inBase, std::u16string_view inPath, Key& outKey, REGSAM inView = 0) {
  return RegCreateKeyEx(inBase, inPath, {}, 0, KEY_ALL_ACCESS | inView, outKey.Out(), nullptr);
}

inline LSTATUS Open(HKEY inBase, std::u16string_view inPath, Key& outKey, REGSAM inAccess = KEY_READ) {
  return RegOpenKeyEx(inBase, inPath, 0, inAccess, outKey.Out());
}

inline LSTATUS SetString(HKEY inKey, std::u16string_view inName, std::u16string_view inText,
                         uint32_t inType = REG_SZ) {
  std::u16string data(inText);
  return RegSetValueEx(inKey, inName, inType, data.c_str(),
                       static_cast<uint32_t>((data.size() + 1) * 2));
}

inline LSTATUS SetDword(HKEY inKey, std::u16string_view inName, uint32_t inValue) {
  return RegSetValueEx(inKey, inName, REG_DWORD, &inValue, 4);
}

// The text of a string value without its terminator, or "<missing>".
inline std::u16string GetString(HKEY inKey, std::u16string_view inName) {
  char16_t buffer[512] = {};
  uint32_t size = sizeof buffer;
  uint32_t type = 0;
  const LSTATUS rc = RegQueryValueEx(inKey, inName, &type, buffer, &size);
  if (rc != ERROR_SUCCESS) return u"<missing>";
  std::u16string text(buffer, size / 2);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

inline std::vector<std::u16string> SubKeys(HKEY inKey) {
  std::vector<std::u16string> names;
  for (uint32_t i = 0;; ++i) {
    char16_t name[300];
    uint32_t length = 300;
    if (RegEnumKeyEx(inKey, i, name, &length) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

// Waits for a child, at most inSeconds; a child that hangs is killed and counts as failed (-1).
inline int Reap(pid_t inPid, int inSeconds = 60) {
  for (int i = 0; i < inSeconds * 100; ++i) {
    int status = 0;
    if (waitpid(inPid, &status, WNOHANG) == inPid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(inPid, SIGKILL);
  waitpid(inPid, nullptr, 0);
  return -1;
}

// Runs inBody in a child process and returns its exit code.
template <class Body>
int InChild(Body&& inBody) {
  const pid_t pid = fork();
  if (pid == 0) _exit(inBody());
  return pid < 0 ? -1 : Reap(pid);
}

class RegistryTest : public ::testing::Test {
protected:
  vek::testing::ScopedMachineRoot mRoot;
};

}  // namespace platform::registry::testing
