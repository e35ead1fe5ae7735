#include "vek/UserToken.h"

#include "platform/session/Sessions.h"

#include <atomic>
#include <unistd.h>

namespace vek {

namespace {

// The session layer's answer: the user logged on to the session, if any.
bool SessionUserToken(uint32_t inSession, UserToken& outToken) {
  uid_t user = 0;
  if (!platform::session::QuerySessionUser(inSession, user)) return false;
  outToken.mUser = user;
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
  if (!(query ? query : SessionUserToken)(inSession, token) || !token.mValid) return false;
  outToken = token;
  return true;
}

bool DuplicateUserToken(const UserToken& inToken, UserToken& outPrimary) {
  if (!inToken.mValid) return false;
  outPrimary = inToken;
  return true;
}

}  // namespace vek
