// The five packed pixel types the CPU renderer draws into, by pixel-format code: 1 RGBA, 2 RGB,
// 5 RGB565 (little-endian word, red in the top five bits), 8 BGRA, 9 BGR.
#pragma once

#include <cstdint>
#include <cstring>

namespace lumora {

template <int Format>
struct PackedPixel;

template <int Format, int Bytes, int R, int G, int B, int A>
struct PackedBytePixel {
  static constexpr int kFormat = Format;
  static constexpr int kBytes = Bytes;
  static constexpr int kRed = R;
  static constexpr int kGreen = G;
  static constexpr int kBlue = B;
  static constexpr int kAlpha = A;
  static constexpr bool kIs565 = false;
  static void Write(uint8_t* outPixel, unsigned inRed, unsigned inGreen, unsigned inBlue) {
    outPixel[R] = uint8_t(inRed);
    outPixel[G] = uint8_t(inGreen);
    outPixel[B] = uint8_t(inBlue);
  }
  static void Read(const uint8_t* inPixel, unsigned& outRed, unsigned& outGreen, unsigned& outBlue) {
    outRed = inPixel[R];
    outGreen = inPixel[G];
    outBlue = inPixel[B];
  }
};

template <>
struct PackedPixel<1> : PackedBytePixel<1, 4, 0, 1, 2, 3> {};
template <>
struct PackedPixel<2> : PackedBytePixel<2, 3, 0, 1, 2, -1> {};
template <>
struct PackedPixel<8> : PackedBytePixel<8, 4, 2, 1, 0, 3> {};
template <>
struct PackedPixel<9> : PackedBytePixel<9, 3, 2, 1, 0, -1> {};

template <>
struct PackedPixel<5> {
  static constexpr int kFormat = 5;
  static constexpr int kBytes = 2;
  static constexpr int kAlpha = -1;
  static constexpr bool kIs565 = true;
  static uint16_t Load(const uint8_t* inPixel) { return uint16_t(inPixel[0] | (inPixel[1] << 8)); }
  static void Store(uint8_t* outPixel, uint16_t inWord) {
    outPixel[0] = uint8_t(inWord);
    outPixel[1] = uint8_t(inWord >> 8);
  }
  static void Write(uint8_t* outPixel, unsigned inRed, unsigned inGreen, unsigned inBlue) {
    Store(outPixel, uint16_t(((inRed >> 3) << 11) | ((inGreen >> 2) << 5) | (inBlue >> 3)));
  }
  // Channels widened to 8 bits by repeating their top bits.
  static void Read(const uint8_t* inPixel, unsigned& outRed, unsigned& outGreen, unsigned& outBlue) {
    const unsigned w = Load(inPixel);
    const unsigned r = w >> 11, g = (w >> 5) & 0x3F, b = w & 0x1F;
    outRed = (r << 3) | (r >> 2);
    outGreen = (g << 2) | (g >> 4);
    outBlue = (b << 3) | (b >> 2);
  }
};

// Calls inFunction with a PackedPixel<code> value for the five codes; false for any other code.
template <class F>
bool DispatchPackedPixel(int inFormat, F&& inFunction) {
  switch (inFormat) {
    case 1: inFunction(PackedPixel<1>()); return true;
    case 2: inFunction(PackedPixel<2>()); return true;
    case 5: inFunction(PackedPixel<5>()); return true;
    case 8: inFunction(PackedPixel<8>()); return true;
    case 9: inFunction(PackedPixel<9>()); return true;
    default: return false;
  }
}

}  // namespace lumora
