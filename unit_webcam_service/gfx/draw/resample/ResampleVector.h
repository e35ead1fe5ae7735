// Internal to the resampling units: the element loops of the row combination and the entry points
// of the vectorised horizontal kernels. Each vector kernel returns how many entries it wrote (0 where
// the pixel type or the processor has none); the caller finishes with the per-entry rule, which gives
// the same values.
#pragma once

#include "unit_webcam_service/gfx/draw/resample/ResampleKernels.h"

#include <cstdint>
#include <type_traits>

namespace vek::gfx::resample {

// 8-bit four-channel kernels (RGBA and BGRA compute alike), chosen at run time.
int TwoTapVector8888(uint8_t* outRow, const uint8_t* inSource, const ResampleTable<int>::Entry* inEntries,
                     int inCount);
// 8-bit four-channel entries of two samples where twoTap is set, else copies of the first.
int TwoTapOrCopyVector8888(uint8_t* outRow, const uint8_t* inSource, const ResampleTable<int>::Entry* inEntries,
                           int inCount);
// 8-bit three-channel two-sample entries (RGB and BGR compute alike).
int TwoTapVector888(uint8_t* outRow, const uint8_t* inSource, const ResampleTable<int>::Entry* inEntries,
                    int inCount);
int AreaVector8888(uint8_t* outRow, const uint8_t* inSource, const ResampleTable<int>::Entry* inEntries,
                   int inCount);
int MixedVector8888(uint8_t* outRow, const uint8_t* inSource, const ResampleTable<int>::Entry* inEntries,
                    int inCount);
// The four-tap plan of an 8-bit four-channel table (empty when it does not apply), and the entries
// of its whole groups, returning how many were written.
ResampleRowPlan PrepareFourTap8888(const ResampleTable<int>& inTable);
int FourTap8888(uint8_t* outRow, const uint8_t* inSource, const ResampleRowPlan& inPlan);
// Combination of 8-bit elements: two rows, or two rows and middle rows. Return how many were done.
int BlendElementsVector8(uint8_t* outRow, int inCount, const uint8_t* inRow0, const uint8_t* inRow1,
                         int32_t inWeight0, int32_t inWeight1);
int BlendElementsMiddleVector8(uint8_t* outRow, int inCount, const uint8_t* inRow0, const uint8_t* inRow1,
                               const uint8_t* const* inMiddleRows, int32_t inWeight0, int32_t inWeight1,
                               int inMiddleCount);

// ResampleRow for the entries from inFirst on (the kernel still chosen by the whole table).
template <class P>
void ResampleEntries(P* outRow, const P* inSource, const ResampleTableOf<P>& inTable, int inFirst);

// The number of leading entries of an exact halving (index0 = 2j from the first entry's index0,
// one middle sample, weights 256 and 0) when the table's kernel applies the area rule to them; 0
// otherwise. Their values are the truncated means of two neighbouring samples.
int HalvingPrefix(const ResampleTable<int>& inTable);

// inCount four-channel pixels, each the truncated per-channel mean of source pixels 2j and 2j + 1.
void Halve8888(uint8_t* outRow, const uint8_t* inSource, int inCount);
// inCount grey bytes, each the truncated mean of source bytes 2j and 2j + 1.
void Halve8(uint8_t* outRow, const uint8_t* inSource, int inCount);

template <class P>
constexpr bool kIs8888 = std::is_same_v<P, PixelBGRA> || std::is_same_v<P, PixelRGBA>;

template <class P>
constexpr bool kIsGrey8 = std::is_same_v<P, PixelUInt8>;

template <class P>
constexpr bool kIs888 = std::is_same_v<P, PixelBGR> || std::is_same_v<P, PixelRGB>;

template <class P>
inline int TwoTapVector(P* outRow, const P* inSource, const ResampleEntryOf<P>* inEntries, int inCount) {
  if constexpr (kIs8888<P>)
    return TwoTapVector8888(reinterpret_cast<uint8_t*>(outRow), reinterpret_cast<const uint8_t*>(inSource),
                            inEntries, inCount);
  else if constexpr (kIs888<P>)
    return TwoTapVector888(reinterpret_cast<uint8_t*>(outRow), reinterpret_cast<const uint8_t*>(inSource),
                           inEntries, inCount);
  else return 0;
}

template <class P>
inline int TwoTapOrCopyVector(P* outRow, const P* inSource, const ResampleEntryOf<P>* inEntries, int inCount) {
  if constexpr (kIs8888<P>)
    return TwoTapOrCopyVector8888(reinterpret_cast<uint8_t*>(outRow), reinterpret_cast<const uint8_t*>(inSource),
                                  inEntries, inCount);
  else return 0;
}

template <class P>
inline int AreaVector(P* outRow, const P* inSource, const ResampleEntryOf<P>* inEntries, int inCount) {
  if constexpr (kIs8888<P>)
    return AreaVector8888(reinterpret_cast<uint8_t*>(outRow), reinterpret_cast<const uint8_t*>(inSource),
                          inEntries, inCount);
  else return 0;
}

template <class P>
inline int MixedVector(P* outRow, const P* inSource, const ResampleEntryOf<P>* inEntries, int inCount) {
  if constexpr (kIs8888<P>)
    return MixedVector8888(reinterpret_cast<uint8_t*>(outRow), reinterpret_cast<const uint8_t*>(inSource),
                           inEntries, inCount);
  else return 0;
}

// Element by element: without middle rows (w0 r0 + w1 r1) >> 8 limited to the maximum, or the
// double form rounded once; with middle rows the weighted mean (integer: truncating division).
template <class E, class W>
inline void BlendElements(E* outRow, int inCount, const E* inRow0, const E* inRow1, const E* const* inMiddleRows,
                          W inW0, W inW1, int inMiddleCount) {
  int i = 0;
  if constexpr (std::is_same_v<E, uint8_t>) {
    i = inMiddleCount == 0 ? BlendElementsVector8(outRow, inCount, inRow0, inRow1, inW0, inW1)
                           : BlendElementsMiddleVector8(outRow, inCount, inRow0, inRow1, inMiddleRows, inW0, inW1,
                                                        inMiddleCount);
  }
  if constexpr (std::is_floating_point_v<E>) {
    if (inMiddleCount == 0) {
      for (; i < inCount; ++i) outRow[i] = E(inW0 * double(inRow0[i]) + inW1 * double(inRow1[i]));
    } else {
      const double reciprocal = 1.0 / (inW0 + inW1 + double(inMiddleCount));
      for (; i < inCount; ++i) {
        double sum = inW0 * double(inRow0[i]) + inW1 * double(inRow1[i]);
        for (int j = 0; j < inMiddleCount; ++j) sum += double(inMiddleRows[j][i]);
        outRow[i] = E(sum * reciprocal);
      }
    }
  } else {
    using Acc = std::conditional_t<sizeof(E) == 1, int32_t, int64_t>;
    constexpr Acc kMax = sizeof(E) == 1 ? 255 : 65535;
    if (inMiddleCount == 0) {
      for (; i < inCount; ++i) {
        const Acc v = (Acc(inW0) * inRow0[i] + Acc(inW1) * inRow1[i]) >> 8;
        outRow[i] = E(v > kMax ? kMax : v);
      }
    } else {
      const Acc total = Acc(inW0) + Acc(inW1) + Acc(256) * inMiddleCount;
      for (; i < inCount; ++i) {
        Acc middle = 0;
        for (int j = 0; j < inMiddleCount; ++j) middle += inMiddleRows[j][i];
        const Acc sum = Acc(inW0) * inRow0[i] + Acc(inW1) * inRow1[i] + Acc(256) * middle;
        outRow[i] = total > 0 ? E(sum / total) : inRow0[i];
      }
    }
  }
}

}  // namespace vek::gfx::resample
