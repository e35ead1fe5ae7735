// A float colour packed into the stored pixel layouts: channels clamped to 0..1 and truncated.
#pragma once

#include "vek/Colour.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vek::gfx {

inline uint8_t ChannelTo8(float inValue) { return uint8_t(std::clamp(inValue, 0.0f, 1.0f) * 255.0f); }
inline uint16_t ChannelTo16(float inValue) { return uint16_t(std::clamp(inValue, 0.0f, 1.0f) * 65535.0f); }

inline std::array<uint8_t, 4> ColourToBGRA8(const Colour& inColour) {
  return {ChannelTo8(inColour.mBlue), ChannelTo8(inColour.mGreen), ChannelTo8(inColour.mRed),
          ChannelTo8(inColour.mAlpha)};
}
inline std::array<uint8_t, 4> ColourToRGBA8(const Colour& inColour) {
  return {ChannelTo8(inColour.mRed), ChannelTo8(inColour.mGreen), ChannelTo8(inColour.mBlue),
          ChannelTo8(inColour.mAlpha)};
}
inline std::array<uint16_t, 4> ColourToBGRA16(const Colour& inColour) {
  return {ChannelTo16(inColour.mBlue), ChannelTo16(inColour.mGreen), ChannelTo16(inColour.mRed),
          ChannelTo16(inColour.mAlpha)};
}
inline std::array<uint16_t, 4> ColourToRGBA16(const Colour& inColour) {
  return {ChannelTo16(inColour.mRed), ChannelTo16(inColour.mGreen), ChannelTo16(inColour.mBlue),
          ChannelTo16(inColour.mAlpha)};
}
inline uint16_t ColourToRGB565(const Colour& inColour) {
  return uint16_t((ChannelTo8(inColour.mRed) >> 3) << 11 | (ChannelTo8(inColour.mGreen) >> 2) << 5 |
                  (ChannelTo8(inColour.mBlue) >> 3));
}
// The three 5-6-5 fields cover the whole 16-bit value.
inline void StoreRGB565(uint16_t& outPixel, const Colour& inColour) { outPixel = ColourToRGB565(inColour); }

}  // namespace vek::gfx
