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
LinearRowLanes MakeLinearRowLanes(const std::vector<LinearTap>& inColumns, int inSourceWidth) {
  LinearRowLanes lanes;
  for (const LinearTap& column : inColumns) {
    if (column.mFirst < 0 || column.mFirst * 3 + 8 > inSourceWidth * 3 || column.mSecond != column.mFirst + 1) break;
    lanes.mFirstBytes.push_back(column.mFirst * 3);
  }
  // Whole groups only: the rest is the plain row's.
  lanes.mFirstBytes.resize(lanes.mFirstBytes.size() & ~size_t(7));
  // Within a group, output value d (3 per column) sits in lane order 0-3, 12-15, 4-7, 16-19, 8-11,
  // 20-23 (see the kernel).
  static constexpr int kOrder[24] = {0, 1, 2, 3, 12, 13, 14, 15, 4, 5, 6, 7, 16, 17, 18, 19, 8, 9, 10, 11, 20, 21, 22, 23};
  for (size_t group = 0; group < lanes.mFirstBytes.size(); group += 8) {
    for (int d : kOrder) {
      const LinearTap& column = inColumns[group + size_t(d / 3)];
      lanes.mWeights.push_back(uint32_t(column.mFirstWeight) | uint32_t(column.mSecondWeight) << 16);
    }
  }
  return lanes;
}

namespace {

// The 8 bytes from a column's first tap: both of its pixels.
VEK_AVX2 inline __m256i LoadPairs(const uint8_t* inBase, const int32_t* inOffsets, int inA, int inB, int inC, int inD) {
  const __m128i low = _mm_castpd_si128(_mm_loadh_pd(
      _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inBase + inOffsets[inA]))),
      reinterpret_cast<const double*>(inBase + inOffsets[inB])));
  const __m128i high = _mm_castpd_si128(_mm_loadh_pd(
      _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inBase + inOffsets[inC]))),
      reinterpret_cast<const double*>(inBase + inOffsets[inD])));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

}  // namespace

VEK_AVX2 int LinearRowRGBAVX2(const uint8_t* inSource, const LinearRowLanes& inLanes, uint32_t* outSlot) {
  const int done = inLanes.Count() & ~7;
  // A 128-bit half holds two columns' pixel pairs, P (bytes 0-5) and Q (8-13). Each 32-bit result
  // takes one channel's two taps as 16-bit halves (first tap low) for one multiply-add.
  constexpr char Z = char(0x80);
  // P's R G B, Q's R.
  const __m256i pick0 = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, Z, 3, Z, 1, Z, 4, Z, 2, Z, 5, Z, 8, Z, 11, Z));
  // Q's G B, then the next half's P's R G.
  const __m256i pick1a = _mm256_broadcastsi128_si256(_mm_setr_epi8(9, Z, 12, Z, 10, Z, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z));
  const __m256i pick1b = _mm256_broadcastsi128_si256(_mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, 0, Z, 3, Z, 1, Z, 4, Z));
  // P's B, Q's R G B.
  const __m256i pick2 = _mm256_broadcastsi128_si256(_mm_setr_epi8(2, Z, 5, Z, 8, Z, 11, Z, 9, Z, 12, Z, 10, Z, 13, Z));
  const int32_t* offsets = inLanes.mFirstBytes.data();
  const __m256i* weights = reinterpret_cast<const __m256i*>(inLanes.mWeights.data());
  for (int x = 0; x < done; x += 8, offsets += 8, weights += 3) {
    // Columns 0 1 | 4 5 and 2 3 | 6 7.
    const __m256i a = LoadPairs(inSource, offsets, 0, 1, 4, 5);
    const __m256i b = LoadPairs(inSource, offsets, 2, 3, 6, 7);
    // Outputs 0-3 | 12-15, 4-7 | 16-19, 8-11 | 20-23.
    const __m256i y0 = _mm256_madd_epi16(_mm256_shuffle_epi8(a, pick0), _mm256_loadu_si256(weights));
    const __m256i y1 = _mm256_madd_epi16(
        _mm256_or_si256(_mm256_shuffle_epi8(a, pick1a), _mm256_shuffle_epi8(b, pick1b)), _mm256_loadu_si256(weights + 1));
    const __m256i y2 = _mm256_madd_epi16(_mm256_shuffle_epi8(b, pick2), _mm256_loadu_si256(weights + 2));
    uint32_t* out = outSlot + 3 * x;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(y0, y1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_permute2x128_si256(y2, y0, 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_permute2x128_si256(y1, y2, 0x31));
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
#if defined(__x86_64__)
  if constexpr (std::is_same_v<I, RGBImage>) mLanes = MakeLinearRowLanes(mColumns, inSrcWidth);
#endif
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
        done = LinearRowRGBAVX2(reinterpret_cast<const uint8_t*>(source), mLanes, slot);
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
