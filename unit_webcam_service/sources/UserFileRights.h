// The rights a source reads further files with: those of the user whose settings named its file.
// While the scope lives, the calling thread opens files as that user (a root service only; any
// other process keeps its own rights), so a picture beside a photo, a model's textures or a
// sequence's frames that the user may not read stay closed to the service too.
#pragma once

#include "platform/session/FileRights.h"

#include <cstdint>
#include <memory>

namespace lumora {

class UserFileRights {
public:
  // inUser: a user id, or -1 for this process's own rights.
  explicit UserFileRights(int64_t inUser);
  ~UserFileRights();
  UserFileRights(const UserFileRights&) = delete;
  UserFileRights& operator=(const UserFileRights&) = delete;

  // False when a root process could not take the user's rights on (no such user): nothing may be
  // read then.
  bool IsHeld() const { return mHeld; }

private:
  std::unique_ptr<platform::session::ScopedFileRights> mRights;
  bool mHeld = true;
};

}  // namespace lumora
