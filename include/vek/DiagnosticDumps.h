// Diagnostic images and other debug dumps. They are written only into the folder named by
// VEK_DIAGNOSTICS_DIR, never to a fixed path: the folder is made owner-only (0700) when it does not
// exist, an existing one must be a real folder of this user that no one else can enter, and no
// symbolic link is followed, neither the folder's nor a file's. Nothing is written while the
// variable is unset. Failures are only traced: a dump never changes what its caller does.
#pragma once

#include <cstddef>
#include <string_view>

namespace vek {

inline constexpr const char* kDiagnosticsFolderVariable = "VEK_DIAGNOSTICS_DIR";

// True when VEK_DIAGNOSTICS_DIR is set, so a caller can skip preparing a dump nobody will get.
bool DiagnosticDumpsEnabled();

// Writes the bytes as the file inName into the diagnostics folder, replacing a file of that name
// (a link of that name is replaced, not followed). inName is a plain file name ("BLUR_MAP.tif"):
// empty names, "." and "..", and names with a "/" are refused. Returns whether the file was written;
// false without trying when dumps are off.
bool WriteDiagnosticDump(std::string_view inName, const void* inData, size_t inSize);

}  // namespace vek
