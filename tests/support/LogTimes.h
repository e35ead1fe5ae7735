// The logs of the supervisor, the driver host and the service start each line with its time
// ("2026-12-17 16:16:21.123 "); tests that read what a line says take it off first.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace vek::testing {

// Whether the line starts with a log time and its space.
inline bool HasLogTime(std::string_view inLine) {
  constexpr std::string_view kShape = "0000-00-00 00:00:00.000 ";
  if (inLine.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(inLine[i])) != 0;
    if (kShape[i] == '0' ? !digit : inLine[i] != kShape[i]) return false;
  }
  return true;
}

// The line without its log time (a line without one as it is).
inline std::string_view WithoutLogTime(std::string_view inLine) {
  return HasLogTime(inLine) ? inLine.substr(24) : inLine;
}

// The text with the log time taken off every line; outUntimed (when given) counts the non-empty
// lines that had none.
inline std::string WithoutLogTimes(std::string_view inText, int* outUntimed = nullptr) {
  std::string text;
  if (outUntimed) *outUntimed = 0;
  for (size_t start = 0; start < inText.size();) {
    size_t end = inText.find('\n', start);
    end = end == std::string_view::npos ? inText.size() : end + 1;
    const std::string_view line = inText.substr(start, end - start);
    if (outUntimed && !HasLogTime(line) && line != "\n") ++*outUntimed;
    text += WithoutLogTime(line);
    start = end;
  }
  return text;
}

}  // namespace vek::testing
