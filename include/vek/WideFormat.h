// printf formatting with a UTF-16 format, following the wide printf rules of the platform the
// system was written for: "%s", "%ls" and "%ws" take a const char16_t*, "%hs" and "%S" a UTF-8
// const char*; "%c" and "%lc" a UTF-16 unit, "%hc" and "%C" a narrow char. Numbers use the C
// library's own rules. "%n" is refused.
#pragma once

#include <cstdarg>
#include <string>

namespace vek {

// Appends the formatted text to outText. False (with outText as it was) when the format is invalid.
bool AppendFormatWide(std::u16string& outText, const char16_t* inFormat, va_list inArgs);

}  // namespace vek
