#include "unit_webcam_service/playtime/matte/background/BgProbRowKernels.h"

#include "vek/CpuFeatures.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

namespace {

// e^x = 2^n e^r with n = round(x / ln 2) and |r| <= ln 2 / 2: the sum rounds x / ln 2 to an
// integer in its last bits; ln 2 in two parts keeps r exact; e^r is its Taylor series to r^12,
// summed in pairs of pairs (a shallow tree of steps rather than one long chain).
constexpr double kLog2e = 1.4426950408889634;
constexpr double kRoundingShift = 0x1.8p52;
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;
constexpr double kTaylor[13] = {1.0,
                                1.0,
                                1.0 / 2.0,
                                1.0 / 6.0,
                                1.0 / 24.0,
                                1.0 / 120.0,
                                1.0 / 720.0,
                                1.0 / 5040.0,
                                1.0 / 40320.0,
                                1.0 / 362880.0,
                                1.0 / 3628800.0,
                                1.0 / 39916800.0,
                                1.0 / 479001600.0};

}  // namespace

double LikelihoodExp(double inX) {
  const double shifted = inX * kLog2e + kRoundingShift;
  const double n = shifted - kRoundingShift;
  double r = inX - n * kLn2High;
  r = r - n * kLn2Low;
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double r8 = r4 * r4;
  double pairs[6];
  for (int k = 0; k < 6; ++k) pairs[k] = kTaylor[2 * k] + kTaylor[2 * k + 1] * r;
  const double quad0 = pairs[0] + pairs[1] * r2, quad1 = pairs[2] + pairs[3] * r2, quad2 = pairs[4] + pairs[5] * r2;
  const double sum = (quad0 + quad1 * r4) + (quad2 + kTaylor[12] * r4) * r8;
  uint64_t bits;
  std::memcpy(&bits, &shifted, sizeof bits);
  bits = (bits + 1023) << 52;
  double scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return sum * scale;
}

BgProb LoadProbRecord(const BgProbRow& inRow, int inX) {
  BgProb record;
  for (int i = 0; i < 2; ++i) {
    BgMode& m = record.mModes[i];
    for (int k = 0; k < 3; ++k) {
      m.mMean[k] = inRow.mMean[i][k][inX];
      m.mColour[k] = inRow.mColour[i][k][inX];
    }
    m.mVariance = inRow.mVariance[i][inX];
    m.mBackgroundness = inRow.mBackgroundness[i][inX];
    m.mWeight = inRow.mWeight[i][inX];
  }
  record.mMatched = inRow.mMatched[inX];
  return record;
}

void StoreProbRecord(const BgProbRow& inRow, int inX, const BgProb& inRecord) {
  for (int i = 0; i < 2; ++i) {
    const BgMode& m = inRecord.mModes[i];
    for (int k = 0; k < 3; ++k) {
      inRow.mMean[i][k][inX] = m.mMean[k];
      inRow.mColour[i][k][inX] = m.mColour[k];
    }
    inRow.mVariance[i][inX] = m.mVariance;
    inRow.mBackgroundness[i][inX] = m.mBackgroundness;
    inRow.mWeight[i][inX] = m.mWeight;
  }
  inRow.mMatched[inX] = inRecord.mMatched;
}

void ProbUpdatePlain(const BgProbRow& inRow, int inFrom, int inTo, const uint8_t* inPixels, const uint8_t* inMask,
                     const uint8_t* inGuide, bool inLearn) {
  for (int x = inFrom; x < inTo; ++x) {
    BgProb record = LoadProbRecord(inRow, x);
    if (inGuide == nullptr) {
      record.Observe(inPixels + 3 * x, inMask[x], BgProb::kMissingGuide);
    } else if (inLearn) {
      record.Learn(inPixels + 3 * x, inMask[x], inGuide[x]);
    } else {
      record.Observe(inPixels + 3 * x, inMask[x], inGuide[x]);
    }
    StoreProbRecord(inRow, x, record);
  }
}

void ProbLevelsPlain(const BgProbRow& inRow, int inFrom, int inTo, uint8_t* outMask) {
  for (int x = inFrom; x < inTo; ++x) {
    const int matched = inRow.mMatched[x];
    int m = matched;
    if (m < 0) {
      const float w0 = inRow.mWeight[0][x], w1 = inRow.mWeight[1][x];
      m = w0 == 0.0f ? 1 : w1 == 0.0f ? 0 : inRow.mBackgroundness[0][x] < inRow.mBackgroundness[1][x] ? 1 : 0;
    }
    outMask[x] = BgProb::LevelOf(inRow.mBackgroundness[m][x]);
  }
}

#if defined(__x86_64__)
namespace {

// (255 - a) / 255 for each mask byte a, as the record works it out.
struct MaskShares {
  double mShare[256];
};

constexpr MaskShares MakeMaskShares() {
  MaskShares shares{};
  for (int a = 0; a < 256; ++a) shares.mShare[a] = (255.0 - double(a)) / 255.0;
  return shares;
}

constexpr MaskShares kMaskShares = MakeMaskShares();

// One mode of four pixels: floats and colour bytes widened to 32-bit lanes.
struct Modes4 {
  __m128 mMean[3];
  __m128 mVariance;
  __m128 mBackgroundness;
  __m128 mWeight;
  __m128i mColour[3];
};

VEK_AVX2 inline __m128i LoadBytes4(const uint8_t* inBytes) {
  int32_t word;
  std::memcpy(&word, inBytes, sizeof word);
  return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(word));
}

VEK_AVX2 inline void StoreBytes4(uint8_t* outBytes, __m128i inLanes) {
  const int32_t word = _mm_cvtsi128_si32(_mm_shuffle_epi8(inLanes, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1,
                                                                                  -1, -1, -1, -1, -1, -1)));
  std::memcpy(outBytes, &word, sizeof word);
}

VEK_AVX2 inline Modes4 LoadModes4(const BgProbRow& inRow, int inMode, int inX) {
  Modes4 m;
  for (int k = 0; k < 3; ++k) {
    m.mMean[k] = _mm_loadu_ps(inRow.mMean[inMode][k] + inX);
    m.mColour[k] = LoadBytes4(inRow.mColour[inMode][k] + inX);
  }
  m.mVariance = _mm_loadu_ps(inRow.mVariance[inMode] + inX);
  m.mBackgroundness = _mm_loadu_ps(inRow.mBackgroundness[inMode] + inX);
  m.mWeight = _mm_loadu_ps(inRow.mWeight[inMode] + inX);
  return m;
}

VEK_AVX2 inline void StoreModes4(const BgProbRow& inRow, int inMode, int inX, const Modes4& inModes) {
  for (int k = 0; k < 3; ++k) {
    _mm_storeu_ps(inRow.mMean[inMode][k] + inX, inModes.mMean[k]);
    StoreBytes4(inRow.mColour[inMode][k] + inX, inModes.mColour[k]);
  }
  _mm_storeu_ps(inRow.mVariance[inMode] + inX, inModes.mVariance);
  _mm_storeu_ps(inRow.mBackgroundness[inMode] + inX, inModes.mBackgroundness);
  _mm_storeu_ps(inRow.mWeight[inMode] + inX, inModes.mWeight);
}

// inWhere (all ones or zeros a lane) picks inB, else inA.
VEK_AVX2 inline __m128 Pick(__m128i inWhere, __m128 inA, __m128 inB) {
  return _mm_blendv_ps(inA, inB, _mm_castsi128_ps(inWhere));
}
VEK_AVX2 inline __m128i Pick(__m128i inWhere, __m128i inA, __m128i inB) { return _mm_blendv_epi8(inA, inB, inWhere); }
VEK_AVX2 inline __m256d Pick(__m128i inWhere, __m256d inA, __m256d inB) {
  return _mm256_blendv_pd(inA, inB, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(inWhere)));
}

VEK_AVX2 inline Modes4 Pick(__m128i inWhere, const Modes4& inA, const Modes4& inB) {
  Modes4 m;
  for (int k = 0; k < 3; ++k) {
    m.mMean[k] = Pick(inWhere, inA.mMean[k], inB.mMean[k]);
    m.mColour[k] = Pick(inWhere, inA.mColour[k], inB.mColour[k]);
  }
  m.mVariance = Pick(inWhere, inA.mVariance, inB.mVariance);
  m.mBackgroundness = Pick(inWhere, inA.mBackgroundness, inB.mBackgroundness);
  m.mWeight = Pick(inWhere, inA.mWeight, inB.mWeight);
  return m;
}

VEK_AVX2 inline Modes4 EmptyModes4() {
  const BgMode empty;
  Modes4 m;
  for (int k = 0; k < 3; ++k) {
    m.mMean[k] = _mm_set1_ps(empty.mMean[k]);
    m.mColour[k] = _mm_set1_epi32(empty.mColour[k]);
  }
  m.mVariance = _mm_set1_ps(empty.mVariance);
  m.mBackgroundness = _mm_set1_ps(empty.mBackgroundness);
  m.mWeight = _mm_set1_ps(empty.mWeight);
  return m;
}

// A double-lane mask narrowed to 32-bit lanes.
VEK_AVX2 inline __m128i Narrow(__m256d inMask) {
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(_mm256_castpd_si256(inMask), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

VEK_AVX2 inline __m256d Wide(__m128 inValues) { return _mm256_cvtps_pd(inValues); }
VEK_AVX2 inline __m256d Wide(__m128i inValues) { return _mm256_cvtepi32_pd(inValues); }

VEK_AVX2 inline __m128i SquaredDistance(const __m128i* inA, const __m128i* inB) {
  __m128i sum = _mm_setzero_si128();
  for (int k = 0; k < 3; ++k) {
    const __m128i d = _mm_sub_epi32(inA[k], inB[k]);
    sum = _mm_add_epi32(sum, _mm_mullo_epi32(d, d));
  }
  return sum;
}

// Not above 0 gives 0, from 255 on 255, else truncated.
VEK_AVX2 inline __m128i ClampToBytes(__m128 inValues) {
  const __m128 positive = _mm_and_ps(inValues, _mm_cmp_ps(inValues, _mm_setzero_ps(), _CMP_GT_OQ));
  return _mm_cvttps_epi32(_mm_min_ps(positive, _mm_set1_ps(255.0f)));
}
VEK_AVX2 inline __m128i ClampToBytes(__m256d inValues) {
  const __m256d positive = _mm256_and_pd(inValues, _mm256_cmp_pd(inValues, _mm256_setzero_pd(), _CMP_GT_OQ));
  return _mm256_cvttpd_epi32(_mm256_min_pd(positive, _mm256_set1_pd(255.0)));
}

VEK_AVX2 inline __m256d ExpAVX2(__m256d inX) {
  const __m256d shift = _mm256_set1_pd(kRoundingShift);
  const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(inX, _mm256_set1_pd(kLog2e)), shift);
  const __m256d n = _mm256_sub_pd(shifted, shift);
  __m256d r = _mm256_sub_pd(inX, _mm256_mul_pd(n, _mm256_set1_pd(kLn2High)));
  r = _mm256_sub_pd(r, _mm256_mul_pd(n, _mm256_set1_pd(kLn2Low)));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d r4 = _mm256_mul_pd(r2, r2);
  const __m256d r8 = _mm256_mul_pd(r4, r4);
  __m256d pairs[6];
  for (int k = 0; k < 6; ++k)
    pairs[k] = _mm256_add_pd(_mm256_set1_pd(kTaylor[2 * k]), _mm256_mul_pd(_mm256_set1_pd(kTaylor[2 * k + 1]), r));
  const __m256d quad0 = _mm256_add_pd(pairs[0], _mm256_mul_pd(pairs[1], r2));
  const __m256d quad1 = _mm256_add_pd(pairs[2], _mm256_mul_pd(pairs[3], r2));
  const __m256d quad2 = _mm256_add_pd(pairs[4], _mm256_mul_pd(pairs[5], r2));
  const __m256d sum =
      _mm256_add_pd(_mm256_add_pd(quad0, _mm256_mul_pd(quad1, r4)),
                    _mm256_mul_pd(_mm256_add_pd(quad2, _mm256_mul_pd(_mm256_set1_pd(kTaylor[12]), r4)), r8));
  const __m256i bits =
      _mm256_slli_epi64(_mm256_add_epi64(_mm256_castpd_si256(shifted), _mm256_set1_epi64x(1023)), 52);
  return _mm256_mul_pd(sum, _mm256_castsi256_pd(bits));
}

// Three channels of four pixels, each as 32-bit lanes.
struct Pixels4 {
  __m128i mChannel[3];
};

VEK_AVX2 inline Pixels4 LoadPixels4(const uint8_t* inPixels) {
  int32_t tail;
  std::memcpy(&tail, inPixels + 8, sizeof tail);
  const __m128i packed = _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inPixels)), tail, 2);
  Pixels4 p;
  for (int k = 0; k < 3; ++k)
    p.mChannel[k] = _mm_shuffle_epi8(packed, _mm_setr_epi8(char(k), -1, -1, -1, char(k + 3), -1, -1, -1, char(k + 6),
                                                           -1, -1, -1, char(k + 9), -1, -1, -1));
  return p;
}

// Pixels this many at a time have their likelihoods worked out first, in loops of their own: the
// exponent's division, the exp and the division by the deviation are one long chain a pixel, and
// short iterations let the processor run several at once.
constexpr int kLikelihoodChunk = 32;

// Each mode's likelihood of the pixels [inX, inX + inCount) (whole groups of four) into outV; 0 for
// a mode that is empty or about to be forgotten, or too far away.
VEK_AVX2 inline void ChunkLikelihoods(const BgProbRow& inRow, int inX, int inCount, const uint8_t* inPixels,
                                      double (*outV)[kLikelihoodChunk]) {
  alignas(32) double exponents[2][kLikelihoodChunk];
  // Which groups of four hold a live mode: the others skip the work.
  bool live[2][kLikelihoodChunk / 4];
  for (int c = 0; c < inCount; c += 4) {
    const Pixels4 pixels = LoadPixels4(inPixels + 3 * (inX + c));
    for (int i = 0; i < 2; ++i) {
      const __m128 weight = _mm_loadu_ps(inRow.mWeight[i] + inX + c);
      const __m128 used = _mm_cmp_ps(weight, _mm_setzero_ps(), _CMP_NEQ_UQ);
      const __m128 light = _mm_cmp_ps(weight, _mm_set1_ps(BgProb::kForgottenWeight), _CMP_LT_OQ);
      live[i][c / 4] = _mm_movemask_ps(_mm_andnot_ps(light, used)) != 0;
      if (!live[i][c / 4]) continue;
      __m128i colour[3];
      for (int k = 0; k < 3; ++k) colour[k] = LoadBytes4(inRow.mColour[i][k] + inX + c);
      const __m128 variance = _mm_loadu_ps(inRow.mVariance[i] + inX + c);
      _mm256_store_pd(exponents[i] + c,
                      _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(-0.5), Wide(SquaredDistance(colour, pixels.mChannel))),
                                    Wide(variance)));
    }
  }
  for (int c = 0; c < inCount; c += 4) {
    for (int i = 0; i < 2; ++i) {
      if (!live[i][c / 4]) {
        _mm256_store_pd(outV[i] + c, _mm256_setzero_pd());
        continue;
      }
      const __m128 weight = _mm_loadu_ps(inRow.mWeight[i] + inX + c);
      const __m128i used = _mm_castps_si128(_mm_cmp_ps(weight, _mm_setzero_ps(), _CMP_NEQ_UQ));
      const __m128i light = _mm_castps_si128(_mm_cmp_ps(weight, _mm_set1_ps(BgProb::kForgottenWeight), _CMP_LT_OQ));
      const __m128 variance = _mm_loadu_ps(inRow.mVariance[i] + inX + c);
      const __m256d exponent = _mm256_load_pd(exponents[i] + c);
      // Lanes below the cut are dropped; held at the cut they stay clear of slow tiny numbers.
      const __m256d bounded = _mm256_max_pd(_mm256_set1_pd(BgProb::kExpCut), exponent);
      const __m256d likelihood =
          _mm256_mul_pd(_mm256_div_pd(ExpAVX2(bounded), Wide(_mm_sqrt_ps(variance))), Wide(weight));
      const __m256d far = _mm256_cmp_pd(exponent, _mm256_set1_pd(BgProb::kExpCut), _CMP_LT_OQ);
      _mm256_store_pd(outV[i] + c,
                      Pick(_mm_andnot_si128(Narrow(far), _mm_andnot_si128(light, used)), _mm256_setzero_pd(), likelihood));
    }
  }
}

// The matched mode M of four pixels learns them, its share of the likelihoods setting the rate and
// its background share heading for the target.
VEK_AVX2 inline void LearnPixels4(Modes4& ioM, const __m128i* inPixel, __m256d inShare, __m256d inTarget) {
  Modes4& m = ioM;
  const __m256d share = inShare, target = inTarget;
  const __m128 q = _mm_div_ps(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_set1_pd(0.1), share)),
                              _mm256_cvtpd_ps(_mm256_add_pd(Wide(m.mWeight), share)));
  const __m256d qd = Wide(q);
  for (int k = 0; k < 3; ++k) {
    const __m256d mean = Wide(m.mMean[k]);
    m.mMean[k] = _mm256_cvtpd_ps(_mm256_add_pd(mean, _mm256_mul_pd(qd, _mm256_sub_pd(Wide(inPixel[k]), mean))));
    m.mColour[k] = ClampToBytes(m.mMean[k]);
  }
  const __m256d variance = Wide(m.mVariance);
  m.mVariance = _mm256_cvtpd_ps(_mm256_add_pd(
      variance,
      _mm256_mul_pd(_mm256_set1_pd(0.05), _mm256_sub_pd(Wide(SquaredDistance(inPixel, m.mColour)), variance))));
  const __m256d weight = Wide(m.mWeight);
  m.mWeight = _mm256_cvtpd_ps(_mm256_add_pd(weight, _mm256_mul_pd(qd, _mm256_sub_pd(share, weight))));
  const __m256d backgroundness = Wide(m.mBackgroundness);
  const __m256d rising = _mm256_cmp_pd(target, backgroundness, _CMP_GT_OQ);
  const __m256d step = _mm256_blendv_pd(_mm256_mul_pd(_mm256_set1_pd(0.1), qd),
                                        _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(2.5), qd), _mm256_set1_pd(0.1)),
                                        rising);
  m.mBackgroundness =
      _mm256_cvtpd_ps(_mm256_add_pd(backgroundness, _mm256_mul_pd(step, _mm256_sub_pd(target, backgroundness))));
}

}  // namespace

VEK_AVX2 int ProbUpdateAVX2(const BgProbRow& inRow, int inWidth, const uint8_t* inPixels, const uint8_t* inMask,
                            const uint8_t* inGuide, bool inLearn) {
  const bool learn = inLearn && inGuide != nullptr;
  const __m128i zeroI = _mm_setzero_si128(), allI = _mm_set1_epi32(-1);
  const __m128 zeroF = _mm_setzero_ps();
  const __m256d one = _mm256_set1_pd(1.0), byteMax = _mm256_set1_pd(255.0);
  const __m256d minimum = _mm256_set1_pd(BgProb::kMinimumLikelihood);
  const Modes4 empty = EmptyModes4();
  alignas(32) double likelihoods[2][kLikelihoodChunk];
  int x = 0;
  for (; x + 4 <= inWidth; x += 4) {
    const int slot = x % kLikelihoodChunk;
    if (slot == 0) {
      ChunkLikelihoods(inRow, x, std::min(kLikelihoodChunk, (inWidth - x) / 4 * 4), inPixels, likelihoods);
    }
    const Pixels4 pixels = LoadPixels4(inPixels + 3 * x);
    const __m128i* p = pixels.mChannel;
    const __m256d v[2] = {_mm256_load_pd(likelihoods[0] + slot), _mm256_load_pd(likelihoods[1] + slot)};
    const __m128i over0 = Narrow(_mm256_cmp_pd(v[0], minimum, _CMP_GT_OQ));
    // Four loads: a gather is slower on some processors.
    const double* shares = kMaskShares.mShare;
    const __m256d f = _mm256_setr_pd(shares[inMask[x]], shares[inMask[x + 1]], shares[inMask[x + 2]], shares[inMask[x + 3]]);

    // The common group: mode 1 empty and mode 0 matched in all four. Mode 1 then is neither
    // forgotten nor merged nor updated, and its weight divided by the sum stays the zero it was,
    // so only mode 0 is read in full and written.
    const __m128 weight1 = _mm_loadu_ps(inRow.mWeight[1] + x);
    if (_mm_movemask_ps(_mm_and_ps(_mm_castsi128_ps(over0), _mm_cmp_ps(weight1, zeroF, _CMP_EQ_OQ))) == 0xF) {
      Modes4 m = LoadModes4(inRow, 0, x);
      const __m256d total = _mm256_add_pd(_mm256_add_pd(minimum, v[0]), v[1]);
      const __m256d otherB = Wide(_mm_loadu_ps(inRow.mBackgroundness[1] + x)), otherW = Wide(weight1);
      LearnPixels4(m, p, _mm256_div_pd(v[0], total),
                   _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(otherB, otherW)), f));
      const __m256d w0 = Wide(m.mWeight);
      const __m256d sum = _mm256_add_pd(_mm256_add_pd(w0, _mm256_set1_pd(double(BgProb::kForgottenWeight))), otherW);
      m.mWeight = _mm256_cvtpd_ps(_mm256_div_pd(w0, sum));
      StoreModes4(inRow, 0, x, m);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(inRow.mMatched + x), zeroI);
      continue;
    }

    Modes4 modes[2] = {LoadModes4(inRow, 0, x), LoadModes4(inRow, 1, x)};
    // Modes about to be forgotten start again empty (rare: a mode is forgotten once in its life).
    for (Modes4& m : modes) {
      const __m128i used = _mm_castps_si128(_mm_cmp_ps(m.mWeight, zeroF, _CMP_NEQ_UQ));
      const __m128i light = _mm_castps_si128(_mm_cmp_ps(m.mWeight, _mm_set1_ps(BgProb::kForgottenWeight), _CMP_LT_OQ));
      const __m128i forget = _mm_and_si128(used, light);
      if (!_mm_testz_si128(forget, forget)) m = Pick(forget, m, empty);
    }
    __m256d best = Pick(over0, minimum, v[0]);
    const __m128i over1 = Narrow(_mm256_cmp_pd(v[1], best, _CMP_GT_OQ));
    best = Pick(over1, best, v[1]);
    const __m128i matched = _mm_or_si128(over0, over1);
    const __m256d total = _mm256_add_pd(_mm256_add_pd(minimum, v[0]), v[1]);
    // The mode the pixel updates is M, the other O; "second" marks lanes where M is mode 1. Where
    // nothing matched, M is the slot of the new mode.
    const bool creates = _mm_movemask_ps(_mm_castsi128_ps(matched)) != 0xF;
    __m128i second = over1;
    if (creates) {
      const __m128i empty0 = _mm_castps_si128(_mm_cmp_ps(modes[0].mWeight, zeroF, _CMP_EQ_OQ));
      const __m128i empty1 = _mm_castps_si128(_mm_cmp_ps(modes[1].mWeight, zeroF, _CMP_EQ_OQ));
      const __m128i lighter1 =
          Narrow(_mm256_cmp_pd(_mm256_mul_pd(Wide(modes[1].mWeight), Wide(modes[1].mBackgroundness)),
                               _mm256_mul_pd(Wide(modes[0].mWeight), Wide(modes[0].mBackgroundness)), _CMP_LE_OQ));
      second = Pick(matched, _mm_andnot_si128(empty0, _mm_or_si128(empty1, lighter1)), over1);
    }
    Modes4 m = Pick(second, modes[0], modes[1]);
    // Of O only what the rules read: its weight, background share and colour.
    const __m128 otherWeight = Pick(second, modes[1].mWeight, modes[0].mWeight);
    const __m128 otherBackground = Pick(second, modes[1].mBackgroundness, modes[0].mBackgroundness);
    __m128i otherColour[3];
    for (int k = 0; k < 3; ++k) otherColour[k] = Pick(second, modes[1].mColour[k], modes[0].mColour[k]);
    const __m256d otherW = Wide(otherWeight), otherB = Wide(otherBackground);

    // A match: close modes merge first (O is cleared), then M learns the pixel.
    const __m256d mW = Wide(m.mWeight), mB = Wide(m.mBackgroundness);
    const __m128i otherLive = _mm_castps_si128(_mm_cmp_ps(otherWeight, zeroF, _CMP_GT_OQ));
    const __m256d close = _mm256_cmp_pd(Wide(SquaredDistance(otherColour, m.mColour)),
                                        _mm256_mul_pd(_mm256_set1_pd(0.5), Wide(m.mVariance)), _CMP_LT_OQ);
    const __m128i merge = _mm_andnot_si128(_mm_xor_si128(matched, allI), _mm_and_si128(otherLive, Narrow(close)));
    const bool merges = !_mm_testz_si128(merge, merge);
    __m256d keptW = otherW, keptB = otherB;
    if (merges) {
      const __m256d merged = _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(mB, mW), _mm256_mul_pd(otherB, otherW)),
                                           _mm256_add_pd(mW, otherW));
      m.mBackgroundness = Pick(merge, m.mBackgroundness, _mm256_cvtpd_ps(merged));
      keptW = Pick(merge, otherW, Wide(empty.mWeight));
      keptB = Pick(merge, otherB, Wide(empty.mBackgroundness));
      best = Pick(merge, best, _mm256_sub_pd(total, minimum));
    }
    const __m256d target = _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(keptB, keptW)), f);
    LearnPixels4(m, p, _mm256_div_pd(best, total), target);
    // No match: a new mode from the pixel instead.
    if (creates) {
      Modes4 created;
      const __m128i g = inGuide != nullptr ? LoadBytes4(inGuide + x) : _mm_set1_epi32(BgProb::kMissingGuide);
      const __m128i otherUsed = _mm_castps_si128(_mm_cmp_ps(otherWeight, zeroF, _CMP_NEQ_UQ));
      const __m128i neutral = _mm_cmpeq_epi32(g, _mm_set1_epi32(BgProb::kNeutralGuide));
      const __m256d guided =
          _mm256_div_pd(_mm256_mul_pd(f, _mm256_sub_pd(byteMax, _mm256_mul_pd(Wide(g), f))), byteMax);
      __m256d fresh = Pick(neutral, guided, f);
      fresh = Pick(otherUsed, f, _mm256_mul_pd(fresh, _mm256_sub_pd(one, _mm256_mul_pd(otherW, otherB))));
      for (int k = 0; k < 3; ++k) {
        created.mColour[k] = p[k];
        created.mMean[k] = _mm_cvtepi32_ps(p[k]);
      }
      created.mVariance = _mm_set1_ps(BgProb::kFreshVariance);
      created.mBackgroundness = _mm256_cvtpd_ps(fresh);
      const __m128i heavy = learn ? _mm_andnot_si128(otherUsed, allI) : zeroI;
      created.mWeight = Pick(heavy, _mm_set1_ps(0.1f), _mm_set1_ps(0.9f));
      m = Pick(matched, created, m);
    }

    // M goes back to its slot; O stays as it was unless it merged away.
    modes[0] = Pick(second, m, modes[0]);
    modes[1] = Pick(second, modes[1], m);
    if (merges) {
      modes[0] = Pick(_mm_and_si128(merge, second), modes[0], empty);
      modes[1] = Pick(_mm_andnot_si128(second, merge), modes[1], empty);
    }

    const __m256d w0 = Wide(modes[0].mWeight), w1 = Wide(modes[1].mWeight);
    const __m256d sum =
        _mm256_add_pd(_mm256_add_pd(w0, _mm256_set1_pd(double(BgProb::kForgottenWeight))), w1);
    modes[0].mWeight = _mm256_cvtpd_ps(_mm256_div_pd(w0, sum));
    modes[1].mWeight = _mm256_cvtpd_ps(_mm256_div_pd(w1, sum));
    StoreModes4(inRow, 0, x, modes[0]);
    StoreModes4(inRow, 1, x, modes[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(inRow.mMatched + x), _mm_and_si128(second, _mm_set1_epi32(1)));
  }
  return x;
}

VEK_AVX2 int ProbLevelsAVX2(const BgProbRow& inRow, int inWidth, uint8_t* outMask) {
  const __m128 zeroF = _mm_setzero_ps();
  int x = 0;
  for (; x + 4 <= inWidth; x += 4) {
    const __m128i matched = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inRow.mMatched + x));
    const __m128 w0 = _mm_loadu_ps(inRow.mWeight[0] + x), w1 = _mm_loadu_ps(inRow.mWeight[1] + x);
    const __m128 b0 = _mm_loadu_ps(inRow.mBackgroundness[0] + x), b1 = _mm_loadu_ps(inRow.mBackgroundness[1] + x);
    // Before the first update the dominant mode stands in.
    const __m128i dominant1 = _mm_castps_si128(_mm_or_ps(
        _mm_cmp_ps(w0, zeroF, _CMP_EQ_OQ),
        _mm_andnot_ps(_mm_cmp_ps(w1, zeroF, _CMP_EQ_OQ), _mm_cmp_ps(b0, b1, _CMP_LT_OQ))));
    const __m128i unmatched = _mm_cmplt_epi32(matched, _mm_setzero_si128());
    const __m128i second = Pick(unmatched, _mm_cmpeq_epi32(matched, _mm_set1_epi32(1)), dominant1);
    const __m128 b = Pick(second, b0, b1);
    const __m128i level = ClampToBytes(_mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), Wide(b)), _mm256_set1_pd(255.0)));
    StoreBytes4(outMask + x, level);
  }
  return x;
}
#endif


void ProbUpdateRow(const BgProbRow& inRow, int inWidth, const uint8_t* inPixels, const uint8_t* inMask,
                   const uint8_t* inGuide, bool inLearn) {
  int done = 0;
#if defined(__x86_64__)
  if (CpuHasAVX2()) done = ProbUpdateAVX2(inRow, inWidth, inPixels, inMask, inGuide, inLearn);
#endif
  ProbUpdatePlain(inRow, done, inWidth, inPixels, inMask, inGuide, inLearn);
}

void ProbDecayRow(const BgProbRow& inRow, int inWidth, float inRate) {
  // The record's steps, plane by plane.
  const float keep = 1.0f - inRate;
  for (int i = 0; i < 2; ++i) {
    float* variance = inRow.mVariance[i];
    float* backgroundness = inRow.mBackgroundness[i];
    float* weight = inRow.mWeight[i];
    for (int x = 0; x < inWidth; ++x) {
      variance[x] = keep * variance[x] + BgProb::kFreshVariance * inRate;
      backgroundness[x] += inRate * (1.0f - backgroundness[x]);
      weight[x] *= keep;
    }
  }
}

void ProbRemapRow(const BgProbRow& inRow, int inWidth, const uint8_t* const* inTables) {
  for (int i = 0; i < 2; ++i) {
    for (int x = 0; x < inWidth; ++x) {
      if (inRow.mWeight[i][x] == 0.0f) continue;
      for (int k = 0; k < 3; ++k) {
        const uint8_t colour = inTables[k][inRow.mColour[i][k][x]];
        inRow.mColour[i][k][x] = colour;
        inRow.mMean[i][k][x] = float(colour);
      }
    }
  }
}

void ProbOutputRow(const BgProbRow& inRow, int inWidth, int inViewCode, uint8_t* outMask, uint8_t* outColour) {
  switch (inViewCode) {
  case 1:
  case 3:
  case 4:
  case 6:
  case 7:
  case 8:
  case 11:
    // The debug views go through the record.
    for (int x = 0; x < inWidth; ++x)
      outMask[x] = LoadProbRecord(inRow, x).Output(inViewCode, outColour != nullptr ? outColour + 3 * x : nullptr);
    return;
  default:
    break;
  }
  int done = 0;
#if defined(__x86_64__)
  if (CpuHasAVX2()) done = ProbLevelsAVX2(inRow, inWidth, outMask);
#endif
  ProbLevelsPlain(inRow, done, inWidth, outMask);
}

}  // namespace vek::gfx
