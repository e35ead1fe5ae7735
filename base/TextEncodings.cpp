#include "vek/TextEncodings.h"

#include <cstdint>

namespace vek {

bool IsValidUTF8(const void* inBytes, size_t inLength, size_t* outStop) {
  if (outStop) *outStop = 0;
  if (!inBytes) return false;
  const auto* bytes = static_cast<const unsigned char*>(inBytes);
  size_t position = 0;
  while (position < inLength) {
    const unsigned char lead = bytes[position];
    if (lead == 0) break;
    size_t length;
    if (lead < 0x80) length = 1;
    else if ((lead & 0xE0) == 0xC0) length = 2;
    else if ((lead & 0xF0) == 0xE0) length = 3;
    else if ((lead & 0xF8) == 0xF0) length = 4;
    else if ((lead & 0xFC) == 0xF8) length = 5;
    else if ((lead & 0xFE) == 0xFC) length = 6;
    else break;
    if (length > inLength - position) break;
    // The value as a 16-bit unit: longer sequences can never pass the length check below.
    uint16_t value = static_cast<uint16_t>(length == 1 ? lead : lead & (0x7F >> length));
    bool continuation = true;
    for (size_t i = 1; i < length && continuation; ++i) {
      const unsigned char next = bytes[position + i];
      continuation = (next & 0xC0) == 0x80;
      value = static_cast<uint16_t>((value << 6) | (next & 0x3F));
    }
    if (!continuation) break;
    const size_t needed = value < 0x80 ? 1 : value < 0x800 ? 2 : 3;
    if (needed != length) break;
    if ((value >= 0xD800 && value <= 0xDFFF) || (value >= 0xFDD0 && value <= 0xFDEF) || value > 0xFFFD) break;
    position += length;
  }
  if (outStop) *outStop = position;
  return position == inLength;
}

std::string Base64Decode(std::string_view inText) {
  auto sextet = [](char inChar) -> int {
    if (inChar >= 'A' && inChar <= 'Z') return inChar - 'A';
    if (inChar >= 'a' && inChar <= 'z') return inChar - 'a' + 26;
    if (inChar >= '0' && inChar <= '9') return inChar - '0' + 52;
    if (inChar == '+') return 62;
    if (inChar == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(inText.size() / 4 * 3 + 2);
  uint32_t group = 0;
  int count = 0;
  for (char c : inText) {
    if (c == '=') break;
    const int value = sextet(c);
    if (value < 0) continue;
    group = (group << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out += static_cast<char>(group >> 16);
      out += static_cast<char>(group >> 8);
      out += static_cast<char>(group);
      group = 0;
      count = 0;
    }
  }
  if (count == 2) {
    out += static_cast<char>(group >> 4);
  } else if (count == 3) {
    out += static_cast<char>(group >> 10);
    out += static_cast<char>(group >> 2);
  }
  return out;
}

}  // namespace vek
