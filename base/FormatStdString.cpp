#include "vek/FormatStdString.h"

#include <cstdarg>
#include <cstdio>

namespace vek {

std::string FormatStdString(const char* inFormat, ...) {
  if (!inFormat) return {};
  va_list args;
  va_start(args, inFormat);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, inFormat, measure);
  va_end(measure);
  std::string text;
  if (length > 0) {
    text.resize(size_t(length) + 1);
    const int written = std::vsnprintf(text.data(), text.size(), inFormat, args);
    text.resize(written > 0 ? size_t(written < length ? written : length) : 0);
  }
  va_end(args);
  return text;
}

}  // namespace vek
