// The user logged on to a session, as the terminal-services token query names it. The query is
// bound once, on first use: to the function installed with SetUserTokenQuery when there is one
// (tests install their own), else to the built-in one, which asks the session layer
// (platform/session: the simulated session table, logind, or else this process's own user).
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace vek {

// What stands for a user token here: whose it is and in which session.
struct UserToken {
  uid_t mUser = 0;
  uint32_t mSession = 0;
  bool mValid = false;
};

using UserTokenQuery = bool (*)(uint32_t inSession, UserToken& outToken);

// Installs the query used from then on (null restores the built-in one).
void SetUserTokenQuery(UserTokenQuery inQuery);

// The token of the user of a session; false when the session has no user.
bool QueryUserToken(uint32_t inSession, UserToken& outToken);

// A primary token for the same user (the duplicate of an impersonation token); false for a token
// that is not valid.
bool DuplicateUserToken(const UserToken& inToken, UserToken& outPrimary);

}  // namespace vek
