#include "vek/Lexer.h"

#include "TextReader.h"

namespace vek {

namespace {

// Bytes in memory; a 0xFF byte ends them as their end does.
class MemorySource {
public:
  struct Mark {
    int mLine;
    int mColumn;
  };

  MemorySource(const char* inBytes, int inLength)
      : mNext(reinterpret_cast<const uint8_t*>(inBytes)),
        mEnd(mNext + (inBytes && inLength > 0 ? inLength : 0)) {}

  int Get() {
    if (mNext == mEnd || *mNext == 0xFF) return -1;
    const int c = *mNext++;
    if (c == '\n') {
      ++mLine;
      mColumn = 0;
    } else {
      ++mColumn;
    }
    return c;
  }
  void PutBack(int) {
    --mNext;
    if (mColumn > 0) {
      --mColumn;
    } else {
      --mLine;
    }
  }
  Mark GetMark() const { return {mLine, mColumn}; }
  TextPosition PositionOf(const Mark& inMark) const {
    TextPosition position;
    position.mLine = inMark.mLine;
    position.mColumn = inMark.mColumn;
    return position;
  }
  bool SkipMark(int) { return false; }
  bool OpenInclude(const std::string&, bool) { return false; }

private:
  const uint8_t* mNext;
  const uint8_t* mEnd;
  int mLine = 1;
  int mColumn = 0;
};

}  // namespace

class Lexer::Source {
public:
  Source(const char* inBytes, int inLength) : mBytes(inBytes, inLength), mReader(mBytes) {}
  MemorySource mBytes;
  text::TextReader<MemorySource> mReader;
};

Lexer::Lexer(const char* inBytes, int inLength) : mSource(std::make_unique<Source>(inBytes, inLength)) {}

Lexer::~Lexer() = default;

int Lexer::NextToken() { return mSource->mReader.NextToken(); }

int Lexer::ReadValue(Variant& outValue) {
  const int result = mSource->mReader.ReadValue(outValue);
  return mSource->mReader.GetError().empty() ? result : 2;
}

bool Lexer::ReadString(std::string& outText) { return mSource->mReader.ReadString(outText); }

void Lexer::ReadNumber(int inFirst, Variant& outValue) { mSource->mReader.ReadNumber(inFirst, outValue); }

bool Lexer::ReadHex(Variant& ioValue) { return mSource->mReader.ReadHex(ioValue); }

TextPosition Lexer::GetPosition() const { return mSource->mBytes.PositionOf(mSource->mBytes.GetMark()); }

const std::string& Lexer::GetError() const { return mSource->mReader.GetError(); }

}  // namespace vek
