#include "platform/session/CommandLine.h"

namespace platform::session {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view inText) {
  std::vector<std::string> arguments;
  size_t i = 0;
  const size_t n = inText.size();
  while (i < n && IsBlank(inText[i])) ++i;
  if (i == n) return arguments;

  // The program name: quotes only group, backslashes are path separators.
  std::string program;
  if (inText[i] == '"') {
    ++i;
    while (i < n && inText[i] != '"') program += inText[i++];
    if (i < n) ++i;
  } else {
    while (i < n && !IsBlank(inText[i])) program += inText[i++];
  }
  arguments.push_back(std::move(program));

  for (;;) {
    while (i < n && IsBlank(inText[i])) ++i;
    if (i == n) break;
    std::string argument;
    bool grouped = false;
    while (i < n && (grouped || !IsBlank(inText[i]))) {
      if (inText[i] == '\\') {
        size_t slashes = 0;
        while (i < n && inText[i] == '\\') ++slashes, ++i;
        if (i < n && inText[i] == '"') {
          argument.append(slashes / 2, '\\');
          if (slashes % 2) {
            argument += '"';
            ++i;
          }
        } else {
          argument.append(slashes, '\\');
        }
      } else if (inText[i] == '"') {
        if (grouped && i + 1 < n && inText[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          grouped = !grouped;
          ++i;
        }
      } else {
        argument += inText[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace platform::session
