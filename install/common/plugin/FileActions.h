// The plug-in's file actions: removing a folder tree that holds no files, and waiting until no
// other program holds a file open.
#pragma once

#include <string>

namespace vek::installer {

// Removes the folder's empty sub-folders, depth first, and then the folder itself; a file anywhere
// below it stops the walk (what was removed before stays removed). Folders whose names start with
// "." are passed over; a link counts as a file. True when the folder itself was removed.
bool RemoveEmptyFolderTree(const std::u16string& inFolder);

// inTimeoutMs / 50 attempts, 50 ms apart: true at once when the file is gone (or the path empty),
// or as soon as it opens for reading and writing without sharing; false when every attempt failed.
bool WaitForExclusiveAccess(const std::u16string& inPath, int inTimeoutMs);

}  // namespace vek::installer
