#include "vek/UserToken.h"

#include <atomic>
#include <unistd.h>

namespace vek {

namespace {

bool OwnUserToken(uint32_t inSession, UserToken& outToken) {
  outToken.mUser = geteuid();
  outToken.mSession = inSession;
  outToken.mValid = true;
  return true;
}

std::atomic<UserTokenQuery> gQuery{nullptr};

}  // namespace

void SetUserTokenQuery(UserTokenQuery inQuery) { gQuery.store(inQuery); }

bool QueryUserToken(uint32_t inSession, UserToken& outToken) {
  const UserTokenQuery query = gQuery.load();
  UserToken token;
  if (!(query ? query : OwnUserToken)(inSession, token) || !token.mValid) return false;
  outToken = token;
  return true;
}

bool DuplicateUserToken(const UserToken& inToken, UserToken& outPrimary) {
  if (!inToken.mValid) return false;
  outPrimary = inToken;
  return true;
}

}  // namespace vek
