// A colour as settings give it: float channels, nominally 0 to 1, read from an array of channels,
// a packed 0xAARRGGBB int, a hexadecimal text or a colour name with an optional alpha.
#pragma once

#include <cstdint>
#include <string>

namespace vek {

class Variant;

struct Colour {
  float mRed = 0.0f;
  float mGreen = 0.0f;
  float mBlue = 0.0f;
  float mAlpha = 1.0f;
  // True when the value gave no colour.
  bool mUnset = false;

  Colour() = default;
  Colour(float inRed, float inGreen, float inBlue, float inAlpha = 1.0f)
      : mRed(inRed), mGreen(inGreen), mBlue(inBlue), mAlpha(inAlpha) {}

  static void FromVariant(Colour& outColour, const Variant& inValue);
  static Colour FromVariant(const Variant& inValue) {
    Colour colour;
    FromVariant(colour, inValue);
    return colour;
  }
  // "#rgb", "#rrggbb", "#aarrggbb" (the "#" or a "0x" optional) into an int 0xAARRGGBB, opaque
  // when no alpha is given.
  static bool ParseHex(const std::string& inText, Variant& outValue);
  // Channels clamped to 0..1 and rounded to 8 bits: alpha << 24 | red << 16 | green << 8 | blue.
  uint32_t ToARGB() const;
};

}  // namespace vek
