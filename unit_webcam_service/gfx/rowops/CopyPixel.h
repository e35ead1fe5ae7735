// Internal to the row-operation units: Copy, the conversion of one pixel into another type. It never
// reads the destination and writes every channel of it; a type onto itself is copied unchanged.
#pragma once

#include "unit_webcam_service/gfx/rowops/PixelTraits.h"
#include "unit_webcam_service/gfx/rowops/RowOpPixel.h"

#include <cstring>
#include <type_traits>

namespace vek::gfx {

template <class S, class D>
struct RowOpPixelRule<0, S, D> {
  static void Apply(D& d, const S& s) {
    using namespace rowops;
    using namespace channel;
    constexpr Kind kd = kKind<D>;
    constexpr Kind ks = kKind<S>;
    if constexpr (std::is_same_v<S, D>) {
      std::memcpy(&d, &s, sizeof(D));  // bit for bit, float patterns and NaNs included
    } else if constexpr (kd == Kind::Colour8) {
      const RGB<uint32_t> c = Colour8(s);
      d.mChannels[D::kRed] = uint8_t(c.r);
      d.mChannels[D::kGreen] = uint8_t(c.g);
      d.mChannels[D::kBlue] = uint8_t(c.b);
      if constexpr (kHasAlpha<D>) d.mChannels[D::kAlpha] = uint8_t(Alpha8(s));
    } else if constexpr (kd == Kind::Colour16) {
      const RGB<uint32_t> c = Colour16(s);
      d.mChannels[D::kRed] = uint16_t(c.r);
      d.mChannels[D::kGreen] = uint16_t(c.g);
      d.mChannels[D::kBlue] = uint16_t(c.b);
      if constexpr (kHasAlpha<D>) d.mChannels[D::kAlpha] = uint16_t(Alpha16(s));
    } else if constexpr (kd == Kind::ColourF) {
      const RGB<float> c = ColourF(s);
      d.mChannels[D::kRed] = c.r;
      d.mChannels[D::kGreen] = c.g;
      d.mChannels[D::kBlue] = c.b;
      if constexpr (kHasAlpha<D>) d.mChannels[D::kAlpha] = AlphaF(s);
    } else if constexpr (kd == Kind::RGB565) {
      if constexpr (ks == Kind::Float32 || ks == Kind::Double64) {
        // A single float channel packs its own 8-bit grey into all three fields.
        const uint32_t q = Grey8(s);
        d.mWord = Pack565(q, q, q);
      } else {
        const RGB<uint32_t> c = Colour8(s);
        d.mWord = Pack565(c.r, c.g, c.b);
      }
    } else if constexpr (kd == Kind::UInt8) {
      d.mValue = uint8_t(Grey8(s));
    } else if constexpr (kd == Kind::UInt16) {
      d.mValue = uint16_t(Grey16(s));
    } else if constexpr (kd == Kind::Float32) {
      d.mValue = GreyF32(s);
    } else if constexpr (kd == Kind::Double64) {
      d.mValue = GreyF64(s);
    } else if constexpr (kd == Kind::Alpha8) {
      d.mValue = uint8_t(Alpha8(s));
    } else if constexpr (kd == Kind::GreyAlpha8) {
      // The grey goes through the 16-bit scale, so float sources round up where UInt8 does not.
      d.mChannels[0] = uint8_t(Grey16(s) >> 8);
      d.mChannels[1] = uint8_t(Alpha8(s));
    } else if constexpr (kd == Kind::GreyAlpha32f) {
      d.mChannels[0] = ColourF(s).r;  // the red channel, not the grey
      d.mChannels[1] = AlphaF(s);
    } else {
      static_assert(kd == Kind::TwoD32f);
      const RGB<float> c = ColourF(s);
      d.mChannels[0] = c.r;
      d.mChannels[1] = c.g;
    }
  }
};

}  // namespace vek::gfx
