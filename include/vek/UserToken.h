// The user logged on to a session, as the terminal-services token query names it. The query is
// bound once, on first use: to the function installed with SetUserTokenQuery when there is one
// (the session layer installs its console-session query), else to the built-in one, which answers
// with this process's own user for every session.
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
