// A plain reference of the resampling arithmetic for the tests: every pixel as a list of channel
// values (RGB565 widened by shifts), each rule written straight from its formula.
#pragma once

#include "unit_webcam_service/gfx/image/PixelTypes.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleKernels.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

namespace vek::gfx::testing {

template <class P>
struct Ref;

template <class T, int R, int G, int B, int A, int Code, int N>
struct Ref<PixelRGBABase<T, R, G, B, A, Code, N>> {
  using P = PixelRGBABase<T, R, G, B, A, Code, N>;
  static constexpr int n = N;
  static constexpr bool isFloat = false;
  static constexpr double max = sizeof(T) == 1 ? 255 : 65535;
  static constexpr int greyAlpha = Code == PixelFormat_GreyAlpah8 ? 1 : -1;  // the channel forced to max
  static std::vector<double> Get(const P& p) { return std::vector<double>(p.mChannels, p.mChannels + N); }
  static P Make(const std::vector<double>& v) {
    P p;
    for (int c = 0; c < N; ++c) p.mChannels[c] = T(int64_t(v[c]) & (sizeof(T) == 1 ? 0xFF : 0xFFFF));
    return p;
  }
  static P Random(std::mt19937& r) {
    P p;
    for (int c = 0; c < N; ++c) p.mChannels[c] = T(r());
    return p;
  }
};

template <class T, int Code, int IsAlpha>
struct Ref<PixelSingleChannel<T, Code, IsAlpha>> {
  using P = PixelSingleChannel<T, Code, IsAlpha>;
  static constexpr int n = 1;
  static constexpr bool isFloat = false;
  static constexpr double max = sizeof(T) == 1 ? 255 : 65535;
  static constexpr int greyAlpha = -1;
  static std::vector<double> Get(const P& p) { return {double(p.mValue)}; }
  static P Make(const std::vector<double>& v) { return P{T(int64_t(v[0]) & (sizeof(T) == 1 ? 0xFF : 0xFFFF))}; }
  static P Random(std::mt19937& r) { return P{T(r())}; }
};

template <>
struct Ref<PixelRGB565> {
  using P = PixelRGB565;
  static constexpr int n = 3;
  static constexpr bool isFloat = false;
  static constexpr double max = 255;
  static constexpr int greyAlpha = -1;
  static std::vector<double> Get(const P& p) {
    return {double((p.mWord >> 8) & 0xF8), double((p.mWord >> 3) & 0xFC), double((p.mWord << 3) & 0xFF)};
  }
  static P Make(const std::vector<double>& v) {
    const int r = int(v[0]) & 0xFF, g = int(v[1]) & 0xFF, b = int(v[2]) & 0xFF;
    return P{uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))};
  }
  static P Random(std::mt19937& r) { return P{uint16_t(r())}; }
};

template <class T, int R, int G, int B, int A, int Code, int N>
struct Ref<PixelRGBAFloatBase<T, R, G, B, A, Code, N>> {
  using P = PixelRGBAFloatBase<T, R, G, B, A, Code, N>;
  static constexpr int n = N;
  static constexpr bool isFloat = true;
  static constexpr double max = 1.0;
  static constexpr int greyAlpha = Code == PixelFormat_GreyAlpah32f ? 1 : -1;
  static std::vector<double> Get(const P& p) { return std::vector<double>(p.mChannels, p.mChannels + N); }
  static P Make(const std::vector<double>& v) {
    P p;
    for (int c = 0; c < N; ++c) p.mChannels[c] = T(v[c]);
    return p;
  }
  static P Random(std::mt19937& r) {
    std::uniform_real_distribution<float> d(-0.25f, 1.25f);
    P p;
    for (int c = 0; c < N; ++c) p.mChannels[c] = d(r);
    return p;
  }
};

template <class T, int Code, int Flag>
struct Ref<PixelSingleChannelFloat<T, Code, Flag>> {
  using P = PixelSingleChannelFloat<T, Code, Flag>;
  static constexpr int n = 1;
  static constexpr bool isFloat = true;
  static constexpr double max = 1.0;
  static constexpr int greyAlpha = -1;
  static std::vector<double> Get(const P& p) { return {double(p.mValue)}; }
  static P Make(const std::vector<double>& v) { return P{T(v[0])}; }
  static P Random(std::mt19937& r) {
    std::uniform_real_distribution<double> d(-0.25, 1.25);
    return P{T(d(r))};
  }
};

// (w0 a + w1 b) >> 8 limited to the maximum, or w0 a + w1 b in double; grey+alpha made opaque.
template <class P, class W>
P RefTwoSample(const P& inA, const P& inB, W w0, W w1) {
  using R = Ref<P>;
  const auto a = R::Get(inA), b = R::Get(inB);
  std::vector<double> out(R::n);
  for (int c = 0; c < R::n; ++c) {
    if constexpr (R::isFloat) {
      out[c] = double(w0) * a[c] + double(w1) * b[c];
    } else {
      const int64_t v = (int64_t(w0) * int64_t(a[c]) + int64_t(w1) * int64_t(b[c])) >> 8;
      out[c] = double(v > int64_t(R::max) ? int64_t(R::max) : v);
    }
  }
  if (R::greyAlpha >= 0) out[R::greyAlpha] = R::max;
  return R::Make(out);
}

// The weighted mean of a, the middle samples and b. Integer: truncating division by
// w0 + w1 + 256 k. Float: the sum in the order given by inRowOrder (w0 a + w1 b, then the middles;
// or w0 a, the middles, then w1 b) times the reciprocal of the total.
template <class P, class W>
P RefMean(const P& inA, const std::vector<P>& inMiddle, const P& inB, W w0, W w1, bool inRowOrder,
          bool inTotalPerRow = false) {
  using R = Ref<P>;
  const auto a = R::Get(inA), b = R::Get(inB);
  std::vector<double> out(R::n);
  const int k = int(inMiddle.size());
  for (int c = 0; c < R::n; ++c) {
    if constexpr (R::isFloat) {
      double sum = inRowOrder ? double(w0) * a[c] + double(w1) * b[c] : double(w0) * a[c];
      for (const P& m : inMiddle) sum += R::Get(m)[c];
      if (!inRowOrder) sum += double(w1) * b[c];
      double total;
      if (inTotalPerRow) {
        total = double(w0) + double(w1);
        for (int j = 0; j < k; ++j) total += 1.0;
      } else {
        total = inRowOrder ? double(w0) + double(w1) + k : double(w0) + k + double(w1);
      }
      out[c] = sum * (1.0 / total);
    } else {
      int64_t sum = int64_t(w0) * int64_t(a[c]) + int64_t(w1) * int64_t(b[c]);
      for (const P& m : inMiddle) sum += 256 * int64_t(R::Get(m)[c]);
      out[c] = double(sum / (int64_t(w0) + int64_t(w1) + 256 * int64_t(k)));
    }
  }
  return R::Make(out);
}

template <class P>
bool SamePixel(const P& inA, const P& inB) {
  return std::memcmp(&inA, &inB, sizeof(P)) == 0;
}

// The value of one entry under the rule its kernel applies to it.
enum class Rule { Copy, TwoSample, Area };

template <class P>
P RefEntry(const std::vector<P>& inSource, const ResampleEntryOf<P>& e, Rule inRule) {
  switch (inRule) {
    case Rule::Copy:
      return inSource[size_t(e.index0)];
    case Rule::TwoSample:
      return RefTwoSample(inSource[size_t(e.index0)], inSource[size_t(e.index1)], e.weight0, e.weight1);
    case Rule::Area: {
      std::vector<P> middle(inSource.begin() + e.index0 + 1, inSource.begin() + e.index0 + 1 + e.middleCount);
      return RefMean(inSource[size_t(e.index0)], middle, inSource[size_t(e.index1)], e.weight0, e.weight1, false);
    }
  }
  return P{};
}

// Which rule the kernel chosen for the table applies to each entry.
template <class Table, class Entry>
Rule RuleFor(const Table& t, const Entry& e) {
  if (t.kind == 1) return Rule::Copy;
  if (t.maxMiddleCount != 0) {
    if (t.mostlyMiddle) return Rule::Area;
    return e.middleCount != 0 ? Rule::Area : (e.twoTap ? Rule::TwoSample : Rule::Copy);
  }
  if (t.mostlyAdjacent) return Rule::TwoSample;
  return e.twoTap ? Rule::TwoSample : Rule::Copy;
}


}  // namespace vek::gfx::testing
