// printf formatting into a new narrow string (UTF-8 arguments, the C library's rules).
#pragma once

#include <string>

namespace vek {

// The formatted text; empty when nothing would be produced or the format cannot be rendered.
std::string FormatStdString(const char* inFormat, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vek
