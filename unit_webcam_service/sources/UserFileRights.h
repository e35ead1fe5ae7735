// The rights a source reads further files with: those of the user whose settings named its file.
// While the scope lives, the calling thread opens files as that user (a root service only; any
// other process keeps its own rights), so a picture beside a photo, a model's textures or a
// sequence's frames that the user may not read stay closed to the service too.
#pragma once

#include "unit_webcam_service/sources/OpenedFile.h"
#include "platform/session/FileRights.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lumora {

class UserFileRights {
public:
  // inUser: a user id, or -1 for nobody known: a process that is not root keeps its own rights, a
  // root process holds none (it reads nothing on an unknown user's behalf).
  explicit UserFileRights(int64_t inUser);
  ~UserFileRights();
  UserFileRights(const UserFileRights&) = delete;
  UserFileRights& operator=(const UserFileRights&) = delete;

  // False when a root process could not take the user's rights on (nobody known, no such user, or
  // the change failed): nothing may be read then.
  bool IsHeld() const { return mHeld; }

private:
  std::unique_ptr<platform::session::ScopedFileRights> mRights;
  bool mHeld = true;
};

// Opens a file (a POSIX path) once, for inUser: read-only, a regular file that user may read, then
// read through the descriptor. A root process opens nothing for a user it cannot name (EACCES); any
// other process opens with its own rights.
std::shared_ptr<const OpenedFile> OpenFileAsUser(int64_t inUser, const std::string& inNativePath, int& outError);

}  // namespace lumora
