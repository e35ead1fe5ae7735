// Internal to the row-operation units: Blend (op 1, straight alpha) and BlendPremultiplied (op 6) of
// one source pixel over one destination pixel. The weight is the source's alpha in its own scale,
// unconverted and unclamped; the scale change happens inside each channel's arithmetic. A source
// without alpha has nothing to weigh with: both operations write the Copy conversion.
#pragma once

#include "unit_webcam_service/gfx/rowops/CopyPixel.h"
#include "unit_webcam_service/gfx/rowops/PixelTraits.h"
#include "unit_webcam_service/gfx/rowops/RowOpPixel.h"

#include <cstdint>

namespace vek::gfx {
namespace rowops {

// What a source with alpha offers, raw in its own scale.
template <class S, class V>
struct BlendSource {
  V a;        // the weight
  V r, g, b;  // colour
  V grey;
};

template <class S>
constexpr bool kFloatSource = kKind<S> == Kind::ColourF || kKind<S> == Kind::GreyAlpha32f;

template <class S>
constexpr uint32_t kSourceScale = kKind<S> == Kind::Colour16 ? 65535u : 255u;

template <class S>
inline auto ReadBlendSource(const S& s) {
  constexpr Kind k = kKind<S>;
  if constexpr (k == Kind::Colour8 || k == Kind::Colour16) {
    return BlendSource<S, uint32_t>{s.mChannels[S::kAlpha], s.mChannels[S::kRed], s.mChannels[S::kGreen],
                                    s.mChannels[S::kBlue], s.mChannels[S::kGreen]};
  } else if constexpr (k == Kind::GreyAlpha8) {
    const uint32_t g = s.mChannels[0];
    return BlendSource<S, uint32_t>{s.mChannels[1], g, g, g, g};
  } else if constexpr (k == Kind::Alpha8) {
    return BlendSource<S, uint32_t>{s.mValue, 0, 0, 0, s.mValue};  // darkens colour, pulls grey to itself
  } else if constexpr (k == Kind::ColourF) {
    return BlendSource<S, double>{s.mChannels[S::kAlpha], s.mChannels[S::kRed], s.mChannels[S::kGreen],
                                  s.mChannels[S::kBlue], s.mChannels[S::kGreen]};
  } else {
    static_assert(k == Kind::GreyAlpha32f);
    const double g = s.mChannels[0];
    return BlendSource<S, double>{s.mChannels[1], g, 0.0, 0.0, g};  // its grey goes to red alone
  }
}

// One integer destination channel of scale Sd from an integer source of scale Ss.
template <uint32_t Ss, uint32_t Sd, bool Premultiplied>
inline uint32_t BlendIntInt(uint32_t d, uint32_t s, uint32_t a) {
  // Products of two 16-bit values need all 32 unsigned bits; 64 bits keep the quotients exact.
  const uint64_t kept = uint64_t(d) * (Ss - a) / Ss;
  uint64_t term = Premultiplied ? s : uint64_t(s) * a / Ss;
  if constexpr (Ss == 255 && Sd == 65535) term *= 257;
  else if constexpr (Ss == 65535 && Sd == 255) term = term * 255 / 65535;  // not the high byte
  const uint64_t sum = kept + term;
  return sum > Sd ? Sd : uint32_t(sum);
}

// One integer destination channel of scale Sd from a float source, products left to right in double.
template <uint32_t Sd, bool Premultiplied>
inline uint32_t BlendFloatInt(uint32_t d, double s, double a) {
  constexpr double r = Sd == 255 ? channel::kInv255 : channel::kInv65535;
  const int64_t term = Premultiplied ? channel::TruncSat32(s * Sd) : channel::TruncSat32(s * a * Sd);
  const int64_t sum = term + channel::TruncSat32(d * (1.0 - a) * r * Sd);
  return sum < 0 ? 0 : sum > int64_t(Sd) ? Sd : uint32_t(sum);
}

// One float or double channel (the double-precision forms); the caller rounds on the store.
template <uint32_t Ss, bool Premultiplied>
inline double BlendIntFloat(double d, uint32_t s, uint32_t a) {
  constexpr double r = Ss == 255 ? channel::kInv255 : channel::kInv65535;
  constexpr double squared = double(Ss) * double(Ss);
  const double kept = d * double(Ss - a) * r;
  return Premultiplied ? double(s) * r + kept : double(uint64_t(s) * a) / squared + kept;
}

template <bool Premultiplied>
inline double BlendFloatFloat(double d, double s, double a) {
  return Premultiplied ? s + d * (1.0 - a) : s * a + d * (1.0 - a);
}

// A Float32 destination keeps its own share in single precision before the two terms are added.
template <uint32_t Ss, bool Premultiplied>
inline float BlendIntSingle(float d, uint32_t s, uint32_t a) {
  constexpr double r = Ss == 255 ? channel::kInv255 : channel::kInv65535;
  constexpr double squared = double(Ss) * double(Ss);
  const float kept = float(double(float(Ss - a) * d) * r);
  const float term = Premultiplied ? float(double(s) * r) : float(double(uint64_t(s) * a) / squared);
  return kept + term;
}

template <bool Premultiplied>
inline float BlendFloatSingle(float d, double s, double a) {
  const float kept = float(double(d) * (1.0 - a));
  return Premultiplied ? kept + float(s) : kept + float(s * a);
}

// Channel blends chosen by the source's domain.
template <class S, uint32_t Sd, bool P, class V>
inline uint32_t BlendToInt(uint32_t d, V s, V a) {
  if constexpr (kFloatSource<S>) return BlendFloatInt<Sd, P>(d, s, a);
  else return BlendIntInt<kSourceScale<S>, Sd, P>(d, s, a);
}

template <class S, bool P, class V>
inline double BlendToFloat(double d, V s, V a) {
  if constexpr (kFloatSource<S>) return BlendFloatFloat<P>(d, s, a);
  else return BlendIntFloat<kSourceScale<S>, P>(d, s, a);
}

template <class S, bool P, class V>
inline float BlendToSingle(float d, V s, V a) {
  if constexpr (kFloatSource<S>) return BlendFloatSingle<P>(d, s, a);
  else return BlendIntSingle<kSourceScale<S>, P>(d, s, a);
}

template <bool Premultiplied, class S, class D>
inline void BlendPixel(D& d, const S& src) {
  constexpr Kind kd = kKind<D>;
  constexpr bool P = Premultiplied;
  const auto s = ReadBlendSource(src);
  if constexpr (kd == Kind::Colour8 || kd == Kind::Colour16) {
    constexpr uint32_t sd = kd == Kind::Colour8 ? 255u : 65535u;
    using T = typename D::Element;
    d.mChannels[D::kRed] = T(BlendToInt<S, sd, P>(d.mChannels[D::kRed], s.r, s.a));
    d.mChannels[D::kGreen] = T(BlendToInt<S, sd, P>(d.mChannels[D::kGreen], s.g, s.a));
    d.mChannels[D::kBlue] = T(BlendToInt<S, sd, P>(d.mChannels[D::kBlue], s.b, s.a));
    // Straight blending weighs the alpha like a colour whose source value is the weight itself.
    if constexpr (kHasAlpha<D> && !P) d.mChannels[D::kAlpha] = T(BlendToInt<S, sd, P>(d.mChannels[D::kAlpha], s.a, s.a));
  } else if constexpr (kd == Kind::RGB565) {
    const uint32_t r = BlendToInt<S, 255, P>(channel::Red565(d.mWord), s.r, s.a);
    const uint32_t g = BlendToInt<S, 255, P>(channel::Green565(d.mWord), s.g, s.a);
    const uint32_t b = BlendToInt<S, 255, P>(channel::Blue565(d.mWord), s.b, s.a);
    d.mWord = channel::Pack565(r, g, b);
  } else if constexpr (kd == Kind::ColourF) {
    d.mChannels[D::kRed] = float(BlendToFloat<S, P>(d.mChannels[D::kRed], s.r, s.a));
    d.mChannels[D::kGreen] = float(BlendToFloat<S, P>(d.mChannels[D::kGreen], s.g, s.a));
    d.mChannels[D::kBlue] = float(BlendToFloat<S, P>(d.mChannels[D::kBlue], s.b, s.a));
    if constexpr (kHasAlpha<D> && !P) d.mChannels[D::kAlpha] = float(BlendToFloat<S, P>(d.mChannels[D::kAlpha], s.a, s.a));
  } else if constexpr (kd == Kind::TwoD32f) {
    d.mChannels[0] = float(BlendToFloat<S, P>(d.mChannels[0], s.r, s.a));
    d.mChannels[1] = float(BlendToFloat<S, P>(d.mChannels[1], s.g, s.a));
  } else if constexpr (kd == Kind::UInt8 || kd == Kind::UInt16) {
    using T = typename D::Element;
    d.mValue = T(BlendToInt<S, kd == Kind::UInt8 ? 255u : 65535u, P>(d.mValue, s.grey, s.a));
  } else if constexpr (kd == Kind::Float32) {
    d.mValue = BlendToSingle<S, P>(d.mValue, s.grey, s.a);
  } else if constexpr (kd == Kind::Double64) {
    d.mValue = BlendToFloat<S, P>(d.mValue, s.grey, s.a);
  } else if constexpr (kd == Kind::GreyAlpha8) {
    // A grey-and-alpha destination ends opaque, whatever the weight and its own alpha were.
    d.mChannels[0] = uint8_t(BlendToInt<S, 255, P>(d.mChannels[0], s.grey, s.a));
    d.mChannels[1] = 255;
  } else if constexpr (kd == Kind::GreyAlpha32f) {
    d.mChannels[0] = float(BlendToFloat<S, P>(d.mChannels[0], s.grey, s.a));
    d.mChannels[1] = 1.0f;
  } else {
    static_assert(kd == Kind::Alpha8);
    if constexpr (!P) d.mValue = uint8_t(BlendToInt<S, 255, P>(d.mValue, s.a, s.a));
  }
}

}  // namespace rowops

template <class S, class D>
struct RowOpPixelRule<1, S, D> {
  static void Apply(D& d, const S& s) {
    if constexpr (rowops::kHasAlpha<S>) rowops::BlendPixel<false>(d, s);
    else RowOpPixelRule<0, S, D>::Apply(d, s);
  }
};

template <class S, class D>
struct RowOpPixelRule<6, S, D> {
  static void Apply(D& d, const S& s) {
    if constexpr (rowops::kHasAlpha<S>) rowops::BlendPixel<true>(d, s);
    else RowOpPixelRule<0, S, D>::Apply(d, s);
  }
};

}  // namespace vek::gfx
