#include "unit_webcam_service/sources/UserFileRights.h"

#include "platform/session/UserEnvironment.h"

#include <unistd.h>

namespace lumora {

UserFileRights::UserFileRights(int64_t inUser) {
  if (inUser < 0 || geteuid() != 0) return;
  platform::session::UserIdentity identity;
  if (inUser > int64_t(UINT32_MAX - 1) || !platform::session::LookUpUser(uid_t(inUser), identity)) {
    mHeld = false;
    return;
  }
  mRights = std::make_unique<platform::session::ScopedFileRights>(identity);
  mHeld = mRights->IsHeld();
}

UserFileRights::~UserFileRights() = default;

}  // namespace lumora
