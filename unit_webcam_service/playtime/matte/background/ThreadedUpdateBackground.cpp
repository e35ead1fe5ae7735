#include "unit_webcam_service/playtime/matte/background/ThreadedUpdateBackground.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "vek/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vek::gfx {

namespace {

// One background pixel: colour and confidence side by side in one vector.
typedef float Float4 __attribute__((vector_size(16)));

const bool kHaveAVX2 = CpuHasAVX2();

#if defined(__x86_64__) || defined(__i386__)
// The twin holds eight pixels' floats by channel, pixels in the lane order 0, 2, 4, 6, 1, 3, 5, 7
// that transposing four pairs of pixels gives. These masks gather the frame's bytes in that order
// from the 16 bytes at the group's start (low) and the 16 from its byte 8 (high): channels 0 and 1
// in one register, channel 2 in another, and the labels.
struct GatherMasks {
  int8_t low01[16], high01[16], low2[16], high2[16], labels[16];
  GatherMasks() {
    const int order[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    for (int k = 0; k < 16; ++k) {
      const int lane = k % 8, at01 = 3 * order[lane] + k / 8, at2 = 3 * order[lane] + 2;
      low01[k] = int8_t(at01 < 16 ? at01 : -1);
      high01[k] = int8_t(at01 >= 16 ? at01 - 8 : -1);
      low2[k] = int8_t(k < 8 && at2 < 16 ? at2 : -1);
      high2[k] = int8_t(k < 8 && at2 >= 16 ? at2 - 8 : -1);
      labels[k] = int8_t(k < 8 ? order[k] : -1);
    }
  }
};
const GatherMasks kGatherMasks;

VEK_AVX2 inline __m128i LoadMask(const int8_t* inBytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(inBytes));
}

// One channel pair (or channel) of eight pixels from their 24 bytes, in the twin's lane order.
VEK_AVX2 inline __m128i Gather(const uint8_t* inPixels, __m128i inLowMask, __m128i inHighMask) {
  return _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inPixels)), inLowMask),
                      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inPixels + 8)), inHighMask));
}

VEK_AVX2 inline __m128i AbsDiff(__m128i inA, __m128i inB) {
  return _mm_or_si128(_mm_subs_epu8(inA, inB), _mm_subs_epu8(inB, inA));
}

// The low eight bytes as floats.
VEK_AVX2 inline __m256 Floats(__m128i inBytes) { return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(inBytes)); }

// frame x rate + (1 - rate) x old, two roundings each as the plain rule has them.
VEK_AVX2 inline __m256 Learn(__m256 inShown, __m256 inOld, __m256 inRate, __m256 inKeep) {
  return _mm256_add_ps(_mm256_mul_ps(inShown, inRate), _mm256_mul_ps(inKeep, inOld));
}
#endif

}  // namespace

void UpdateBackgroundRowPlain(const uint8_t* inFrame, const uint8_t* inReference, const uint8_t* inLabels,
                              uint8_t inValue, float* ioBackground, int inFrom, int inWidth) {
  const uint8_t* frame = inFrame + 3 * inFrom;
  const uint8_t* reference = inReference + 3 * inFrom;
  float* background = ioBackground + 4 * inFrom;
  for (int x = inFrom; x < inWidth; ++x, frame += 3, reference += 3, background += 4) {
    if (inLabels[x] != inValue) continue;
    const int still =
        std::abs(frame[0] - reference[0]) + std::abs(frame[1] - reference[1]) + std::abs(frame[2] - reference[2]);
    // A pixel that did not move since the reference learns up to 0.05 faster.
    const float r = float(std::max(0, 16 - still)) * 0.05f * 0.0625f;
    Float4 learned;
    std::memcpy(&learned, background, sizeof(learned));
    const float w = learned[3];
    const float rate = r + (1.0f - r) * (1.0f - w);
    const Float4 shown = {float(frame[0]), float(frame[1]), float(frame[2]), 0.0f};
    learned = shown * rate + (1.0f - rate) * learned;
    learned[3] = w + 0.05f * (1.0f - w);
    std::memcpy(background, &learned, sizeof(learned));
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight pixels a step, each float formed by the plain rule's operations in its order (separate
// multiplies and adds: no fused multiply-add), so the bytes are the plain function's.
VEK_AVX2 int UpdateBackgroundRowAVX2(const uint8_t* inFrame, const uint8_t* inReference, const uint8_t* inLabels,
                                     uint8_t inValue, float* ioBackground, int inWidth) {
  const __m128i low01 = LoadMask(kGatherMasks.low01), high01 = LoadMask(kGatherMasks.high01);
  const __m128i low2 = LoadMask(kGatherMasks.low2), high2 = LoadMask(kGatherMasks.high2);
  const __m128i order = LoadMask(kGatherMasks.labels);
  const __m128i value = _mm_set1_epi8(char(inValue)), zero = _mm_setzero_si128();
  const __m256i sixteen = _mm256_set1_epi32(16), none = _mm256_setzero_si256();
  const __m256 one = _mm256_set1_ps(1.0f), twentieth = _mm256_set1_ps(0.05f), sixteenth = _mm256_set1_ps(0.0625f);
  int x = 0;
  for (; x + 8 <= inWidth; x += 8) {
    const __m128i match =
        _mm_cmpeq_epi8(_mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inLabels + x)), order), value);
    if ((_mm_movemask_epi8(match) & 0xFF) == 0) continue;  // no pixel of the label: nothing to teach
    const uint8_t* frame = inFrame + 3 * x;
    const uint8_t* reference = inReference + 3 * x;
    const __m128i frame01 = Gather(frame, low01, high01), frame2 = Gather(frame, low2, high2);
    const __m128i moved01 = AbsDiff(frame01, Gather(reference, low01, high01));
    const __m128i moved2 = AbsDiff(frame2, Gather(reference, low2, high2));
    const __m128i still16 = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(moved01, zero), _mm_unpackhi_epi8(moved01, zero)),
                                          _mm_unpacklo_epi8(moved2, zero));
    const __m256i steps = _mm256_max_epi32(_mm256_sub_epi32(sixteen, _mm256_cvtepu16_epi32(still16)), none);
    const __m256 r = _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(steps), twentieth), sixteenth);

    float* background = ioBackground + 4 * x;
    const __m256 p01 = _mm256_loadu_ps(background), p23 = _mm256_loadu_ps(background + 8);
    const __m256 p45 = _mm256_loadu_ps(background + 16), p67 = _mm256_loadu_ps(background + 24);
    const __m256 t0 = _mm256_unpacklo_ps(p01, p23), t1 = _mm256_unpackhi_ps(p01, p23);
    const __m256 t2 = _mm256_unpacklo_ps(p45, p67), t3 = _mm256_unpackhi_ps(p45, p67);
    const __m256 c0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 c1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 c2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 w = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));

    const __m256 rate = _mm256_add_ps(r, _mm256_mul_ps(_mm256_sub_ps(one, r), _mm256_sub_ps(one, w)));
    const __m256 keep = _mm256_sub_ps(one, rate);
    const __m256 taught = _mm256_castsi256_ps(_mm256_cvtepi8_epi32(match));
    const __m256 n0 = _mm256_blendv_ps(c0, Learn(Floats(frame01), c0, rate, keep), taught);
    const __m256 n1 = _mm256_blendv_ps(c1, Learn(Floats(_mm_srli_si128(frame01, 8)), c1, rate, keep), taught);
    const __m256 n2 = _mm256_blendv_ps(c2, Learn(Floats(frame2), c2, rate, keep), taught);
    const __m256 nw = _mm256_blendv_ps(w, _mm256_add_ps(w, _mm256_mul_ps(twentieth, _mm256_sub_ps(one, w))), taught);

    const __m256 u0 = _mm256_unpacklo_ps(n0, n1), u1 = _mm256_unpackhi_ps(n0, n1);
    const __m256 u2 = _mm256_unpacklo_ps(n2, nw), u3 = _mm256_unpackhi_ps(n2, nw);
    _mm256_storeu_ps(background, _mm256_shuffle_ps(u0, u2, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(background + 8, _mm256_shuffle_ps(u0, u2, _MM_SHUFFLE(3, 2, 3, 2)));
    _mm256_storeu_ps(background + 16, _mm256_shuffle_ps(u1, u3, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(background + 24, _mm256_shuffle_ps(u1, u3, _MM_SHUFFLE(3, 2, 3, 2)));
  }
  return x;
}
#else
int UpdateBackgroundRowAVX2(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t, float*, int) { return 0; }
#endif

ThreadedUpdateBackground::ThreadedUpdateBackground(const Image& inFrame, const Image& inReference,
                                                   const Image& inLabels, Image& ioBackground, uint8_t inValue)
    : mWidth(int32_t(inFrame.GetWidth())),
      mHeight(int32_t(inFrame.GetHeight())),
      mFrame(inFrame),
      mReference(inReference),
      mLabels(inLabels),
      mBackground(ioBackground.GetWritablePixels()),
      mBackgroundStride(ioBackground.GetStride()),
      mValue(inValue) {}

// Counted as two light pixels' work a pixel: with the update and the removal of a frame so
// counted, a 160x120 frame stays on the calling thread, where the pool measured slower.
constexpr int64_t kPixelWork = 2;

void ThreadedUpdateBackground::Run() {
  mRowCounter.store(0);
  RunJobOnPool(*this, &ThreadedUpdateBackground::Rows, nullptr, kPixelWork * mWidth * mHeight);
}

void ThreadedUpdateBackground::Rows(int) {
  const int32_t step = RowsPerClaim(kPixelWork * mWidth);
  ForEachClaimedRow(mRowCounter, mHeight, step, [&](int32_t y) { Row(y); });
}

void ThreadedUpdateBackground::Row(int32_t inY) {
  const uint8_t* frame = mFrame.GetRow(inY);
  const uint8_t* reference = mReference.GetRow(inY);
  const uint8_t* labels = mLabels.GetRow(inY);
  float* background = reinterpret_cast<float*>(mBackground + int64_t(inY) * mBackgroundStride);
  const int done = kHaveAVX2 ? UpdateBackgroundRowAVX2(frame, reference, labels, mValue, background, mWidth) : 0;
  UpdateBackgroundRowPlain(frame, reference, labels, mValue, background, done, mWidth);
}

}  // namespace vek::gfx
