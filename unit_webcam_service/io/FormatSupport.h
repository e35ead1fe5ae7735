// The registry switch that decides which stereo formats the system offers.
#pragma once

namespace vek {

// "OEMFullFormatSupport" under Software\Vek (current user, then local machine), read once per
// process: a missing value gives true, only a value that reads false (0 or "false") gives false.
bool GetOEMFullFormatSupport();
// Forgets the remembered answer, so the next call reads the registry again (tests).
void ResetOEMFullFormatSupportForTesting();

}  // namespace vek
