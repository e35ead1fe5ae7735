// Sections: shared memory. Named sections are POSIX shared memory named with the machine root's
// prefix; "Global\X", "Local\X" and "\BaseNamedObjects\X" resolve as ObjectNames.h says, so a
// section created as "Global\X" is opened by its kernel name "\BaseNamedObjects\X". Unnamed ones
// are memfds (they can still be passed to another process).
#pragma once

#include "platform/sync/Handle.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sync {

enum class SectionAccess { Read, ReadWrite };

// The largest section accepted; bigger sizes cannot be mapped in one view anyway.
inline constexpr uint64_t kMaxSectionSize = uint64_t(1) << 46;

// Creates a read-write section of a size in bytes (its memory is reserved now, so a full
// /dev/shm is a clear kErrorNotEnoughMemory instead of a fault on a later write). An existing
// section of that name that another handle holds and that has the same size is opened instead
// (*outExisted set). One of another size, or left behind with no holder, is replaced: the name
// takes the new object and size, while whoever mapped the old one keeps it intact.
// In a system root only the root's owner makes global sections; a section found under the name
// that someone else made is never taken for ours.
uint32_t CreateSection(Handle& outSection, std::string_view inName, uint64_t inSize,
                       bool* outExisted = nullptr, ObjectSecurity inSecurity = ObjectSecurity::Default);

// Opens an existing named section; kErrorFileNotFound when there is none, kErrorAccessDenied when
// the caller may not open it for that access or when it was made by someone the caller does not
// trust (anyone but root, the root's owner or the caller).
uint32_t OpenSection(Handle& outSection, std::string_view inName, SectionAccess inAccess);

// The section's real size in bytes.
uint32_t GetSectionSize(const Handle& inSection, uint64_t& outSize);

// Whether a named section can still be opened by its name as this object. A name can move on to a
// fresh object while an old handle is open (see DeleteSectionName and CreateSection): whoever
// keeps a handle across opens by name asks this first.
bool SectionStillNamed(const Handle& inSection);

// Removes a section's name at once (mappings and handles stay valid). kErrorFileNotFound when the
// name does not exist.
uint32_t DeleteSectionName(std::string_view inName);

// Removes the names of the sections whose names begin with inNamePrefix (a name as CreateSection
// takes it, its leaf cut anywhere: "Global\\Frame" covers "Global\\Frame07") and that no handle
// holds: what a process that died left behind. A section some process still holds stays. Returns
// the leaves removed (with inNamePrefix's namespace), in no particular order.
std::vector<std::string> DeleteLeftoverSections(std::string_view inNamePrefix);

}  // namespace platform::sync
