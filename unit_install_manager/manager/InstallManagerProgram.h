// VekInstallManager's flow: the administrator test, the first run that copies the program into a
// private folder of the temporary folder and starts the copy with "-selfdelete", and the copy's
// run: the decision what to do, the confirmation, the log, the migration, the language preparation,
// the removal (under the progress dialog unless silent) with its completion box, and the script
// that deletes the copy when it has ended.
#pragma once

#include "vek/MBString.h"

#include <ctime>
#include <string>

namespace vek {

// Whether this process may write the machine's registry: a test value is written under
// HKEY_LOCAL_MACHINE\SOFTWARE (32-bit view) and deleted again.
bool CanWriteMachineRegistry();

// The log's time line: "YYYYMMDD hh:mm:ss GMT", followed by the sign and hours and minutes of the
// zone's standard offset when it has one ("-" west of Greenwich). inWestSeconds is the offset as
// the C library keeps it (seconds west of UTC).
std::string LogTimeStamp(const std::tm& inLocal, long inWestSeconds);

// The temporary folder: TEMP, else TMP, else (where Windows would always have set one) TMPDIR,
// else /tmp. Empty only when none of them names anything.
std::string TemporaryFolder();

// Writes the script that deletes this program once it has ended (and the folder the first run made
// for it), and starts it. False when the script could not be written; nothing is started then.
bool WriteSelfDeleteBatch();

// The whole program; the process's exit code.
int InstallManagerMain(const MBString& inCommandLine);

// The prefix of the private folders the first run makes in the temporary folder.
inline constexpr const char* kPrivateFolderPrefix = "VekInstallManager.";

}  // namespace vek
