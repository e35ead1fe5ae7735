// Files opened and created with a user's rights: for as long as the scope lives, the calling thread
// (and threads it starts meanwhile, which keep them) reaches the file system as that user (file-system user and group ids and the user's
// supplementary groups), so a privileged service cannot be led to write where the user may not, and
// what it creates belongs to the user. A process that is not root keeps its own rights: then the
// scope changes nothing.
#pragma once

#include "platform/session/UserEnvironment.h"

#include <sys/types.h>
#include <vector>

namespace platform::session {

class ScopedFileRights {
public:
  explicit ScopedFileRights(const UserIdentity& inUser);
  ~ScopedFileRights();
  ScopedFileRights(const ScopedFileRights&) = delete;
  ScopedFileRights& operator=(const ScopedFileRights&) = delete;

  // False when the rights could not be taken on (then the thread has none of them, nor the user's:
  // callers must not go on).
  bool IsHeld() const { return mHeld; }

private:
  bool mChanged = false;
  bool mHeld = false;
  uid_t mOldUser = 0;
  gid_t mOldGroup = 0;
  std::vector<gid_t> mOldGroups;
};

// The identity of the user at the console; false when nobody is there.
bool ConsoleUser(UserIdentity& outUser);

}  // namespace platform::session
