// Pixels of 4, 3 or 2 bytes read and written as little-endian words (a 2-byte pixel is an RGB565
// word), for the row kernels of the render tasks.
#pragma once

#include <cstdint>
#include <cstring>

namespace lumora::packed {

template <int Bytes>
inline uint32_t Load(const uint8_t* inPixel) {
  if constexpr (Bytes == 4) {
    uint32_t v;
    std::memcpy(&v, inPixel, 4);
    return v;
  } else if constexpr (Bytes == 3) {
    return uint32_t(inPixel[0]) | (uint32_t(inPixel[1]) << 8) | (uint32_t(inPixel[2]) << 16);
  } else {
    return uint32_t(inPixel[0]) | (uint32_t(inPixel[1]) << 8);
  }
}

// The whole pixel.
template <int Bytes>
inline void StoreAll(uint8_t* outPixel, uint32_t inValue) {
  if constexpr (Bytes == 4) {
    std::memcpy(outPixel, &inValue, 4);
  } else {
    outPixel[0] = uint8_t(inValue);
    outPixel[1] = uint8_t(inValue >> 8);
    if constexpr (Bytes == 3) outPixel[2] = uint8_t(inValue >> 16);
  }
}

// The colour part: the fourth byte of a 4-byte pixel keeps its value.
template <int Bytes>
inline void StoreColour(uint8_t* outPixel, uint32_t inValue) {
  if constexpr (Bytes == 4) {
    const uint32_t old = Load<4>(outPixel);
    StoreAll<4>(outPixel, (old & 0xFF000000u) | (inValue & 0xFFFFFFu));
  } else {
    StoreAll<Bytes>(outPixel, inValue);
  }
}

// The channel mask in memory order: bits 16-23 of the mask govern the first byte of a byte pixel,
// bits 0-7 the third; an RGB565 mask is already a mask over the packed word.
template <int Bytes>
inline uint32_t MemoryMask(uint32_t inMask) {
  if constexpr (Bytes == 2) return inMask & 0xFFFFu;
  else return ((inMask >> 16) & 0xFFu) | (inMask & 0xFF00u) | ((inMask & 0xFFu) << 16);
}

}  // namespace lumora::packed
