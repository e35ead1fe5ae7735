// Events: unnamed ones are eventfds, named ones FIFOs under the machine root (opened read-write, so
// they never see end-of-file). A set writes; an auto-reset wait drains and races other waiters, so
// one set wakes exactly one of them; a manual-reset event stays readable until reset.
#pragma once

#include "platform/sync/Handle.h"

#include <cstdint>
#include <string_view>

namespace platform::sync {

enum class EventReset { Auto, Manual };

// Creates an event, or opens the named event that exists (its own reset kind and state hold then,
// and *outExisted is set). An empty name makes an unnamed event. A named event whose holders all
// went away without closing it (a crash) is made afresh. Returns kSuccess or an error code.
uint32_t CreateEvent(Handle& outEvent, EventReset inReset, bool inInitiallySet,
                     std::string_view inName = {}, bool* outExisted = nullptr,
                     ObjectSecurity inSecurity = ObjectSecurity::Default);

// Opens an existing named event; kErrorFileNotFound when there is none.
uint32_t OpenEvent(Handle& outEvent, std::string_view inName);

uint32_t SetEvent(const Handle& inEvent);
uint32_t ResetEvent(const Handle& inEvent);

}  // namespace platform::sync
