// Reads a text file line by line into UTF-16 whatever its encoding: the system's code page, UTF-8,
// or UTF-16 in either byte order, told by a byte-order mark or, on request, by the whole file being
// valid UTF-8. CR, LF and CR LF end lines; the last line needs no line end, and a file ending with
// a line end gives one final empty line.
#pragma once

#include "vek/CTextFileBase.h"
#include "vek/MBString.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vek {

// Thrown by a read that fails in the middle of a file, with its Windows error code. The reader is
// closed and unusable afterwards; its callers catch this.
class CTextFileException : public std::runtime_error {
public:
  explicit CTextFileException(int inError) : std::runtime_error("text file read failed"), mError(inError) {}
  int GetError() const { return mError; }

private:
  int mError;
};

class CTextFileRead : public CTextFileBase {
public:
  // Opens the file (a file that does not open reads as ended) and reads its byte-order mark. May
  // throw CTextFileException when that first read fails.
  explicit CTextFileRead(const MBString& inPath);
  ~CTextFileRead() override;

  // The next line without its line end; false once the end was reached before the call.
  bool ReadLine(std::u16string& outLine);
  bool ReadLine(MBString& outLine);
  // Switches a file without a mark to UTF-8 when all of it (below 100 MiB) is valid UTF-8.
  void DetectUtf8WithoutBom();

  bool IsEnd() const { return mEnd; }

private:
  static constexpr int kBlockSize = 1024;

  void DetectEncoding();
  void Rewind();
  uint8_t ReadByte();
  char16_t ReadChar();
  bool ReadBytesLine(std::string& outLine);
  bool ReadWideLine(std::u16string& outLine);
  template <typename String, typename Next>
  bool ReadUnitsLine(String& outLine, Next inNext);

  bool mEnd = true;
  uint8_t mBuffer[kBlockSize] = {};
  int mIndex = -1;
  int mCount = 0;
  uint32_t mCodePage = 0;
  bool mPending = false;
  bool mFirstLine = true;
  uint16_t mPendingValue = 0;
};

}  // namespace vek
