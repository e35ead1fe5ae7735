#include "unit_webcam_service/gfx/ip/PixelWeighted.h"

#include <algorithm>
#include <new>

namespace vek::ip {

namespace {

// The weight of source index inIndex inside the span; a span of one pixel counts it with both of
// its weights (256 in all).
uint64_t WeightAt(const AreaSpan& inSpan, int inIndex) {
  if (inSpan.mFirst == inSpan.mLast) return static_cast<uint64_t>(inSpan.mFirstWeight + inSpan.mLastWeight);
  if (inIndex == inSpan.mFirst) return static_cast<uint64_t>(inSpan.mFirstWeight);
  if (inIndex == inSpan.mLast) return static_cast<uint64_t>(inSpan.mLastWeight);
  return 256;
}

}  // namespace

template <class I>
PixelWeighted<I>::PixelWeighted(int inSrcWidth, int inSrcHeight, int inDstWidth, int inDstHeight)
    : mSrcWidth(inSrcWidth),
      mSrcHeight(inSrcHeight),
      mDstWidth(inDstWidth),
      mDstHeight(inDstHeight),
      mColumns(BuildPixelWeightedTable(inSrcWidth, inDstWidth)),
      mRows(BuildPixelWeightedTable(inSrcHeight, inDstHeight)) {
  try {
    mTapStart.reserve(mColumns.size() + 1);
    mColumnOnes.reserve(mColumns.size());
    uint64_t widest = 0;
    for (const AreaSpan& span : mColumns) {
      mTapStart.push_back(static_cast<int32_t>(mTapElement.size()));
      uint64_t ones = 0;
      for (int i = span.mFirst; i <= span.mLast; ++i) {
        const uint64_t weight = WeightAt(span, i);
        ones += weight;
        if (weight == 0) continue;
        mTapElement.push_back(i * PixelTraits<I>::kChannels);
        mTapWeight.push_back(static_cast<uint32_t>(weight));
      }
      mColumnOnes.push_back(ones);
      widest = std::max(widest, ones);
    }
    mTapStart.push_back(static_cast<int32_t>(mTapElement.size()));
    uint64_t tallest = 0;
    for (const AreaSpan& span : mRows) {
      uint64_t ones = 0;
      for (int i = span.mFirst; i <= span.mLast; ++i) ones += WeightAt(span, i);
      tallest = std::max(tallest, ones);
    }
    // A column sum times a row weight, and an output's total, must both stay below 2^32.
    const uint64_t columnSum = widest * PixelTraits<I>::kMax;
    mNarrowSums = columnSum * 256 < (uint64_t(1) << 32) && columnSum * tallest / 256 < (uint64_t(1) << 32);
    // Whole factors: output x takes source pixels kx x .. kx x + kx - 1 of weight 256 each, output
    // y rows ky y .. ky y + ky - 1; the mean of the block is then exactly total / ones.
    const auto wholeBlock = [](const std::vector<AreaSpan>& inSpans, int inSource) {
      const int count = static_cast<int>(inSpans.size());
      if (count == 0 || inSource % count != 0) return 0;
      const int k = inSource / count;
      for (int o = 0; o < count; ++o) {
        const AreaSpan& span = inSpans[static_cast<size_t>(o)];
        int first = -1, last = -1;
        for (int i = span.mFirst; i <= span.mLast; ++i) {
          const uint64_t weight = WeightAt(span, i);
          if (weight == 0) continue;
          if (weight != 256 || (last >= 0 && i != last + 1)) return 0;
          if (first < 0) first = i;
          last = i;
        }
        if (first != o * k || last != o * k + k - 1) return 0;
      }
      return k;
    };
    const int kx = wholeBlock(mColumns, inSrcWidth), ky = wholeBlock(mRows, inSrcHeight);
    const uint64_t pixels = uint64_t(kx) * uint64_t(ky);
    // floor(s / n) is (s x ceil(2^40 / n)) >> 40 for every s up to n x kMax while n x n x kMax
    // stays below 2^40 (the error of the reciprocal stays under 1 / n); the sums then fit 32 bits.
    if (pixels > 0 && pixels * pixels * PixelTraits<I>::kMax < (uint64_t(1) << 40)) {
      mBlockWidth = kx;
      mBlockHeight = ky;
      mBlockReciprocal = ((uint64_t(1) << 40) + pixels - 1) / pixels;
    }
  } catch (const std::bad_alloc&) {
    mColumns.clear();
  }
}

template <class I>
template <class Sum>
void PixelWeighted<I>::Run(const I& inSource, I& ioDestination) const {
  using E = typename PixelTraits<I>::Element;
  constexpr int C = PixelTraits<I>::kChannels;
  const size_t width = static_cast<size_t>(mDstWidth);
  const size_t rowLength = static_cast<size_t>(mSrcWidth) * C;
  const int32_t* __restrict tapStart = mTapStart.data();
  const int32_t* __restrict tapElement = mTapElement.data();
  const uint32_t* __restrict tapWeight = mTapWeight.data();
  const uint64_t* __restrict columnOnes = mColumnOnes.data();
  std::vector<Sum> totals(width * C);
  std::vector<Sum> ones(width);
  // Whole-weight rows add up in 32 bits (a span of at most 65536 rows of 16-bit samples).
  std::vector<uint32_t> fullRows(rowLength);
  Sum* __restrict total = totals.data();
  Sum* __restrict one = ones.data();
  uint32_t* __restrict full = fullRows.data();

  // Adds each output's column-weighted sum of one row, times inRowWeight / 256, to the totals.
  auto addColumns = [&](const auto* __restrict inRow, Sum inRowWeight, bool inScale) {
    for (size_t x = 0; x < width; ++x) {
      Sum sum[C] = {};
      for (int t = tapStart[x]; t < tapStart[x + 1]; ++t) {
        const auto* __restrict pixel = inRow + tapElement[t];
        const Sum weight = tapWeight[t];
        for (int c = 0; c < C; ++c) sum[c] += weight * pixel[c];
      }
      for (int c = 0; c < C; ++c) total[x * C + c] += inScale ? (sum[c] * inRowWeight) >> 8 : sum[c];
    }
  };

  for (int y = 0; y < mDstHeight; ++y) {
    const AreaSpan& rows = mRows[static_cast<size_t>(y)];
    std::fill(totals.begin(), totals.end(), 0);
    std::fill(ones.begin(), ones.end(), 0);
    // Rows of weight 256 lose nothing to the division by 256, and the column sums are linear: they
    // are added up first and their columns weighted once.
    Sum fullCount = 0;
    for (int r = rows.mFirst; r <= rows.mLast; ++r) {
      const Sum wy = static_cast<Sum>(WeightAt(rows, r));
      // A row of weight 0 adds 0 to both totals.
      if (wy == 0) continue;
      const E* __restrict source = ElementRow(inSource, r);
      if (wy == 256 && rows.mLast - rows.mFirst < 65536) {
        if (fullCount == 0) {
          for (size_t i = 0; i < rowLength; ++i) full[i] = source[i];
        } else {
          for (size_t i = 0; i < rowLength; ++i) full[i] += source[i];
        }
        ++fullCount;
        continue;
      }
      addColumns(source, wy, true);
      for (size_t x = 0; x < width; ++x) one[x] += (static_cast<Sum>(columnOnes[x]) * wy) >> 8;
    }
    if (fullCount) {
      addColumns(full, 256, false);
      for (size_t x = 0; x < width; ++x) one[x] += static_cast<Sum>(columnOnes[x]) * fullCount;
    }
    E* __restrict out = ElementRow(ioDestination, y);
    // The means by a multiply with the divisor's reciprocal, made exact by a step either way; the
    // divisor is usually the same across the row, so its reciprocal is worked out once.
    uint64_t divisor = 0;
    double reciprocal = 0.0;
    for (size_t x = 0; x < width; ++x) {
      if (one[x] != divisor) divisor = one[x], reciprocal = 1.0 / static_cast<double>(divisor);
      for (int c = 0; c < C; ++c) {
        const uint64_t sum = total[x * C + c];
        uint64_t mean = 0;
        if (divisor) {
          const double estimate = static_cast<double>(sum) * reciprocal;
          if (estimate >= double(PixelTraits<I>::kMax) + 2.0) {
            mean = PixelTraits<I>::kMax;
          } else {
            mean = static_cast<uint64_t>(estimate);
            while (mean * divisor > sum) --mean;
            while ((mean + 1) * divisor <= sum) ++mean;
          }
        }
        out[x * C + c] = static_cast<E>(std::min<uint64_t>(mean, PixelTraits<I>::kMax));
      }
    }
  }
}

template <class I>
void PixelWeighted<I>::RunBlocks(const I& inSource, I& ioDestination) const {
  using E = typename PixelTraits<I>::Element;
  constexpr int C = PixelTraits<I>::kChannels;
  const size_t width = static_cast<size_t>(mDstWidth);
  const size_t rowLength = static_cast<size_t>(mSrcWidth) * C;
  const size_t blockRow = static_cast<size_t>(mBlockWidth) * C;
  // The block rows' sums, kept by the calling thread between frames.
  thread_local std::vector<uint32_t> sums;
  if (sums.size() < rowLength) sums.resize(rowLength);
  uint32_t* __restrict sum = sums.data();
  for (int y = 0; y < mDstHeight; ++y) {
    const int first = y * mBlockHeight;
    const E* __restrict source = ElementRow(inSource, first);
    for (size_t i = 0; i < rowLength; ++i) sum[i] = source[i];
    for (int r = 1; r < mBlockHeight; ++r) {
      source = ElementRow(inSource, first + r);
      for (size_t i = 0; i < rowLength; ++i) sum[i] += source[i];
    }
    E* __restrict out = ElementRow(ioDestination, y);
    for (size_t x = 0; x < width; ++x) {
      const uint32_t* __restrict block = sum + x * blockRow;
      uint32_t total[C] = {};
      for (size_t j = 0; j < blockRow; j += C)
        for (int c = 0; c < C; ++c) total[c] += block[j + static_cast<size_t>(c)];
      for (int c = 0; c < C; ++c) out[x * C + c] = static_cast<E>((uint64_t(total[c]) * mBlockReciprocal) >> 40);
    }
  }
}

template <class I>
bool PixelWeighted<I>::Resize(const I& inSource, I& ioDestination) {
  if (!HasSizes(inSource, ioDestination, mSrcWidth, mSrcHeight, mDstWidth, mDstHeight)) return false;
  if (mColumns.empty() || mRows.empty() || mColumnOnes.size() != mColumns.size()) return false;
  // Sums of wide spans of 16-bit values outgrow 32 bits; narrower ones are quicker in 32.
  if (mBlockReciprocal != 0)
    RunBlocks(inSource, ioDestination);
  else if (mNarrowSums)
    Run<uint32_t>(inSource, ioDestination);
  else
    Run<uint64_t>(inSource, ioDestination);
  return true;
}

template class PixelWeighted<GreyImage>;
template class PixelWeighted<RGBImage>;

}  // namespace vek::ip
