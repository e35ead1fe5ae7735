#include "TextReader.h"

namespace vek::text {

void NumberFromText(const std::string& inText, Variant& outValue) {
  const char* text = inText.c_str();
  if (inText.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // The 32-bit pattern: "0xFFFFFFFF" is -1.
    outValue = int(uint32_t(std::strtoul(text, nullptr, 0)));
    return;
  }
  for (const char c : inText) {
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-')) {
      outValue = std::atof(text);
      return;
    }
  }
  // atoi, saturating instead of overflowing.
  const long value = std::strtol(text, nullptr, 10);
  outValue = int(value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value);
}

}  // namespace vek::text
