// Splitting a service's command line (its image path) into the program and its arguments.
#pragma once

#include <string>
#include <vector>

namespace platform::scm {

// Splits a command line the way the platform's programs split theirs: blanks separate arguments,
// double quotes group, backslashes escape only quotes.
std::vector<std::string> SplitCommandLine(const std::string& inLine);

}  // namespace platform::scm
