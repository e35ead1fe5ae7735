// The grammar of the value text format, shared by the reader over memory (Lexer) and the reader over
// files (FILEStream). A source gives characters one at a time:
//   int Get()                  0 to 255, or -1 at the end (the end is never put back)
//   void PutBack(int)          steps back over the character just read
//   Mark GetMark() const       where the reader stands, cheaply
//   TextPosition PositionOf(const Mark&) const
//   bool SkipMark(int first)   skips a byte-order mark that starts with the byte just read
//   bool OpenInclude(name, quoted)
#pragma once

#include "vek/BinaryBlobWrapper.h"
#include "vek/TextPosition.h"
#include "vek/Variant.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vek::text {

// Deeper documents are refused: each level costs stack in the recursive reader.
constexpr int kMaxNesting = 256;

inline bool IsSpace(int inChar) {
  return inChar == ' ' || (inChar >= '\t' && inChar <= '\r');
}

inline int HexValue(int inChar) {
  if (inChar >= '0' && inChar <= '9') return inChar - '0';
  if (inChar >= 'a' && inChar <= 'f') return inChar - 'a' + 10;
  if (inChar >= 'A' && inChar <= 'F') return inChar - 'A' + 10;
  return -1;
}

inline bool IsNumberChar(int inChar) {
  return (inChar >= '0' && inChar <= '9') || inChar == '+' || inChar == '-' || inChar == '.' ||
         HexValue(inChar) >= 0 || inChar == 'x' || inChar == 'X';
}

// The number rules: "0x..." an unsigned 32-bit pattern, any letter or "." a double, else an int.
void NumberFromText(const std::string& inText, Variant& outValue);

template <class Source>
class TextReader {
public:
  static constexpr int kEnd = -1;

  explicit TextReader(Source& inSource) : mSource(inSource) {}

  const std::string& GetError() const { return mError; }

  int NextToken() {
    for (;;) {
      int c = Get();
      if (c < 0) return kEnd;
      if (c == ',' || IsSpace(c)) continue;
      if ((c == 0xEF || c == 0xFE || c == 0xFF) && mSource.SkipMark(c)) continue;
      if (c != '#') return c;
      static constexpr char kWord[] = "include";
      int i = 0;
      for (; i < 7; ++i) {
        c = Get();
        if (c != kWord[i]) break;
      }
      if (i == 7) {
        const int result = ReadInclude();
        if (result != 0) return result;
        continue;
      }
      while (c >= 0 && c != '\n') c = Get();
      if (c < 0) return kEnd;
    }
  }

  int ReadValue(Variant& outValue) { return ReadValueFrom(NextToken(), outValue); }

  int ReadValueFrom(int inToken, Variant& outValue) {
    outValue.SetType(Variant::kInvalid);
    switch (inToken) {
      case kEnd: FailPlain("empty stream"); return 2;
      case '!': return 0;
      case '@': outValue.SetType(Variant::kUndefined); return 0;
      case 'T':
      case 't': {
        const int next = Get();
        if (next == 'r') return ReadTrans(outValue);
        PutBack(next);
        outValue = true;
        return 0;
      }
      case 'F':
      case 'f': outValue = false; return 0;
      case '"': {
        std::string text;
        const bool done = ReadString(text, '"');
        outValue = std::move(text);
        return done ? 0 : 2;
      }
      case '+': case '-': case '.': case 'E': case 'e':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        ReadNumber(inToken, outValue);
        return 0;
      case '{': return ReadStringMap(outValue);
      case '(': return ReadIntMap(outValue);
      case '[': return ReadArray(outValue);
      case '<': return ReadBlob(outValue);
      default: {
        // A NUL shows as nothing: the message is a C text.
        char message[64];
        std::snprintf(message, sizeof message, "unrecognised char %d (%c)", inToken, inToken);
        Fail(message);
        return 2;
      }
    }
  }

  // After the opening character; up to the closing one (a double quote, or ">" for an include
  // name in angle brackets).
  bool ReadString(std::string& outText, int inClosing = '"') {
    const auto begin = mSource.GetMark();
    for (;;) {
      int c = Get();
      if (c == inClosing) return true;
      if (c == '\\') {
        c = Get();
        const int high = HexValue(c);
        if (high >= 0) {
          const int low = HexValue(Get());
          if (low < 0) {
            FailBefore(begin, "bad hex pair");
            return false;
          }
          c = high * 16 + low;
        } else if (c == 'n') {
          c = '\n';
        }
      }
      if (c < 0) {
        FailBefore(begin, "unterminated string");
        return false;
      }
      outText += char(c);
    }
  }

  void ReadNumber(int inFirst, Variant& outValue) {
    char text[64];
    size_t length = 0;
    std::string longText;
    text[length++] = char(inFirst);
    for (;;) {
      const int c = Get();
      if (c < 0) break;
      if (!IsNumberChar(c)) {
        PutBack(c);
        break;
      }
      if (length < sizeof text - 1) {
        text[length++] = char(c);
      } else {
        if (longText.empty()) longText.assign(text, length);
        longText += char(c);
      }
    }
    if (!longText.empty()) {
      NumberFromText(longText, outValue);
    } else {
      text[length] = 0;
      NumberFromText(std::string(text, length), outValue);
    }
  }

  bool ReadHex(Variant& ioValue) {
    const auto begin = mSource.GetMark();
    ByteBuffer& bytes = ioValue.MakeBinary().GetBytes();
    int high = -1;
    for (;;) {
      const int token = NextToken();
      if (token == kEnd) {
        FailBefore(begin, "unterminated binary data");
        return false;
      }
      if (token == '>') {
        if (high >= 0) {
          Fail("odd number of hex digits");
          return false;
        }
        return true;
      }
      const int nibble = HexValue(token);
      if (nibble < 0) {
        Fail("invalid hex digit");
        return false;
      }
      if (high < 0) {
        high = nibble;
      } else {
        bytes.Append(uint8_t(high * 16 + nibble));
        high = -1;
      }
    }
  }

private:
  // Counts one level of nesting for the life of a container or Trans.
  class Level {
  public:
    explicit Level(TextReader& inReader) : mReader(inReader) { ++mReader.mDepth; }
    ~Level() { --mReader.mDepth; }
    bool TooDeep() {
      if (mReader.mDepth <= kMaxNesting) return false;
      mReader.Fail("nesting too deep");
      return true;
    }

  private:
    TextReader& mReader;
  };

  int Get() { return mEnded ? kEnd : mSource.Get(); }
  void PutBack(int inChar) {
    if (inChar >= 0 && !mEnded) mSource.PutBack(inChar);
  }

  // After "#include": 0 when reading goes on (in the included file), -1 when the input ends, 2
  // when the directive is malformed.
  int ReadInclude() {
    const int token = NextToken();
    if (token == kEnd) return kEnd;
    if (token != '"' && token != '<') return 2;
    std::string name;
    if (!ReadString(name, token == '"' ? '"' : '>')) {
      mEnded = true;
      return kEnd;
    }
    if (!mSource.OpenInclude(name, token == '"')) {
      Fail("Could not open include:" + name);
      mEnded = true;
      return kEnd;
    }
    return 0;
  }

  int ReadTrans(Variant& outValue) {
    for (const char expected : {'a', 'n', 's', '('}) {
      if (Get() != expected) {
        Fail("Trans( incomplete");
        return 2;
      }
    }
    Level level(*this);
    if (level.TooDeep()) return 2;
    const int result = ReadValue(outValue);
    if (result != 0) return result;
    if (NextToken() != ')') {
      Fail("Trans( missing closing ')'");
      return 2;
    }
    if (!outValue.IsScalar()) {
      Fail("Trans() must contain a string");
      return 2;
    }
    return 0;
  }

  int ReadStringMap(Variant& outValue) {
    outValue.SetType(Variant::kStringMap);
    Level level(*this);
    if (level.TooDeep()) return 2;
    std::string key;
    for (;;) {
      int token = NextToken();
      if (token == '}') return 0;
      if (token == 0) return 1;
      if (token != '"') {
        Fail("expected '\"' while reading StringMap");
        return 2;
      }
      key.clear();
      if (!ReadString(key, '"')) return 2;
      token = NextToken();
      if (token != '=' && token != ':') {
        Fail("expected '=' or ':' while reading StringMap");
        return 2;
      }
      const int result = ReadValue(outValue[key]);
      if (result != 0) return result;
    }
  }

  int ReadIntMap(Variant& outValue) {
    outValue.SetType(Variant::kIntMap);
    Level level(*this);
    if (level.TooDeep()) return 2;
    for (;;) {
      int token = NextToken();
      if (token == ')') return 0;
      if (token == 0) return 1;
      if (!(token >= '0' && token <= '9') && token != '-') {
        Fail("expected digit while reading EnumMap");
        return 2;
      }
      Variant number;
      ReadNumber(token, number);
      const int key = number.AsInt(0, 0);
      token = NextToken();
      if (token != '=' && token != ':') {
        Fail("expected '=' or ':' while reading StringMap");
        return 2;
      }
      const int result = ReadValue(outValue.IntKeyed(key));
      if (result != 0) return result;
    }
  }

  int ReadArray(Variant& outValue) {
    outValue.SetType(Variant::kArray);
    Level level(*this);
    if (level.TooDeep()) return 2;
    for (int count = 0;; ++count) {
      const int token = NextToken();
      if (token == ']') return 0;
      // A NUL ends an array that holds something quietly; an empty one ends the whole read.
      if (token == 0) return count == 0 ? 1 : 0;
      const int result = ReadValueFrom(token, outValue[count]);
      if (result != 0) return result;
    }
  }

  int ReadBlob(Variant& outValue) {
    const int token = NextToken();
    if (!(token >= '0' && token <= '9')) {
      Fail("expected digit while reading blob type");
      return 2;
    }
    Variant subtype;
    ReadNumber(token, subtype);
    outValue.SetType(Variant::kBinary);
    outValue.GetBinary(nullptr)->SetSubtype(subtype.AsInt(0, 0));
    return ReadHex(outValue) ? 0 : 2;
  }

  // The first message of a read wins.
  void Fail(const std::string& inMessage) {
    if (!mFailed) Set(inMessage + mSource.PositionOf(mSource.GetMark()).ToString());
  }
  template <class Mark>
  void FailBefore(const Mark& inMark, const char* inMessage) {
    if (!mFailed) Set(mSource.PositionOf(inMark).ToString() + inMessage);
  }
  void FailPlain(const char* inMessage) {
    if (!mFailed) Set(inMessage);
  }
  void Set(std::string inText) {
    mFailed = true;
    mError = std::move(inText);
  }

  Source& mSource;
  std::string mError;
  bool mFailed = false;
  bool mEnded = false;
  int mDepth = 0;
};

}  // namespace vek::text
