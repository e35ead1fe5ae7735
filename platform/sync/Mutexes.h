// Named mutexes: a lock file under the machine root. Ownership is per thread and recursive; a
// holder that dies without releasing leaves the mutex abandoned, and the next wait that takes it
// reports kWaitAbandoned0 (it owns the mutex all the same). A mutex is waited on alone
// (WaitForOne); a wait for any of several handles refuses one.
#pragma once

#include "platform/sync/Handle.h"

#include <cstdint>
#include <string_view>

namespace platform::sync {

// Creates a named mutex, or opens the one that exists (*outExisted is set then, and the initial
// ownership is not taken). A name left behind by a crashed holder with no other holder is reset.
uint32_t CreateMutex(Handle& outMutex, bool inInitialOwner, std::string_view inName,
                     bool* outExisted = nullptr);

// Opens an existing named mutex; kErrorFileNotFound when there is none.
uint32_t OpenMutex(Handle& outMutex, std::string_view inName);

// Gives back one level of ownership; kErrorNotOwner when the calling thread does not own it.
uint32_t ReleaseMutex(const Handle& inMutex);

}  // namespace platform::sync
