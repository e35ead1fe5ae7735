#include "unit_webcam_service/playtime/torso/cues/ForegroundEdgeDetectorImpl.h"
#include "unit_webcam_service/playtime/torso/cues/ForegroundEdgeKernels.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <new>
#include <vector>

namespace vek::gfx {

namespace {

constexpr int kMinGradient = 24;
constexpr int kConfidentReference = 150;

// How much an edge between neighbours p and q counts against the reference pixels r and s: fully
// unless both references are confident and the image still matches them.
float BackgroundWeight(const uint8_t* inP, const uint8_t* inQ, const uint8_t* inR, const uint8_t* inS) {
  if (inR[3] < kConfidentReference || inS[3] < kConfidentReference) return 1.0f;
  const int diff = std::abs(inP[0] - inR[0]) + std::abs(inP[1] - inR[1]) + std::abs(inP[2] - inR[2]) +
                   std::abs(inQ[0] - inS[0]) + std::abs(inQ[1] - inS[1]) + std::abs(inQ[2] - inS[2]);
  return std::clamp(float(diff) / 512.0f - 0.2f, 0.0f, 1.0f);
}

}  // namespace

// The score of one pixel from its gradients and the summed colour change; gx and gy are added to
// the pixel's sums on the way.
static inline uint8_t EdgeScore(int inGx, int inGy, float inChange, float inF, float* ioSums) {
  ioSums[0] += float(inGx);
  ioSums[1] += float(inGy);
  float hx = 0.0f, hy = 0.0f;
  if (inGx >= kMinGradient) hx = std::max(0.0f, (std::fabs(float(inGx) - ioSums[0] * inF) * 8.0f - inChange));
  if (inGy >= kMinGradient) hy = std::max(0.0f, (std::fabs(float(inGy) - ioSums[1] * inF) * 8.0f - inChange));
  return uint8_t(std::min(int(hx + hy), 255));
}

void ForegroundEdgeRowPlain(const uint8_t* inAbove, const uint8_t* inRow, const uint8_t* inBelow,
                            const float* inChange, float inF, float* ioGradient, uint8_t* outEdges,
                            int32_t inFrom, int32_t inTo) {
  for (int32_t x = inFrom; x < inTo; ++x) {
    const uint8_t* left = inRow + 3 * (x - 1);
    const uint8_t* right = inRow + 3 * (x + 1);
    const uint8_t* up = inAbove + 3 * x;
    const uint8_t* down = inBelow + 3 * x;
    const int gx = std::abs(left[0] - right[0]) + std::abs(left[1] - right[1]) + std::abs(left[2] - right[2]);
    const int gy = std::abs(up[0] - down[0]) + std::abs(up[1] - down[1]) + std::abs(up[2] - down[2]);
    outEdges[x] = EdgeScore(gx, gy, inChange[x], inF, ioGradient + 2 * x);
  }
}

#if defined(__x86_64__)
namespace {

// The summed channel distances of eight RGB pixels at inA and inB (24 bytes each), as 16-bit lanes:
// bytes 0-15 and 8-23 are compared, and each pixel's three bytes are picked from whichever holds them.
VEK_AVX2 inline __m128i PixelDistances(const uint8_t* inA, const uint8_t* inB) {
  const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inA));
  const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inB));
  const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inA + 8));
  const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inB + 8));
  const __m128i d0 = _mm_or_si128(_mm_subs_epu8(a0, b0), _mm_subs_epu8(b0, a0));
  const __m128i d1 = _mm_or_si128(_mm_subs_epu8(a1, b1), _mm_subs_epu8(b1, a1));
  // Pixels 0-4 lie in bytes 0-14 of the first half, pixel 5 straddles (bytes 15-17), 6 and 7 in
  // the second half (its bytes 10-15).
  const __m128i first0 = _mm_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1, -1, -1, -1, -1);
  const __m128i first1 = _mm_setr_epi8(1, -1, 4, -1, 7, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1);
  const __m128i first2 = _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1);
  const __m128i second0 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, -1, 13, -1);
  const __m128i second1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, -1, 11, -1, 14, -1);
  const __m128i second2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, -1, 12, -1, 15, -1);
  __m128i sum = _mm_add_epi16(_mm_shuffle_epi8(d0, first0), _mm_shuffle_epi8(d0, first1));
  sum = _mm_add_epi16(sum, _mm_shuffle_epi8(d0, first2));
  sum = _mm_add_epi16(sum, _mm_shuffle_epi8(d1, second0));
  sum = _mm_add_epi16(sum, _mm_shuffle_epi8(d1, second1));
  return _mm_add_epi16(sum, _mm_shuffle_epi8(d1, second2));
}

// One direction's score: 0 below the least gradient, else max(0, |g - sum f| 8 - change).
VEK_AVX2 inline __m256 DirectionScore(__m256i inG, __m256 inSum, __m256 inF, __m256 inChange) {
  const __m256 g = _mm256_cvtepi32_ps(inG);
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 distance = _mm256_and_ps(_mm256_sub_ps(g, _mm256_mul_ps(inSum, inF)), absMask);
  const __m256 score = _mm256_max_ps(_mm256_sub_ps(_mm256_mul_ps(distance, _mm256_set1_ps(8.0f)), inChange),
                                     _mm256_setzero_ps());
  const __m256i strong = _mm256_cmpgt_epi32(inG, _mm256_set1_epi32(kMinGradient - 1));
  return _mm256_and_ps(score, _mm256_castsi256_ps(strong));
}

}  // namespace

// The same floats in the same order as the plain row: sums += g, then the two scores, added.
VEK_AVX2 int32_t ForegroundEdgeRowAVX2(const uint8_t* inAbove, const uint8_t* inRow, const uint8_t* inBelow,
                                       const float* inChange, float inF, float* ioGradient, uint8_t* outEdges,
                                       int32_t inTo) {
  const __m256 f = _mm256_set1_ps(inF);
  int32_t x = 1;
  for (; x + 8 <= inTo; x += 8) {
    const __m256i gx = _mm256_cvtepu16_epi32(PixelDistances(inRow + 3 * (x - 1), inRow + 3 * (x + 1)));
    const __m256i gy = _mm256_cvtepu16_epi32(PixelDistances(inAbove + 3 * x, inBelow + 3 * x));
    float* sums = ioGradient + 2 * x;
    // Sums are gx, gy pairs: split into eight of each, added to, and put back in pairs.
    const __m256 s0 = _mm256_loadu_ps(sums), s1 = _mm256_loadu_ps(sums + 8);
    const __m256 evens = _mm256_shuffle_ps(s0, s1, 0x88), odds = _mm256_shuffle_ps(s0, s1, 0xDD);
    // Lanes of evens/odds hold pixels 0 1 4 5 | 2 3 6 7: the gradients are put in that order too.
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256 sumX = _mm256_add_ps(evens, _mm256_cvtepi32_ps(_mm256_permutevar8x32_epi32(gx, order)));
    const __m256 sumY = _mm256_add_ps(odds, _mm256_cvtepi32_ps(_mm256_permutevar8x32_epi32(gy, order)));
    _mm256_storeu_ps(sums, _mm256_unpacklo_ps(sumX, sumY));
    _mm256_storeu_ps(sums + 8, _mm256_unpackhi_ps(sumX, sumY));
    // Back to pixel order for the scores.
    const __m256i back = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256 sumXInOrder = _mm256_permutevar8x32_ps(sumX, back);
    const __m256 sumYInOrder = _mm256_permutevar8x32_ps(sumY, back);
    const __m256 change = _mm256_loadu_ps(inChange + x);
    const __m256 total = _mm256_add_ps(DirectionScore(gx, sumXInOrder, f, change),
                                       DirectionScore(gy, sumYInOrder, f, change));
    __m256i score = _mm256_min_epi32(_mm256_cvttps_epi32(total), _mm256_set1_epi32(255));
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(score), _mm256_extracti128_si256(score, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outEdges + x), _mm_packus_epi16(words, words));
  }
  return x;
}
#else
int32_t ForegroundEdgeRowAVX2(const uint8_t*, const uint8_t*, const uint8_t*, const float*, float, float*,
                              uint8_t*, int32_t) {
  return 1;
}
#endif

std::unique_ptr<ForegroundEdgeDetector> CreateForegroundEdgeDetector() {
  return std::unique_ptr<ForegroundEdgeDetector>(new (std::nothrow) ForegroundEdgeDetectorImpl());
}

void ForegroundEdgeDetectorImpl::DetectAgainstBackground(const Image& inImage, const Image& inReference,
                                                         Image& outEdges, float inRate) {
  const bool fits = inReference.IsValid() && inReference.GetBytesPerPixel() == 4 &&
                    inReference.GetWidth() == inImage.GetWidth() && inReference.GetHeight() == inImage.GetHeight();
  Run(inImage, fits ? &inReference : nullptr, outEdges, inRate);
}

void ForegroundEdgeDetectorImpl::Detect(const Image& inImage, Image& outEdges, float inRate) {
  Run(inImage, nullptr, outEdges, inRate);
}

void ForegroundEdgeDetectorImpl::Run(const Image& inImage, const Image* inReference, Image& outEdges,
                                     float inRate) {
  if (!inImage.IsValid() || inImage.GetBytesPerPixel() != 3) return;
  const uint32_t width = inImage.GetWidth(), height = inImage.GetHeight();
  outEdges.Allocate(width, height, PixelFormat_UInt8);
  if (!outEdges.IsValid() || outEdges.GetPixels() == nullptr) return;
  // Row by row: the output may have padding; the border rows and columns stay 0.
  for (uint32_t y = 0; y < height; ++y) std::memset(outEdges.GetWritableRow(int(y)), 0, width);

  if (mColourHistory.GetWidth() != width || mColourHistory.GetHeight() != height || !mColourHistory.IsValid()) {
    mGradientHistory = Image(width, height, PixelFormat_2D32f);
    mColourHistory = Image(width, height, PixelFormat_RGB32f);
    mFrameWeight = 0.0f;
    if (mGradientHistory.GetPixels() == nullptr || mColourHistory.GetPixels() == nullptr) {
      mGradientHistory.Reset();
      mColourHistory.Reset();
      return;
    }
    for (uint32_t y = 0; y < height; ++y) {
      std::memset(mGradientHistory.GetWritableRow(int(y)), 0, size_t(width) * 2 * sizeof(float));
      std::memset(mColourHistory.GetWritableRow(int(y)), 0, size_t(width) * 3 * sizeof(float));
    }
  }

  mInput = &inImage;
  mReference = inReference;
  mOutput = {outEdges.GetWritablePixels(), outEdges.GetStride()};
  mGradientRows = {mGradientHistory.GetWritablePixels(), mGradientHistory.GetStride()};
  mColourRows = {mColourHistory.GetWritablePixels(), mColourHistory.GetStride()};
  mRate = std::clamp(inRate, 0.0f, 1.0f);
  // The decay of each history row is folded into the edge pass over that row: every row's sums are
  // touched by its own job only, so decaying first or on the way gives the same floats.
  if (mRate > 0.0f) mFrameWeight = (1.0f - mRate) * mFrameWeight;
  mFrameWeight += 1.0f;
  mRowCounter.store(0);
  RunJobOnPool(*this, &ForegroundEdgeDetectorImpl::EdgeRows);
  mInput = nullptr;
  mReference = nullptr;
  mOutput = {};
  mGradientRows = {};
  mColourRows = {};
}

void ForegroundEdgeDetectorImpl::DecayRow(int inY, int inX0, int inX1) {
  const float keep = 1.0f - mRate;
  float* g = reinterpret_cast<float*>(mGradientRows.Row(inY));
  for (int i = 2 * inX0; i < 2 * inX1; ++i) g[i] *= keep;
  float* c = reinterpret_cast<float*>(mColourRows.Row(inY));
  for (int i = 3 * inX0; i < 3 * inX1; ++i) c[i] *= keep;
}

void ForegroundEdgeDetectorImpl::EdgeRows(int) {
  if (mReference)
    EdgeRowsOf<true>();
  else
    EdgeRowsOf<false>();
}

template <bool kAgainstReference>
void ForegroundEdgeDetectorImpl::EdgeRowsOf() {
  const int width = int(mInput->GetWidth()), height = int(mInput->GetHeight());
  const float f = 1.0f / mFrameWeight;
  const bool decay = mRate > 0.0f;
  const float keep = 1.0f - mRate;
  std::vector<float> channelChange(size_t(3 * std::max(width, 1)));
  std::vector<int> gradX(size_t(std::max(width, 1))), gradY(size_t(std::max(width, 1)));
  std::vector<float> change(kAgainstReference ? 0 : size_t(std::max(width, 1)));
  static const bool kWide = CpuHasAVX2();
  for (;;) {
    const int y = mRowCounter.fetch_add(1);
    if (y >= height) break;
    if (y == 0 || y == height - 1 || width < 3) {
      if (decay) DecayRow(y, 0, width);
      continue;
    }
    if (decay) {
      DecayRow(y, 0, 1);
      DecayRow(y, width - 1, width);
    }
    const uint8_t* above = mInput->GetRow(y - 1);
    const uint8_t* row = mInput->GetRow(y);
    const uint8_t* below = mInput->GetRow(y + 1);
    const uint8_t* refAbove = mReference ? mReference->GetRow(y - 1) : nullptr;
    const uint8_t* refRow = mReference ? mReference->GetRow(y) : nullptr;
    const uint8_t* refBelow = mReference ? mReference->GetRow(y + 1) : nullptr;
    float* grad = reinterpret_cast<float*>(mGradientRows.Row(y));
    float* colour = reinterpret_cast<float*>(mColourRows.Row(y));
    uint8_t* out = mOutput.Row(y);
    // Flat passes the compiler vectorises: colour sums and their distances per channel, then the
    // gradients, then the scores.
    const int first = 3, last = 3 * (width - 1);
    if (decay) {
      for (int i = first; i < last; ++i) colour[i] *= keep;
      for (int i = 2; i < 2 * (width - 1); ++i) grad[i] *= keep;
    }
    for (int i = first; i < last; ++i) {
      colour[i] += float(row[i]);
      channelChange[size_t(i)] = std::fabs(colour[i] * f - float(row[i]));
    }
    if constexpr (!kAgainstReference) {
      for (int x = 1; x < width - 1; ++x) {
        const float* d = channelChange.data() + 3 * x;
        change[size_t(x)] = 0.0f + d[0] + d[1] + d[2];
      }
      const int done = kWide ? ForegroundEdgeRowAVX2(above, row, below, change.data(), f, grad, out, width - 1) : 1;
      ForegroundEdgeRowPlain(above, row, below, change.data(), f, grad, out, done, width - 1);
      continue;
    }
    for (int x = 1; x < width - 1; ++x) {
      const uint8_t* left = row + 3 * (x - 1);
      const uint8_t* right = row + 3 * (x + 1);
      const uint8_t* up = above + 3 * x;
      const uint8_t* down = below + 3 * x;
      gradX[size_t(x)] = std::abs(left[0] - right[0]) + std::abs(left[1] - right[1]) + std::abs(left[2] - right[2]);
      gradY[size_t(x)] = std::abs(up[0] - down[0]) + std::abs(up[1] - down[1]) + std::abs(up[2] - down[2]);
    }
    for (int x = 1; x < width - 1; ++x) {
      const int gx = gradX[size_t(x)], gy = gradY[size_t(x)];
      float* g = grad + 2 * x;
      g[0] += float(gx);
      g[1] += float(gy);
      const float* d = channelChange.data() + 3 * x;
      const float change = 0.0f + d[0] + d[1] + d[2];
      float hx = 0.0f, hy = 0.0f;
      if (gx >= kMinGradient) {
        const float w = kAgainstReference
                            ? BackgroundWeight(row + 3 * (x - 1), row + 3 * (x + 1), refRow + 4 * (x - 1), refRow + 4 * (x + 1))
                            : 1.0f;
        hx = std::max(0.0f, (std::fabs(float(gx) - g[0] * f) * 8.0f - change) * w);
      }
      if (gy >= kMinGradient) {
        const float w =
            kAgainstReference ? BackgroundWeight(above + 3 * x, below + 3 * x, refAbove + 4 * x, refBelow + 4 * x) : 1.0f;
        hy = std::max(0.0f, (std::fabs(float(gy) - g[1] * f) * 8.0f - change) * w);
      }
      out[x] = uint8_t(std::min(int(hx + hy), 255));
    }
  }
}

}  // namespace vek::gfx
