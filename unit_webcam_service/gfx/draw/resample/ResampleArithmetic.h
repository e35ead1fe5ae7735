// Internal to the resampling units: the per-pixel arithmetic of resampling and row combination,
// written once over a channel view of every pixel class. Integer channels are weighed in 1/256 and
// truncated; float and double channels are weighed in double and rounded once to their type.
#pragma once

#include "unit_webcam_service/gfx/image/PixelTypes.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleKernels.h"

#include <cstdint>
#include <type_traits>

namespace vek::gfx::resample {

// The channels of a pixel as values: Load widens, Store narrows (keeping the low bits of integer
// results, rounding float results once).
template <class P>
struct Layout;

template <class T, int R, int G, int B, int A, int Code, int N>
struct Layout<PixelRGBABase<T, R, G, B, A, Code, N>> {
  using P = PixelRGBABase<T, R, G, B, A, Code, N>;
  using Value = int32_t;
  // Sums of 16-bit channels over many rows need more than 32 bits.
  using Acc = std::conditional_t<sizeof(T) == 2, int64_t, int32_t>;
  static constexpr int kChannels = N;
  static constexpr bool kFloat = false;
  static constexpr bool kGreyAlpha = Code == PixelFormat_GreyAlpah8;
  static constexpr bool kPlain = true;  // every channel is one element
  static constexpr Value kMax = sizeof(T) == 1 ? 255 : 65535;
  using Element = T;
  static void Load(const P& p, Value (&v)[N]) {
    for (int c = 0; c < N; ++c) v[c] = p.mChannels[c];
  }
  static void Store(P& p, const Value (&v)[N]) {
    for (int c = 0; c < N; ++c) p.mChannels[c] = T(v[c]);
  }
};

template <class T, int Code, int IsAlpha>
struct Layout<PixelSingleChannel<T, Code, IsAlpha>> {
  using P = PixelSingleChannel<T, Code, IsAlpha>;
  using Value = int32_t;
  using Acc = std::conditional_t<sizeof(T) == 2, int64_t, int32_t>;
  static constexpr int kChannels = 1;
  static constexpr bool kFloat = false;
  static constexpr bool kGreyAlpha = false;
  static constexpr bool kPlain = true;
  static constexpr Value kMax = sizeof(T) == 1 ? 255 : 65535;
  using Element = T;
  static void Load(const P& p, Value (&v)[1]) { v[0] = p.mValue; }
  static void Store(P& p, const Value (&v)[1]) { p.mValue = T(v[0]); }
};

template <>
struct Layout<PixelRGB565> {
  using P = PixelRGB565;
  using Value = int32_t;
  using Acc = int32_t;
  static constexpr int kChannels = 3;
  static constexpr bool kFloat = false;
  static constexpr bool kGreyAlpha = false;
  static constexpr bool kPlain = false;
  static constexpr Value kMax = 255;
  // Widened by plain shifts, without bit replication.
  static void Load(const P& p, Value (&v)[3]) {
    v[0] = (p.mWord >> 8) & 0xF8;
    v[1] = (p.mWord >> 3) & 0xFC;
    v[2] = (p.mWord << 3) & 0xFF;
  }
  static void Store(P& p, const Value (&v)[3]) {
    const uint32_t r = uint32_t(v[0]) & 0xFF, g = uint32_t(v[1]) & 0xFF, b = uint32_t(v[2]) & 0xFF;
    p.mWord = uint16_t(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
  }
};

template <class T, int R, int G, int B, int A, int Code, int N>
struct Layout<PixelRGBAFloatBase<T, R, G, B, A, Code, N>> {
  using P = PixelRGBAFloatBase<T, R, G, B, A, Code, N>;
  using Value = double;
  using Acc = double;
  static constexpr int kChannels = N;
  static constexpr bool kFloat = true;
  static constexpr bool kGreyAlpha = Code == PixelFormat_GreyAlpah32f;
  static constexpr bool kPlain = true;
  static constexpr double kMax = 1.0;
  using Element = T;
  static void Load(const P& p, Value (&v)[N]) {
    for (int c = 0; c < N; ++c) v[c] = p.mChannels[c];
  }
  static void Store(P& p, const Value (&v)[N]) {
    for (int c = 0; c < N; ++c) p.mChannels[c] = T(v[c]);
  }
};

template <class T, int Code, int Flag>
struct Layout<PixelSingleChannelFloat<T, Code, Flag>> {
  using P = PixelSingleChannelFloat<T, Code, Flag>;
  using Value = double;
  using Acc = double;
  static constexpr int kChannels = 1;
  static constexpr bool kFloat = true;
  static constexpr bool kGreyAlpha = false;
  static constexpr bool kPlain = true;
  static constexpr double kMax = 1.0;
  using Element = T;
  static void Load(const P& p, Value (&v)[1]) { v[0] = p.mValue; }
  static void Store(P& p, const Value (&v)[1]) { p.mValue = T(v[0]); }  // Double64 keeps the double
};

// Two samples: integer (w0 a + w1 b) >> 8, limited to the channel's maximum (weights rounded
// separately can sum to 257, which would carry a bright 16-bit pair past 65535); float
// w0 a + w1 b in double. A grey-and-alpha result is opaque.
template <class P, class W>
inline P TwoSample(const P& inA, const P& inB, W inW0, W inW1) {
  using L = Layout<P>;
  constexpr int N = L::kChannels;
  typename L::Value a[N], b[N], out[N];
  L::Load(inA, a);
  L::Load(inB, b);
  for (int c = 0; c < N; ++c) {
    if constexpr (L::kFloat) {
      out[c] = inW0 * a[c] + inW1 * b[c];
    } else {
      const typename L::Acc v = (typename L::Acc(inW0) * a[c] + typename L::Acc(inW1) * b[c]) >> 8;
      out[c] = v > L::kMax ? L::kMax : typename L::Value(v);
    }
  }
  if constexpr (L::kGreyAlpha) out[1] = L::kMax;
  P result;
  L::Store(result, out);
  return result;
}

// The weighted mean of samples: integer sums divided (truncating) by the weight total, each middle
// sample weighing 256; float sums in double times the reciprocal of the total, each middle sample
// weighing 1.0. The caller supplies the middle samples in order through inMiddle(j, values).
template <class P, bool kRowCombination, class W, class Middle>
inline P WeightedMean(const P& inA, const P& inB, W inW0, W inW1, int inMiddleCount, Middle&& inMiddle) {
  using L = Layout<P>;
  using Acc = typename L::Acc;
  constexpr int N = L::kChannels;
  typename L::Value a[N], b[N], m[N], out[N];
  L::Load(inA, a);
  L::Load(inB, b);
  Acc sum[N];
  if constexpr (L::kFloat) {
    // The horizontal pass adds w0 a, the middle samples, then w1 b; the row combination adds
    // w0 r0 + w1 r1 first, then the middle rows.
    for (int c = 0; c < N; ++c) sum[c] = kRowCombination ? inW0 * a[c] + inW1 * b[c] : inW0 * a[c];
    for (int j = 0; j < inMiddleCount; ++j) {
      inMiddle(j, m);
      for (int c = 0; c < N; ++c) sum[c] += m[c];
    }
    double total;
    if constexpr (kRowCombination) {
      total = inW0 + inW1 + double(inMiddleCount);
    } else {
      for (int c = 0; c < N; ++c) sum[c] += inW1 * b[c];
      total = inW0 + double(inMiddleCount) + inW1;
    }
    const double reciprocal = 1.0 / total;
    for (int c = 0; c < N; ++c) out[c] = sum[c] * reciprocal;
  } else {
    Acc mid[N] = {};
    for (int j = 0; j < inMiddleCount; ++j) {
      inMiddle(j, m);
      for (int c = 0; c < N; ++c) mid[c] += m[c];
    }
    const Acc total = Acc(inW0) + Acc(inW1) + Acc(256) * inMiddleCount;
    for (int c = 0; c < N; ++c) {
      sum[c] = Acc(inW0) * a[c] + Acc(inW1) * b[c] + Acc(256) * mid[c];
      out[c] = total > 0 ? typename L::Value(sum[c] / total) : a[c];
    }
  }
  P result;
  L::Store(result, out);
  return result;
}

// The combination of rows for one pixel x, as BlendRows and the blending writers do it. Float
// totals: BlendRows adds the middle count at once, the blending writers add 1.0 per middle row.
template <class P, bool kTotalPerRow = false>
inline P CombineRows(int x, const P* inRow0, const P* inRow1, const P* const* inMiddleRows,
                     ResampleWeightOf<P> inW0, ResampleWeightOf<P> inW1, int inMiddleCount) {
  using L = Layout<P>;
  if (inMiddleCount == 0) return TwoSample(inRow0[x], inRow1[x], inW0, inW1);
  if constexpr (L::kFloat && kTotalPerRow) {
    constexpr int N = L::kChannels;
    typename L::Value a[N], b[N], m[N], out[N];
    L::Load(inRow0[x], a);
    L::Load(inRow1[x], b);
    double sum[N];
    for (int c = 0; c < N; ++c) sum[c] = inW0 * a[c] + inW1 * b[c];
    double total = inW0 + inW1;
    for (int j = 0; j < inMiddleCount; ++j) {
      L::Load(inMiddleRows[j][x], m);
      for (int c = 0; c < N; ++c) sum[c] += m[c];
      total += 1.0;
    }
    const double reciprocal = 1.0 / total;
    for (int c = 0; c < N; ++c) out[c] = sum[c] * reciprocal;
    P result;
    L::Store(result, out);
    return result;
  } else {
    return WeightedMean<P, true>(inRow0[x], inRow1[x], inW0, inW1, inMiddleCount,
                                 [&](int j, typename L::Value(&m)[L::kChannels]) { L::Load(inMiddleRows[j][x], m); });
  }
}

}  // namespace vek::gfx::resample
