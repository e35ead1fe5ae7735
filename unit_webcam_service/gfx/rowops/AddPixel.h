// Internal to the row-operation units: Add (op 4) and Subtract (op 5), one rule with opposite signs.
// Each source value is brought into the scale of the destination channel it meets (by rules of
// their own: 8-bit values widen by 257 and 16-bit ones narrow by 255/65535, float values scale
// unclamped and truncate), then added or subtracted; integer channels saturate, float ones do not.
// Channels meet by role. A role the source lacks leaves its channel as it was; in particular a
// source without alpha supplies no alpha at all here (it does not count as opaque).
#pragma once

#include "unit_webcam_service/gfx/rowops/PixelTraits.h"
#include "unit_webcam_service/gfx/rowops/RowOpPixel.h"

#include <cstdint>

namespace vek::gfx {
namespace rowops {

// The scale a source's values are read in: Float32 values are scaled in single precision, those of
// the other float types and Double64 in double.
enum class AddDomain { Int8, Int16, Single, Real };

template <class S>
constexpr AddDomain kAddDomain = kKind<S> == Kind::Colour16 || kKind<S> == Kind::UInt16 ? AddDomain::Int16
                                 : kKind<S> == Kind::Float32                            ? AddDomain::Single
                                 : kKind<S> == Kind::ColourF || kKind<S> == Kind::GreyAlpha32f ||
                                         kKind<S> == Kind::TwoD32f || kKind<S> == Kind::Double64
                                     ? AddDomain::Real
                                     : AddDomain::Int8;

// Which of red, green and blue a source supplies.
enum : unsigned { kRoleRed = 1, kRoleGreen = 2, kRoleBlue = 4 };

template <class S>
constexpr unsigned kColourRoles = kKind<S> == Kind::Alpha8         ? 0u
                                  : kKind<S> == Kind::GreyAlpha32f ? kRoleRed
                                  : kKind<S> == Kind::TwoD32f      ? kRoleRed | kRoleGreen
                                                                   : kRoleRed | kRoleGreen | kRoleBlue;

// A source's values by role, raw in its own scale; a role it lacks reads 0 and is never used.
template <class V>
struct AddSource {
  V r, g, b, a, grey;
};

template <class S>
inline auto ReadAddSource(const S& s) {
  using namespace channel;
  constexpr Kind k = kKind<S>;
  if constexpr (k == Kind::Colour8 || k == Kind::Colour16) {
    const uint32_t a = kHasAlpha<S> ? s.mChannels[kHasAlpha<S> ? S::kAlpha : 0] : 0;
    return AddSource<uint32_t>{s.mChannels[S::kRed], s.mChannels[S::kGreen], s.mChannels[S::kBlue], a,
                               s.mChannels[S::kGreen]};
  } else if constexpr (k == Kind::RGB565) {
    const uint32_t g = Green565(s.mWord);
    return AddSource<uint32_t>{Red565(s.mWord), g, Blue565(s.mWord), 0, g};
  } else if constexpr (k == Kind::UInt8 || k == Kind::UInt16) {
    const uint32_t v = s.mValue;
    return AddSource<uint32_t>{v, v, v, 0, v};
  } else if constexpr (k == Kind::Alpha8) {
    return AddSource<uint32_t>{0, 0, 0, s.mValue, s.mValue};  // no colour; its value is alpha and grey
  } else if constexpr (k == Kind::GreyAlpha8) {
    const uint32_t g = s.mChannels[0];
    return AddSource<uint32_t>{g, g, g, s.mChannels[1], g};
  } else if constexpr (k == Kind::Float32) {
    return AddSource<float>{s.mValue, s.mValue, s.mValue, 0.0f, s.mValue};
  } else if constexpr (k == Kind::Double64) {
    return AddSource<double>{s.mValue, s.mValue, s.mValue, 0.0, s.mValue};
  } else if constexpr (k == Kind::ColourF) {
    const double a = kHasAlpha<S> ? s.mChannels[kHasAlpha<S> ? S::kAlpha : 0] : 0.0;
    return AddSource<double>{s.mChannels[S::kRed], s.mChannels[S::kGreen], s.mChannels[S::kBlue], a,
                             s.mChannels[S::kGreen]};
  } else if constexpr (k == Kind::GreyAlpha32f) {
    return AddSource<double>{s.mChannels[0], 0.0, 0.0, s.mChannels[1], s.mChannels[0]};  // grey to red alone
  } else {
    static_assert(k == Kind::TwoD32f);
    return AddSource<double>{s.mChannels[0], s.mChannels[1], 0.0, 0.0, Mean2D(s)};
  }
}

// A source value in the scale of an integer channel of maximum M (an RGB565 field counts as 8-bit).
template <class S, uint32_t M, class V>
inline int64_t ToIntScale(V v) {
  constexpr AddDomain dom = kAddDomain<S>;
  if constexpr (dom == AddDomain::Int8) return M == 255 ? int64_t(v) : int64_t(v) * 257;
  else if constexpr (dom == AddDomain::Int16) return M == 65535 ? int64_t(v) : int64_t(v) * 255 / 65535;
  else if constexpr (dom == AddDomain::Single) return channel::TruncSat32(double(v * float(M)));
  else return channel::TruncSat32(v * double(M));
}

// A source value in the scale of a float or double channel, as a double.
template <class S, class V>
inline double ToRealScale(V v) {
  constexpr AddDomain dom = kAddDomain<S>;
  if constexpr (dom == AddDomain::Int8) return double(v) * channel::kInv255;
  else if constexpr (dom == AddDomain::Int16) return double(v) * channel::kInv65535;
  else return double(v);
}

// An integer channel d of maximum M with u added or subtracted, saturated.
template <bool Subtract, uint32_t M>
inline uint32_t AddToInt(uint32_t d, int64_t u) {
  const int64_t r = Subtract ? int64_t(d) - u : int64_t(d) + u;
  return r < 0 ? 0 : r > int64_t(M) ? M : uint32_t(r);
}

// A float channel: the sum in double, rounded to single precision; no limit.
template <bool Subtract>
inline float AddToFloat(float d, double u) {
  return float(Subtract ? double(d) - u : double(d) + u);
}

template <bool Subtract, class S, class D>
inline void AddPixel(D& d, const S& src) {
  constexpr Kind kd = kKind<D>;
  constexpr unsigned roles = kColourRoles<S>;
  constexpr bool alpha = kHasAlpha<S>;
  constexpr bool sub = Subtract;
  const auto s = ReadAddSource(src);
  if constexpr (kd == Kind::Colour8 || kd == Kind::Colour16) {
    constexpr uint32_t m = kd == Kind::Colour8 ? 255u : 65535u;
    using T = typename D::Element;
    auto& c = d.mChannels;
    if constexpr (roles & kRoleRed) c[D::kRed] = T(AddToInt<sub, m>(c[D::kRed], ToIntScale<S, m>(s.r)));
    if constexpr (roles & kRoleGreen) c[D::kGreen] = T(AddToInt<sub, m>(c[D::kGreen], ToIntScale<S, m>(s.g)));
    if constexpr (roles & kRoleBlue) c[D::kBlue] = T(AddToInt<sub, m>(c[D::kBlue], ToIntScale<S, m>(s.b)));
    if constexpr (alpha && kHasAlpha<D>)
      c[D::kAlpha] = T(AddToInt<sub, m>(c[D::kAlpha], ToIntScale<S, m>(s.a)));
  } else if constexpr (kd == Kind::RGB565) {
    uint32_t r = channel::Red565(d.mWord), g = channel::Green565(d.mWord), b = channel::Blue565(d.mWord);
    if constexpr (roles & kRoleRed) r = AddToInt<sub, 255>(r, ToIntScale<S, 255>(s.r));
    if constexpr (roles & kRoleGreen) g = AddToInt<sub, 255>(g, ToIntScale<S, 255>(s.g));
    if constexpr (roles & kRoleBlue) b = AddToInt<sub, 255>(b, ToIntScale<S, 255>(s.b));
    d.mWord = channel::Pack565(r, g, b);  // the low bits of each sum are dropped
  } else if constexpr (kd == Kind::ColourF) {
    auto& c = d.mChannels;
    if constexpr (roles & kRoleRed) c[D::kRed] = AddToFloat<sub>(c[D::kRed], ToRealScale<S>(s.r));
    if constexpr (roles & kRoleGreen) c[D::kGreen] = AddToFloat<sub>(c[D::kGreen], ToRealScale<S>(s.g));
    if constexpr (roles & kRoleBlue) c[D::kBlue] = AddToFloat<sub>(c[D::kBlue], ToRealScale<S>(s.b));
    if constexpr (alpha && kHasAlpha<D>)
      c[D::kAlpha] = AddToFloat<sub>(c[D::kAlpha], ToRealScale<S>(s.a));
  } else if constexpr (kd == Kind::TwoD32f) {
    if constexpr (roles & kRoleRed) d.mChannels[0] = AddToFloat<sub>(d.mChannels[0], ToRealScale<S>(s.r));
    if constexpr (roles & kRoleGreen) d.mChannels[1] = AddToFloat<sub>(d.mChannels[1], ToRealScale<S>(s.g));
  } else if constexpr (kd == Kind::UInt8 || kd == Kind::UInt16) {
    constexpr uint32_t m = kd == Kind::UInt8 ? 255u : 65535u;
    d.mValue = typename D::Element(AddToInt<sub, m>(d.mValue, ToIntScale<S, m>(s.grey)));
  } else if constexpr (kd == Kind::Float32) {
    const float u = float(ToRealScale<S>(s.grey));  // rounded first, then added in single precision
    d.mValue = sub ? d.mValue - u : d.mValue + u;
  } else if constexpr (kd == Kind::Double64) {
    const double u = ToRealScale<S>(s.grey);
    d.mValue = sub ? d.mValue - u : d.mValue + u;
  } else if constexpr (kd == Kind::Alpha8) {
    if constexpr (alpha) d.mValue = uint8_t(AddToInt<sub, 255>(d.mValue, ToIntScale<S, 255>(s.a)));
  } else if constexpr (kd == Kind::GreyAlpha8) {
    // The alpha starts from full, whatever it held, and takes the source's alpha from there.
    d.mChannels[0] = uint8_t(AddToInt<sub, 255>(d.mChannels[0], ToIntScale<S, 255>(s.grey)));
    d.mChannels[1] = alpha ? uint8_t(AddToInt<sub, 255>(255, ToIntScale<S, 255>(s.a))) : uint8_t(255);
  } else {
    static_assert(kd == Kind::GreyAlpha32f);
    d.mChannels[0] = AddToFloat<sub>(d.mChannels[0], ToRealScale<S>(s.grey));
    d.mChannels[1] = alpha ? AddToFloat<sub>(1.0f, ToRealScale<S>(s.a)) : 1.0f;
  }
}

// Pairs whose rule rewrites nothing: a source without alpha onto Alpha8, and Alpha8 (which has no
// colour) onto the colour types without alpha and 2D32f.
template <class S, class D>
constexpr bool kAddLeavesDestination =
    (kKind<D> == Kind::Alpha8 && !kHasAlpha<S>) ||
    (kKind<S> == Kind::Alpha8 && !kHasAlpha<D> &&
     (kKind<D> == Kind::Colour8 || kKind<D> == Kind::Colour16 || kKind<D> == Kind::ColourF ||
      kKind<D> == Kind::RGB565 || kKind<D> == Kind::TwoD32f));

}  // namespace rowops

template <class S, class D>
struct RowOpPixelRule<4, S, D> {
  static void Apply(D& d, const S& s) { rowops::AddPixel<false>(d, s); }
};

template <class S, class D>
struct RowOpPixelRule<5, S, D> {
  static void Apply(D& d, const S& s) { rowops::AddPixel<true>(d, s); }
};

}  // namespace vek::gfx
