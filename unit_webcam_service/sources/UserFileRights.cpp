#include "unit_webcam_service/sources/UserFileRights.h"

#include "platform/session/UserEnvironment.h"
#include "platform/session/UserFiles.h"

#include <cerrno>
#include <unistd.h>

namespace lumora {

namespace {

bool LookUp(int64_t inUser, platform::session::UserIdentity& outIdentity) {
  return inUser >= 0 && inUser <= int64_t(UINT32_MAX - 1) && platform::session::LookUpUser(uid_t(inUser), outIdentity);
}

}  // namespace

UserFileRights::UserFileRights(int64_t inUser) {
  if (geteuid() != 0) return;
  // Root's own rights are never lent to a file nobody is known to have named.
  platform::session::UserIdentity identity;
  if (!LookUp(inUser, identity)) {
    mHeld = false;
    return;
  }
  mRights = std::make_unique<platform::session::ScopedFileRights>(identity);
  mHeld = mRights->IsHeld();
}

UserFileRights::~UserFileRights() = default;

std::shared_ptr<const OpenedFile> OpenFileAsUser(int64_t inUser, const std::string& inNativePath, int& outError) {
  outError = 0;
  platform::session::UserIdentity identity;
  const platform::session::UserIdentity* user = nullptr;
  if (geteuid() == 0) {
    if (!LookUp(inUser, identity)) {
      outError = EACCES;
      return nullptr;
    }
    user = &identity;
  }
  const int fd = platform::session::OpenFileForUser(user, inNativePath, platform::session::FinalLink::kFollow, outError);
  return fd < 0 ? nullptr : std::make_shared<const OpenedFile>(fd);
}

}  // namespace lumora
