#include "unit_webcam_service/gfx/ip/LinearResizer.h"
#include "unit_webcam_service/gfx/ip/LinearRowKernels.h"

#include "vek/CpuFeatures.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::ip {

namespace {

template <class E, int C>
void FilterRowPlain(const E* __restrict inSource, const LinearTap* __restrict inColumns, int inFrom, int inTo,
                    uint32_t* __restrict outSlot) {
  for (int x = inFrom; x < inTo; ++x) {
    const LinearTap column = inColumns[x];
    const uint32_t wx0 = static_cast<uint32_t>(column.mFirstWeight);
    const uint32_t wx1 = static_cast<uint32_t>(column.mSecondWeight);
    const E* __restrict a = inSource + column.mFirst * C;
    const E* __restrict b = inSource + column.mSecond * C;
    for (int c = 0; c < C; ++c) outSlot[x * C + c] = wx0 * a[c] + wx1 * b[c];
  }
}

}  // namespace

void LinearRowRGBPlain(const uint8_t* inSource, const LinearTap* inColumns, int inFrom, int inTo, uint32_t* outSlot) {
  FilterRowPlain<uint8_t, 3>(inSource, inColumns, inFrom, inTo, outSlot);
}

void LinearBlendRowsPlain(const uint32_t* inTop, const uint32_t* inBottom, uint32_t inTopWeight, uint32_t inBottomWeight,
                          int inFrom, int inTo, uint8_t* outRow) {
  for (int i = inFrom; i < inTo; ++i) outRow[i] = uint8_t((inTopWeight * inTop[i] + inBottomWeight * inBottom[i] + 0x8000) >> 16);
}

#if defined(__x86_64__)
namespace {

// Eight 4-byte loads into lanes, one by one: a hardware gather is slower than this on processors
// that microcode it.
VEK_AVX2 inline __m256i LoadLanes(const uint8_t* inBase, const int32_t* inOffsets) {
  auto at = [&](int inK) {
    uint32_t v;
    std::memcpy(&v, inBase + inOffsets[inK], 4);
    return int(v);
  };
  return _mm256_setr_epi32(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
}

}  // namespace

VEK_AVX2 int LinearRowRGBAVX2(const uint8_t* inSource, const LinearRowLanes& inLanes, int inCount, uint32_t* outSlot) {
  const int done = inCount & ~7;
  const __m256i low = _mm256_set1_epi32(0xFF);
  // Lane orders that interleave three channel vectors into R G B triples across three vectors.
  const __m256i spread0 = _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2);
  const __m256i spread1 = _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5);
  const __m256i spread2 = _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7);
  for (int x = 0; x < done; x += 8) {
    const __m256i a = LoadLanes(inSource, inLanes.mFirstBytes + x);
    const __m256i b = LoadLanes(inSource, inLanes.mSecondBytes + x);
    const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inLanes.mWeightPairs + x));
    // Each lane pairs channel c of both taps as 16-bit halves: one multiply-add gives the sum.
    __m256i sums[3];
    for (int c = 0; c < 3; ++c) {
      const __m256i first = _mm256_and_si256(_mm256_srli_epi32(a, 8 * c), low);
      const __m256i second = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(b, 8 * c), low), 16);
      sums[c] = _mm256_madd_epi16(_mm256_or_si256(first, second), weights);
    }
    const __m256i r0 = _mm256_permutevar8x32_epi32(sums[0], spread0), g0 = _mm256_permutevar8x32_epi32(sums[1], spread0),
                  b0 = _mm256_permutevar8x32_epi32(sums[2], spread0);
    const __m256i r1 = _mm256_permutevar8x32_epi32(sums[0], spread1), g1 = _mm256_permutevar8x32_epi32(sums[1], spread1),
                  b1 = _mm256_permutevar8x32_epi32(sums[2], spread1);
    const __m256i r2 = _mm256_permutevar8x32_epi32(sums[0], spread2), g2 = _mm256_permutevar8x32_epi32(sums[1], spread2),
                  b2 = _mm256_permutevar8x32_epi32(sums[2], spread2);
    // R G B R G B R G | B R G B R G B R | G B R G B R G B
    uint32_t* out = outSlot + 3 * x;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blend_epi32(_mm256_blend_epi32(r0, g0, 0x92), b0, 0x24));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_blend_epi32(_mm256_blend_epi32(b1, r1, 0x92), g1, 0x24));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_blend_epi32(_mm256_blend_epi32(g2, b2, 0x92), r2, 0x24));
  }
  return done;
}

VEK_AVX2 int LinearBlendRowsAVX2(const uint32_t* inTop, const uint32_t* inBottom, uint32_t inTopWeight,
                                 uint32_t inBottomWeight, int inCount, uint8_t* outRow) {
  const int done = inCount & ~15;
  const __m256i top = _mm256_set1_epi32(int(inTopWeight)), bottom = _mm256_set1_epi32(int(inBottomWeight));
  const __m256i half = _mm256_set1_epi32(0x8000);
  auto blend = [&](int inI) VEK_AVX2 {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inTop + inI));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inBottom + inI));
    return _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(t, top), _mm256_mullo_epi32(b, bottom)), half), 16);
  };
  for (int i = 0; i < done; i += 16) {
    // Each result is a byte; packing works within 128-bit halves, so the halves are put back in order.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(blend(i), blend(i + 8)), 0xD8);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + i), _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08)));
  }
  return done;
}
#endif

template <class I>
LinearResizer<I>::LinearResizer(int inSrcWidth, int inSrcHeight, int inDstWidth, int inDstHeight, int inCode)
    : mSrcWidth(inSrcWidth),
      mSrcHeight(inSrcHeight),
      mDstWidth(inDstWidth),
      mDstHeight(inDstHeight),
      mColumns(BuildLinearTable(inSrcWidth, inDstWidth, inCode)),
      mRows(BuildLinearTable(inSrcHeight, inDstHeight, inCode)) {
  if constexpr (std::is_same_v<I, RGBImage>) {
    // The vector pass reads 4 bytes at each tap: it takes the columns up to the first whose taps
    // end within a byte of the row.
    for (const LinearTap& column : mColumns) {
      if (std::max(column.mFirst, column.mSecond) * 3 + 4 > inSrcWidth * 3) break;
      mFirstBytes.push_back(column.mFirst * 3);
      mSecondBytes.push_back(column.mSecond * 3);
      mWeightPairs.push_back(uint32_t(column.mFirstWeight) | uint32_t(column.mSecondWeight) << 16);
    }
  }
}

template <class I>
bool LinearResizer<I>::Resize(const I& inSource, I& ioDestination) {
  using E = typename PixelTraits<I>::Element;
  constexpr int C = PixelTraits<I>::kChannels;
  if (!HasSizes(inSource, ioDestination, mSrcWidth, mSrcHeight, mDstWidth, mDstHeight)) return false;
  if (mColumns.empty() || mRows.empty()) return false;
  // Horizontal pass per source row into two slots (rows r and r + 1 never share one), then the
  // vertical blend: the same integer sums as weighting the four pixels at once, and each source row
  // is filtered only once.
  const LinearTap* __restrict columns = mColumns.data();
  const size_t width = static_cast<size_t>(mDstWidth);
  const size_t rowLength = width * C;
  // Kept from call to call.
  if (mSlots.size() < rowLength * 2) mSlots.resize(rowLength * 2);
  std::vector<uint32_t>& slots = mSlots;
  int held[2] = {-1, -1};
  auto filtered = [&](int inRow) -> const uint32_t* {
    uint32_t* __restrict slot = slots.data() + rowLength * static_cast<size_t>(inRow & 1);
    if (held[inRow & 1] == inRow) return slot;
    held[inRow & 1] = inRow;
    const E* __restrict source = ElementRow(inSource, inRow);
    int done = 0;
#if defined(__x86_64__)
    if constexpr (std::is_same_v<I, RGBImage>) {
      static const bool avx2 = CpuHasAVX2();
      if (avx2) {
        const LinearRowLanes lanes{mFirstBytes.data(), mSecondBytes.data(), mWeightPairs.data()};
        done = LinearRowRGBAVX2(reinterpret_cast<const uint8_t*>(source), lanes, int(mFirstBytes.size()), slot);
      }
    }
#endif
    FilterRowPlain<E, C>(source, columns, done, int(width), slot);
    return slot;
  };
  for (int y = 0; y < mDstHeight; ++y) {
    const LinearTap row = mRows[static_cast<size_t>(y)];
    const uint32_t* __restrict top = filtered(row.mFirst);
    const uint32_t* __restrict bottom = filtered(row.mSecond);
    const uint32_t wy0 = static_cast<uint32_t>(row.mFirstWeight);
    const uint32_t wy1 = static_cast<uint32_t>(row.mSecondWeight);
    E* __restrict out = ElementRow(ioDestination, y);
    // Both weight pairs sum to 256, so the total stays below 2^32 even for 16-bit values.
    size_t i = 0;
    if constexpr (std::is_same_v<I, RGBImage>) {
#if defined(__x86_64__)
      static const bool avx2 = CpuHasAVX2();
      if (avx2) i = size_t(LinearBlendRowsAVX2(top, bottom, wy0, wy1, int(rowLength), out));
#endif
      LinearBlendRowsPlain(top, bottom, wy0, wy1, int(i), int(rowLength), out);
    } else {
      for (; i < rowLength; ++i) out[i] = static_cast<E>((wy0 * top[i] + wy1 * bottom[i] + 0x8000) >> 16);
    }
  }
  return true;
}

template class LinearResizer<GreyImage>;
template class LinearResizer<RGBImage>;

}  // namespace vek::ip
