#include "unit_webcam_service/playtime/motion/cues/ProbabilityRowKernels.h"

#include "vek/CpuFeatures.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek::gfx {

void DifferenceMeansPlain(const DifferenceMeanRow& inRow, int inFrom, int inTo) {
  constexpr int kRadius = 2;
  const int width = inRow.mWidth, channels = inRow.mChannels, windowRows = inRow.mWindowRows;
  const int32_t* columns = inRow.mColumns;
  int32_t sum[3] = {0, 0, 0};
  int32_t count = 0;
  bool left = false, right = false;
  for (int x = inFrom; x < inTo; ++x) {
    if (!left && !right) {
      sum[0] = sum[1] = sum[2] = 0;
      count = 0;
      for (int wx = std::max(x - kRadius, 0); wx <= std::min(x + kRadius, width - 1); ++wx) {
        for (int c = 0; c < channels; ++c) sum[c] += columns[wx * channels + c];
        count += windowRows;
      }
    } else {
      if (left) {
        const int wx = x - kRadius - 1;
        for (int c = 0; c < channels; ++c) sum[c] -= columns[wx * channels + c];
        count -= windowRows;
      }
      if (x + kRadius <= width - 1) {
        const int wx = x + kRadius;
        for (int c = 0; c < channels; ++c) sum[c] += columns[wx * channels + c];
        count += windowRows;
      }
    }
    left = x - kRadius >= 0;
    right = x + kRadius <= width - 1;

    float* pixel = inRow.mOut + 3 * x;
    if (count != 0) {
      if (channels == 3) {
        pixel[0] = float(sum[0]) / float(count);
        pixel[1] = float(sum[1]) / float(count);
        pixel[2] = float(sum[2]) / float(count);
      } else {
        pixel[0] = pixel[1] = pixel[2] = float(sum[0]) / float(count);
      }
    } else {
      pixel[0] = float(sum[0]);
      pixel[1] = float(channels == 3 ? sum[1] : sum[0]);
      pixel[2] = float(channels == 3 ? sum[2] : sum[0]);
    }
  }
}

namespace {

template <int R>
void WindowSumsPlainR(const float* const* inRows, float* outSums, int inFrom, int inCount) {
  constexpr int kSpan = 2 * R + 1;
  int x = inFrom;
#if defined(__SSE2__)
  // Four blocks at once: each sum is a chain of adds, so one chain alone waits on every add.
  for (; x + 16 <= inCount; x += 16) {
    __m128 sums[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    for (int dy = 0; dy < kSpan; ++dy)
      for (int j = 0; j < kSpan; ++j)
        for (int k = 0; k < 4; ++k) sums[k] = _mm_add_ps(sums[k], _mm_loadu_ps(inRows[dy] + x + j + 4 * k));
    for (int k = 0; k < 4; ++k) _mm_storeu_ps(outSums + x + 4 * k, sums[k]);
  }
#endif
  for (; x < inCount; ++x) {
    float sum = 0.0f;
    for (int dy = 0; dy < kSpan; ++dy)
      for (int j = 0; j < kSpan; ++j) sum += inRows[dy][x + j];
    outSums[x] = sum;
  }
}

}  // namespace

void WindowSumsPlain(int inRadius, const float* const* inRows, float* outSums, int inFrom, int inCount) {
  if (inRadius == 1)
    WindowSumsPlainR<1>(inRows, outSums, inFrom, inCount);
  else
    WindowSumsPlainR<2>(inRows, outSums, inFrom, inCount);
}

void PixelTermsPlain(const ProbabilityPixelTerms& inRow, int inFrom) {
  const float* g = inRow.mGradient;
  const float* d = inRow.mDifference;
  for (int x = inFrom; x < inRow.mWidth; ++x) {
    const float a = std::fabs(g[3 * x]), b = std::fabs(g[3 * x + 1]), diff = std::fabs(d[3 * x + 1]);
    const float a2 = a * a, b2 = b * b;
    const float energy = a2 + b2;
    inRow.mEnergy[x] = energy;
    inRow.mWeighted[x] = diff * std::sqrt(energy);
    inRow.mXX[x] = a2;
    inRow.mXY[x] = a * b;
    inRow.mYY[x] = b2;
  }
}

void MeasureRowPlain(const ProbabilityMeasureRow& inRow, int inFrom) {
  const int width = inRow.mWidth, r = inRow.mRadius;
  const float* sumE = inRow.mSums;
  const float* sumS = sumE + width;
  const float* sumXX = sumS + width;
  const float* sumXY = sumXX + width;
  const float* sumYY = sumXY + width;
  for (int x = inFrom; x < width; ++x) {
    const int columns = std::min(x + r, width - 1) - std::max(x - r, 0) + 1;
    const int n = inRow.mRows * columns;
    const float energySum = sumE[x];
    const float floor = float(100 * n);
    const float norm = floor > energySum ? floor : energySum;
    const float weighted = sumS[x] / norm, energy = energySum / norm;
    const float sxx = sumXX[x], sxy = sumXY[x], syy = sumYY[x];
    const float trace = sxx + syy;
    const float disc = trace * trace / 4.0f + sxy * sxy - sxx * syy;
    const float root = std::sqrt(disc);
    const float largest = trace / 2.0f + root, smallest = trace / 2.0f - root;
    const float total = largest + smallest;
    const float ratio = smallest / total;
    const bool measured = n != 0 && !(disc < 0.0f) && total != 0.0f;
    inRow.mWeighted[x] = measured ? weighted : 0.0f;
    inRow.mLower[x] = measured ? std::sqrt(ratio * (1.0f - ratio)) * energy : 0.0f;
    inRow.mUpper[x] = measured ? 1.0f - ratio : 0.0f;
  }
}

void ProbabilityRowPlain(const float* inMeasures, int inFrom, int inTo, uint8_t* outBytes, float* outFloats) {
  for (int x = inFrom; x < inTo; ++x) {
    const float v = inMeasures[3 * x], lo = inMeasures[3 * x + 1], hi = inMeasures[3 * x + 2];
    float p;
    if (lo == hi || v <= lo) {
      p = 0.0f;
    } else if (v >= hi) {
      p = 1.0f;
    } else {
      p = (v - lo) / (hi - lo);
      // Written as "not at least 0.1" so a measure that is not a number gives 0 as well.
      if (!(double(p) >= 0.1)) p = 0.0f;
    }
    if (outFloats)
      outFloats[x] = p;
    else
      outBytes[x] = p == 1.0f ? 255 : p == 0.0f ? 0 : uint8_t(int(double(p * 255.0f) + 0.5));
  }
}

#if defined(__x86_64__)
namespace {

// Three-float pixels 8 at a time: the first, second or third float of each, from three loads of
// eight floats (v0 = p0 .. p2 and the first two of p3 ... ), by one blend of the three and one
// permute each.
struct Deinterleaved {
  __m256 mFirst, mSecond, mThird;
};

VEK_AVX2 inline Deinterleaved Deinterleave3(const float* inPixels) {
  const __m256 v0 = _mm256_loadu_ps(inPixels), v1 = _mm256_loadu_ps(inPixels + 8), v2 = _mm256_loadu_ps(inPixels + 16);
  // Channel c of pixel i sits at float 3i + c: lane (3i + c) % 8 of v[(3i + c) / 8].
  const __m256 first = _mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x92), v2, 0x24);   // a0 a3 a6 a1 a4 a7 a2 a5
  const __m256 second = _mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x24), v2, 0x49);  // b5 b0 b3 b6 b1 b4 b7 b2
  const __m256 third = _mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x49), v2, 0x92);   // c2 c5 c0 c3 c6 c1 c4 c7
  return {_mm256_permutevar8x32_ps(first, _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5)),
          _mm256_permutevar8x32_ps(second, _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6)),
          _mm256_permutevar8x32_ps(third, _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7))};
}

VEK_AVX2 inline __m256 Abs(__m256 inValue) {
  return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), inValue);
}

}  // namespace

namespace {

// The means of eight elements' windows: the five columns inStep apart around each, over inDivisor.
[[gnu::always_inline]] VEK_AVX2 inline __m256 WindowMeanAVX2(const int32_t* inColumns, int inStep, __m256 inDivisor) {
  __m256i sum = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inColumns - 2 * inStep));
  for (int k = -1; k <= 2; ++k)
    sum = _mm256_add_epi32(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inColumns + k * inStep)));
  return _mm256_div_ps(_mm256_cvtepi32_ps(sum), inDivisor);
}

}  // namespace

VEK_AVX2 int DifferenceMeansAVX2(const DifferenceMeanRow& inRow, int inFrom, int inTo) {
  // Only whole windows: from x - 2 >= 0 to x + 2 <= width - 1 for every pixel of a block.
  const int channels = inRow.mChannels, count = 5 * inRow.mWindowRows;
  int x = inFrom;
  if (x < 2 || count == 0 || (channels != 1 && channels != 3)) return x;
  const int32_t* columns = inRow.mColumns;
  const __m256 divisor = _mm256_set1_ps(float(count));
  for (; x + 8 <= inTo && x + 9 <= inRow.mWidth - 1; x += 8) {
    float* out = inRow.mOut + 3 * size_t(x);
    if (channels == 3) {
      // The channels of neighbouring pixels lie 3 apart, and the output has the same layout.
      for (int k = 0; k < 3; ++k) _mm256_storeu_ps(out + 8 * k, WindowMeanAVX2(columns + 3 * x + 8 * k, 3, divisor));
    } else {
      const __m256 mean = WindowMeanAVX2(columns + x, 1, divisor);
      _mm256_storeu_ps(out, _mm256_permutevar8x32_ps(mean, _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2)));
      _mm256_storeu_ps(out + 8, _mm256_permutevar8x32_ps(mean, _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5)));
      _mm256_storeu_ps(out + 16, _mm256_permutevar8x32_ps(mean, _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7)));
    }
  }
  return x;
}

namespace {

template <int R>
VEK_AVX2 int WindowSumsAVX2R(const float* const* inRows, float* outSums, int inCount) {
  constexpr int kSpan = 2 * R + 1;
  int x = 0;
  // Four blocks at once: each sum is a chain of adds, so one chain alone waits on every add.
  for (; x + 32 <= inCount; x += 32) {
    __m256 sums[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    for (int dy = 0; dy < kSpan; ++dy)
      for (int j = 0; j < kSpan; ++j)
        for (int k = 0; k < 4; ++k) sums[k] = _mm256_add_ps(sums[k], _mm256_loadu_ps(inRows[dy] + x + j + 8 * k));
    for (int k = 0; k < 4; ++k) _mm256_storeu_ps(outSums + x + 8 * k, sums[k]);
  }
  for (; x + 8 <= inCount; x += 8) {
    __m256 sum = _mm256_setzero_ps();
    for (int dy = 0; dy < kSpan; ++dy)
      for (int j = 0; j < kSpan; ++j) sum = _mm256_add_ps(sum, _mm256_loadu_ps(inRows[dy] + x + j));
    _mm256_storeu_ps(outSums + x, sum);
  }
  return x;
}

}  // namespace

VEK_AVX2 int WindowSumsAVX2(int inRadius, const float* const* inRows, float* outSums, int inCount) {
  return inRadius == 1 ? WindowSumsAVX2R<1>(inRows, outSums, inCount) : WindowSumsAVX2R<2>(inRows, outSums, inCount);
}

VEK_AVX2 int PixelTermsAVX2(const ProbabilityPixelTerms& inRow) {
  int x = 0;
  for (; x + 8 <= inRow.mWidth; x += 8) {
    const Deinterleaved g = Deinterleave3(inRow.mGradient + 3 * x);
    const Deinterleaved d = Deinterleave3(inRow.mDifference + 3 * x);
    const __m256 a = Abs(g.mFirst), b = Abs(g.mSecond), diff = Abs(d.mSecond);
    const __m256 a2 = _mm256_mul_ps(a, a), b2 = _mm256_mul_ps(b, b);
    const __m256 energy = _mm256_add_ps(a2, b2);
    _mm256_storeu_ps(inRow.mEnergy + x, energy);
    _mm256_storeu_ps(inRow.mWeighted + x, _mm256_mul_ps(diff, _mm256_sqrt_ps(energy)));
    _mm256_storeu_ps(inRow.mXX + x, a2);
    _mm256_storeu_ps(inRow.mXY + x, _mm256_mul_ps(a, b));
    _mm256_storeu_ps(inRow.mYY + x, b2);
  }
  return x;
}

VEK_AVX2 int MeasureRowAVX2(const ProbabilityMeasureRow& inRow) {
  const int width = inRow.mWidth, r = inRow.mRadius;
  const float* sumE = inRow.mSums;
  const float* sumS = sumE + width;
  const float* sumXX = sumS + width;
  const float* sumXY = sumXX + width;
  const float* sumYY = sumXY + width;
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i radius = _mm256_set1_epi32(r), last = _mm256_set1_epi32(width - 1);
  const __m256i rows = _mm256_set1_epi32(inRow.mRows), hundred = _mm256_set1_epi32(100);
  const __m256i zeroInt = _mm256_setzero_si256(), oneInt = _mm256_set1_epi32(1);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 four = _mm256_set1_ps(4.0f), two = _mm256_set1_ps(2.0f);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i column = _mm256_add_epi32(_mm256_set1_epi32(x), lanes);
    const __m256i columns =
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_min_epi32(_mm256_add_epi32(column, radius), last),
                                          _mm256_max_epi32(_mm256_sub_epi32(column, radius), zeroInt)),
                         oneInt);
    const __m256i n = _mm256_mullo_epi32(rows, columns);
    const __m256 energySum = _mm256_loadu_ps(sumE + x);
    const __m256 floor = _mm256_cvtepi32_ps(_mm256_mullo_epi32(hundred, n));
    // max(a, b) is a > b ? a : b, so a sum that is not a number stays the norm as in the plain row.
    const __m256 norm = _mm256_max_ps(floor, energySum);
    const __m256 weighted = _mm256_div_ps(_mm256_loadu_ps(sumS + x), norm);
    const __m256 energy = _mm256_div_ps(energySum, norm);
    const __m256 sxx = _mm256_loadu_ps(sumXX + x), sxy = _mm256_loadu_ps(sumXY + x), syy = _mm256_loadu_ps(sumYY + x);
    const __m256 trace = _mm256_add_ps(sxx, syy);
    const __m256 disc = _mm256_sub_ps(
        _mm256_add_ps(_mm256_div_ps(_mm256_mul_ps(trace, trace), four), _mm256_mul_ps(sxy, sxy)), _mm256_mul_ps(sxx, syy));
    const __m256 root = _mm256_sqrt_ps(disc);
    const __m256 half = _mm256_div_ps(trace, two);
    const __m256 total = _mm256_add_ps(_mm256_add_ps(half, root), _mm256_sub_ps(half, root));
    const __m256 ratio = _mm256_div_ps(_mm256_sub_ps(half, root), total);
    const __m256 measured = _mm256_and_ps(
        _mm256_castsi256_ps(_mm256_xor_si256(_mm256_cmpeq_epi32(n, zeroInt), _mm256_set1_epi32(-1))),
        _mm256_and_ps(_mm256_cmp_ps(disc, zero, _CMP_NLT_UQ), _mm256_cmp_ps(total, zero, _CMP_NEQ_UQ)));
    const __m256 lower = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_mul_ps(ratio, _mm256_sub_ps(one, ratio))), energy);
    _mm256_storeu_ps(inRow.mWeighted + x, _mm256_and_ps(measured, weighted));
    _mm256_storeu_ps(inRow.mLower + x, _mm256_and_ps(measured, lower));
    _mm256_storeu_ps(inRow.mUpper + x, _mm256_and_ps(measured, _mm256_sub_ps(one, ratio)));
  }
  return x;
}

VEK_AVX2 int ProbabilityRowAVX2(const float* inMeasures, int inWidth, uint8_t* outBytes, float* outFloats) {
  const __m256 one = _mm256_set1_ps(1.0f);
  // double(p) >= 0.1 holds exactly for the floats from 0.1f up (0.1f lies just above 0.1).
  const __m256 least = _mm256_set1_ps(0.1f), scale = _mm256_set1_ps(255.0f);
  const __m256d half = _mm256_set1_pd(0.5);
  int x = 0;
  for (; x + 8 <= inWidth; x += 8) {
    const Deinterleaved m = Deinterleave3(inMeasures + 3 * x);
    const __m256 v = m.mFirst, lo = m.mSecond, hi = m.mThird;
    const __m256 none = _mm256_or_ps(_mm256_cmp_ps(lo, hi, _CMP_EQ_OQ), _mm256_cmp_ps(v, lo, _CMP_LE_OQ));
    const __m256 full = _mm256_andnot_ps(none, _mm256_cmp_ps(v, hi, _CMP_GE_OQ));
    const __m256 between = _mm256_div_ps(_mm256_sub_ps(v, lo), _mm256_sub_ps(hi, lo));
    const __m256 kept = _mm256_andnot_ps(_mm256_or_ps(none, full),
                                         _mm256_and_ps(_mm256_cmp_ps(between, least, _CMP_GE_OQ), between));
    const __m256 p = _mm256_or_ps(_mm256_and_ps(full, one), kept);
    if (outFloats) {
      _mm256_storeu_ps(outFloats + x, p);
      continue;
    }
    // p x 255 in single precision, then rounded half up in double as the plain row does; 1 and 0
    // come out as 255 and 0 by the same rule.
    const __m256 scaled = _mm256_mul_ps(p, scale);
    const __m128i low = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(scaled)), half));
    const __m128i high = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(scaled, 1)), half));
    const __m128i words = _mm_packs_epi32(low, high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outBytes + x), _mm_packus_epi16(words, words));
  }
  return x;
}
#endif

}  // namespace vek::gfx
