// Opening a key of HKEY_LOCAL_MACHINE (32-bit view) to every user.
#pragma once

#include <string>

namespace vek::installer {

// What every user is granted: reading the key and setting its values. Full control (0xF003F) would
// let any user change the key's list or owner, delete it, or make sub-keys, on keys whose values
// the family's elevated programs trust.
inline constexpr uint32_t kEveryoneKeyRights = 0x0002001B;

// Keys never opened to everyone: Software\Vek and the keys above it, whose values name the
// folders and programs that elevated code runs and deletes, and the library and launch lists
// below it (with their sub-keys).
bool IsProtectedKey(const std::u16string& inPath);

// Replaces the key's access list with one entry granting Everyone kEveryoneKeyRights, without
// inheritance. False when the key is protected or a step fails.
bool GrantEveryoneAccess(const std::u16string& inPath);

}  // namespace vek::installer
