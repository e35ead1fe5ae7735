// A user account that lives for one test (root only): made with useradd without a home folder,
// removed with userdel afterwards; a process may hold several at once. Tests that need another
// user skip when it cannot be made.
#pragma once

#include <string>
#include <sys/types.h>

namespace vek::testing {

class ScopedThrowAwayUser {
public:
  ScopedThrowAwayUser();
  ~ScopedThrowAwayUser();
  ScopedThrowAwayUser(const ScopedThrowAwayUser&) = delete;
  ScopedThrowAwayUser& operator=(const ScopedThrowAwayUser&) = delete;

  // False when the account could not be made (not root, or no useradd); the reason in Why().
  bool IsValid() const { return mValid; }
  const std::string& Why() const { return mWhy; }
  const std::string& Name() const { return mName; }
  uid_t User() const { return mUser; }
  gid_t Group() const { return mGroup; }

private:
  std::string mName;
  std::string mWhy;
  uid_t mUser = 0;
  gid_t mGroup = 0;
  bool mValid = false;
};

}  // namespace vek::testing
