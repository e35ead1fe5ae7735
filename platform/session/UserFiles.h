// Files a privileged process opens on a user's behalf: opened once, checked on the descriptor that
// was opened, and read through that descriptor only, so nothing can be swapped in between.
#pragma once

#include "platform/session/UserEnvironment.h"

#include <string>

namespace platform::session {

// How OpenFileForUser treats the last element of the path.
enum class FinalLink { kFollow, kRefuse };

// Opens inNativePath for reading for inUser (null: this process's own user): read-only, without
// waiting (O_NONBLOCK, cleared once open) and not inherited by children. A privileged process
// opens it under the user's file-system identity (uid, group and supplementary groups, on a
// thread of its own), so every folder on the way is searched with the user's rights. The opened
// descriptor must be a regular file the user may read by its owner, group and mode bits. With
// FinalLink::kRefuse a symbolic link as the last element is refused (O_NOFOLLOW). Returns the
// descriptor, or -1 with outError set to the errno value (EACCES for a refused file, ELOOP for a
// refused link, EINVAL for something other than a regular file).
int OpenFileForUser(const UserIdentity* inUser, const std::string& inNativePath, FinalLink inLinks, int& outError);

}  // namespace platform::session
