// Element loops of the windowed filters: maximum (mode 0), minimum (mode 1) and mean (mode 2) of
// the samples of a window, channel by channel, samples taken in order with the first as the start
// value. Only the filter source's unit includes this.
#pragma once

#include "unit_webcam_service/gfx/image/PixelTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace vek::gfx::filter {

// The channels of a pixel class as an array of elements; RGB565 has its own loops.
template <class P>
struct PixelElements;
template <class T, int R, int G, int B, int A, int C, int N>
struct PixelElements<PixelRGBABase<T, R, G, B, A, C, N>> {
  using Type = T;
  static constexpr int kCount = N;
};
template <class T, int R, int G, int B, int A, int C, int N>
struct PixelElements<PixelRGBAFloatBase<T, R, G, B, A, C, N>> {
  using Type = T;
  static constexpr int kCount = N;
};
template <class T, int C, int IsAlpha>
struct PixelElements<PixelSingleChannel<T, C, IsAlpha>> {
  using Type = T;
  static constexpr int kCount = 1;
};
template <class T, int C, int Flag>
struct PixelElements<PixelSingleChannelFloat<T, C, Flag>> {
  using Type = T;
  static constexpr int kCount = 1;
};

template <class T>
inline constexpr bool kFloatElement = std::is_floating_point_v<T>;

// A sample replaces the running value only when strictly greater (maximum) or smaller (minimum):
// a NaN never replaces and a NaN start value stays; equal values keep the earlier sample.
template <int Mode, class T>
inline T Pick(T inRunning, T inSample) {
  if constexpr (Mode == 0) return inSample > inRunning ? inSample : inRunning;
  else return inSample < inRunning ? inSample : inRunning;
}

// The running sums of the element loops: double for float channels, 16 bits for 8-bit ones (up
// to 257 samples), 32 bits for 16-bit ones; wider windows take a 64-bit path.
template <class T>
using FlatSum = std::conditional_t<kFloatElement<T>, double, std::conditional_t<sizeof(T) == 1, uint16_t, uint32_t>>;

// The integer mean is the sum divided by the count, fraction dropped. (S + 1/2) / n lies at least
// 1/(2n) away from every integer, so a reciprocal product whose error stays below that truncates to
// the same quotient: in float while (max + 1) x n < 2^22, else in double.
inline bool FloatQuotientIsExact(uint64_t inMaxSample, int64_t inCount) {
  return (inMaxSample + 1) * uint64_t(inCount) < (uint64_t(1) << 22);
}

// Scalar form for every window: output columns [inFirst, inEnd) of a row of inWidth pixels, the
// window clipped to the row. Integer means sum in 64 bits.
template <class T, int N, int Mode>
void CombineClamped(const T* inSrc, T* outDst, int64_t inFirst, int64_t inEnd, int64_t inLeft, int64_t inRight,
                    int64_t inWidth) {
  for (int64_t x = inFirst; x < inEnd; ++x) {
    const int64_t a = std::max<int64_t>(0, x + inLeft);
    const int64_t e = std::max(a + 1, std::min(inWidth, x + inRight + 1));
    for (int c = 0; c < N; ++c) {
      const T* s = inSrc + size_t(a) * N + c;
      if constexpr (Mode < 2) {
        T v = *s;
        for (int64_t k = a + 1; k < e; ++k) v = Pick<Mode>(v, s[size_t(k - a) * N]);
        outDst[size_t(x) * N + c] = v;
      } else if constexpr (kFloatElement<T>) {
        double sum = double(*s);
        double count = 1.0;
        for (int64_t k = a + 1; k < e; ++k) {
          sum += double(s[size_t(k - a) * N]);
          count += 1.0;
        }
        outDst[size_t(x) * N + c] = T(sum * (1.0 / count));
      } else {
        uint64_t sum = *s;
        for (int64_t k = a + 1; k < e; ++k) sum += s[size_t(k - a) * N];
        outDst[size_t(x) * N + c] = T(sum / uint64_t(e - a));
      }
    }
  }
}

// outDst[i] for i in [0, inCount) combines inInputs[0][i] .. inInputs[n - 1][i] in that order: the
// inner columns of a row (inputs are the row shifted by each window offset) and the rows of a
// window alike. ioSum holds inCount sums for the mean.
template <class T, int Mode>
void CombineFlat(const T* const* inInputs, int64_t inN, T* outDst, size_t inCount, FlatSum<T>* ioSum) {
  const T* first = inInputs[0];
  if constexpr (Mode < 2) {
    for (size_t i = 0; i < inCount; ++i) outDst[i] = first[i];
    for (int64_t k = 1; k < inN; ++k) {
      const T* s = inInputs[k];
      for (size_t i = 0; i < inCount; ++i) outDst[i] = Pick<Mode>(outDst[i], s[i]);
    }
  } else if constexpr (kFloatElement<T>) {
    for (size_t i = 0; i < inCount; ++i) ioSum[i] = double(first[i]);
    for (int64_t k = 1; k < inN; ++k) {
      const T* s = inInputs[k];
      for (size_t i = 0; i < inCount; ++i) ioSum[i] += double(s[i]);
    }
    double count = 1.0;
    for (int64_t k = 1; k < inN; ++k) count += 1.0;
    const double r = 1.0 / count;
    for (size_t i = 0; i < inCount; ++i) outDst[i] = T(ioSum[i] * r);
  } else {
    constexpr uint64_t kMax = std::numeric_limits<T>::max();
    using Sum = FlatSum<T>;
    if (uint64_t(inN) * kMax > std::numeric_limits<Sum>::max()) {
      // Too wide for 32-bit sums.
      for (size_t i = 0; i < inCount; ++i) {
        uint64_t sum = 0;
        for (int64_t k = 0; k < inN; ++k) sum += inInputs[k][i];
        outDst[i] = T(sum / uint64_t(inN));
      }
      return;
    }
    for (size_t i = 0; i < inCount; ++i) ioSum[i] = first[i];
    for (int64_t k = 1; k < inN; ++k) {
      const T* s = inInputs[k];
      for (size_t i = 0; i < inCount; ++i) ioSum[i] += s[i];
    }
    if (sizeof(T) == 1 && inN >= 2 && inN <= 16) {
      // (S x m) >> 16 with m = 2^16 / n + 1 errs by at most 255 n / 2^16, below 1 / n for n <= 16.
      const uint16_t m = uint16_t((uint32_t(1) << 16) / uint32_t(inN) + 1);
      for (size_t i = 0; i < inCount; ++i) outDst[i] = T(uint16_t((uint32_t(ioSum[i]) * uint32_t(m)) >> 16));
    } else if (FloatQuotientIsExact(kMax, inN)) {
      const float r = 1.0f / float(inN);
      for (size_t i = 0; i < inCount; ++i) outDst[i] = T(int32_t((float(int32_t(ioSum[i])) + 0.5f) * r));
    } else {
      const double r = 1.0 / double(inN);
      for (size_t i = 0; i < inCount; ++i) outDst[i] = T(int64_t((double(ioSum[i]) + 0.5) * r));
    }
  }
}

// RGB565: red in bits 11-15, green in 5-10, blue in 0-4, each field compared or averaged on its own.
// Means widen the fields to 8 bits (red and blue << 3, green << 2) and narrow the result back.
struct Fields565 {
  uint64_t r, g, b;
};
inline Fields565 Widen565(uint16_t inWord) {
  return {uint64_t((inWord >> 11) & 31u) << 3, uint64_t((inWord >> 5) & 63u) << 2, uint64_t(inWord & 31u) << 3};
}
inline uint16_t Narrow565(uint64_t inR, uint64_t inG, uint64_t inB) {
  return uint16_t(((inR >> 3) << 11) | ((inG >> 2) << 5) | (inB >> 3));
}

template <int Mode>
inline uint16_t Pick565(uint16_t inRunning, uint16_t inSample) {
  constexpr uint16_t kMasks[3] = {0xF800, 0x07E0, 0x001F};
  uint16_t out = inRunning;
  for (uint16_t mask : kMasks) {
    const uint16_t running = inRunning & mask, sample = inSample & mask;
    if (Mode == 0 ? sample > running : sample < running) out = uint16_t((out & ~mask) | sample);
  }
  return out;
}

// The samples inSamples[0], inSamples[inStep], ... (inN of them) combined into one word.
template <int Mode>
inline uint16_t Combine565(const uint16_t* inSamples, size_t inStep, int64_t inN) {
  if constexpr (Mode < 2) {
    uint16_t v = inSamples[0];
    for (int64_t k = 1; k < inN; ++k) v = Pick565<Mode>(v, inSamples[size_t(k) * inStep]);
    return v;
  } else {
    uint64_t r = 0, g = 0, b = 0;
    for (int64_t k = 0; k < inN; ++k) {
      const Fields565 f = Widen565(inSamples[size_t(k) * inStep]);
      r += f.r, g += f.g, b += f.b;
    }
    return Narrow565(r / uint64_t(inN), g / uint64_t(inN), b / uint64_t(inN));
  }
}

template <int Mode>
void CombineClamped565(const uint16_t* inSrc, uint16_t* outDst, int64_t inFirst, int64_t inEnd, int64_t inLeft,
                       int64_t inRight, int64_t inWidth) {
  for (int64_t x = inFirst; x < inEnd; ++x) {
    const int64_t a = std::max<int64_t>(0, x + inLeft);
    const int64_t e = std::max(a + 1, std::min(inWidth, x + inRight + 1));
    outDst[x] = Combine565<Mode>(inSrc + a, 1, e - a);
  }
}

template <int Mode>
void CombineRows565(const uint16_t* const* inRows, int64_t inN, uint16_t* outDst, size_t inCount) {
  for (size_t i = 0; i < inCount; ++i) {
    if constexpr (Mode < 2) {
      uint16_t v = inRows[0][i];
      for (int64_t k = 1; k < inN; ++k) v = Pick565<Mode>(v, inRows[k][i]);
      outDst[i] = v;
    } else {
      uint64_t r = 0, g = 0, b = 0;
      for (int64_t k = 0; k < inN; ++k) {
        const Fields565 f = Widen565(inRows[k][i]);
        r += f.r, g += f.g, b += f.b;
      }
      outDst[i] = Narrow565(r / uint64_t(inN), g / uint64_t(inN), b / uint64_t(inN));
    }
  }
}

}  // namespace vek::gfx::filter
