// The reader of the value text format over bytes in memory. It reads in place: the caller's bytes
// must outlive it. Memory has no files, so every include directive fails.
#pragma once

#include "vek/TextPosition.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vek {

class Variant;

class Lexer {
public:
  Lexer(const char* inBytes, int inLength);
  ~Lexer();
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  // The next significant character (0 to 255), -1 at the end, or 2 after a malformed include.
  int NextToken();
  // 0 done, 1 a NUL ended the document early, 2 error (the message in GetError).
  int ReadValue(Variant& outValue);
  // After the opening quote; false on error.
  bool ReadString(std::string& outText);
  // Starting with the first character, already read.
  void ReadNumber(int inFirst, Variant& outValue);
  // After the subtype: the digits up to ">" into the value's blob.
  bool ReadHex(Variant& ioValue);

  TextPosition GetPosition() const;
  // The first message set during the read, with its position text.
  const std::string& GetError() const;

  class Source;

private:
  std::unique_ptr<Source> mSource;
};

}  // namespace vek
