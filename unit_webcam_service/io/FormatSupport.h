// Registry switches that decide which stereo formats the system offers.
#pragma once

#include <string_view>

namespace vek {

// "OEMFullFormatSupport" under Software\Vek (current user, then local machine), read once per
// process: a missing value gives true, only a value that reads false (0 or "false") gives false.
bool GetOEMFullFormatSupport();
// Forgets the remembered answer, so the next call reads the registry again (tests).
void ResetOEMFullFormatSupportForTesting();

// A value under HKEY_CURRENT_USER\<key>, else HKEY_LOCAL_MACHINE\<key>, read as a boolean: DWORDs
// non-zero, texts "true"/"false" in any case or a number; inDefault when neither root has it.
bool ReadRegistryBoolean(std::u16string_view inKey, std::u16string_view inName, bool inDefault);

}  // namespace vek
