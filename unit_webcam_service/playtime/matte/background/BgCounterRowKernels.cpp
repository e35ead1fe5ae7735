#include "unit_webcam_service/playtime/matte/background/BgCounterRowKernels.h"

#include "vek/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

BgCounter LoadCounterRecord(const BgCounterRow& inRow, int inX) {
  BgCounter record;
  for (int i = 0; i < 4; ++i) {
    BgCodeword& c = record.mCodewords[i];
    for (int k = 0; k < 3; ++k) {
      c.mMean[k] = inRow.mMean[i][k][inX];
      c.mColour[k] = inRow.mColour[i][k][inX];
    }
    c.mMaskLevel = inRow.mMaskLevel[i][inX];
    c.mSmoothedGuide = inRow.mSmoothedGuide[i][inX];
    c.mGuideLevel = inRow.mGuideLevel[i][inX];
    c.mTolerance = inRow.mTolerance[i][inX];
    c.mWeight = inRow.mWeight[i][inX];
  }
  record.mMatched = inRow.mMatched[inX];
  return record;
}

void StoreCounterRecord(const BgCounterRow& inRow, int inX, const BgCounter& inRecord) {
  for (int i = 0; i < 4; ++i) {
    const BgCodeword& c = inRecord.mCodewords[i];
    for (int k = 0; k < 3; ++k) {
      inRow.mMean[i][k][inX] = c.mMean[k];
      inRow.mColour[i][k][inX] = c.mColour[k];
    }
    inRow.mMaskLevel[i][inX] = c.mMaskLevel;
    inRow.mSmoothedGuide[i][inX] = c.mSmoothedGuide;
    inRow.mGuideLevel[i][inX] = c.mGuideLevel;
    inRow.mTolerance[i][inX] = c.mTolerance;
    inRow.mWeight[i][inX] = c.mWeight;
  }
  inRow.mMatched[inX] = inRecord.mMatched;
}

void CounterMatchPlain(const BgCounterRow& inRow, int inFrom, int inTo, const uint8_t* inPixels, const uint8_t* inMask,
                       const uint8_t* inGuide, bool inLearn) {
  const bool learn = inLearn && inGuide != nullptr;
  for (int x = inFrom; x < inTo; ++x) {
    BgCounter record = LoadCounterRecord(inRow, x);
    if (learn) {
      record.Learn(inPixels + 3 * x, inMask[x], inGuide[x]);
    } else {
      record.Observe(inPixels + 3 * x);
    }
    StoreCounterRecord(inRow, x, record);
  }
}

void CounterLevelsPlain(const BgCounterRow& inRow, int inFrom, int inTo, bool inAlternative, uint8_t* outMask) {
  for (int x = inFrom; x < inTo; ++x) outMask[x] = LoadCounterRecord(inRow, x).Output(0, inAlternative, nullptr);
}

#if defined(__x86_64__)
namespace {

// One codeword of eight pixels, a lane each; colours widened to 32 bits.
struct Codewords8 {
  __m256 mMean[3];
  __m256 mMaskLevel;
  __m256 mSmoothedGuide;
  __m256 mGuideLevel;
  __m256 mTolerance;
  __m256 mWeight;
  __m256i mColour[3];
};

VEK_AVX2 inline __m256i LoadBytes8(const uint8_t* inBytes) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inBytes)));
}

// Lanes of 0..255.
VEK_AVX2 inline void StoreBytes8(uint8_t* outBytes, __m256i inLanes) {
  const __m256i low = _mm256_shuffle_epi8(inLanes, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                                     -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1,
                                                                     -1, -1, -1, -1, -1));
  const __m256i packed = _mm256_permutevar8x32_epi32(low, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(outBytes), _mm256_castsi256_si128(packed));
}

// Eight pixels of three bytes: two loads inside the 24 bytes, each channel gathered by shuffles.
VEK_AVX2 inline void LoadPixels8(const uint8_t* inPixels, __m256i outChannels[3]) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inPixels));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inPixels + 8));
  for (int k = 0; k < 3; ++k) {
    const char a = char(k), n = -1;
    const __m128i fromLow = _mm_setr_epi8(a, char(3 + a), char(6 + a), char(9 + a), char(12 + a), n, n, n, n, n, n, n,
                                          n, n, n, n);
    const __m128i fromHigh = _mm_setr_epi8(n, n, n, n, n, char(7 + a), char(10 + a), char(13 + a), n, n, n, n, n, n, n,
                                           n);
    const __m128i bytes = _mm_or_si128(_mm_shuffle_epi8(low, fromLow), _mm_shuffle_epi8(high, fromHigh));
    outChannels[k] = _mm256_cvtepu8_epi32(bytes);
  }
}

// What every pixel reads: the match and the sort need no more.
VEK_AVX2 inline void LoadHot8(const BgCounterRow& inRow, int inCodeword, int inX, Codewords8& outC) {
  for (int k = 0; k < 3; ++k) outC.mColour[k] = LoadBytes8(inRow.mColour[inCodeword][k] + inX);
  outC.mGuideLevel = _mm256_loadu_ps(inRow.mGuideLevel[inCodeword] + inX);
  outC.mTolerance = _mm256_loadu_ps(inRow.mTolerance[inCodeword] + inX);
  outC.mWeight = _mm256_loadu_ps(inRow.mWeight[inCodeword] + inX);
}

// What only a codeword that learns a pixel or moves reads.
VEK_AVX2 inline void LoadCold8(const BgCounterRow& inRow, int inCodeword, int inX, Codewords8& outC) {
  for (int k = 0; k < 3; ++k) outC.mMean[k] = _mm256_loadu_ps(inRow.mMean[inCodeword][k] + inX);
  outC.mMaskLevel = _mm256_loadu_ps(inRow.mMaskLevel[inCodeword] + inX);
  outC.mSmoothedGuide = _mm256_loadu_ps(inRow.mSmoothedGuide[inCodeword] + inX);
}

// A codeword that learned a pixel in place: the smoothed guide level is left as it was, and the
// mask and guide levels too unless the pixel was tracked or made a new codeword.
VEK_AVX2 inline void StoreLearned8(const BgCounterRow& inRow, int inCodeword, int inX, const Codewords8& inC,
                                   bool inLevels) {
  for (int k = 0; k < 3; ++k) {
    _mm256_storeu_ps(inRow.mMean[inCodeword][k] + inX, inC.mMean[k]);
    StoreBytes8(inRow.mColour[inCodeword][k] + inX, inC.mColour[k]);
  }
  if (inLevels) {
    _mm256_storeu_ps(inRow.mMaskLevel[inCodeword] + inX, inC.mMaskLevel);
    _mm256_storeu_ps(inRow.mGuideLevel[inCodeword] + inX, inC.mGuideLevel);
  }
  _mm256_storeu_ps(inRow.mTolerance[inCodeword] + inX, inC.mTolerance);
  _mm256_storeu_ps(inRow.mWeight[inCodeword] + inX, inC.mWeight);
}

VEK_AVX2 inline void StoreCodewords8(const BgCounterRow& inRow, int inCodeword, int inX, const Codewords8& inC) {
  StoreLearned8(inRow, inCodeword, inX, inC, true);
  _mm256_storeu_ps(inRow.mSmoothedGuide[inCodeword] + inX, inC.mSmoothedGuide);
}

// inB where inWhere is set, else inA.
VEK_AVX2 inline __m256 Pick(__m256i inWhere, __m256 inA, __m256 inB) {
  return _mm256_blendv_ps(inA, inB, _mm256_castsi256_ps(inWhere));
}
VEK_AVX2 inline __m256i Pick(__m256i inWhere, __m256i inA, __m256i inB) { return _mm256_blendv_epi8(inA, inB, inWhere); }
VEK_AVX2 inline Codewords8 Pick(__m256i inWhere, const Codewords8& inA, const Codewords8& inB) {
  Codewords8 c;
  for (int k = 0; k < 3; ++k) {
    c.mMean[k] = Pick(inWhere, inA.mMean[k], inB.mMean[k]);
    c.mColour[k] = Pick(inWhere, inA.mColour[k], inB.mColour[k]);
  }
  c.mMaskLevel = Pick(inWhere, inA.mMaskLevel, inB.mMaskLevel);
  c.mSmoothedGuide = Pick(inWhere, inA.mSmoothedGuide, inB.mSmoothedGuide);
  c.mGuideLevel = Pick(inWhere, inA.mGuideLevel, inB.mGuideLevel);
  c.mTolerance = Pick(inWhere, inA.mTolerance, inB.mTolerance);
  c.mWeight = Pick(inWhere, inA.mWeight, inB.mWeight);
  return c;
}

// All bits set in the lanes where the predicate holds.
template <int kPredicate>
VEK_AVX2 inline __m256i Compare(__m256 inA, __m256 inB) {
  return _mm256_castps_si256(_mm256_cmp_ps(inA, inB, kPredicate));
}

// The record's clamp: truncated toward zero, then limited to 0..255 (not-a-number gives 0).
VEK_AVX2 inline __m256i ClampToBytes(__m256 inValue) {
  const __m256i truncated = _mm256_cvttps_epi32(inValue);
  const __m256i positive = _mm256_and_si256(truncated, Compare<_CMP_GT_OQ>(inValue, _mm256_setzero_ps()));
  return Pick(Compare<_CMP_GE_OQ>(inValue, _mm256_set1_ps(255.0f)), positive, _mm256_set1_epi32(255));
}

VEK_AVX2 inline __m256i Distance(const __m256i* inA, const __m256i* inB) {
  __m256i sum = _mm256_abs_epi32(_mm256_sub_epi32(inA[0], inB[0]));
  sum = _mm256_add_epi32(sum, _mm256_abs_epi32(_mm256_sub_epi32(inA[1], inB[1])));
  return _mm256_add_epi32(sum, _mm256_abs_epi32(_mm256_sub_epi32(inA[2], inB[2])));
}

// Prefetches run this many pixels ahead of the match: the planes stream from beyond the caches
// once a model outgrows them, and the row's two dozen streams are more than the processor's own
// prefetchers follow.
constexpr int kPrefetchAhead = 64;

}  // namespace

VEK_AVX2 int CounterMatchAVX2(const BgCounterRow& inRow, int inWidth, const uint8_t* inPixels, const uint8_t* inMask,
                              const uint8_t* inGuide, bool inLearn) {
  const bool tracking = inLearn && inGuide != nullptr;
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), hit = _mm256_set1_ps(BgCounter::kHitWeight);
  const __m256 weightCap =
      _mm256_set1_ps(tracking ? BgCounter::kWeightCapLearning : BgCounter::kWeightCapObserving);
  const __m256i allSet = _mm256_set1_epi32(-1);
  int x = 0;
  for (; x + 8 <= inWidth; x += 8) {
    if (x % 16 == 0 && x + kPrefetchAhead < inWidth) {
      // One touch per cache line: the hot planes of every codeword and the learning planes of the
      // first, which learns most pixels. (Written out in the loop: GCC dropped them from a helper.)
      const int ahead = x + kPrefetchAhead;
      for (int i = 0; i < 4; ++i) {
        _mm_prefetch(reinterpret_cast<const char*>(inRow.mGuideLevel[i] + ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(inRow.mTolerance[i] + ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(inRow.mWeight[i] + ahead), _MM_HINT_T0);
        if (x % 64 == 0) {
          for (int k = 0; k < 3; ++k)
            _mm_prefetch(reinterpret_cast<const char*>(inRow.mColour[i][k] + ahead), _MM_HINT_T0);
        }
      }
      for (int k = 0; k < 3; ++k) _mm_prefetch(reinterpret_cast<const char*>(inRow.mMean[0][k] + ahead), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(inRow.mMaskLevel[0] + ahead), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(inRow.mSmoothedGuide[0] + ahead), _MM_HINT_T0);
    }
    // Most codewords neither learn nor move: their means, mask and smoothed guide levels are
    // neither read nor written, which spares most of the record's memory traffic.
    Codewords8 c[4];
    bool cold[4] = {false, false, false, false};
    for (int k = 0; k < 4; ++k) LoadHot8(inRow, k, x, c[k]);
    __m256i p[3];
    LoadPixels8(inPixels + 3 * x, p);
    const __m256 pf[3] = {_mm256_cvtepi32_ps(p[0]), _mm256_cvtepi32_ps(p[1]), _mm256_cvtepi32_ps(p[2])};
    __m256 a = zero, g = zero;
    if (tracking) {
      a = _mm256_cvtepi32_ps(LoadBytes8(inMask + x));
      g = _mm256_cvtepi32_ps(LoadBytes8(inGuide + x));
    }

    // The heaviest matching codeword, the later one on equal weight.
    __m256i matched = allSet;
    __m256 required = one;
    __m256i distance[4];
    for (int k = 0; k < 4; ++k) {
      distance[k] = Distance(c[k].mColour, p);
      const __m256i candidate = Compare<_CMP_GE_OQ>(c[k].mWeight, required);
      const __m256i spread = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_set1_ps(2.0f), c[k].mTolerance));
      const __m256i d = _mm256_max_epi32(_mm256_sub_epi32(distance[k], spread), _mm256_setzero_si256());
      const __m256i match =
          _mm256_and_si256(candidate, _mm256_cmpgt_epi32(_mm256_set1_epi32(BgCounter::kMatchDistance), d));
      matched = Pick(match, matched, _mm256_set1_epi32(k));
      required = Pick(match, required, c[k].mWeight);
    }
    if (tracking) {
      // Every other codeword at least as sure of the guide wears down.
      for (int k = 0; k < 4; ++k) {
        const __m256i kept =
            _mm256_or_si256(_mm256_cmpeq_epi32(matched, _mm256_set1_epi32(k)),
                            _mm256_or_si256(Compare<_CMP_LT_OQ>(c[k].mGuideLevel, g), Compare<_CMP_EQ_OQ>(c[k].mWeight, zero)));
        __m256 worn = _mm256_sub_ps(c[k].mWeight, one);
        worn = Pick(Compare<_CMP_LT_OQ>(worn, one), worn, zero);
        c[k].mWeight = Pick(kept, worn, c[k].mWeight);
      }
    }
    const __m256i created = _mm256_cmpgt_epi32(_mm256_setzero_si256(), matched);
    const bool creates = !_mm256_testz_si256(created, created);
    if (creates) {
      __m256i slot = _mm256_set1_epi32(3);
      for (int k = 2; k >= 0; --k)
        slot = Pick(Compare<_CMP_LT_OQ>(c[k].mWeight, one), slot, _mm256_set1_epi32(k));
      matched = Pick(created, matched, slot);
    }

    // Each lane learns with exactly one codeword.
    __m256i is[4];
    bool learns[4];
    Codewords8 m;
    __m256i colourDistance = _mm256_setzero_si256();
    bool first = true;
    for (int k = 0; k < 4; ++k) {
      is[k] = _mm256_cmpeq_epi32(matched, _mm256_set1_epi32(k));
      learns[k] = !_mm256_testz_si256(is[k], is[k]);
      if (!learns[k]) continue;
      LoadCold8(inRow, k, x, c[k]);
      cold[k] = true;
      m = first ? c[k] : Pick(is[k], m, c[k]);
      colourDistance = first ? distance[k] : Pick(is[k], colourDistance, distance[k]);
      first = false;
    }

    // The young and the mature regimes differ in their rates, the cap on the spread and the
    // weight's growth; a created codeword is written over them.
    const __m256i young = Compare<_CMP_LT_OQ>(m.mWeight, _mm256_set1_ps(BgCounter::kMatureWeight));
    const __m256 grown = _mm256_add_ps(m.mWeight, hit);
    const __m256 r = _mm256_sub_ps(one, _mm256_div_ps(hit, grown));
    const __m256 rate = Pick(young, _mm256_set1_ps(0.1f), r);
    for (int k = 0; k < 3; ++k) m.mMean[k] = _mm256_add_ps(m.mMean[k], _mm256_mul_ps(rate, _mm256_sub_ps(pf[k], m.mMean[k])));
    if (tracking) {
      const __m256 maskUp = _mm256_add_ps(m.mMaskLevel, _mm256_mul_ps(rate, _mm256_sub_ps(a, m.mMaskLevel)));
      m.mMaskLevel = Pick(Compare<_CMP_LE_OQ>(m.mMaskLevel, a), a, maskUp);
      const __m256 guideUp =
          _mm256_add_ps(m.mGuideLevel, _mm256_mul_ps(_mm256_set1_ps(0.025f), _mm256_sub_ps(g, m.mGuideLevel)));
      m.mGuideLevel = Pick(Compare<_CMP_LE_OQ>(m.mGuideLevel, g), g, guideUp);
    }
    const __m256 shrunk = _mm256_mul_ps(m.mTolerance, Pick(young, _mm256_set1_ps(0.95f), r));
    __m256 followed = _mm256_add_ps(
        m.mTolerance, _mm256_mul_ps(rate, _mm256_sub_ps(_mm256_cvtepi32_ps(colourDistance), m.mTolerance)));
    const __m256 toleranceCap = _mm256_set1_ps(BgCounter::kYoungToleranceCap);
    followed = Pick(_mm256_and_si256(young, Compare<_CMP_GT_OQ>(followed, toleranceCap)), followed, toleranceCap);
    m.mTolerance = Pick(Compare<_CMP_GE_OQ>(m.mGuideLevel, _mm256_set1_ps(BgCounter::kForegroundGuide)),
                        followed, shrunk);
    m.mWeight = Pick(_mm256_or_si256(young, Compare<_CMP_LT_OQ>(m.mWeight, weightCap)), m.mWeight, grown);
    for (int k = 0; k < 3; ++k) m.mColour[k] = ClampToBytes(m.mMean[k]);
    if (creates) {
      for (int k = 0; k < 3; ++k) {
        m.mMean[k] = Pick(created, m.mMean[k], pf[k]);
        m.mColour[k] = Pick(created, m.mColour[k], p[k]);
      }
      m.mMaskLevel = Pick(created, m.mMaskLevel, a);
      m.mGuideLevel = Pick(created, m.mGuideLevel, tracking ? g : _mm256_set1_ps(255.0f));
      m.mTolerance = Pick(created, m.mTolerance, _mm256_set1_ps(4.0f));
      m.mWeight = Pick(created, m.mWeight, hit);
    }
    for (int k = 0; k < 4; ++k) {
      if (learns[k]) c[k] = Pick(is[k], c[k], m);
    }

    // The record's stable insertion sort, lane by lane: a lane stops moving a codeword where the
    // record would break out of its loop.
    __m256 key[4];
    for (int k = 0; k < 4; ++k) key[k] = _mm256_add_ps(_mm256_max_ps(zero, c[k].mGuideLevel), one);
    bool moved = false;
    for (int n = 1; n < 4; ++n) {
      __m256i moving = allSet;
      for (int j = n; j > 0; --j) {
        moving = _mm256_and_si256(moving, Compare<_CMP_GT_OQ>(_mm256_mul_ps(key[j - 1], c[j].mWeight),
                                                              _mm256_mul_ps(key[j], c[j - 1].mWeight)));
        if (_mm256_testz_si256(moving, moving)) break;
        if (!moved) {
          // From the first move on every codeword is read and written whole.
          for (int k = 0; k < 4; ++k) {
            if (!cold[k]) LoadCold8(inRow, k, x, c[k]);
          }
          moved = true;
        }
        const Codewords8 before = c[j - 1];
        c[j - 1] = Pick(moving, before, c[j]);
        c[j] = Pick(moving, c[j], before);
        const __m256 keyBefore = key[j - 1];
        key[j - 1] = Pick(moving, keyBefore, key[j]);
        key[j] = Pick(moving, key[j], keyBefore);
        const __m256i wasHere = _mm256_and_si256(moving, _mm256_cmpeq_epi32(matched, _mm256_set1_epi32(j)));
        const __m256i wasBefore = _mm256_and_si256(moving, _mm256_cmpeq_epi32(matched, _mm256_set1_epi32(j - 1)));
        matched = Pick(wasHere, matched, _mm256_set1_epi32(j - 1));
        matched = Pick(wasBefore, matched, _mm256_set1_epi32(j));
      }
    }
    if (moved) {
      for (int k = 0; k < 4; ++k) StoreCodewords8(inRow, k, x, c[k]);
    } else {
      for (int k = 0; k < 4; ++k) {
        if (learns[k]) {
          StoreLearned8(inRow, k, x, c[k], tracking || creates);
        } else if (tracking) {
          _mm256_storeu_ps(inRow.mWeight[k] + x, c[k].mWeight);
        }
      }
    }
    __m256i* matchedOut = reinterpret_cast<__m256i*>(inRow.mMatched + x);
    const __m256i before = _mm256_loadu_si256(matchedOut);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(before, matched)) != -1) _mm256_storeu_si256(matchedOut, matched);
  }
  return x;
}

VEK_AVX2 int CounterLevelsAVX2(const BgCounterRow& inRow, int inWidth, bool inAlternative, uint8_t* outMask) {
  const __m256i zeroI = _mm256_setzero_si256();
  const __m256 level128 = _mm256_set1_ps(128.0f);
  int x = 0;
  for (; x + 8 <= inWidth; x += 8) {
    const __m256i matched = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inRow.mMatched + x));
    const __m256 firstGuide = _mm256_loadu_ps(inRow.mGuideLevel[0] + x);
    // Only the matched codewords are read: most mask levels are nowhere near the cache.
    __m256 maskLevel = _mm256_setzero_ps(), guide = firstGuide, weight = _mm256_setzero_ps();
    for (int k = 0; k < 4; ++k) {
      const __m256i is = _mm256_cmpeq_epi32(matched, _mm256_set1_epi32(k));
      if (_mm256_testz_si256(is, is)) continue;
      maskLevel = Pick(is, maskLevel, _mm256_loadu_ps(inRow.mMaskLevel[k] + x));
      guide = Pick(is, guide, _mm256_loadu_ps(inRow.mGuideLevel[k] + x));
      weight = Pick(is, weight, _mm256_loadu_ps(inRow.mWeight[k] + x));
    }
    const __m256i first = _mm256_cmpeq_epi32(matched, zeroI);
    const __m256i level = ClampToBytes(maskLevel);
    __m256i out;
    if (inAlternative) {
      const __m256i own = _mm256_or_si256(first, Compare<_CMP_LT_OQ>(guide, level128));
      out = Pick(own, _mm256_set1_epi32(255), level);
    } else {
      const __m256i sure = Pick(Compare<_CMP_LT_OQ>(firstGuide, level128), _mm256_set1_epi32(192),
                                _mm256_set1_epi32(128));
      const __m256i atFirst = Pick(_mm256_cmpgt_epi32(_mm256_set1_epi32(128), level), sure, zeroI);
      const __m256i light = Compare<_CMP_LE_OQ>(weight, _mm256_set1_ps(BgCounter::kHitWeight));
      const __m256i behind =
          _mm256_max_epi32(level, Pick(light, _mm256_set1_epi32(224), _mm256_set1_epi32(192)));
      out = Pick(first, behind, atFirst);
    }
    StoreBytes8(outMask + x, out);
  }
  return x;
}
#endif

void CounterMatchRow(const BgCounterRow& inRow, int inWidth, const uint8_t* inPixels, const uint8_t* inMask,
                     const uint8_t* inGuide, bool inLearn) {
  int done = 0;
#if defined(__x86_64__)
  if (CpuHasAVX2()) done = CounterMatchAVX2(inRow, inWidth, inPixels, inMask, inGuide, inLearn);
#endif
  CounterMatchPlain(inRow, done, inWidth, inPixels, inMask, inGuide, inLearn);
}

void CounterDecayRow(const BgCounterRow& inRow, int inWidth, float inRate) {
  // The record's steps, plane by plane.
  const float keep = 1.0f - inRate;
  for (int i = 0; i < 4; ++i) {
    float* tolerance = inRow.mTolerance[i];
    float* guide = inRow.mGuideLevel[i];
    float* weight = inRow.mWeight[i];
    for (int x = 0; x < inWidth; ++x) {
      tolerance[x] = keep * tolerance[x] + 4.0f * inRate;
      guide[x] += inRate * (255.0f - guide[x]);
      weight[x] *= keep;
    }
  }
}

void CounterRemapRow(const BgCounterRow& inRow, int inWidth, const uint8_t* const* inTables) {
  for (int x = 0; x < inWidth; ++x) {
    BgCounter record = LoadCounterRecord(inRow, x);
    record.RemapColour(inTables);
    StoreCounterRecord(inRow, x, record);
  }
}

void CounterSmoothRow(const BgCounterRow& inAbove, const BgCounterRow& inRow, const BgCounterRow& inBelow,
                      int inWidth) {
  for (int x = 0; x < inWidth; ++x) {
    const int centre = inRow.mMatched[x];
    const int colour[3] = {inRow.mColour[centre][0][x], inRow.mColour[centre][1][x], inRow.mColour[centre][2][x]};
    const float level = inRow.mGuideLevel[centre][x];
    // Above, below, left, right; at the border the record itself.
    const struct {
      const BgCounterRow* mRow;
      int mX;
    } neighbours[4] = {{&inAbove, x}, {&inBelow, x}, {&inRow, x > 0 ? x - 1 : x}, {&inRow, x + 1 < inWidth ? x + 1 : x}};
    float sum = 0.0f;
    bool counted = false;
    for (const auto& n : neighbours) {
      const int i = n.mRow->mMatched[n.mX];
      const int distance = std::abs(int(n.mRow->mColour[i][0][n.mX]) - colour[0]) +
                           std::abs(int(n.mRow->mColour[i][1][n.mX]) - colour[1]) +
                           std::abs(int(n.mRow->mColour[i][2][n.mX]) - colour[2]);
      const int similarity = 64 - distance;
      if (similarity <= 0) continue;
      counted = true;
      sum += (n.mRow->mGuideLevel[i][n.mX] - level) * float(similarity) / 256.0f;
    }
    if (!counted) inRow.mWeight[centre][x] = 1.0f;
    const float smoothed = std::trunc(level + sum);
    inRow.mSmoothedGuide[centre][x] = std::clamp(smoothed, 0.0f, 255.0f);
  }
}

void CounterCopyBackRow(const BgCounterRow& inRow, int inWidth) {
  for (int x = 0; x < inWidth; ++x) {
    const int i = inRow.mMatched[x];
    inRow.mGuideLevel[i][x] = inRow.mSmoothedGuide[i][x];
  }
}

void CounterOutputRow(const BgCounterRow& inRow, int inWidth, int inViewCode, bool inAlternative, uint8_t* outMask,
                      uint8_t* outColour) {
  switch (inViewCode) {
  case 1:
  case 3:
  case 4:
  case 5:
  case 6:
  case 7:
  case 8:
  case 11:
  case 12:
    // The debug views go through the record.
    for (int x = 0; x < inWidth; ++x) {
      outMask[x] =
          LoadCounterRecord(inRow, x).Output(inViewCode, inAlternative, outColour != nullptr ? outColour + 3 * x : nullptr);
    }
    return;
  default:
    break;
  }
  int done = 0;
#if defined(__x86_64__)
  if (CpuHasAVX2()) done = CounterLevelsAVX2(inRow, inWidth, inAlternative, outMask);
#endif
  CounterLevelsPlain(inRow, done, inWidth, inAlternative, outMask);
}

}  // namespace vek::gfx
