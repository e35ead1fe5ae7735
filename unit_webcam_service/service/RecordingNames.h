// The file names of the service's recordings: a prefix, a number of at least three digits one above
// the highest number of the files already there, and ".seq". The prefix comes from the user's
// settings: it is matched literally, never as a pattern, and a prefix that could leave the folder
// names nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora {

// No "/", "\" or "..".
bool IsUsableRecordingPrefix(const std::string& inPrefix);

// The number right after the prefix (its decimal digits, 0 when none follow), or -1 when the name
// does not begin with the prefix. Numbers too long to hold count as the largest one held.
int64_t RecordingNumberOf(const std::string& inName, const std::string& inPrefix);

// The next file name among the names of a folder's files.
std::string NextRecordingName(const std::vector<std::string>& inNames, const std::string& inPrefix);

}  // namespace lumora
