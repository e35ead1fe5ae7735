// Folder enumeration with a wildcard, as FindFirstFile, FindNextFile and FindClose give it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

struct FindEntry {
  std::string name;  // UTF-8
  bool isDirectory = false;
};

// Windows wildcard matching, ignoring ASCII case as the Windows file systems do: "*" any run of
// characters, "?" one character or none at the end of the name or before a ".", a "." followed
// only by wildcards also matches the end of a name (so "*.*" and "a.*" match names without a dot),
// and a pattern ending in "*." matches names without a dot.
bool MatchesWildcard(std::string_view inName, std::string_view inPattern);

// The entries of the folder part of inPathPattern (the text up to its last "\" or "/"; none means
// the current directory) whose names match the pattern after it, "." and ".." included when they
// match, in the order of their upper-cased names (the order Windows file systems give). False,
// with LastError() set, when the folder cannot be read or nothing matches
// (ERROR_FILE_NOT_FOUND), as FindFirstFile fails.
bool FindFiles(std::string_view inPathPattern, std::vector<FindEntry>& outEntries);

}  // namespace platform::fs
