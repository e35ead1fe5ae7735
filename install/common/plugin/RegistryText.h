// Texts of the registry as the plug-in reads them: REG_SZ values in the 32-bit view.
#pragma once

#include "platform/registry/RegistryTypes.h"

#include <string>

namespace vek::installer {

// The REG_SZ (or REG_EXPAND_SZ, unexpanded) value of a key; false when the key or value is missing
// or holds another type.
bool ReadText(platform::registry::HKEY inRoot, const std::u16string& inKey, const std::u16string& inName,
              std::u16string& outText);
inline bool ReadMachineText(const std::u16string& inKey, const std::u16string& inName, std::u16string& outText) {
  return ReadText(platform::registry::HKEY_LOCAL_MACHINE, inKey, inName, outText);
}

}  // namespace vek::installer
