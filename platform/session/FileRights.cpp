#include "platform/session/FileRights.h"

#include "platform/session/Sessions.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform::session {

namespace {

// The raw calls change the calling thread's credentials only; the C library's wrappers of
// setgroups would change every thread of the process.
bool SetThreadGroups(const std::vector<gid_t>& inGroups) {
  return syscall(SYS_setgroups, inGroups.size(), inGroups.empty() ? nullptr : inGroups.data()) == 0;
}

// setfsuid and setfsgid answer the previous id; asking with an invalid id changes nothing.
uid_t CurrentFsUser() { return uid_t(syscall(SYS_setfsuid, -1)); }
gid_t CurrentFsGroup() { return gid_t(syscall(SYS_setfsgid, -1)); }

}  // namespace

ScopedFileRights::ScopedFileRights(const UserIdentity& inUser) {
  if (geteuid() != 0) {
    mHeld = true;
    return;
  }
  mOldUser = CurrentFsUser();
  mOldGroup = CurrentFsGroup();
  const int count = getgroups(0, nullptr);
  if (count < 0) return;
  mOldGroups.resize(size_t(count));
  if (count > 0 && getgroups(count, mOldGroups.data()) != count) return;
  mChanged = true;
  std::vector<gid_t> groups = inUser.mGroups;
  if (groups.empty()) groups.push_back(inUser.mGroup);
  SetThreadGroups(groups);
  syscall(SYS_setfsgid, inUser.mGroup);
  syscall(SYS_setfsuid, inUser.mUser);
  mHeld = CurrentFsUser() == inUser.mUser && CurrentFsGroup() == inUser.mGroup;
}

ScopedFileRights::~ScopedFileRights() {
  if (!mChanged) return;
  syscall(SYS_setfsuid, mOldUser);
  syscall(SYS_setfsgid, mOldGroup);
  SetThreadGroups(mOldGroups);
}

bool ConsoleUser(UserIdentity& outUser) {
  uid_t user = 0;
  return QuerySessionUser(ActiveConsoleSessionId(), user) && LookUpUser(user, outUser);
}

}  // namespace platform::session
