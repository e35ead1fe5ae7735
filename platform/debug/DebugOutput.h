// Debugger output: what OutputDebugString is on Windows. Text goes to standard error, or, when
// VEK_DEBUG_OUTPUT names a file, is appended to that file.
#pragma once

#include <string_view>

namespace platform::debug {

inline constexpr const char* kOutputVariable = "VEK_DEBUG_OUTPUT";

// Narrow text is UTF-8. Each call is written whole, so lines from several threads do not mix.
void OutputDebugString(std::string_view inText);

// Wide text is UTF-16; it is written as UTF-8 (an unpaired surrogate becomes U+FFFD).
void OutputDebugString(std::u16string_view inText);

}  // namespace platform::debug
