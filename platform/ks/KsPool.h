// Pool memory accounting of the host: live allocations per four-character tag, and a test hook
// that makes the n-th allocation of a tag fail (to reach a driver's out-of-resources paths).
#pragma once

#include <cstdint>
#include <map>

namespace platform::ks {

// Live blocks of a tag, and of all tags.
long PoolOutstanding(uint32_t inTag);
long PoolOutstandingTotal();
std::map<uint32_t, long> PoolOutstandingByTag();

// From now, allocation number inNth (1 = the next) of the tag fails; 0 clears the hook of that tag.
void FailPoolAllocation(uint32_t inTag, int inNth);
void ClearPoolFailures();

// Makes MmGetSystemRoutineAddress find nothing (the driver then works without the caller's
// process facts).
void SetRoutineLookupFails(bool inFails);

// A tag from its four characters as they lie in memory ("CDev" -> 0x76654443).
constexpr uint32_t PoolTag(const char (&inText)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(inText[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(inText[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(inText[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(inText[3])) << 24;
}
static_assert(PoolTag("CDev") == 0x76654443);

}  // namespace platform::ks
