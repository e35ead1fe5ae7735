// lookup3's hashlittle2 and hashword2: two 32-bit hashes of a byte string (or of 32-bit words) in
// one pass; bytes are read little-endian one by one, so the result does not depend on alignment
// or on the machine's byte order.
#include "vek/Translation.h"

namespace vek {

namespace {

inline uint32_t Rotate(uint32_t inValue, int inBits) { return (inValue << inBits) | (inValue >> (32 - inBits)); }

inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= c; a ^= Rotate(c, 4);  c += b;
  b -= a; b ^= Rotate(a, 6);  a += c;
  c -= b; c ^= Rotate(b, 8);  b += a;
  a -= c; a ^= Rotate(c, 16); c += b;
  b -= a; b ^= Rotate(a, 19); a += c;
  c -= b; c ^= Rotate(b, 4);  b += a;
}

inline void Final(uint32_t& a, uint32_t& b, uint32_t& c) {
  c ^= b; c -= Rotate(b, 14);
  a ^= c; a -= Rotate(c, 11);
  b ^= a; b -= Rotate(a, 25);
  c ^= b; c -= Rotate(b, 16);
  a ^= c; a -= Rotate(c, 4);
  b ^= a; b -= Rotate(a, 14);
  c ^= b; c -= Rotate(b, 24);
}

inline uint32_t Word(const uint8_t* inBytes) {
  return uint32_t(inBytes[0]) | uint32_t(inBytes[1]) << 8 | uint32_t(inBytes[2]) << 16 | uint32_t(inBytes[3]) << 24;
}

}  // namespace

void HashLittle2(const void* inBytes, size_t inLength, uint32_t& ioPrimary, uint32_t& ioSecondary) {
  const uint8_t* k = static_cast<const uint8_t*>(inBytes);
  uint32_t a = 0xdeadbeefu + static_cast<uint32_t>(inLength) + ioPrimary;
  uint32_t b = a;
  uint32_t c = a + ioSecondary;
  size_t length = inLength;
  while (length > 12) {
    a += Word(k);
    b += Word(k + 4);
    c += Word(k + 8);
    Mix(a, b, c);
    length -= 12;
    k += 12;
  }
  if (length == 0) {
    ioPrimary = c;
    ioSecondary = b;
    return;
  }
  uint8_t tail[12] = {};
  for (size_t i = 0; i < length; ++i) tail[i] = k[i];
  a += Word(tail);
  b += Word(tail + 4);
  c += Word(tail + 8);
  Final(a, b, c);
  ioPrimary = c;
  ioSecondary = b;
}

void HashWord2(const uint32_t* inWords, size_t inCount, uint32_t& ioPrimary, uint32_t& ioSecondary) {
  uint32_t a = 0xdeadbeefu + (static_cast<uint32_t>(inCount) << 2) + ioPrimary;
  uint32_t b = a;
  uint32_t c = a + ioSecondary;
  const uint32_t* k = inWords;
  size_t length = inCount;
  while (length > 3) {
    a += k[0];
    b += k[1];
    c += k[2];
    Mix(a, b, c);
    length -= 3;
    k += 3;
  }
  if (length > 0) {
    if (length == 3) c += k[2];
    if (length >= 2) b += k[1];
    a += k[0];
    Final(a, b, c);
  }
  ioPrimary = c;
  ioSecondary = b;
}

}  // namespace vek
