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

// The score of one pixel from its gradients and the summed colour change, each direction weighed by
// its background weight when there is a reference; the pixel's sums are decayed and gx and gy added
// on the way.
template <bool kAgainstReference>
static inline uint8_t EdgeScore(int inGx, int inGy, float inChange, float inF, float inKeep, float* ioSums,
                                float inWx, float inWy) {
  ioSums[0] = ioSums[0] * inKeep + float(inGx);
  ioSums[1] = ioSums[1] * inKeep + float(inGy);
  float hx = 0.0f, hy = 0.0f;
  if (inGx >= kMinGradient) {
    const float h = std::fabs(float(inGx) - ioSums[0] * inF) * 8.0f - inChange;
    hx = std::max(0.0f, kAgainstReference ? h * inWx : h);
  }
  if (inGy >= kMinGradient) {
    const float h = std::fabs(float(inGy) - ioSums[1] * inF) * 8.0f - inChange;
    hy = std::max(0.0f, kAgainstReference ? h * inWy : h);
  }
  return uint8_t(std::min(int(hx + hy), 255));
}

template <bool kAgainstReference>
static void ForegroundEdgeRowPlainOf(const uint8_t* inAbove, const uint8_t* inRow, const uint8_t* inBelow,
                                     const ForegroundEdgeReference& inReference, const float* inChange,
                                     float inF, float inKeep, float* ioGradient, uint8_t* outEdges, int32_t inFrom,
                                     int32_t inTo) {
  for (int32_t x = inFrom; x < inTo; ++x) {
    const uint8_t* left = inRow + 3 * (x - 1);
    const uint8_t* right = inRow + 3 * (x + 1);
    const uint8_t* up = inAbove + 3 * x;
    const uint8_t* down = inBelow + 3 * x;
    const int gx = std::abs(left[0] - right[0]) + std::abs(left[1] - right[1]) + std::abs(left[2] - right[2]);
    const int gy = std::abs(up[0] - down[0]) + std::abs(up[1] - down[1]) + std::abs(up[2] - down[2]);
    float wx = 1.0f, wy = 1.0f;
    if constexpr (kAgainstReference) {
      if (gx >= kMinGradient)
        wx = BackgroundWeight(left, right, inReference.mRow + 4 * (x - 1), inReference.mRow + 4 * (x + 1));
      if (gy >= kMinGradient) wy = BackgroundWeight(up, down, inReference.mAbove + 4 * x, inReference.mBelow + 4 * x);
    }
    outEdges[x] = EdgeScore<kAgainstReference>(gx, gy, inChange[x - inFrom], inF, inKeep, ioGradient + 2 * x, wx, wy);
  }
}

void ForegroundEdgeRowPlain(const uint8_t* inAbove, const uint8_t* inRow, const uint8_t* inBelow,
                            const ForegroundEdgeReference& inReference, const float* inChange, float inF, float inKeep,
                            float* ioGradient, uint8_t* outEdges, int32_t inFrom, int32_t inTo) {
  if (inReference.mRow)
    ForegroundEdgeRowPlainOf<true>(inAbove, inRow, inBelow, inReference, inChange, inF, inKeep, ioGradient, outEdges,
                                   inFrom, inTo);
  else
    ForegroundEdgeRowPlainOf<false>(inAbove, inRow, inBelow, inReference, inChange, inF, inKeep, ioGradient, outEdges,
                                    inFrom, inTo);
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

// The summed distances of eight RGB pixels at inPixels (24 bytes) from the colours of their eight
// RGBA reference pixels at inReference, one 32-bit lane per pixel. The second four pixels are read
// from four bytes before them so no byte after the eighth pixel is read.
VEK_AVX2 inline __m256i ReferenceDistances(const uint8_t* inPixels, const uint8_t* inReference) {
  const __m256i rgb = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inPixels))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(inPixels + 8)), 1);
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m256i pixels = _mm256_shuffle_epi8(rgb, spread);
  const __m256i reference = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(inReference)),
                                             _mm256_set1_epi32(0x00FFFFFF));
  const __m256i d = _mm256_or_si256(_mm256_subs_epu8(pixels, reference), _mm256_subs_epu8(reference, pixels));
  return _mm256_madd_epi16(_mm256_maddubs_epi16(d, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
}

// The background weight of eight pixel pairs (p, q) against their references (r, s): 1 unless both
// references are confident, else clamp(distance / 512 - 0.2, 0, 1) (a multiple of 1 / 512 is exact).
VEK_AVX2 inline __m256 BackgroundWeights(const uint8_t* inP, const uint8_t* inQ, const uint8_t* inR,
                                         const uint8_t* inS) {
  const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inR));
  const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inS));
  const __m256i least = _mm256_set1_epi32(kConfidentReference - 1);
  const __m256i confident = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_srli_epi32(r, 24), least),
                                             _mm256_cmpgt_epi32(_mm256_srli_epi32(s, 24), least));
  const __m256i diff = _mm256_add_epi32(ReferenceDistances(inP, inR), ReferenceDistances(inQ, inS));
  const __m256 w = _mm256_sub_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(diff), _mm256_set1_ps(1.0f / 512.0f)),
                                 _mm256_set1_ps(0.2f));
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(w, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_blendv_ps(_mm256_set1_ps(1.0f), clamped, _mm256_castsi256_ps(confident));
}

// One direction's score: 0 below the least gradient, else max(0, (|g - sum f| 8 - change) w).
template <bool kAgainstReference>
VEK_AVX2 inline __m256 DirectionScore(__m256i inG, __m256 inSum, __m256 inF, __m256 inChange, __m256 inW) {
  const __m256 g = _mm256_cvtepi32_ps(inG);
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 distance = _mm256_and_ps(_mm256_sub_ps(g, _mm256_mul_ps(inSum, inF)), absMask);
  __m256 h = _mm256_sub_ps(_mm256_mul_ps(distance, _mm256_set1_ps(8.0f)), inChange);
  if constexpr (kAgainstReference) h = _mm256_mul_ps(h, inW);
  const __m256 score = _mm256_max_ps(h, _mm256_setzero_ps());
  const __m256i strong = _mm256_cmpgt_epi32(inG, _mm256_set1_epi32(kMinGradient - 1));
  return _mm256_and_ps(score, _mm256_castsi256_ps(strong));
}

// The same floats in the same order as the plain row: sums = sums keep + g, then the two scores, added.
template <bool kAgainstReference>
VEK_AVX2 int32_t ForegroundEdgeRowAVX2Of(const uint8_t* inAbove, const uint8_t* inRow, const uint8_t* inBelow,
                                         const ForegroundEdgeReference& inReference, const float* inChange,
                                         float inF, float inKeep, float* ioGradient, uint8_t* outEdges, int32_t inFrom,
                                         int32_t inTo) {
  const __m256 f = _mm256_set1_ps(inF), keep = _mm256_set1_ps(inKeep);
  __m256 wx = _mm256_set1_ps(1.0f), wy = wx;
  int32_t x = inFrom;
  for (; x + 8 <= inTo; x += 8) {
    const __m256i gx = _mm256_cvtepu16_epi32(PixelDistances(inRow + 3 * (x - 1), inRow + 3 * (x + 1)));
    const __m256i gy = _mm256_cvtepu16_epi32(PixelDistances(inAbove + 3 * x, inBelow + 3 * x));
    if constexpr (kAgainstReference) {
      wx = BackgroundWeights(inRow + 3 * (x - 1), inRow + 3 * (x + 1), inReference.mRow + 4 * (x - 1),
                             inReference.mRow + 4 * (x + 1));
      wy = BackgroundWeights(inAbove + 3 * x, inBelow + 3 * x, inReference.mAbove + 4 * x, inReference.mBelow + 4 * x);
    }
    float* sums = ioGradient + 2 * x;
    // Sums are gx, gy pairs: decayed, split into eight of each, added to, and put back in pairs.
    const __m256 s0 = _mm256_mul_ps(_mm256_loadu_ps(sums), keep), s1 = _mm256_mul_ps(_mm256_loadu_ps(sums + 8), keep);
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
    const __m256 change = _mm256_loadu_ps(inChange + (x - inFrom));
    const __m256 total = _mm256_add_ps(DirectionScore<kAgainstReference>(gx, sumXInOrder, f, change, wx),
                                       DirectionScore<kAgainstReference>(gy, sumYInOrder, f, change, wy));
    __m256i score = _mm256_min_epi32(_mm256_cvttps_epi32(total), _mm256_set1_epi32(255));
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(score), _mm256_extracti128_si256(score, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outEdges + x), _mm_packus_epi16(words, words));
  }
  return x;
}

}  // namespace

VEK_AVX2 int32_t ForegroundEdgeRowAVX2(const uint8_t* inAbove, const uint8_t* inRow, const uint8_t* inBelow,
                                       const ForegroundEdgeReference& inReference, const float* inChange,
                                       float inF, float inKeep, float* ioGradient, uint8_t* outEdges, int32_t inFrom,
                                       int32_t inTo) {
  if (inReference.mRow)
    return ForegroundEdgeRowAVX2Of<true>(inAbove, inRow, inBelow, inReference, inChange, inF, inKeep, ioGradient, outEdges,
                                         inFrom, inTo);
  return ForegroundEdgeRowAVX2Of<false>(inAbove, inRow, inBelow, inReference, inChange, inF, inKeep, ioGradient, outEdges,
                                        inFrom, inTo);
}
#else
int32_t ForegroundEdgeRowAVX2(const uint8_t*, const uint8_t*, const uint8_t*, const ForegroundEdgeReference&,
                              const float*, float, float, float*, uint8_t*, int32_t inFrom, int32_t) {
  return inFrom;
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
  // A frame below the pooled size (320 x 180, say) costs less here than handed to workers.
  RunJobOnPool(*this, &ForegroundEdgeDetectorImpl::EdgeRows, nullptr, int64_t(width) * height);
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
  const int width = int(mInput->GetWidth()), height = int(mInput->GetHeight());
  const float f = 1.0f / mFrameWeight;
  const bool decay = mRate > 0.0f;
  const float keep = 1.0f - mRate;
  // The row is scored a stretch at a time with its colour changes on the stack: nothing is allocated
  // per frame.
  constexpr int kStretch = 256;
  float channelChange[3 * kStretch];
  float change[kStretch];
  static const bool kWide = CpuHasAVX2();
  ForEachClaimedRow(mRowCounter, height, 1, [&](int y) {
    if (y == 0 || y == height - 1 || width < 3) {
      if (decay) DecayRow(y, 0, width);
      return;
    }
    if (decay) {
      DecayRow(y, 0, 1);
      DecayRow(y, width - 1, width);
    }
    const uint8_t* above = mInput->GetRow(y - 1);
    const uint8_t* row = mInput->GetRow(y);
    const uint8_t* below = mInput->GetRow(y + 1);
    ForegroundEdgeReference reference;
    if (mReference) reference = {mReference->GetRow(y - 1), mReference->GetRow(y), mReference->GetRow(y + 1)};
    float* grad = reinterpret_cast<float*>(mGradientRows.Row(y));
    float* colour = reinterpret_cast<float*>(mColourRows.Row(y));
    uint8_t* out = mOutput.Row(y);
    for (int from = 1; from < width - 1; from += kStretch) {
      const int to = std::min(from + kStretch, width - 1), count = to - from;
      // Flat passes the compiler vectorises: colour sums decayed and added to and their distances
      // per channel, then the summed change per pixel. Without decay keep is 1, which changes no sum.
      float* sums = colour + 3 * from;
      const uint8_t* bytes = row + 3 * from;
      for (int i = 0; i < 3 * count; ++i) {
        sums[i] = sums[i] * keep + float(bytes[i]);
        channelChange[i] = std::fabs(sums[i] * f - float(bytes[i]));
      }
      for (int i = 0; i < count; ++i) {
        const float* d = channelChange + 3 * i;
        change[i] = 0.0f + d[0] + d[1] + d[2];
      }
      const int done = kWide ? ForegroundEdgeRowAVX2(above, row, below, reference, change, f, keep, grad, out, from, to)
                             : from;
      ForegroundEdgeRowPlain(above, row, below, reference, change + (done - from), f, keep, grad, out, done, to);
    }
  });
}

}  // namespace vek::gfx
