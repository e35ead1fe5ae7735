// Internal to the row-operation units: what kind of pixel each class is, and the views every source
// pixel offers (colour, alpha and grey in the 8-bit, 16-bit and float scales). The per-pixel rules of
// every operation are written once over these views instead of once per pair of types.
#pragma once

#include "unit_webcam_service/gfx/image/ChannelRules.h"
#include "unit_webcam_service/gfx/image/PixelTypes.h"

#include <cstdint>
#include <type_traits>

namespace vek::gfx::rowops {

enum class Kind {
  Colour8,       // RGBA, RGB, BGRA, BGR
  Colour16,      // RGBA16, RGB16, BGRA16, BGR16
  ColourF,       // RGBA32f, RGB32f
  RGB565,
  UInt8,
  Alpha8,
  UInt16,
  Float32,
  Double64,
  GreyAlpha8,
  GreyAlpha32f,
  TwoD32f,
};

template <class P>
struct Traits;

template <class T, int R, int G, int B, int A, int Code, int N>
struct Traits<PixelRGBABase<T, R, G, B, A, Code, N>> {
  static constexpr Kind kind = Code == PixelFormat_GreyAlpah8 ? Kind::GreyAlpha8
                               : sizeof(T) == 1               ? Kind::Colour8
                                                              : Kind::Colour16;
  static constexpr bool hasAlpha = A >= 0;
};

template <class T, int R, int G, int B, int A, int Code, int N>
struct Traits<PixelRGBAFloatBase<T, R, G, B, A, Code, N>> {
  static constexpr Kind kind = Code == PixelFormat_GreyAlpah32f ? Kind::GreyAlpha32f
                               : Code == PixelFormat_2D32f      ? Kind::TwoD32f
                                                                : Kind::ColourF;
  static constexpr bool hasAlpha = A >= 0;
};

template <class T, int Code, int IsAlpha>
struct Traits<PixelSingleChannel<T, Code, IsAlpha>> {
  static constexpr Kind kind = IsAlpha ? Kind::Alpha8 : sizeof(T) == 1 ? Kind::UInt8 : Kind::UInt16;
  static constexpr bool hasAlpha = IsAlpha != 0;
};

template <class T, int Code, int Flag>
struct Traits<PixelSingleChannelFloat<T, Code, Flag>> {
  static constexpr Kind kind = std::is_same_v<T, float> ? Kind::Float32 : Kind::Double64;
  static constexpr bool hasAlpha = false;
};

template <>
struct Traits<PixelRGB565> {
  static constexpr Kind kind = Kind::RGB565;
  static constexpr bool hasAlpha = false;
};

template <class P>
inline constexpr Kind kKind = Traits<P>::kind;
template <class P>
inline constexpr bool kHasAlpha = Traits<P>::hasAlpha;

// Four 8-bit channels with the alpha in the fourth byte (RGBA, BGRA).
template <class P>
inline constexpr bool kIsColour8888 = kKind<P> == Kind::Colour8 && kHasAlpha<P>;

template <class T>
struct RGB {
  T r, g, b;
};

// ---- colour views ----------------------------------------------------------------------------------

template <class S>
inline RGB<uint32_t> Colour8(const S& s) {
  using namespace channel;
  constexpr Kind k = kKind<S>;
  if constexpr (k == Kind::Colour8) return {s.mChannels[S::kRed], s.mChannels[S::kGreen], s.mChannels[S::kBlue]};
  else if constexpr (k == Kind::Colour16)
    return {uint32_t(s.mChannels[S::kRed] >> 8), uint32_t(s.mChannels[S::kGreen] >> 8),
            uint32_t(s.mChannels[S::kBlue] >> 8)};
  else if constexpr (k == Kind::ColourF)
    return {C8(s.mChannels[S::kRed]), C8(s.mChannels[S::kGreen]), C8(s.mChannels[S::kBlue])};
  else if constexpr (k == Kind::RGB565) return {Red565(s.mWord), Green565(s.mWord), Blue565(s.mWord)};
  else if constexpr (k == Kind::UInt8) return {s.mValue, s.mValue, s.mValue};
  else if constexpr (k == Kind::Alpha8) return {0, 0, 0};
  else if constexpr (k == Kind::UInt16) {
    const uint32_t v = s.mValue >> 8;
    return {v, v, v};
  } else if constexpr (k == Kind::Float32 || k == Kind::Double64) {
    const uint32_t v = C8(s.mValue);
    return {v, v, v};
  } else if constexpr (k == Kind::GreyAlpha32f) return {C8(s.mChannels[0]), 0, 0};
  else if constexpr (k == Kind::TwoD32f) return {C8(s.mChannels[0]), C8(s.mChannels[1]), 0};
  else {
    static_assert(k == Kind::GreyAlpha8);
    return {s.mChannels[0], s.mChannels[0], s.mChannels[0]};
  }
}

template <class S>
inline RGB<uint32_t> Colour16(const S& s) {
  using namespace channel;
  constexpr Kind k = kKind<S>;
  if constexpr (k == Kind::Colour8)
    return {s.mChannels[S::kRed] * 257u, s.mChannels[S::kGreen] * 257u, s.mChannels[S::kBlue] * 257u};
  else if constexpr (k == Kind::Colour16) return {s.mChannels[S::kRed], s.mChannels[S::kGreen], s.mChannels[S::kBlue]};
  else if constexpr (k == Kind::ColourF)
    return {C16(s.mChannels[S::kRed]), C16(s.mChannels[S::kGreen]), C16(s.mChannels[S::kBlue])};
  else if constexpr (k == Kind::RGB565)
    return {uint32_t(Red565(s.mWord)) << 8, uint32_t(Green565(s.mWord)) << 8, uint32_t(Blue565(s.mWord)) << 8};
  else if constexpr (k == Kind::UInt8) {
    const uint32_t v = uint32_t(s.mValue) << 8;  // single channels widen by 256, not 257
    return {v, v, v};
  } else if constexpr (k == Kind::Alpha8) return {0, 0, 0};
  else if constexpr (k == Kind::UInt16) return {s.mValue, s.mValue, s.mValue};
  else if constexpr (k == Kind::Float32 || k == Kind::Double64) {
    const uint32_t v = C16(s.mValue);
    return {v, v, v};
  } else if constexpr (k == Kind::GreyAlpha32f) return {C16(s.mChannels[0]), 0, 0};
  else if constexpr (k == Kind::TwoD32f) return {C16(s.mChannels[0]), C16(s.mChannels[1]), 0};
  else {
    static_assert(k == Kind::GreyAlpha8);
    const uint32_t v = s.mChannels[0] * 257u;
    return {v, v, v};
  }
}

template <class S>
inline RGB<float> ColourF(const S& s) {
  using namespace channel;
  constexpr Kind k = kKind<S>;
  if constexpr (k == Kind::Colour8)
    return {K8(s.mChannels[S::kRed]), K8(s.mChannels[S::kGreen]), K8(s.mChannels[S::kBlue])};
  else if constexpr (k == Kind::Colour16)
    return {K16(s.mChannels[S::kRed]), K16(s.mChannels[S::kGreen]), K16(s.mChannels[S::kBlue])};
  else if constexpr (k == Kind::ColourF) return {s.mChannels[S::kRed], s.mChannels[S::kGreen], s.mChannels[S::kBlue]};
  else if constexpr (k == Kind::RGB565) return {K8(Red565(s.mWord)), K8(Green565(s.mWord)), K8(Blue565(s.mWord))};
  else if constexpr (k == Kind::UInt8) {
    const float v = K8(s.mValue);
    return {v, v, v};
  } else if constexpr (k == Kind::Alpha8) return {0.0f, 0.0f, 0.0f};
  else if constexpr (k == Kind::UInt16) {
    const float v = K16(s.mValue);
    return {v, v, v};
  } else if constexpr (k == Kind::Float32 || k == Kind::Double64) {
    const float v = float(s.mValue);
    return {v, v, v};
  } else if constexpr (k == Kind::GreyAlpha32f) return {s.mChannels[0], 0.0f, 0.0f};
  else if constexpr (k == Kind::TwoD32f) return {s.mChannels[0], s.mChannels[1], 0.0f};
  else {
    static_assert(k == Kind::GreyAlpha8);
    const float v = K8(s.mChannels[0]);
    return {v, v, v};
  }
}

// ---- alpha views (a type without alpha reads as opaque) ---------------------------------------------

template <class S>
inline uint32_t Alpha8(const S& s) {
  using namespace channel;
  constexpr Kind k = kKind<S>;
  if constexpr (k == Kind::Alpha8) return s.mValue;
  else if constexpr (!kHasAlpha<S>) return 255;
  else if constexpr (k == Kind::Colour8 || k == Kind::GreyAlpha8) return s.mChannels[S::kAlpha];
  else if constexpr (k == Kind::Colour16) return s.mChannels[S::kAlpha] >> 8;
  else return C8(s.mChannels[S::kAlpha]);  // RGBA32f, GreyAlpah32f
}

template <class S>
inline uint32_t Alpha16(const S& s) {
  using namespace channel;
  constexpr Kind k = kKind<S>;
  if constexpr (k == Kind::Alpha8) return uint32_t(s.mValue) << 8;
  else if constexpr (k == Kind::RGB565) return 65280;  // the 8-bit 255 shifted up, as its colour is
  else if constexpr (!kHasAlpha<S>) return 65535;
  else if constexpr (k == Kind::Colour8 || k == Kind::GreyAlpha8) return s.mChannels[S::kAlpha] * 257u;
  else if constexpr (k == Kind::Colour16) return s.mChannels[S::kAlpha];
  else return C16(s.mChannels[S::kAlpha]);
}

template <class S>
inline float AlphaF(const S& s) {
  using namespace channel;
  constexpr Kind k = kKind<S>;
  if constexpr (k == Kind::Alpha8) return K8(s.mValue);
  else if constexpr (!kHasAlpha<S>) return 1.0f;
  else if constexpr (k == Kind::Colour8 || k == Kind::GreyAlpha8) return K8(s.mChannels[S::kAlpha]);
  else if constexpr (k == Kind::Colour16) return K16(s.mChannels[S::kAlpha]);
  else return s.mChannels[S::kAlpha];
}

// ---- grey views (the grey of a colour pixel is its green channel) ------------------------------------

// The mean of the two channels of a 2D32f pixel: added in single precision, halved in double.
inline double Mean2D(const Pixel2D32f& s) { return double(s.mChannels[0] + s.mChannels[1]) * 0.5; }

template <class S>
inline uint32_t Grey8(const S& s) {
  using namespace channel;
  constexpr Kind k = kKind<S>;
  if constexpr (k == Kind::Colour8 || k == Kind::Colour16 || k == Kind::ColourF || k == Kind::RGB565)
    return Colour8(s).g;
  else if constexpr (k == Kind::UInt8 || k == Kind::Alpha8) return s.mValue;
  else if constexpr (k == Kind::UInt16) return s.mValue >> 8;
  else if constexpr (k == Kind::Float32) return C8Single(s.mValue);
  else if constexpr (k == Kind::Double64) return C8(s.mValue);
  else if constexpr (k == Kind::GreyAlpha32f) return C8(s.mChannels[0]);
  else if constexpr (k == Kind::TwoD32f) return C8(Mean2D(s));
  else return s.mChannels[0];  // GreyAlpah8
}

template <class S>
inline uint32_t Grey16(const S& s) {
  using namespace channel;
  constexpr Kind k = kKind<S>;
  if constexpr (k == Kind::Colour8 || k == Kind::Colour16 || k == Kind::ColourF || k == Kind::RGB565)
    return Colour16(s).g;
  else if constexpr (k == Kind::UInt8 || k == Kind::Alpha8) return uint32_t(s.mValue) << 8;
  else if constexpr (k == Kind::UInt16) return s.mValue;
  else if constexpr (k == Kind::Float32 || k == Kind::Double64) return C16(s.mValue);
  else if constexpr (k == Kind::GreyAlpha32f) return C16(s.mChannels[0]);
  else if constexpr (k == Kind::TwoD32f) return C16(Mean2D(s));
  else return s.mChannels[0] * 257u;  // GreyAlpah8
}

template <class S>
inline float GreyF32(const S& s) {
  using namespace channel;
  constexpr Kind k = kKind<S>;
  if constexpr (k == Kind::Colour8) return float(s.mChannels[S::kGreen]) * kInv255f;
  else if constexpr (k == Kind::GreyAlpha8) return float(s.mChannels[0]) * kInv255f;
  else if constexpr (k == Kind::Colour16) return float(s.mChannels[S::kGreen]) * kInv65535f;
  else if constexpr (k == Kind::ColourF) return s.mChannels[S::kGreen];
  else if constexpr (k == Kind::RGB565) return float(Green565(s.mWord) / 255.0);
  else if constexpr (k == Kind::UInt8 || k == Kind::Alpha8) return float(uint32_t(s.mValue) << 8) / 65535.0f;
  else if constexpr (k == Kind::UInt16) return float(s.mValue) / 65535.0f;
  else if constexpr (k == Kind::Float32 || k == Kind::Double64) return float(s.mValue);
  else if constexpr (k == Kind::GreyAlpha32f) return s.mChannels[0];
  else return float(Mean2D(s));  // 2D32f
}

template <class S>
inline double GreyF64(const S& s) {
  using namespace channel;
  constexpr Kind k = kKind<S>;
  if constexpr (k == Kind::Colour8) return double(s.mChannels[S::kGreen]) * kInv255;
  else if constexpr (k == Kind::GreyAlpha8) return double(s.mChannels[0]) * kInv255;
  else if constexpr (k == Kind::Colour16) return double(s.mChannels[S::kGreen]) * kInv65535;
  else if constexpr (k == Kind::ColourF) return s.mChannels[S::kGreen];
  else if constexpr (k == Kind::RGB565) return Green565(s.mWord) / 255.0;
  else if constexpr (k == Kind::UInt8 || k == Kind::Alpha8) return double(uint32_t(s.mValue) << 8) / 65535.0;
  else if constexpr (k == Kind::UInt16) return double(s.mValue) / 65535.0;
  else if constexpr (k == Kind::Float32 || k == Kind::Double64) return double(s.mValue);
  else if constexpr (k == Kind::GreyAlpha32f) return double(s.mChannels[0]);
  else return double(float(Mean2D(s)));  // 2D32f: the single-precision mean, widened
}

}  // namespace vek::gfx::rowops
