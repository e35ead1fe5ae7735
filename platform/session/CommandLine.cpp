#include "platform/session/CommandLine.h"

#include <fstream>
#include <iterator>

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

std::string JoinCommandLine(const std::vector<std::string>& inArguments) {
  std::string line;
  for (size_t index = 0; index < inArguments.size(); ++index) {
    const std::string& argument = inArguments[index];
    if (index) line += ' ';
    const bool needsQuotes = argument.empty() || argument.find_first_of(index ? " \t\"" : " \t") != std::string::npos;
    if (!needsQuotes) {
      line += argument;
      continue;
    }
    line += '"';
    if (index == 0) {
      line += argument;
    } else {
      size_t slashes = 0;
      for (const char c : argument) {
        if (c == '\\') {
          ++slashes;
          continue;
        }
        // Backslashes count only before a quote: doubled there, and the quote itself escaped.
        line.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        line += c;
      }
      // Before the closing quote they double as well.
      line.append(slashes * 2, '\\');
    }
    line += '"';
  }
  return line;
}

std::string ProcessCommandLine() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    arguments.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return JoinCommandLine(arguments);
}

}  // namespace platform::session
