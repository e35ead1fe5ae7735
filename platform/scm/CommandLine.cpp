#include "platform/scm/CommandLine.h"

namespace platform::scm {

std::vector<std::string> SplitCommandLine(const std::string& inLine) {
  std::vector<std::string> arguments;
  size_t i = 0;
  while (i < inLine.size()) {
    while (i < inLine.size() && (inLine[i] == ' ' || inLine[i] == '\t')) ++i;
    if (i >= inLine.size()) break;
    std::string argument;
    bool quoted = false;
    while (i < inLine.size() && (quoted || (inLine[i] != ' ' && inLine[i] != '\t'))) {
      size_t slashes = 0;
      while (i < inLine.size() && inLine[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < inLine.size() && inLine[i] == '"') {
        argument.append(slashes / 2, '\\');
        if (slashes % 2) {
          argument.push_back('"');
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(slashes, '\\');
        if (i < inLine.size() && (quoted || (inLine[i] != ' ' && inLine[i] != '\t'))) argument.push_back(inLine[i++]);
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace platform::scm
