// The file names of a frame sequence's separate-file streams. Names come from description documents
// and files anybody may hand over, so a name is used only when it stays inside the sequence's folder
// and, used as a pattern, holds exactly one plain integer conversion.
#pragma once

#include <cstdint>
#include <string>

namespace lumora {

// A relative path: not empty, no leading separator, no drive or ":" anywhere, no ".." component.
bool IsContainedName(const std::string& inName);

// The name with the frame number put in: the name must be contained and hold exactly one
// conversion "%[flags][width]d" (or i, u; flags from "-+ 0", width at most 64) besides any "%%".
// False (and outName untouched) otherwise.
bool FormatFrameName(const std::string& inPattern, int32_t inFrame, std::string& outName);

}  // namespace lumora
