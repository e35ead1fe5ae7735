// The Windows command line split into argv, by the rules programs of that platform read their
// arguments with: the program name ends at the first blank, or is the text between two quotes
// with no escapes; later arguments are separated by blanks (space, tab), quotes group blanks,
// 2n backslashes before a quote give n backslashes and the quote toggles grouping, 2n+1 give n
// backslashes and a literal quote, backslashes before anything else are literal, and "" inside a
// group is a literal quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::session {

std::vector<std::string> SplitCommandLine(std::string_view inCommandLine);

}  // namespace platform::session
