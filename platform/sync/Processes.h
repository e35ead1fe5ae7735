// Process handles: a pidfd, which becomes readable when the process ends. Where pidfd_open is not
// available the handle holds the process's /proc folder instead (which keeps naming that process
// even if its id is reused) and waits check it every few milliseconds.
#pragma once

#include "platform/sync/Handle.h"

#include <cstdint>
#include <sys/types.h>

namespace platform::sync {

// Opens a handle that is signalled when the process ends. kErrorInvalidParameter when no such
// process exists (or the id is not a process id).
uint32_t OpenProcess(Handle& outProcess, pid_t inProcessId);

// Whether the process of a handle has ended; kErrorInvalidHandle for anything else.
uint32_t HasProcessEnded(const Handle& inProcess, bool& outEnded);

// Makes OpenProcess use the /proc form, as on a kernel without pidfd_open (for tests).
void UseProcFallbackForTesting(bool inUse);

}  // namespace platform::sync
