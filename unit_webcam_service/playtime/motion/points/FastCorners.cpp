#include "unit_webcam_service/playtime/motion/points/FastCorners.h"

#include "vek/CpuFeatures.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek::gfx {

namespace {

constexpr int kCircleSize = 16;
constexpr int kArc = 9;
constexpr int kBorder = 3;
constexpr int kFirstRoom = 512;
// Any threshold beyond this passes every pixel (below) or none (above), as one of 256 would.
constexpr int kThresholdLimit = 256;

constexpr int kCircleX[kCircleSize] = {0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1};
constexpr int kCircleY[kCircleSize] = {3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3};

// True when the 16-bit circle mask has 9 contiguous bits, wrapping from bit 15 to bit 0: in the
// mask written twice every wrapping run appears unbroken.
inline bool HasArc(uint32_t inMask) {
  const uint32_t twice = inMask | (inMask << 16);
  uint32_t run = twice & (twice >> 1);  // runs of 2
  run &= run >> 2;                      // 4
  run &= run >> 4;                      // 8
  run &= twice >> 8;                    // 9
  return run != 0;
}

inline int ClampThreshold(int inThreshold) { return std::clamp(inThreshold, -kThresholdLimit, kThresholdLimit); }

// The segment test of one pixel; the threshold is clamped already.
inline bool PassesAt(const uint8_t* inCentre, const int* inCircle, int inThreshold) {
  const int v = inCentre[0], brighter = v + inThreshold, darker = v - inThreshold;
  uint32_t bright = 0, dark = 0;
  for (int k = 0; k < kCircleSize; ++k) {
    const int c = inCentre[inCircle[k]];
    bright |= uint32_t(c > brighter) << k;
    dark |= uint32_t(c < darker) << k;
  }
  return HasArc(bright) || HasArc(dark);
}

// A list that grows by doubling; on a failed allocation it is dropped and stays failed.
struct CornerList {
  FastCorner* items = nullptr;
  int count = 0;
  int room = 0;
  bool failed = false;

  bool Start() {
    items = static_cast<FastCorner*>(std::malloc(sizeof(FastCorner) * kFirstRoom));
    room = items ? kFirstRoom : 0;
    failed = items == nullptr;
    return !failed;
  }
  void Add(int inX, int inY) {
    if (failed) return;
    if (count == room) {
      void* grown = room <= INT_MAX / 2 ? std::realloc(items, sizeof(FastCorner) * size_t(room) * 2) : nullptr;
      if (grown == nullptr) {
        std::free(items);
        items = nullptr;
        count = room = 0;
        failed = true;
        return;
      }
      items = static_cast<FastCorner*>(grown);
      room *= 2;
    }
    items[count++] = FastCorner{inX, inY};
  }
};

void DetectRowPlain(const uint8_t* inRow, const int* inCircle, int inBegin, int inEnd, int inY, int inThreshold,
                    CornerList& ioList) {
  for (int x = inBegin; x < inEnd; ++x) {
    const uint8_t* p = inRow + x;
    // A run of 9 covers two neighbouring compass points (circle pixels 0, 4, 8, 12).
    const int v = p[0], brighter = v + inThreshold, darker = v - inThreshold;
    const int c0 = p[inCircle[0]], c4 = p[inCircle[4]], c8 = p[inCircle[8]], c12 = p[inCircle[12]];
    const bool b0 = c0 > brighter, b4 = c4 > brighter, b8 = c8 > brighter, b12 = c12 > brighter;
    const bool d0 = c0 < darker, d4 = c4 < darker, d8 = c8 < darker, d12 = c12 < darker;
    if (!((b0 && b4) || (b4 && b8) || (b8 && b12) || (b12 && b0) || (d0 && d4) || (d4 && d8) || (d8 && d12) ||
          (d12 && d0)))
      continue;
    if (PassesAt(p, inCircle, inThreshold)) ioList.Add(x, inY);
  }
}

#if defined(__SSE2__)
// Sixteen pixels of a row at once; returns the first column it did not test.
int DetectRowVector(const uint8_t* inRow, const int* inCircle, int inBegin, int inEnd, int inY, int inThreshold,
                    CornerList& ioList) {
  const __m128i threshold = _mm_set1_epi8(char(uint8_t(inThreshold)));
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  const __m128i arc = _mm_set1_epi8(char(kArc));
  int x = inBegin;
  for (; x + 16 <= inEnd; x += 16) {
    const uint8_t* p = inRow + x;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Saturation keeps the strict tests exact: above v + t when v + t > 255, and below v - t
    // when v - t < 0, are impossible either way.
    const __m128i brighter = _mm_adds_epu8(v, threshold);
    const __m128i darker = _mm_subs_epu8(v, threshold);
    __m128i bright[kCircleSize], dark[kCircleSize];
    auto classify = [&](int k) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + inCircle[k]));
      bright[k] = _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(c, brighter), zero), _mm_set1_epi8(-1));
      dark[k] = _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(darker, c), zero), _mm_set1_epi8(-1));
    };
    classify(0);
    classify(4);
    classify(8);
    classify(12);
    const __m128i maybe = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_and_si128(bright[0], bright[4]), _mm_and_si128(bright[4], bright[8])),
                     _mm_or_si128(_mm_and_si128(bright[8], bright[12]), _mm_and_si128(bright[12], bright[0]))),
        _mm_or_si128(_mm_or_si128(_mm_and_si128(dark[0], dark[4]), _mm_and_si128(dark[4], dark[8])),
                     _mm_or_si128(_mm_and_si128(dark[8], dark[12]), _mm_and_si128(dark[12], dark[0]))));
    if (_mm_movemask_epi8(maybe) == 0) continue;
    for (int k = 1; k < kCircleSize; ++k)
      if (k % 4 != 0) classify(k);
    // The longest run along the circle walked round once and 9 more, per pixel.
    __m128i runBright = zero, runDark = zero, longestBright = zero, longestDark = zero;
    for (int k = 0; k < kCircleSize + kArc - 1; ++k) {
      runBright = _mm_and_si128(_mm_add_epi8(runBright, one), bright[k % kCircleSize]);
      runDark = _mm_and_si128(_mm_add_epi8(runDark, one), dark[k % kCircleSize]);
      longestBright = _mm_max_epu8(longestBright, runBright);
      longestDark = _mm_max_epu8(longestDark, runDark);
    }
    const __m128i longest = _mm_max_epu8(longestBright, longestDark);
    int corners = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(longest, arc), longest));
    while (corners != 0) {
      const int lane = __builtin_ctz(unsigned(corners));
      ioList.Add(x + lane, inY);
      corners &= corners - 1;
    }
  }
  return x;
}
#endif

#if defined(__x86_64__)
// DetectRowVector on 32 pixels at once, in the same steps; returns the first column it did not test.
VEK_AVX2 int DetectRowAVX2(const uint8_t* inRow, const int* inCircle, int inBegin, int inEnd, int inY,
                           int inThreshold, CornerList& ioList) {
  const __m256i threshold = _mm256_set1_epi8(char(uint8_t(inThreshold)));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi8(-1);
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i arc = _mm256_set1_epi8(char(kArc));
  int x = inBegin;
  for (; x + 32 <= inEnd; x += 32) {
    const uint8_t* p = inRow + x;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i brighter = _mm256_adds_epu8(v, threshold);
    const __m256i darker = _mm256_subs_epu8(v, threshold);
    __m256i bright[kCircleSize], dark[kCircleSize];
    for (int k = 0; k < kCircleSize; k += 4) {
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + inCircle[k]));
      bright[k] = _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(c, brighter), zero), ones);
      dark[k] = _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(darker, c), zero), ones);
    }
    const __m256i maybe = _mm256_or_si256(
        _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(bright[0], bright[4]), _mm256_and_si256(bright[4], bright[8])),
            _mm256_or_si256(_mm256_and_si256(bright[8], bright[12]), _mm256_and_si256(bright[12], bright[0]))),
        _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(dark[0], dark[4]), _mm256_and_si256(dark[4], dark[8])),
                        _mm256_or_si256(_mm256_and_si256(dark[8], dark[12]), _mm256_and_si256(dark[12], dark[0]))));
    if (_mm256_testz_si256(maybe, maybe)) continue;
    for (int k = 1; k < kCircleSize; ++k) {
      if (k % 4 == 0) continue;
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + inCircle[k]));
      bright[k] = _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(c, brighter), zero), ones);
      dark[k] = _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(darker, c), zero), ones);
    }
    __m256i runBright = zero, runDark = zero, longestBright = zero, longestDark = zero;
    for (int k = 0; k < kCircleSize + kArc - 1; ++k) {
      runBright = _mm256_and_si256(_mm256_add_epi8(runBright, one), bright[k % kCircleSize]);
      runDark = _mm256_and_si256(_mm256_add_epi8(runDark, one), dark[k % kCircleSize]);
      longestBright = _mm256_max_epu8(longestBright, runBright);
      longestDark = _mm256_max_epu8(longestDark, runDark);
    }
    const __m256i longest = _mm256_max_epu8(longestBright, longestDark);
    uint32_t corners = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(longest, arc), longest)));
    while (corners != 0) {
      ioList.Add(x + __builtin_ctz(corners), inY);
      corners &= corners - 1;
    }
  }
  return x;
}
#endif

}  // namespace

void FastCircleOffsets(int inStride, int outOffsets[16]) {
  for (int k = 0; k < kCircleSize; ++k) outOffsets[k] = kCircleY[k] * inStride + kCircleX[k];
}

FastCorner* FastCornerDetect(const uint8_t* inPixels, int inXSize, int inYSize, int inStride, int inThreshold,
                             int* outCount) {
  if (outCount) *outCount = 0;
  if (inPixels == nullptr || inXSize < 2 * kBorder + 1 || inYSize < 2 * kBorder + 1) return nullptr;
  CornerList list;
  if (!list.Start()) return nullptr;
  int circle[kCircleSize];
  FastCircleOffsets(inStride, circle);
  const int threshold = ClampThreshold(inThreshold);
#if defined(__SSE2__)
  const bool vector = threshold >= 0 && threshold <= 255 && CpuHasSSSE3();
#endif
#if defined(__x86_64__)
  const bool avx2 = vector && CpuHasAVX2();
#endif
  for (int y = kBorder; y < inYSize - kBorder; ++y) {
    const uint8_t* row = inPixels + int64_t(y) * inStride;
    int x = kBorder;
#if defined(__x86_64__)
    if (avx2) x = DetectRowAVX2(row, circle, x, inXSize - kBorder, y, threshold, list);
#endif
#if defined(__SSE2__)
    if (vector) x = DetectRowVector(row, circle, x, inXSize - kBorder, y, threshold, list);
#endif
    DetectRowPlain(row, circle, x, inXSize - kBorder, y, threshold, list);
    if (list.failed) return nullptr;
  }
  if (outCount) *outCount = list.count;
  return list.items;
}

int32_t FastCornerScore(const uint8_t* inCentre, const int inCircle[16], int inThreshold) {
  // Bisection over a monotone test finds the largest passing threshold, which is one below the
  // best over the circle's arcs of 9 of their smallest lead (brighter) or margin (darker).
  int diff[kCircleSize + kArc - 1];
  const int v = inCentre[0];
  for (int k = 0; k < kCircleSize; ++k) diff[k] = int(inCentre[inCircle[k]]) - v;
  for (int k = 0; k < kArc - 1; ++k) diff[kCircleSize + k] = diff[k];
  // Smallest and largest of each arc by doubling windows: 2, 4, 8, then 9.
  int low2[23], high2[23], low4[21], high4[21], low8[17], high8[17];
  for (int i = 0; i < 23; ++i) {
    low2[i] = std::min(diff[i], diff[i + 1]);
    high2[i] = std::max(diff[i], diff[i + 1]);
  }
  for (int i = 0; i < 21; ++i) {
    low4[i] = std::min(low2[i], low2[i + 2]);
    high4[i] = std::max(high2[i], high2[i + 2]);
  }
  for (int i = 0; i < 17; ++i) {
    low8[i] = std::min(low4[i], low4[i + 4]);
    high8[i] = std::max(high4[i], high4[i + 4]);
  }
  int best = INT_MIN;
  for (int i = 0; i < kCircleSize; ++i) {
    const int lead = std::min(low8[i], diff[i + 8]);
    const int margin = -std::max(high8[i], diff[i + 8]);
    best = std::max(best, std::max(lead, margin));
  }
  return std::max(inThreshold, best - 1);
}

#if defined(__x86_64__)
namespace {

// Lane i of the result is lane (i + n) % 16 of the sixteen 16-bit lanes, for n = 1, 2, 4 and 8.
VEK_AVX2 inline __m256i RotateBy2(__m256i inLanes) {
  return _mm256_permutevar8x32_epi32(inLanes, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0));
}
VEK_AVX2 inline __m256i RotateBy1(__m256i inLanes) {
  return _mm256_or_si256(_mm256_srli_epi32(inLanes, 16), _mm256_slli_epi32(RotateBy2(inLanes), 16));
}
VEK_AVX2 inline __m256i RotateBy4(__m256i inLanes) {
  return _mm256_permutevar8x32_epi32(inLanes, _mm256_setr_epi32(2, 3, 4, 5, 6, 7, 0, 1));
}
VEK_AVX2 inline __m256i RotateBy8(__m256i inLanes) { return _mm256_permute4x64_epi64(inLanes, 0x4E); }

}  // namespace

VEK_AVX2 int32_t FastCornerScoreAVX2(const uint8_t* inCentre, const int inCircle[16], int inThreshold) {
  // The circle's differences in sixteen lanes; rotating them walks the arcs round the circle, so
  // lane i ends with arc i's smallest and largest, as the doubled windows of the plain form do.
  alignas(32) int16_t diff[kCircleSize];
  const int v = inCentre[0];
  for (int k = 0; k < kCircleSize; ++k) diff[k] = int16_t(int(inCentre[inCircle[k]]) - v);
  const __m256i d = _mm256_load_si256(reinterpret_cast<const __m256i*>(diff));
  const __m256i next = RotateBy1(d);
  __m256i low = _mm256_min_epi16(d, next), high = _mm256_max_epi16(d, next);
  low = _mm256_min_epi16(low, RotateBy2(low));
  high = _mm256_max_epi16(high, RotateBy2(high));
  low = _mm256_min_epi16(low, RotateBy4(low));
  high = _mm256_max_epi16(high, RotateBy4(high));
  const __m256i ninth = RotateBy8(d);
  const __m256i lead = _mm256_min_epi16(low, ninth);
  const __m256i margin = _mm256_sub_epi16(_mm256_setzero_si256(), _mm256_max_epi16(high, ninth));
  __m256i best = _mm256_max_epi16(lead, margin);
  best = _mm256_max_epi16(best, RotateBy8(best));
  best = _mm256_max_epi16(best, RotateBy4(best));
  best = _mm256_max_epi16(best, RotateBy2(best));
  best = _mm256_max_epi16(best, RotateBy1(best));
  return std::max(inThreshold, int(int16_t(_mm256_extract_epi16(best, 0))) - 1);
}
#endif

int32_t* FastCornerScores(const uint8_t* inPixels, int inStride, const FastCorner* inCorners, int inCount,
                          int inThreshold) {
  if (inPixels == nullptr || inCorners == nullptr || inCount <= 0) return nullptr;
  int32_t* scores = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(inCount)));
  if (scores == nullptr) return nullptr;
  int circle[kCircleSize];
  FastCircleOffsets(inStride, circle);
  int (*score)(const uint8_t*, const int*, int) = FastCornerScore;
#if defined(__x86_64__)
  if (CpuHasAVX2()) score = FastCornerScoreAVX2;
#endif
  for (int i = 0; i < inCount; ++i)
    scores[i] = score(inPixels + int64_t(inCorners[i].y) * inStride + inCorners[i].x, circle, inThreshold);
  return scores;
}

FastCorner* FastNonMaxSuppression(const FastCorner* inCorners, const int32_t* inScores, int inCount, int* outCount) {
  if (outCount) *outCount = 0;
  if (inCorners == nullptr || inScores == nullptr || inCount <= 0) return nullptr;
  const int lastRow = inCorners[inCount - 1].y;
  if (lastRow < 0) return nullptr;
  // Where each row's corners start, -1 for a row without any.
  int* rowStart = static_cast<int*>(std::malloc(sizeof(int) * (size_t(lastRow) + 1)));
  FastCorner* kept = static_cast<FastCorner*>(std::malloc(sizeof(FastCorner) * size_t(inCount)));
  if (rowStart == nullptr || kept == nullptr) {
    std::free(rowStart);
    std::free(kept);
    return nullptr;
  }
  std::fill(rowStart, rowStart + lastRow + 1, -1);
  for (int i = inCount - 1; i >= 0; --i)
    if (inCorners[i].y >= 0 && inCorners[i].y <= lastRow) rowStart[inCorners[i].y] = i;

  // Whether a corner of row inRow at x - 1 .. x + 1 scores at least inScore; inCursor walks along
  // that row as x grows, since the corners come in raster order.
  auto outscoredIn = [&](int inRow, int& ioCursor, int inX, int32_t inScore) {
    if (inRow < 0 || inRow > lastRow || ioCursor < 0) return false;
    while (ioCursor < inCount && inCorners[ioCursor].y == inRow && inCorners[ioCursor].x < inX - 1) ++ioCursor;
    for (int j = ioCursor; j < inCount && inCorners[j].y == inRow && inCorners[j].x <= inX + 1; ++j)
      if (inScores[j] >= inScore) return true;
    return false;
  };

  int count = 0, row = INT_MIN, above = -1, below = -1;
  for (int i = 0; i < inCount; ++i) {
    const FastCorner c = inCorners[i];
    const int32_t score = inScores[i];
    if (c.y != row) {
      row = c.y;
      above = row - 1 >= 0 && row - 1 <= lastRow ? rowStart[row - 1] : -1;
      below = row + 1 <= lastRow && row + 1 >= 0 ? rowStart[row + 1] : -1;
    }
    if (i > 0 && inCorners[i - 1].y == c.y && inCorners[i - 1].x == c.x - 1 && inScores[i - 1] >= score) continue;
    if (i + 1 < inCount && inCorners[i + 1].y == c.y && inCorners[i + 1].x == c.x + 1 && inScores[i + 1] >= score)
      continue;
    if (outscoredIn(c.y - 1, above, c.x, score)) continue;
    if (outscoredIn(c.y + 1, below, c.x, score)) continue;
    kept[count++] = c;
  }
  std::free(rowStart);
  if (count == 0) {
    std::free(kept);
    return nullptr;
  }
  if (outCount) *outCount = count;
  return kept;
}

FastCorner* FastDetectCorners(const uint8_t* inPixels, int inXSize, int inYSize, int inStride, int inThreshold,
                              int* outCount) {
  if (outCount) *outCount = 0;
  int found = 0;
  FastCorner* corners = FastCornerDetect(inPixels, inXSize, inYSize, inStride, inThreshold, &found);
  int32_t* scores = found > 0 ? FastCornerScores(inPixels, inStride, corners, found, inThreshold) : nullptr;
  FastCorner* kept = scores ? FastNonMaxSuppression(corners, scores, found, outCount) : nullptr;
  std::free(corners);
  std::free(scores);
  return kept;
}

}  // namespace vek::gfx
