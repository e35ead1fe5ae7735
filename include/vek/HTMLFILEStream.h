// The value text writer over a file, for text that stands inside a double-quoted HTML attribute:
// every byte outside a small safe set (letters, digits, line feed, tab, blank, "(", ")", "{", "}",
// "[", "]", "\" and "_") goes out as a decimal character reference ("&#61;" for "="), so neither
// a quote nor "&" ever appears as it is. Decoding the references gives the value text back.
#pragma once

#include "vek/FILEStream.h"

#include <cstdio>

namespace vek {

class HTMLFILEStream : public FILEStream {
public:
  // The file stays the caller's, placed where the attribute value goes.
  explicit HTMLFILEStream(FILE* inFile);

protected:
  // Each byte through the character output; false when the file refuses a write.
  bool Write(const char* inBytes, size_t inCount) override;
};

}  // namespace vek
