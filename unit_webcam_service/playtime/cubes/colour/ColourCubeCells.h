// The cell arithmetic of the 16 x 16 x 16 colour cubes: a cell is (R cell) x 256 + (G cell) x 16 +
// (B cell), and four maps turn a channel value into channel cells.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/PixelFormat.h"

#include <array>
#include <cstdint>

namespace vek::gfx {

inline constexpr int32_t kColourCubeCells = 4096;

// One channel value's cells under every map, and its fraction (the upper cell's HQ weight).
struct ColourCubeChannel {
  uint8_t mLower;    // v >> 4
  uint8_t mNearest;  // LQ: rounded, 248..255 to 15
  uint8_t mMedium;   // MQ upper: rounded up, the lower cell for multiples of 16
  uint8_t mHigh;     // HQ upper: one above the lower cell, 15 from 240 on
  uint8_t mFraction;  // v & 15
};

constexpr std::array<ColourCubeChannel, 256> MakeColourCubeChannels() {
  std::array<ColourCubeChannel, 256> table{};
  for (int v = 0; v < 256; ++v) {
    const int lower = v >> 4;
    const int nearest = (v + 8) >> 4;
    const int medium = (v + 15) >> 4;
    table[size_t(v)] = {uint8_t(lower), uint8_t(nearest < 15 ? nearest : 15), uint8_t(medium < 15 ? medium : 15),
                        uint8_t(lower + 1 < 15 ? lower + 1 : 15), uint8_t(v & 15)};
  }
  return table;
}

inline constexpr std::array<ColourCubeChannel, 256> kColourCubeChannels = MakeColourCubeChannels();

inline constexpr int32_t ColourCubeCell(int32_t inR, int32_t inG, int32_t inB) {
  return (inR << 8) | (inG << 4) | inB;
}

// An RGB colour image and a UInt8 grey image of its size.
inline bool ColourCubeImagesFit(const Image& inColour, const Image& inGrey) {
  return inColour.IsValid() && inColour.GetFormat() == PixelFormat_RGB && inGrey.IsValid() &&
         inGrey.GetDescriptor().Matches(inColour.GetWidth(), inColour.GetHeight(), PixelFormat_UInt8);
}

}  // namespace vek::gfx
