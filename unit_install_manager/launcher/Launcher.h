// The non-elevated launcher: an elevated instance (root, on a Windows level that separates
// elevation) starts a copy of itself as the desktop user and ends with its exit code; the copy, or
// an instance that was never elevated, runs a launch entry or opens a target through the shell.
#pragma once

#include "vek/MBString.h"

namespace vek {

// The launcher's run over its command line; its exit code.
int RunLauncher(const MBString& inCommandLine);

// Whether the process runs elevated: as root.
bool IsAdministrator();

// The word of a partner index 1 to 9; null for any other.
const char* PartnerWord(int inIndex);

// The target unchanged, or the machine's partner page for it: the prefix, the partner's word,
// "/url=" and the target.
MBString PartnerRedirect(const MBString& inTarget);

}  // namespace vek
