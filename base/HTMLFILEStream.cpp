#include "vek/HTMLFILEStream.h"

#include <array>

namespace vek {

namespace {

// Made once, by the first stream.
const std::array<bool, 256>& SafeBytes() {
  static const std::array<bool, 256> safe = [] {
    std::array<bool, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[size_t(c)] = true;
    for (int c = 'A'; c <= 'Z'; ++c) table[size_t(c)] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[size_t(c)] = true;
    for (const char c : {'\n', '\t', ' ', '(', ')', '{', '}', '[', ']', '\\', '_'}) table[size_t(c)] = true;
    return table;
  }();
  return safe;
}

}  // namespace

HTMLFILEStream::HTMLFILEStream(FILE* inFile) : FILEStream(inFile, MBString("."), NoIncludeFolders) { SafeBytes(); }

bool HTMLFILEStream::Write(const char* inBytes, size_t inCount) {
  const std::array<bool, 256>& safe = SafeBytes();
  // Gathered into blocks: the writer hands over many small pieces.
  char block[4096];
  size_t used = 0;
  for (size_t i = 0; i < inCount; ++i) {
    // A reference takes at most six bytes ("&#255;").
    if (used > sizeof block - 6) {
      if (!FILEStream::Write(block, used)) return false;
      used = 0;
    }
    const auto byte = static_cast<unsigned char>(inBytes[i]);
    if (safe[byte]) {
      block[used++] = char(byte);
      continue;
    }
    block[used++] = '&';
    block[used++] = '#';
    if (byte >= 100) block[used++] = char('0' + byte / 100);
    if (byte >= 10) block[used++] = char('0' + byte / 10 % 10);
    block[used++] = char('0' + byte % 10);
    block[used++] = ';';
  }
  return used == 0 || FILEStream::Write(block, used);
}

}  // namespace vek
