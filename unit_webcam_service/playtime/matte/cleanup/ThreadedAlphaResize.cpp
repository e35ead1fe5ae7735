#include "unit_webcam_service/playtime/matte/cleanup/ThreadedAlphaResize.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

namespace {
const bool kAlphaResizeHasAVX2 = CpuHasAVX2();
}  // namespace

template <int N>
void ThreadedAlphaResize<N>::MarkEdgeCells(const Image& inMatte, std::vector<uint8_t>& outMarks, uint8_t inLowThreshold,
                                           uint8_t inHighThreshold) {
  const int32_t w = int32_t(inMatte.GetWidth()), h = int32_t(inMatte.GetHeight());
  // A cell is an edge where its class is the middle one or differs from the cell left of it or
  // above it. Horizontally a mark spreads from the edge cells in columns x - (R - 1) .. x + R, then
  // vertically from rows y - R .. y + R: whole rows at a time, over an edge row with R empty cells
  // either side, so the loops need no bounds tests.
  // Kept by the calling thread between frames; each is sized and every entry read is written below.
  thread_local std::vector<uint8_t> rowClasses, aboveClasses, edge, across;
  rowClasses.resize(static_cast<size_t>(w));
  aboveClasses.resize(static_cast<size_t>(w));
  edge.assign(static_cast<size_t>(w) + 2 * R, 0);
  across.resize(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = inMatte.GetRow(y);
    const uint8_t* above = y > 0 ? aboveClasses.data() : nullptr;
    uint8_t* e = &edge[R];
    // The first column has no left neighbour, so the vector form starts at the second.
    MatteEdgeRow(row, above, inLowThreshold, inHighThreshold, 0, std::min(w, 1), rowClasses.data(), e);
    int32_t done = std::min(w, 1);
    if (kAlphaResizeHasAVX2) done = MatteEdgeRowAVX2(row, above, inLowThreshold, inHighThreshold, done, w, rowClasses.data(), e);
    MatteEdgeRow(row, above, inLowThreshold, inHighThreshold, done, w, rowClasses.data(), e);
    uint8_t* marks = &across[size_t(y) * size_t(w)];
    std::memset(marks, 0, size_t(w));
    for (int32_t u = -(R - 1); u <= R; ++u) OrRowInto(e + u, marks, w);
    std::swap(rowClasses, aboveClasses);
  }
  outMarks.assign(size_t(w) * size_t(h), 0);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* marks = &outMarks[size_t(y) * size_t(w)];
    for (int32_t v = std::max(0, y - R); v <= std::min(h - 1, y + R); ++v)
      OrRowInto(&across[size_t(v) * size_t(w)], marks, w);
  }
}

namespace {
inline uint8_t ClassOf(uint8_t inValue, uint8_t inLow, uint8_t inHigh) {
  return inValue <= inLow ? 0 : inValue < inHigh ? 1 : 2;
}
}  // namespace

void MatteEdgeRow(const uint8_t* inRow, const uint8_t* inAbove, uint8_t inLow, uint8_t inHigh, int32_t inFrom, int32_t inTo,
             uint8_t* outClasses, uint8_t* outEdge) {
  for (int32_t x = inFrom; x < inTo; ++x) {
    const uint8_t c = ClassOf(inRow[x], inLow, inHigh);
    const bool left = x > 0 && c != ClassOf(inRow[x - 1], inLow, inHigh);
    const bool up = inAbove && c != inAbove[x];
    outClasses[x] = c;
    outEdge[x] = uint8_t(c == 1 || left || up);
  }
}

void OrRowPlain(const uint8_t* inRow, uint8_t* ioRow, int32_t inFrom, int32_t inTo) {
  for (int32_t x = inFrom; x < inTo; ++x) ioRow[x] |= inRow[x];
}

#if defined(__x86_64__)
namespace {
// Two 16-byte loads as the low and high lane.
VEK_AVX2 inline __m256i LoadLanes(const uint8_t* inLow, const uint8_t* inHigh) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inLow))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(inHigh)), 1);
}

// The class of 32 values: 0 at or below the low threshold, 2 at or above the high one and above
// the low one, else 1, as 0, 1, 2 bytes.
VEK_AVX2 inline __m256i Classes32(__m256i inValues, __m256i inLow, __m256i inHigh, __m256i inOne) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i aboveLow = _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(inValues, inLow), zero), inOne);
  const __m256i atHigh = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(inHigh, inValues), zero), aboveLow);
  return _mm256_add_epi8(aboveLow, atHigh);
}
}  // namespace

VEK_AVX2 int32_t MatteEdgeRowAVX2(const uint8_t* inRow, const uint8_t* inAbove, uint8_t inLow, uint8_t inHigh,
                             int32_t inFrom, int32_t inTo, uint8_t* outClasses, uint8_t* outEdge) {
  const __m256i low = _mm256_set1_epi8(char(inLow)), high = _mm256_set1_epi8(char(inHigh));
  const __m256i one = _mm256_set1_epi8(1);
  int32_t x = inFrom;
  for (; x + 32 <= inTo; x += 32) {
    const __m256i c = Classes32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(inRow + x)), low, high, one);
    const __m256i left = Classes32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(inRow + x - 1)), low, high, one);
    __m256i same = _mm256_andnot_si256(_mm256_cmpeq_epi8(c, one), _mm256_cmpeq_epi8(c, left));
    if (inAbove)
      same = _mm256_and_si256(same,
                              _mm256_cmpeq_epi8(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inAbove + x))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outClasses + x), c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outEdge + x), _mm256_andnot_si256(same, one));
  }
  return x;
}

VEK_AVX2 int32_t OrRowAVX2(const uint8_t* inRow, uint8_t* ioRow, int32_t inWidth) {
  int32_t x = 0;
  for (; x + 32 <= inWidth; x += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inRow + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ioRow + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ioRow + x), _mm256_or_si256(a, b));
  }
  return x;
}
#else
int32_t MatteEdgeRowAVX2(const uint8_t*, const uint8_t*, uint8_t, uint8_t, int32_t inFrom, int32_t, uint8_t*, uint8_t*) {
  return inFrom;
}
int32_t OrRowAVX2(const uint8_t*, uint8_t*, int32_t) { return 0; }
#endif

void PadCellsRow(const uint8_t* inColour, const uint8_t* inMatte, int32_t inFrom, int32_t inTo, uint8_t* outCells) {
  for (int32_t x = inFrom; x < inTo; ++x) {
    uint8_t* cell = outCells + 4 * x;
    const uint8_t* colour = inColour + 3 * x;
    cell[0] = colour[0], cell[1] = colour[1], cell[2] = colour[2], cell[3] = inMatte[x];
  }
}

#if defined(__x86_64__)
// Eight cells a step from two 16-byte colour loads (12 bytes used of each) and eight matte bytes;
// it stops where a load would pass the row's last byte.
VEK_AVX2 int32_t PadCellsRowAVX2(const uint8_t* inColour, const uint8_t* inMatte, int32_t inWidth, uint8_t* outCells) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int32_t x = 0;
  for (; x + 10 <= inWidth; x += 8) {
    const __m256i colour = LoadLanes(inColour + 3 * x, inColour + 3 * x + 12);
    const __m256i alpha =
        _mm256_slli_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inMatte + x))), 24);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outCells + 4 * x),
                        _mm256_or_si256(_mm256_shuffle_epi8(colour, spread), alpha));
  }
  return x;
}
#else
int32_t PadCellsRowAVX2(const uint8_t*, const uint8_t*, int32_t, uint8_t*) { return 0; }
#endif

void OrRowInto(const uint8_t* inRow, uint8_t* ioRow, int32_t inWidth) {
  const int32_t done = kAlphaResizeHasAVX2 ? OrRowAVX2(inRow, ioRow, inWidth) : 0;
  OrRowPlain(inRow, ioRow, done, inWidth);
}

void StretchedSumRow(const uint8_t* inRow, const uint32_t* inAbove, int32_t inFrom, int32_t inTo, uint32_t& ioRunning,
                     uint32_t* outSums) {
  uint32_t running = ioRunning;
  for (int32_t x = inFrom; x < inTo; ++x) {
    running += uint32_t(std::clamp(2 * int(inRow[x]) - 128, 0, 255));
    outSums[x] = inAbove[x] + running;
  }
  ioRunning = running;
}

#if defined(__x86_64__)
VEK_AVX2 int32_t StretchedSumRowAVX2(const uint8_t* inRow, const uint32_t* inAbove, int32_t inWidth,
                                     uint32_t& ioRunning, uint32_t* outSums) {
  // Eight pixels a vector: the stretched values summed a lane, two and four lanes apart, then the
  // low half's total carried into the high half and the running sum into all.
  const int32_t done = inWidth & ~7;
  const __m256i low = _mm256_set1_epi32(-128), high = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
  __m256i carry = _mm256_set1_epi32(int32_t(ioRunning));
  for (int32_t x = 0; x < done; x += 8) {
    const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inRow + x)));
    __m256i s = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(_mm256_add_epi32(v, v), low), zero), high);
    s = _mm256_add_epi32(s, _mm256_slli_si256(s, 4));
    s = _mm256_add_epi32(s, _mm256_slli_si256(s, 8));
    const __m256i lowTotal = _mm256_shuffle_epi32(s, 0xFF);
    s = _mm256_add_epi32(s, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
    s = _mm256_add_epi32(s, carry);
    carry = _mm256_permutevar8x32_epi32(s, _mm256_set1_epi32(7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outSums + x),
                        _mm256_add_epi32(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inAbove + x))));
  }
  ioRunning = uint32_t(_mm256_cvtsi256_si32(carry));
  return done;
}
#else
int32_t StretchedSumRowAVX2(const uint8_t*, const uint32_t*, int32_t, uint32_t&, uint32_t*) { return 0; }
#endif

template <int N>
ThreadedAlphaResize<N>::ThreadedAlphaResize(const Image& inGuide, const Image& inColour, const Image& inMatte,
                                            uint8_t inLowThreshold, uint8_t inHighThreshold, int inSmoothingRadius,
                                            Image& ioOutput) {
  Run(inGuide, inColour, inMatte, inLowThreshold, inHighThreshold, inSmoothingRadius, ioOutput);
}

template <int N>
void ThreadedAlphaResize<N>::Run(const Image& inGuide, const Image& inColour, const Image& inMatte,
                                 uint8_t inLowThreshold, uint8_t inHighThreshold, int inSmoothingRadius,
                                 Image& ioOutput) {
  mWidth = int32_t(inGuide.GetWidth());
  mHeight = int32_t(inGuide.GetHeight());
  mMatteWidth = int32_t(inMatte.GetWidth());
  mMatteHeight = int32_t(inMatte.GetHeight());
  if (mMatteWidth == 0 || mMatteHeight == 0) return;
  mGuide = inGuide.GetPixels();
  mGuideStride = inGuide.GetStride();
  mMatte = inMatte.GetPixels();
  mMatteStride = inMatte.GetStride();
  mOutput = ioOutput.GetWritablePixels();
  mOutputStride = ioOutput.GetStride();
  if (!mGuide || !mMatte || !mOutput || !inColour.GetPixels()) return;
  mScaleX = mWidth / mMatteWidth;
  mScaleY = mHeight / mMatteHeight;
  mColumnStart.resize(size_t(mMatteWidth));
  mColumnCount.resize(size_t(mMatteWidth));
  for (int32_t x = 0; x < mMatteWidth; ++x) {
    mColumnStart[size_t(x)] = int32_t(int64_t(mWidth) * x / mMatteWidth);
    mColumnCount[size_t(x)] = int32_t(int64_t(mWidth) * (x + 1) / mMatteWidth) - mColumnStart[size_t(x)];
  }
  mRowStart.resize(size_t(mMatteHeight));
  mRowCount.resize(size_t(mMatteHeight));
  for (int32_t y = 0; y < mMatteHeight; ++y) {
    mRowStart[size_t(y)] = int32_t(int64_t(mHeight) * y / mMatteHeight);
    mRowCount[size_t(y)] = int32_t(int64_t(mHeight) * (y + 1) / mMatteHeight) - mRowStart[size_t(y)];
  }

  MarkEdgeCells(inMatte, mMarks, inLowThreshold, inHighThreshold);

  // Colour and matte with a border of magenta, matte 0, so the neighbour lookups need no tests.
  mPaddedWidth = mMatteWidth + 2 * R;
  const int32_t paddedHeight = mMatteHeight + 2 * R;
  mPadded.resize(size_t(mPaddedWidth) * size_t(paddedHeight) * 4);
  uint8_t* padded = mPadded.data();
  const uint8_t border[4] = {255, 0, 255, 0};
  auto fillBorder = [&](size_t inFirstCell, size_t inCells) {
    for (size_t i = inFirstCell; i < inFirstCell + inCells; ++i) std::memcpy(padded + i * 4, border, 4);
  };
  fillBorder(0, size_t(R) * size_t(mPaddedWidth));
  fillBorder(size_t(R + mMatteHeight) * size_t(mPaddedWidth), size_t(R) * size_t(mPaddedWidth));
  for (int32_t y = 0; y < mMatteHeight; ++y) {
    const size_t rowCell = size_t(y + R) * size_t(mPaddedWidth);
    fillBorder(rowCell, R);
    fillBorder(rowCell + size_t(R + mMatteWidth), R);
    const uint8_t* colour = inColour.GetRow(y);
    const uint8_t* matte = inMatte.GetRow(y);
    uint8_t* cells = padded + (rowCell + R) * 4;
    const int32_t done = kAlphaResizeHasAVX2 ? PadCellsRowAVX2(colour, matte, mMatteWidth, cells) : 0;
    PadCellsRow(colour, matte, done, mMatteWidth, cells);
  }

  // Spatial weights of the four block shapes, in 32-bit reals.
  for (int t = 0; t < 4; ++t) {
    const int32_t J = mScaleX + (t % 2), K = mScaleY + (t / 2);
    std::vector<ShapeEntry>& shape = mShapes[t];
    shape.resize(size_t(J) * size_t(K));
    for (int32_t j = 0; j < K; ++j)
      for (int32_t k = 0; k < J; ++k) {
        ShapeEntry& entry = shape[size_t(j) * size_t(J) + size_t(k)];
        entry.mOffset = j * mWidth + k;
        std::fill(std::begin(entry.mWeights), std::end(entry.mWeights), 0);
        for (int l = -R; l <= R; ++l)
          for (int m = -R; m <= R; ++m) {
            const float dx = std::fabs(float(k) - (float(m) + 0.5f) * float(J) + 0.5f) * (float(K) / float(J));
            const float dy = std::fabs(float(j) - (float(l) + 0.5f) * float(K) + 0.5f);
            const float d = std::max(dx, dy);
            const float full = float(R * K);
            entry.mWeights[(l + R) * N + (m + R)] =
                full > d ? kFullWeight : int32_t(std::trunc((1.0f - (d - full) / (0.5f * float(K))) * kRampFactor));
          }
        entry.mWeightSum = 0;
        for (int i = 0; i < N * N; ++i) entry.mWeightSum += entry.mWeights[i];
      }
  }
  for (int l = -R; l <= R; ++l)
    for (int m = -R; m <= R; ++m) mNeighbourOffsets[(l + R) * N + (m + R)] = l * mPaddedWidth + m;

  // Every output pixel is filled or copied (light), and each pixel of a marked cell weighs its
  // N x N cells besides.
  const int64_t markedCells = std::count_if(mMarks.begin(), mMarks.end(), [](uint8_t inMark) { return inMark != 0; });
  const int64_t markedPixels = markedCells * mScaleX * mScaleY;
  const int64_t resizeWork = int64_t(mWidth) * mHeight + N * N * markedPixels;
  mRowStep = RowsPerClaim(resizeWork / mMatteHeight);
  mRowCounter.store(0);
  RunJobOnPool(*this, &ThreadedAlphaResize::ResizeRows, nullptr, resizeWork);

  if (inSmoothingRadius == 0) return;
  int32_t radius = inSmoothingRadius;
  if (mWidth > 640) radius = int32_t(std::trunc(double(float(mWidth) * float(inSmoothingRadius) / 640.0f) + 0.5));
  // Summed-area table of s(v) = clamp(2v - 128, 0, 255) over the guided result; unsigned
  // arithmetic keeps window differences exact whatever the picture's size.
  const size_t stride = size_t(mWidth) + 1;
  // The table is kept by the calling thread between frames (a frame's is megabytes, which the heap
  // would map and fault in afresh each time); every entry is written below, the zero row and
  // column first.
  thread_local std::vector<uint32_t> tSums;
  if (tSums.size() < stride * size_t(mHeight + 1)) tSums.resize(stride * size_t(mHeight + 1));
  mSums = tSums.data();
  std::fill(mSums, mSums + stride, 0u);
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* row = mOutput + int64_t(y) * mOutputStride;
    const uint32_t* above = mSums + size_t(y) * stride + 1;
    uint32_t* sums = mSums + size_t(y + 1) * stride;
    sums[0] = 0;
    ++sums;
    uint32_t running = 0;
    int32_t done = 0;
    if (kAlphaResizeHasAVX2) done = StretchedSumRowAVX2(row, above, mWidth, running, sums);
    StretchedSumRow(row, above, done, mWidth, running, sums);
  }
  mColumnWindows.resize(size_t(mWidth));
  for (int32_t x = 0; x < mWidth; ++x) {
    Window& window = mColumnWindows[size_t(x)];
    window.mFirst = std::max(0, x - radius);
    window.mEnd = std::min(mWidth, x + radius + 1);
    window.mCount = window.mEnd - window.mFirst;
  }
  mRowWindows.resize(size_t(mHeight));
  for (int32_t y = 0; y < mHeight; ++y) {
    Window& window = mRowWindows[size_t(y)];
    window.mFirst = std::max(0, y - radius);
    window.mEnd = std::min(mHeight, y + radius + 1);
    window.mCount = window.mEnd - window.mFirst;
  }
  // Four table reads and a division for each pixel of a marked cell: two light pixels' work.
  const int64_t smoothWork = 2 * markedPixels;
  mRowStep = RowsPerClaim(smoothWork / mMatteHeight);
  mRowCounter.store(0);
  RunJobOnPool(*this, &ThreadedAlphaResize::SmoothRows, nullptr, smoothWork);
}

namespace {

// One guided pixel from its cell's neighbourhood, its spatial weights (and their sum) and its guide
// colour: the loops run over whole vectors of lanes. Built into the plain block kernel and its
// AVX2 twin alike, so both give the same bytes.
template <int kLanes>
__attribute__((always_inline)) inline uint8_t GuidedPixelOf(const int32_t (&inColour)[3][kLanes],
                                                             const int32_t* inAlpha, const int32_t* inWeights,
                                                             int32_t inWeightSum, const uint8_t* inGuide) {
  const int32_t g0 = inGuide[0], g1 = inGuide[1], g2 = inGuide[2];
  int32_t distances[kLanes];
  int32_t weighted = 0;
  for (int i = 0; i < kLanes; ++i) {
    distances[i] = std::abs(g0 - inColour[0][i]) + std::abs(g1 - inColour[1][i]) + std::abs(g2 - inColour[2][i]);
    weighted += inWeights[i] * distances[i];
  }
  const int32_t reference = weighted / inWeightSum + 32;
  int32_t sum = 0, total = 0;
  for (int i = 0; i < kLanes; ++i) {
    const int32_t v = std::max(reference - distances[i], 1) * inWeights[i];
    sum += v * inAlpha[i];
    total += v;
  }
  return total == 0 ? 0 : uint8_t(sum / total);
}

}  // namespace

template <int N>
void ThreadedAlphaResize<N>::GuidedBlock(const Cells& inCells, const ShapeEntry* inShape, int32_t inJ, int32_t inK,
                                         const uint8_t* inGuide, int64_t inGuideStride, uint8_t* outBlock,
                                         int64_t inOutputStride) {
  for (int32_t j = 0; j < inK; ++j)
    for (int32_t k = 0; k < inJ; ++k) {
      const ShapeEntry& shape = inShape[j * inJ + k];
      outBlock[j * inOutputStride + k] = GuidedPixelOf<kLanes>(inCells.mColour, inCells.mAlpha, shape.mWeights,
                                                               shape.mWeightSum, inGuide + j * inGuideStride + 3 * k);
    }
}

#if defined(__x86_64__)
namespace {

VEK_AVX2 inline int32_t HorizontalSum(__m256i inLanes) {
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(inLanes), _mm256_extracti128_si256(inLanes, 1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return _mm_cvtsi128_si32(sum);
}

// Sixteen 32-bit lanes as sixteen 16-bit lanes in their order.
VEK_AVX2 inline __m256i Narrow(const int32_t* inLanes) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inLanes));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inLanes + 8));
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
}

// 16-bit lanes, products summed in pairs into 32 bits: distances are at most 765 and the reference
// minus a distance lies within -733 .. 797, so every factor fits; a weight times an alpha does
// while the full weight is at most 128 (kinds 5 and up), and no pair sum or total comes near 2^31.
// With kHalfAlpha (kind 3, full weight 174) the alpha goes in as 2 (a >> 1) + (a & 1), two
// products that fit. The sums are the plain kernel's, so the bytes are.
template <int kLanes, bool kHalfAlpha>
VEK_AVX2 void GuidedBlock16(const int32_t (&inColour)[3][kLanes], const int32_t* inAlpha, const int32_t* inWeights,
                            size_t inEntryInts, const int32_t* inWeightSums, int32_t inJ, int32_t inK,
                            const uint8_t* inGuide, int64_t inGuideStride, uint8_t* outBlock, int64_t inOutputStride) {
  constexpr int V = kLanes / 16;
  const __m256i one = _mm256_set1_epi16(1);
  __m256i colour[3][V], alpha[V], odd[V];
  for (int v = 0; v < V; ++v) {
    for (int c = 0; c < 3; ++c) colour[c][v] = Narrow(inColour[c] + 16 * v);
    alpha[v] = Narrow(inAlpha + 16 * v);
    if constexpr (kHalfAlpha) {
      odd[v] = _mm256_cmpeq_epi16(_mm256_and_si256(alpha[v], one), one);
      alpha[v] = _mm256_srli_epi16(alpha[v], 1);
    }
  }
  for (int32_t j = 0; j < inK; ++j)
    for (int32_t k = 0; k < inJ; ++k) {
      const size_t entry = size_t(j * inJ + k);
      const int32_t* weights32 = inWeights + entry * inEntryInts;
      const uint8_t* g = inGuide + j * inGuideStride + 3 * k;
      const __m256i g0 = _mm256_set1_epi16(int16_t(g[0])), g1 = _mm256_set1_epi16(int16_t(g[1])),
                    g2 = _mm256_set1_epi16(int16_t(g[2]));
      __m256i weights[V], distances[V];
      __m256i weighted = _mm256_setzero_si256();
      for (int v = 0; v < V; ++v) {
        weights[v] = Narrow(weights32 + 16 * v);
        distances[v] = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_abs_epi16(_mm256_sub_epi16(g0, colour[0][v])),
                             _mm256_abs_epi16(_mm256_sub_epi16(g1, colour[1][v]))),
            _mm256_abs_epi16(_mm256_sub_epi16(g2, colour[2][v])));
        weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(weights[v], distances[v]));
      }
      const __m256i reference = _mm256_set1_epi16(int16_t(HorizontalSum(weighted) / inWeightSums[entry * inEntryInts] + 32));
      __m256i sum = _mm256_setzero_si256(), total = _mm256_setzero_si256();
      for (int v = 0; v < V; ++v) {
        const __m256i above = _mm256_max_epi16(_mm256_sub_epi16(reference, distances[v]), one);
        total = _mm256_add_epi32(total, _mm256_madd_epi16(above, weights[v]));
        const __m256i product = _mm256_madd_epi16(above, _mm256_mullo_epi16(weights[v], alpha[v]));
        if constexpr (kHalfAlpha)
          sum = _mm256_add_epi32(sum, _mm256_add_epi32(_mm256_add_epi32(product, product),
                                                       _mm256_madd_epi16(above, _mm256_and_si256(weights[v], odd[v]))));
        else
          sum = _mm256_add_epi32(sum, product);
      }
      const int32_t t = HorizontalSum(total);
      outBlock[j * inOutputStride + k] = t == 0 ? 0 : uint8_t(HorizontalSum(sum) / t);
    }
}

// 32-bit lanes, for the full weights too large for the 16-bit form.
template <int kLanes>
VEK_AVX2 void GuidedBlock32(const int32_t (&inColour)[3][kLanes], const int32_t* inAlpha, const int32_t* inWeights,
                            size_t inEntryInts, const int32_t* inWeightSums, int32_t inJ, int32_t inK,
                            const uint8_t* inGuide, int64_t inGuideStride, uint8_t* outBlock, int64_t inOutputStride) {
  constexpr int V = kLanes / 8;
  __m256i colour[3][V], alpha[V];
  for (int v = 0; v < V; ++v) {
    for (int c = 0; c < 3; ++c) colour[c][v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inColour[c] + 8 * v));
    alpha[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inAlpha + 8 * v));
  }
  const __m256i one = _mm256_set1_epi32(1);
  for (int32_t j = 0; j < inK; ++j)
    for (int32_t k = 0; k < inJ; ++k) {
      const size_t entry = size_t(j * inJ + k);
      const int32_t* weights32 = inWeights + entry * inEntryInts;
      const uint8_t* g = inGuide + j * inGuideStride + 3 * k;
      const __m256i g0 = _mm256_set1_epi32(g[0]), g1 = _mm256_set1_epi32(g[1]), g2 = _mm256_set1_epi32(g[2]);
      __m256i weights[V], distances[V];
      __m256i weighted = _mm256_setzero_si256();
      for (int v = 0; v < V; ++v) {
        weights[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights32 + 8 * v));
        distances[v] = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_abs_epi32(_mm256_sub_epi32(g0, colour[0][v])),
                             _mm256_abs_epi32(_mm256_sub_epi32(g1, colour[1][v]))),
            _mm256_abs_epi32(_mm256_sub_epi32(g2, colour[2][v])));
        weighted = _mm256_add_epi32(weighted, _mm256_mullo_epi32(weights[v], distances[v]));
      }
      const __m256i reference = _mm256_set1_epi32(HorizontalSum(weighted) / inWeightSums[entry * inEntryInts] + 32);
      __m256i sum = _mm256_setzero_si256(), total = _mm256_setzero_si256();
      for (int v = 0; v < V; ++v) {
        const __m256i value = _mm256_mullo_epi32(_mm256_max_epi32(_mm256_sub_epi32(reference, distances[v]), one), weights[v]);
        total = _mm256_add_epi32(total, value);
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(value, alpha[v]));
      }
      const int32_t t = HorizontalSum(total);
      outBlock[j * inOutputStride + k] = t == 0 ? 0 : uint8_t(HorizontalSum(sum) / t);
    }
}

}  // namespace
#endif

template <int N>
void ThreadedAlphaResize<N>::GuidedBlockAVX2(const Cells& inCells, const ShapeEntry* inShape, int32_t inJ, int32_t inK,
                                             const uint8_t* inGuide, int64_t inGuideStride, uint8_t* outBlock,
                                             int64_t inOutputStride) {
#if defined(__x86_64__)
  static_assert(sizeof(ShapeEntry) % sizeof(int32_t) == 0 && offsetof(ShapeEntry, mWeights) == 0);
  constexpr size_t kEntryInts = sizeof(ShapeEntry) / sizeof(int32_t);
  const int32_t* weights = inShape[0].mWeights;
  const int32_t* weightSums = &inShape[0].mWeightSum;
  if constexpr (kLanes % 16 == 0 && kFullWeight * 255 <= 32767)
    GuidedBlock16<kLanes, false>(inCells.mColour, inCells.mAlpha, weights, kEntryInts, weightSums, inJ, inK, inGuide,
                                 inGuideStride, outBlock, inOutputStride);
  else if constexpr (kLanes % 16 == 0 && kFullWeight * 127 <= 32767)
    GuidedBlock16<kLanes, true>(inCells.mColour, inCells.mAlpha, weights, kEntryInts, weightSums, inJ, inK, inGuide,
                                inGuideStride, outBlock, inOutputStride);
  else
    GuidedBlock32<kLanes>(inCells.mColour, inCells.mAlpha, weights, kEntryInts, weightSums, inJ, inK, inGuide,
                          inGuideStride, outBlock, inOutputStride);
#else
  GuidedBlock(inCells, inShape, inJ, inK, inGuide, inGuideStride, outBlock, inOutputStride);
#endif
}

template <int N>
void ThreadedAlphaResize<N>::ResizeRows(int) {
  ForEachClaimedRow(mRowCounter, mMatteHeight, mRowStep, [&](int32_t y) { ResizeRow(y); });
}

template <int N>
void ThreadedAlphaResize<N>::ResizeRow(int32_t inY) {
  const uint8_t* matte = mMatte + int64_t(inY) * mMatteStride;
  const uint8_t* marks = &mMarks[size_t(inY) * size_t(mMatteWidth)];
  const int32_t cy = mRowStart[size_t(inY)], K = mRowCount[size_t(inY)];
  if (K == 0) return;
  // The band's rows start as the matte stretched (a row's worth of short fills and whole-row
  // copies, not a fill per block row); the guided blocks then overwrite the marked cells.
  uint8_t* first = mOutput + int64_t(cy) * mOutputStride;
  const int32_t* columnStart = mColumnStart.data();
  const int32_t* columnCount = mColumnCount.data();
  if (mWidth == 4 * mMatteWidth) {
    // The usual quarter-size matte: one word per cell.
    for (int32_t x = 0; x < mMatteWidth; ++x) {
      const uint32_t word = uint32_t(matte[x]) * 0x01010101u;
      std::memcpy(first + 4 * x, &word, 4);
    }
  } else {
    for (int32_t x = 0; x < mMatteWidth; ++x) std::memset(first + columnStart[x], matte[x], size_t(columnCount[x]));
  }
  for (int32_t j = 1; j < K; ++j) std::memcpy(first + int64_t(j) * mOutputStride, first, size_t(mWidth));
  for (int32_t x = 0; x < mMatteWidth; ++x) {
    if (!marks[x]) continue;
    const int32_t cx = mColumnStart[size_t(x)], J = mColumnCount[size_t(x)];
    const std::vector<ShapeEntry>& shape = mShapes[(J - mScaleX) + 2 * (K - mScaleY)];
    // The cell's neighbourhood once for all its block's pixels, laid out so the loops over the
    // lanes run as vectors; padding lanes hold 0 and weigh 0.
    const uint8_t* centre = &mPadded[(size_t(inY + R) * size_t(mPaddedWidth) + size_t(x + R)) * 4];
    Cells cells{};
    for (int i = 0; i < N * N; ++i) {
      const uint8_t* p = centre + mNeighbourOffsets[i] * 4;
      cells.mColour[0][i] = p[0], cells.mColour[1][i] = p[1], cells.mColour[2][i] = p[2], cells.mAlpha[i] = p[3];
    }
    const uint8_t* guide = mGuide + int64_t(cy) * mGuideStride + int64_t(cx) * 3;
    uint8_t* out = mOutput + int64_t(cy) * mOutputStride + cx;
    if (kAlphaResizeHasAVX2)
      GuidedBlockAVX2(cells, shape.data(), J, K, guide, mGuideStride, out, mOutputStride);
    else
      GuidedBlock(cells, shape.data(), J, K, guide, mGuideStride, out, mOutputStride);
  }
}

template <int N>
void ThreadedAlphaResize<N>::SmoothRows(int) {
  ForEachClaimedRow(mRowCounter, mMatteHeight, mRowStep, [&](int32_t y) { SmoothRow(y); });
}

template <int N>
void ThreadedAlphaResize<N>::SmoothRow(int32_t inY) {
  const size_t stride = size_t(mWidth) + 1;
  const uint8_t* marks = &mMarks[size_t(inY) * size_t(mMatteWidth)];
  const int32_t cy = mRowStart[size_t(inY)], K = mRowCount[size_t(inY)];
  for (int32_t x = 0; x < mMatteWidth; ++x) {
    if (!marks[x]) continue;
    const int32_t cx = mColumnStart[size_t(x)], J = mColumnCount[size_t(x)];
    for (int32_t Y = cy; Y < cy + K; ++Y) {
      const Window& rows = mRowWindows[size_t(Y)];
      const uint32_t* top = mSums + size_t(rows.mFirst) * stride;
      const uint32_t* bottom = mSums + size_t(rows.mEnd) * stride;
      uint8_t* out = mOutput + int64_t(Y) * mOutputStride;
      for (int32_t X = cx; X < cx + J; ++X) {
        const Window& columns = mColumnWindows[size_t(X)];
        const uint32_t sum = bottom[columns.mEnd] - bottom[columns.mFirst] - top[columns.mEnd] + top[columns.mFirst];
        out[X] = uint8_t(sum / uint32_t(columns.mCount * rows.mCount));
      }
    }
  }
}

template class ThreadedAlphaResize<3>;
template class ThreadedAlphaResize<5>;
template class ThreadedAlphaResize<7>;
template class ThreadedAlphaResize<9>;

}  // namespace vek::gfx
