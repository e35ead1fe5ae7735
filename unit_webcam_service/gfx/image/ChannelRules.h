// The channel rules every pixel conversion is built from. Integer results are truncated toward zero,
// never rounded; floats are limited to 0..1 only on their way into integer channels. The precision of
// each step (single or double) is part of the result, so expressions are written exactly as they
// must be evaluated.
#pragma once

#include <cstdint>

namespace vek::gfx::channel {

// The doubles nearest 1/255 and 1/65535, and their single-precision counterparts.
inline constexpr double kInv255 = 0.00392156862745098;
inline constexpr double kInv65535 = 1.5259021896696422e-05;
inline constexpr float kInv255f = 0.003921569f;
inline constexpr float kInv65535f = 1.5259022e-05f;

// 0..1, compared in the value's own precision; a NaN stays NaN.
inline float Clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
inline double Clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

// Truncation of an already limited product; a NaN gives 0 (its conversion would be undefined).
inline int32_t Trunc(double x) { return x == x ? int32_t(x) : 0; }
inline int32_t Trunc(float x) { return x == x ? int32_t(x) : 0; }

// Truncation of a double that may be NaN or far outside the 32-bit range (float sources are used
// unclamped by the compositing operations): NaN gives 0, the rest saturates at the ends of the range.
inline int64_t TruncSat32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483648LL;
  return int64_t(x);
}

// c8 and c16: clamped, widened to double, scaled and truncated.
inline uint8_t C8(float x) { return uint8_t(Trunc(double(Clamp01(x)) * 255.0)); }
inline uint8_t C8(double x) { return uint8_t(Trunc(Clamp01(x) * 255.0)); }
inline uint16_t C16(float x) { return uint16_t(Trunc(double(Clamp01(x)) * 65535.0)); }
inline uint16_t C16(double x) { return uint16_t(Trunc(Clamp01(x) * 65535.0)); }

// The 8-bit grey of a single float channel, scaled in single precision.
inline uint8_t C8Single(float x) { return uint8_t(Trunc(Clamp01(x) * 255.0f)); }

// k8 and k16: integer to float through the double reciprocal, rounded to single precision.
inline float K8(uint32_t v) { return float(double(v) * kInv255); }
inline float K16(uint32_t v) { return float(double(v) * kInv65535); }

// RGB565 fields moved to the top of a byte, the low bits left 0 (white unpacks to 248, 252, 248).
inline uint8_t Red565(uint16_t w) { return uint8_t((w >> 8) & 0xF8); }
inline uint8_t Green565(uint16_t w) { return uint8_t((w >> 3) & 0xFC); }
inline uint8_t Blue565(uint16_t w) { return uint8_t((w << 3) & 0xF8); }
inline uint16_t Pack565(uint32_t r, uint32_t g, uint32_t b) {
  return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

}  // namespace vek::gfx::channel

namespace vek::gfx {

// A float colour (three consecutive floats red, green, blue) to three bytes.
inline void ColourToRGB8(const float* inRGB, uint8_t* outR, uint8_t* outG, uint8_t* outB) {
  *outR = channel::C8(inRGB[0]);
  *outG = channel::C8(inRGB[1]);
  *outB = channel::C8(inRGB[2]);
}

// A float colour to one RGB565 word, through the three bytes of ColourToRGB8.
inline void ColourToRGB565(uint16_t* outWord, const float* inRGB) {
  *outWord = channel::Pack565(channel::C8(inRGB[0]), channel::C8(inRGB[1]), channel::C8(inRGB[2]));
}

// A float colour to three 16-bit values.
inline void ColourToRGB16(const float* inRGB, uint16_t* outR, uint16_t* outG, uint16_t* outB) {
  *outR = channel::C16(inRGB[0]);
  *outG = channel::C16(inRGB[1]);
  *outB = channel::C16(inRGB[2]);
}

}  // namespace vek::gfx
