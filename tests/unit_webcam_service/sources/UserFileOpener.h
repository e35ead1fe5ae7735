// Files opened on a user's behalf, as the service opens a movie and the files beside it: an opener
// for another user (nobody; the tests run as root), and the files such a test needs: one that user
// owns, and one only root may read (0600 in a 0700 folder).
#pragma once

#include "platform/session/UserEnvironment.h"
#include "platform/session/UserFiles.h"
#include "tests/support/ScopedTempFolder.h"
#include "unit_webcam_service/sources/OpenedFile.h"

#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::testing {

inline constexpr uid_t kNobody = 65534;

inline FileOpener OpenerFor(const platform::session::UserIdentity& inUser) {
  return [inUser](const std::string& inPath, int& outError) -> std::shared_ptr<const OpenedFile> {
    const int fd =
        platform::session::OpenFileForUser(&inUser, inPath, platform::session::FinalLink::kFollow, outError);
    return fd < 0 ? nullptr : std::make_shared<const OpenedFile>(fd);
  };
}

// Writes a file the user owns (0600).
inline std::string WriteOwnedBy(const vek::testing::ScopedTempFolder& inFolder, std::string_view inName,
                                std::string_view inBytes, const platform::session::UserIdentity& inUser) {
  const std::string path = inFolder.Write(inName, inBytes);
  if (chown(path.c_str(), inUser.mUser, inUser.mGroup) != 0 || chmod(path.c_str(), 0600) != 0) return {};
  return path;
}

// Writes private/<name>, which only root may read.
inline std::string WriteRootOnly(const vek::testing::ScopedTempFolder& inFolder, std::string_view inName,
                                 std::string_view inBytes) {
  inFolder.MakeFolder("private");
  if (chmod(inFolder.File("private").c_str(), 0700) != 0) return {};
  const std::string path = inFolder.Write("private/" + std::string(inName), inBytes);
  if (chmod(path.c_str(), 0600) != 0) return {};
  return path;
}

}  // namespace lumora::testing
