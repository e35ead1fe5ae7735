#include "tests/support/ScopedThrowAwayUser.h"

#include "tests/support/SpawnedProgram.h"

#include <atomic>
#include <chrono>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace vek::testing {

namespace {
constexpr const char* kUserAdd = "/usr/sbin/useradd";
constexpr const char* kUserDel = "/usr/sbin/userdel";

// Each account of a process gets a name of its own: a test may need two at once.
std::string NextName() {
  static std::atomic<int> made{0};
  const int number = made++;
  return "vekt" + std::to_string(getpid()) + (number ? "n" + std::to_string(number) : std::string());
}
}  // namespace

ScopedThrowAwayUser::ScopedThrowAwayUser() : mName(NextName()) {
  if (geteuid() != 0) {
    mWhy = "only root can make a user";
    return;
  }
  if (access(kUserAdd, X_OK) != 0) {
    mWhy = "no useradd";
    return;
  }
  // Tests run side by side, and useradd gives up while another holds the password file's lock.
  int code = -1;
  for (int attempt = 0; attempt < 20 && code != 0; ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    code = RunProgram(kUserAdd, {"-M", "-N", "-d", "/nonexistent", "-s", "/usr/sbin/nologin", mName}, 30000);
  }
  const passwd* entry = code == 0 ? getpwnam(mName.c_str()) : nullptr;
  if (!entry) {
    mWhy = "useradd failed with " + std::to_string(code);
    return;
  }
  mUser = entry->pw_uid;
  mGroup = entry->pw_gid;
  mValid = true;
}

ScopedThrowAwayUser::~ScopedThrowAwayUser() {
  if (!mValid) return;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (RunProgram(kUserDel, {mName}, 30000) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace vek::testing
