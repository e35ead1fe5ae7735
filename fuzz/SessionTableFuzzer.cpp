// Any bytes as the simulated session table under the machine root: the session queries read it
// (the console session, each listed session's record and user, the session of this process), and
// a table written from what they found reads back the same.
#include "platform/machine/MachineRoot.h"
#include "platform/session/Sessions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  using namespace platform::session;
  if (inSize > (1 << 20) || platform::machine::EnsureRoot() != 0) return 0;
  platform::machine::MakeFolder("sessions");
  const std::string path = SimulatedTablePath();
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(inData, 1, inSize, out);
  std::fclose(out);
  chmod(path.c_str(), 0600);

  std::vector<SessionRecord> found;
  const uint32_t console = ActiveConsoleSessionId();
  for (uint32_t id : {console, 0u, 1u, 2u, kFallbackSession}) {
    SessionRecord record;
    if (!FindSession(id, record)) continue;
    uid_t user = 0;
    if (!QuerySessionUser(id, user) || user != record.mUser) __builtin_trap();
    found.push_back(record);
  }
  uint32_t session = 0;
  ProcessIdToSessionId(getpid(), session);

  // What was found, written as a table of its own, is found again.
  if (WriteSimulatedSessions(found) != 0) return 0;
  for (const SessionRecord& record : found) {
    SessionRecord again;
    if (!FindSession(record.mId, again) || again.mUser != record.mUser || again.mActive != record.mActive)
      __builtin_trap();
  }
  return 0;
}
