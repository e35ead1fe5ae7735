// The writer of the value text format. It writes pieces through Write, which a concrete stream
// provides (FILEStream writes to its file); every operation is false once a write has failed.
#pragma once

#include "vek/TextSyntax.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vek {

class Variant;

class TextWriter {
public:
  virtual ~TextWriter() = default;

  // The value at the indent, nested values one unit deeper, then the suffix and the line break.
  bool WriteValue(const Variant& inValue, const std::string& inIndent, const std::string& inUnit,
                  const std::string& inSuffix, const TextSyntax& inSyntax);
  // With escape: backslash and quote get a backslash, a newline is "\n", bytes outside 0x20..0x7F
  // are a backslash and two lower-case hexadecimal digits.
  bool WriteEscapedString(const std::string& inText, bool inEscape);
  bool WriteQuoted(const std::string& inText);
  bool WriteInt(int inValue);
  // Two lower-case digits a byte; past inWidth digits on a line, the line break and the indent.
  bool WriteHexLines(const uint8_t* inBytes, size_t inCount, int inWidth, const std::string& inIndent,
                     const char* inLineBreak);

protected:
  // True when all the bytes were written.
  virtual bool Write(const char* inBytes, size_t inCount) = 0;

private:
  bool Put(const char* inBytes, size_t inCount);
  bool Put(const std::string& inText) { return Put(inText.data(), inText.size()); }
  bool Put(const char* inText);

  bool mFailed = false;
};

}  // namespace vek
