// The removal's folder and file steps, each followed by its line in the removal log. Paths are
// Windows-form texts found ignoring case, as Windows finds them; links are never followed: a link
// met inside a folder, or named itself, is removed as the link alone.
#pragma once

#include "vek/MBString.h"

namespace vek {

// Removes a folder. In the remove-always mode (inOnlyIfEmpty false) everything in it goes, by the
// shell first when inShellFirst asks for it, else file by file and sub-folder by sub-folder. In the
// only-if-empty mode a folder holding files stays, and with inRecurse its sub-folders are removed
// by the same rule first. True when the folder itself was removed; false when it did not exist.
bool RemoveFolder(const MBString& inPath, bool inOnlyIfEmpty, bool inRecurse, bool inShellFirst);

// RemoveFolder with the shell first and its log line ("Done", "Not done" or "Not empty", or
// "Doesn't exist"). A folder that stays in the remove-always mode is tried again up to inRetries
// times, 100 ms apart, each attempt announced in the log; the result is that of the last attempt.
bool RemoveFolderLogged(const MBString& inPath, bool inOnlyIfEmpty, bool inRecurse, int inRetries);

// Deletes a file and logs "Done", "Not done" (it is there: it opens for reading) or "Doesn't exist".
bool DeleteFileLogged(const MBString& inPath);

// Whether a folder is there, found ignoring case (a link to a folder counts).
bool FolderExistsIgnoringCase(const MBString& inPath);

}  // namespace vek
