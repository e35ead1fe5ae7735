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

// The command line that SplitCommandLine reads back as these arguments: the program name in quotes
// when it holds a blank or is empty (it cannot hold a quote), every later argument as it is unless
// it is empty or holds a blank or a quote, else in quotes with its quotes and the backslashes
// before them escaped.
std::string JoinCommandLine(const std::vector<std::string>& inArguments);

// This process's own command line (GetCommandLine): its arguments, joined.
std::string ProcessCommandLine();

}  // namespace platform::session
