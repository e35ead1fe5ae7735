// Debugger output: what OutputDebugString is on Windows. With no debugger listening the text goes
// nowhere, so a service's log does not fill with it: VEK_DEBUG_OUTPUT turns the channel on, "-" for
// standard error, any other value names a file the text is appended to.
#pragma once

#include <string_view>

namespace platform::debug {

inline constexpr const char* kOutputVariable = "VEK_DEBUG_OUTPUT";
inline constexpr const char* kStandardErrorName = "-";

// Where the channel writes now, read from the environment at each call.
enum class Destination { kNone, kStandardError, kFile };
Destination CurrentDestination();

// Narrow text is UTF-8. Each call is written whole, so lines from several threads do not mix.
void OutputDebugString(std::string_view inText);

// Wide text is UTF-16; it is written as UTF-8 (an unpaired surrogate becomes U+FFFD).
void OutputDebugString(std::u16string_view inText);

}  // namespace platform::debug
