// Internal to the row-operation units: Modulate (op 2) and Erase (op 3), which scale the colour of a
// destination pixel in place by one factor from the source pixel: its grey for Modulate, the
// complement of its alpha for Erase. The factor stays in the source's own scale (integer factors
// divide by the source's maximum, whatever the destination's width) and is never clamped; only
// integer results are limited. The destination's alpha never takes part: four-channel destinations
// keep it, grey-and-alpha destinations end opaque, Alpha8 destinations are left alone.
#pragma once

#include "unit_webcam_service/gfx/rowops/PixelTraits.h"
#include "unit_webcam_service/gfx/rowops/RowOpPixel.h"

#include <cstdint>

namespace vek::gfx {
namespace rowops {

// An integer factor k of maximum Scale.
template <uint32_t Scale>
struct IntFactor {
  uint32_t k;
};
// A Float32 factor: its products with integer channels are formed in single precision.
struct SingleFactor {
  float x;
};
struct RealFactor {
  double x;
};

template <class S>
constexpr uint32_t kIntScale = kKind<S> == Kind::Colour16 || kKind<S> == Kind::UInt16 ? 65535u : 255u;

// Modulate's factor: the green of colour types, the value of single channels, the grey of grey and
// alpha, the mean of 2D32f; the source's alpha plays no part.
template <class S>
inline auto ModulateFactor(const S& s) {
  constexpr Kind k = kKind<S>;
  if constexpr (k == Kind::Colour8 || k == Kind::Colour16) return IntFactor<kIntScale<S>>{s.mChannels[S::kGreen]};
  else if constexpr (k == Kind::GreyAlpha8) return IntFactor<255>{s.mChannels[0]};
  else if constexpr (k == Kind::UInt8 || k == Kind::Alpha8 || k == Kind::UInt16)
    return IntFactor<kIntScale<S>>{s.mValue};
  else if constexpr (k == Kind::RGB565) return IntFactor<255>{channel::Green565(s.mWord)};  // 0..252
  else if constexpr (k == Kind::Float32) return SingleFactor{s.mValue};
  else if constexpr (k == Kind::Double64) return RealFactor{s.mValue};
  else if constexpr (k == Kind::ColourF) return RealFactor{s.mChannels[S::kGreen]};
  else if constexpr (k == Kind::GreyAlpha32f) return RealFactor{s.mChannels[0]};
  else return RealFactor{Mean2D(s)};
}

// Erase's factor for a source with alpha: its maximum minus its alpha (a float alpha in double).
template <class S>
inline auto EraseFactor(const S& s) {
  constexpr Kind k = kKind<S>;
  static_assert(kHasAlpha<S>, "a source without alpha erases everything");
  if constexpr (k == Kind::Alpha8) return IntFactor<255>{255u - s.mValue};
  else if constexpr (k == Kind::Colour8 || k == Kind::GreyAlpha8) return IntFactor<255>{255u - s.mChannels[S::kAlpha]};
  else if constexpr (k == Kind::Colour16) return IntFactor<65535>{65535u - s.mChannels[S::kAlpha]};
  else return RealFactor{1.0 - double(s.mChannels[S::kAlpha])};
}

template <uint32_t Scale>
inline constexpr double kInverse = Scale == 255 ? channel::kInv255 : channel::kInv65535;

// A real product onto an integer channel of maximum M: through 1/M and back to M, then truncated, so
// that some values come out one lower even under a factor of exactly 1. A NaN, or a value beyond the
// 32-bit range, gives 0.
template <uint32_t M>
inline uint32_t RealToChannel(double p) {
  const double t = (p * kInverse<M>) * double(M);
  if (!(t > -2147483649.0 && t < 2147483648.0)) return 0;
  const int32_t v = int32_t(t);
  return v < 0 ? 0 : v > int32_t(M) ? M : uint32_t(v);
}

// One integer channel (an RGB565 field as its 8-bit value) of maximum M.
template <uint32_t M, uint32_t S>
inline uint32_t ScaleToInt(uint32_t d, IntFactor<S> f) {
  return d * f.k / S;  // 65535 * 65535 still fits 32 unsigned bits
}
template <uint32_t M>
inline uint32_t ScaleToInt(uint32_t d, SingleFactor f) {
  return RealToChannel<M>(double(float(d) * f.x));
}
template <uint32_t M>
inline uint32_t ScaleToInt(uint32_t d, RealFactor f) {
  return RealToChannel<M>(double(d) * f.x);
}

// One float or double channel, in double precision; the store rounds to the channel's precision.
template <uint32_t S>
inline double ScaleToReal(double d, IntFactor<S> f) {
  return (d * double(f.k)) * kInverse<S>;
}
inline double ScaleToReal(double d, SingleFactor f) { return d * double(f.x); }
inline double ScaleToReal(double d, RealFactor f) { return d * f.x; }

template <class F>
constexpr uint32_t kFactorScale = 0;  // a floating factor
template <uint32_t S>
constexpr uint32_t kFactorScale<IntFactor<S>> = S;

// A Float32 channel. Modulate forms its product with an integer factor in single precision.
template <bool SingleProducts, class F>
inline float ScaleToFloat32(float d, F f) {
  constexpr uint32_t scale = kFactorScale<F>;
  if constexpr (SingleProducts && scale != 0) return float(double(d * float(f.k)) * kInverse<scale>);
  else return float(ScaleToReal(d, f));
}

template <bool SingleProducts, class D, class F>
inline void ScalePixel(D& d, F f) {
  constexpr Kind kd = kKind<D>;
  if constexpr (kd == Kind::Colour8 || kd == Kind::Colour16) {
    constexpr uint32_t m = kd == Kind::Colour8 ? 255u : 65535u;
    using T = typename D::Element;
    d.mChannels[D::kRed] = T(ScaleToInt<m>(d.mChannels[D::kRed], f));
    d.mChannels[D::kGreen] = T(ScaleToInt<m>(d.mChannels[D::kGreen], f));
    d.mChannels[D::kBlue] = T(ScaleToInt<m>(d.mChannels[D::kBlue], f));
  } else if constexpr (kd == Kind::RGB565) {
    const uint32_t r = ScaleToInt<255>(channel::Red565(d.mWord), f);
    const uint32_t g = ScaleToInt<255>(channel::Green565(d.mWord), f);
    const uint32_t b = ScaleToInt<255>(channel::Blue565(d.mWord), f);
    d.mWord = channel::Pack565(r, g, b);
  } else if constexpr (kd == Kind::ColourF) {
    d.mChannels[D::kRed] = float(ScaleToReal(d.mChannels[D::kRed], f));
    d.mChannels[D::kGreen] = float(ScaleToReal(d.mChannels[D::kGreen], f));
    d.mChannels[D::kBlue] = float(ScaleToReal(d.mChannels[D::kBlue], f));
  } else if constexpr (kd == Kind::TwoD32f) {
    d.mChannels[0] = float(ScaleToReal(d.mChannels[0], f));
    d.mChannels[1] = float(ScaleToReal(d.mChannels[1], f));
  } else if constexpr (kd == Kind::UInt8 || kd == Kind::UInt16) {
    using T = typename D::Element;
    d.mValue = T(ScaleToInt<kd == Kind::UInt8 ? 255u : 65535u>(d.mValue, f));
  } else if constexpr (kd == Kind::Float32) {
    d.mValue = ScaleToFloat32<SingleProducts>(d.mValue, f);
  } else if constexpr (kd == Kind::Double64) {
    d.mValue = ScaleToReal(d.mValue, f);
  } else if constexpr (kd == Kind::GreyAlpha8) {
    d.mChannels[0] = uint8_t(ScaleToInt<255>(d.mChannels[0], f));
    d.mChannels[1] = 255;
  } else if constexpr (kd == Kind::GreyAlpha32f) {
    d.mChannels[0] = float(ScaleToReal(d.mChannels[0], f));
    d.mChannels[1] = 1.0f;
  } else {
    static_assert(kd == Kind::Alpha8);  // nothing to scale
  }
}

// Erase under a source without alpha, which counts as opaque: integer colour becomes 0, float colour
// is multiplied by zero (a zero of the old value's sign, NaN from NaN or infinity).
template <class D>
inline void EraseOpaque(D& d) {
  constexpr Kind kd = kKind<D>;
  if constexpr (kd == Kind::Colour8 || kd == Kind::Colour16) {
    d.mChannels[D::kRed] = 0;
    d.mChannels[D::kGreen] = 0;
    d.mChannels[D::kBlue] = 0;
  } else if constexpr (kd == Kind::RGB565) {
    d.mWord = 0;
  } else if constexpr (kd == Kind::ColourF) {
    d.mChannels[D::kRed] *= 0.0f;
    d.mChannels[D::kGreen] *= 0.0f;
    d.mChannels[D::kBlue] *= 0.0f;
  } else if constexpr (kd == Kind::TwoD32f) {
    d.mChannels[0] *= 0.0f;
    d.mChannels[1] *= 0.0f;
  } else if constexpr (kd == Kind::UInt8 || kd == Kind::UInt16) {
    d.mValue = 0;
  } else if constexpr (kd == Kind::Float32 || kd == Kind::Double64) {
    d.mValue *= 0.0f;
  } else if constexpr (kd == Kind::GreyAlpha8) {
    d.mChannels[0] = 0;
    d.mChannels[1] = 255;
  } else if constexpr (kd == Kind::GreyAlpha32f) {
    d.mChannels[0] *= 0.0f;
    d.mChannels[1] = 1.0f;
  } else {
    static_assert(kd == Kind::Alpha8);
  }
}

}  // namespace rowops

template <class S, class D>
struct RowOpPixelRule<2, S, D> {
  static void Apply(D& d, const S& s) {
    if constexpr (rowops::kKind<D> != rowops::Kind::Alpha8) rowops::ScalePixel<true>(d, rowops::ModulateFactor(s));
  }
};

template <class S, class D>
struct RowOpPixelRule<3, S, D> {
  static void Apply(D& d, const S& s) {
    if constexpr (rowops::kKind<D> == rowops::Kind::Alpha8) return;
    else if constexpr (rowops::kHasAlpha<S>) rowops::ScalePixel<false>(d, rowops::EraseFactor(s));
    else rowops::EraseOpaque(d);
  }
};

}  // namespace vek::gfx
