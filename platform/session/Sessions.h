// Terminal-services sessions: which session is at the console, who is logged on to it and which
// session a process runs in. Sources, first that applies:
//  1. a simulated session table under the machine root ("sessions/table"), for tests and machines
//     without logind;
//  2. logind, when it runs: the active session of seat0;
//  3. neither: the machine's only user is this process's own, in console session 1.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform::session {

// What the console-session query answers when nobody is at the console.
inline constexpr uint32_t kNoSession = 0xFFFFFFFF;
// The console session when no session source exists.
inline constexpr uint32_t kFallbackSession = 1;

struct SessionRecord {
  uint32_t mId = kNoSession;
  uid_t mUser = 0;
  bool mActive = false;  // at the console
  // Values of the session that its programs need in their environment (DISPLAY, WAYLAND_DISPLAY,
  // XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS), as NAME=value.
  std::vector<std::string> mValues;
};

// The console session's id, or kNoSession.
uint32_t ActiveConsoleSessionId();

// The session of an id; false when there is none (or it has nobody logged on).
bool FindSession(uint32_t inSession, SessionRecord& outRecord);

// The user of a session (the user-token query); false when the session has no user.
bool QuerySessionUser(uint32_t inSession, uid_t& outUser);

// The session a process runs in, as ProcessIdToSessionId answers. With the simulated table: the
// session of the nearest process up the parent chain (the process itself first) that the table
// lists, as a process inherits its creator's session; a process it does not list is in session 0,
// the services' session. With logind: the process's numbered session; 0 for a process outside any
// login session (a system service). Without either: the console session. Returns kSuccess, or
// kErrorInvalidParameter when no such process exists.
uint32_t ProcessIdToSessionId(pid_t inProcess, uint32_t& outSession);

// A process line of the simulated table.
struct ProcessSession {
  pid_t mProcess = 0;
  uint32_t mSession = 0;
};

// The simulated table. Lines: "<id> <uid> active|online [NAME=value ...]" for a session and
// "process <pid> <session>" for a process; "#" starts a comment.
// The table decides whom a service starts programs as, so it is used only when its owner is root or
// this process's user and nobody else may write it; otherwise no session is known.
std::string SimulatedTablePath();
// Writes the table (replacing it); an empty list still makes a table, with nobody logged on.
// Returns 0 or an errno value.
int WriteSimulatedSessions(const std::vector<SessionRecord>& inSessions,
                           const std::vector<ProcessSession>& inProcesses = {});
// Removes the table, so logind (or the fallback) answers again.
void RemoveSimulatedSessions();

}  // namespace platform::session
