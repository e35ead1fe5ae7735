// A user's identity and environment, as a token and CreateEnvironmentBlock give them: built from
// the password database and the session, never from the caller's own environment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::session {

struct UserIdentity {
  uid_t mUser = 0;
  gid_t mGroup = 0;
  std::vector<gid_t> mGroups;  // supplementary groups
  std::string mName;
  std::string mHome;
  std::string mShell;
};

// The identity of a user id; false when the password database does not know it.
bool LookUpUser(uid_t inUser, UserIdentity& outIdentity);

// Whether the user's own rights let them read a file: every folder on the resolved path must grant
// them search and the file itself read, by the owner, group or other bits (root may read anything).
// A privileged process checks this before opening a file a user named.
bool UserMayReadFile(const UserIdentity& inUser, const std::string& inNativePath);

// The environment of a user in a session: HOME, USER, LOGNAME, SHELL, PATH, the session's values
// (XDG_RUNTIME_DIR, DISPLAY, WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_SESSION_ID) and the
// machine root in force, so the program meets the same machine as its starter.
std::vector<std::string> BuildUserEnvironment(const UserIdentity& inUser, uint32_t inSession);

// An environment block: "NAME=value" texts each ended by a zero, and one more zero at the end;
// UTF-16 units when inWide, else bytes of the system code page (UTF-8). Reading stops at the end
// marker or at inMaxBytes; texts without "=" are dropped.
std::vector<std::string> ParseEnvironmentBlock(const void* inBlock, bool inWide, size_t inMaxBytes = 1 << 20);
// The UTF-16 block of a list (for callers that build one).
std::u16string MakeWideEnvironmentBlock(const std::vector<std::string>& inEntries);

}  // namespace platform::session
