// What the driver learns of the process it runs for (inside a dispatch: the opener of the filter
// or pin): its id and its image file name, through ZwQueryInformationProcess looked up by name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ks/KsFramework.h"

namespace lumora::driver {

// Looks the routine up by name; null when the system does not offer it.
platform::ks::PFN_ZWQUERYINFORMATIONPROCESS ResolveQueryInformationProcess();

// The current process's id, 0 when it cannot be read (or inRoutine is null).
int64_t QueryProcessId(platform::ks::PFN_ZWQUERYINFORMATIONPROCESS inRoutine);

// The current process's full image file name (a path with backslashes); false when it cannot be
// read or is longer than the 2048-byte query buffer holds.
bool QueryImageFileName(platform::ks::PFN_ZWQUERYINFORMATIONPROCESS inRoutine, std::u16string& outName);

// The part of the image file name after the last backslash (all of it without one); empty on
// any failure.
std::u16string QueryCallerImageName(platform::ks::PFN_ZWQUERYINFORMATIONPROCESS inRoutine);

}  // namespace lumora::driver
