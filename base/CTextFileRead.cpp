#include "vek/CTextFileRead.h"

#include "platform/fs/FileSystem.h"
#include "vek/StringConversions.h"
#include "vek/TextEncodings.h"

#include <vector>

namespace vek {
namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';
constexpr int64_t kLargestProbedFile = 104857600;  // 100 MiB

}  // namespace

CTextFileRead::CTextFileRead(const MBString& inPath) {
  mCodePage = CP_ACP;
  mFile = platform::fs::OpenForReading(inPath.GetUTF8());
  mEnd = mFile < 0;
  DetectEncoding();
}

CTextFileRead::~CTextFileRead() { Close(); }

uint8_t CTextFileRead::ReadByte() {
  if (mPending) {
    mPending = false;
    return static_cast<uint8_t>(mPendingValue & 0xFF);
  }
  ++mIndex;
  if (mIndex != 0 && mIndex != kBlockSize) {
    if (mIndex >= mCount) {
      mEnd = true;
      return 0;
    }
    return mBuffer[mIndex];
  }
  platform::fs::DWORD read = 0;
  if (!platform::fs::ReadFile(mFile, mBuffer, kBlockSize, read)) {
    const int error = static_cast<int>(platform::fs::LastError());
    Close();
    mCount = 0;
    throw CTextFileException(error);
  }
  if (read == 0) {
    mEnd = true;
    return 0;
  }
  mCount = static_cast<int>(read);
  mIndex = 0;
  return mBuffer[0];
}

char16_t CTextFileRead::ReadChar() {
  if (mPending) {
    mPending = false;
    return mPendingValue;
  }
  if (mEncoding == kUtf8) {
    const uint32_t b = ReadByte();
    if (b < 0x80) return static_cast<char16_t>(b);
    if ((b & 0xE0) == 0xC0) {
      const uint32_t c = ReadByte();
      return static_cast<char16_t>(((b & 0x1F) << 6) | (c & 0x3F));
    }
    if ((b & 0xF0) == 0xE0) {
      const uint32_t c = ReadByte();
      const uint32_t d = ReadByte();
      return static_cast<char16_t>(((((b << 6) | (c & 0x3F)) << 6) | (d & 0x3F)) & 0xFFFF);
    }
    return u'\uFFFD';
  }
  const uint32_t x = ReadByte();
  const uint32_t y = ReadByte();
  return static_cast<char16_t>(mEncoding == kUtf16BigEndian ? (x << 8) | y : (y << 8) | x);
}

void CTextFileRead::Rewind() {
  mPending = false;
  platform::fs::SetFilePosition(mFile, 0);
  mIndex = -1;
  mFirstLine = true;
  mEnd = false;
}

void CTextFileRead::DetectEncoding() {
  if (mFile < 0) return;
  const uint8_t first = ReadByte();
  const uint8_t second = ReadByte();
  if (first == 0xFF && second == 0xFE) {
    mEncoding = kUtf16LittleEndian;
  } else if (first == 0xFE && second == 0xFF) {
    mEncoding = kUtf16BigEndian;
  } else if (first == 0xEF && second == 0xBB) {
    if (ReadByte() == 0xBF) {
      mEncoding = kUtf8;
    } else {
      mEncoding = kCodePage;
      Rewind();
    }
  } else {
    mEncoding = kCodePage;
    Rewind();
  }
}

void CTextFileRead::DetectUtf8WithoutBom() {
  if (mFile < 0 || mEncoding != kCodePage) return;
  int64_t size = 0;
  if (!platform::fs::GetFileSize(mFile, size) || size >= kLargestProbedFile) return;
  int64_t position = 0;
  if (!platform::fs::GetFilePosition(mFile, position)) return;
  std::vector<uint8_t> content(static_cast<size_t>(size) + 1);  // never empty: a null buffer is no text
  size_t total = 0;
  bool ok = platform::fs::SetFilePosition(mFile, 0);
  while (ok && total < static_cast<size_t>(size)) {
    platform::fs::DWORD read = 0;
    ok = platform::fs::ReadFile(mFile, content.data() + total, static_cast<platform::fs::DWORD>(size - total), read);
    if (read == 0) break;
    total += read;
  }
  if (ok && IsValidUTF8(content.data(), total)) mEncoding = kUtf8;
  platform::fs::SetFilePosition(mFile, position);
}

// One line of units (bytes or characters) from inNext, for both line readers.
template <typename String, typename Next>
bool CTextFileRead::ReadUnitsLine(String& outLine, Next inNext) {
  outLine.clear();
  if (mEnd) return false;
  char16_t unit = inNext();
  // The line end that stopped the previous line is still pending: CR, LF or CR LF.
  if (mFirstLine) {
    mFirstLine = false;
  } else {
    if (unit == kCR) unit = inNext();
    if (unit == kLF) unit = inNext();
  }
  while (!mEnd && unit != kCR && unit != kLF) {
    outLine += static_cast<typename String::value_type>(unit);
    unit = inNext();
  }
  mPending = true;
  mPendingValue = unit;
  return true;
}

bool CTextFileRead::ReadBytesLine(std::string& outLine) {
  return ReadUnitsLine(outLine, [this] { return static_cast<char16_t>(ReadByte()); });
}

bool CTextFileRead::ReadWideLine(std::u16string& outLine) {
  return ReadUnitsLine(outLine, [this] { return ReadChar(); });
}

bool CTextFileRead::ReadLine(std::u16string& outLine) {
  outLine.clear();
  if (mEnd) return false;
  if (mEncoding != kCodePage) return ReadWideLine(outLine);
  std::string bytes;
  if (!ReadBytesLine(bytes)) return false;
  MultiByteToWide(bytes.c_str(), outLine, mCodePage);
  return true;
}

bool CTextFileRead::ReadLine(MBString& outLine) {
  std::u16string line;
  const bool read = ReadLine(line);
  outLine = MBString(std::move(line));
  return read;
}

}  // namespace vek
