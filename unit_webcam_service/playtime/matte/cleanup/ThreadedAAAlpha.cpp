#include "unit_webcam_service/playtime/matte/cleanup/ThreadedAAAlpha.h"

#include "unit_webcam_service/gfx/image/KeptImages.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

namespace {
const bool kHaveAVX2 = CpuHasAVX2();
}  // namespace

bool ThreadedAAAlpha::Run(Image& ioMatte) {
  ThreadedAAAlpha job;
  const int32_t width = int32_t(ioMatte.GetWidth());
  const int32_t height = int32_t(ioMatte.GetHeight());
  // The padded copy is borrowed from the calling thread's spare one and handed back on return, so a
  // matte a frame allocates nothing once the size settles; every padded pixel is written below.
  thread_local Image spare;
  struct HandBack {
    Image& mFrom;
    Image& mTo;
    ~HandBack() { std::swap(mFrom, mTo); }
  } handBack{job.mPaddedImage, spare};
  std::swap(job.mPaddedImage, spare);
  if (!AllocateOwn(job.mPaddedImage, uint32_t(width) + 2, uint32_t(height) + 2, PixelFormat_UInt8)) return false;
  job.mMatte = ImageView<vekA>::Writable(ioMatte);
  if (job.mMatte.GetFirstPixel() == nullptr) return false;
  job.mPadded = ImageView<vekA>::Writable(job.mPaddedImage);
  // The ring repeats the nearest edge pixel: columns first, then the outer rows copy their
  // neighbours (corners included).
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* source = job.mMatte.GetRow(y);
    uint8_t* padded = job.mPadded.GetRow(y + 1);
    std::memcpy(padded + 1, source, size_t(width));
    padded[0] = source[0];
    padded[width + 1] = source[width - 1];
  }
  std::memcpy(job.mPadded.GetRow(0), job.mPadded.GetRow(1), size_t(width) + 2);
  std::memcpy(job.mPadded.GetRow(height + 1), job.mPadded.GetRow(height), size_t(width) + 2);
  job.mRowCounter.store(0);
  // The vector row only streams memory: a 720p matte took longer on the pool than here and a
  // 1080p one as long, so a pixel counts a 32nd of a light one and mattes up to 1080p stay here.
  RunJobOnPool(job, &ThreadedAAAlpha::Rows, nullptr, int64_t(width) * height / 32);
  return true;
}

void AntiAliasRow(const uint8_t* inAbove, const uint8_t* inHere, const uint8_t* inBelow, int32_t inFrom, int32_t inTo,
                  uint8_t* outRow) {
  for (int32_t x = inFrom; x < inTo; ++x) {
    const uint8_t v = inHere[x + 1];
    const bool c = v >= 128;
    if (c == (inHere[x] >= 128) && c == (inHere[x + 2] >= 128) && c == (inAbove[x + 1] >= 128) &&
        c == (inBelow[x + 1] >= 128)) {
      outRow[x] = c ? 255 : 0;
      continue;
    }
    // A class change: count the neighbourhood (the pixel itself counts when v >= 128).
    const int limit = 256 - v;
    int count = 0;
    for (int i = 0; i < 3; ++i) count += (inAbove[x + i] >= limit) + (inHere[x + i] >= limit) + (inBelow[x + i] >= limit);
    outRow[x] = uint8_t(count * 255 / 9);
  }
}

#if defined(__x86_64__)
namespace {
VEK_AVX2 inline __m256i Load(const uint8_t* inAt) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inAt)); }
}  // namespace

VEK_AVX2 int32_t AntiAliasRowAVX2(const uint8_t* inAbove, const uint8_t* inHere, const uint8_t* inBelow, int32_t inWidth,
                                  uint8_t* outRow) {
  // 32 pixels a vector, every pixel counted and chosen by the class test: n + v >= 256 is
  // n > 255 - v, compared as signed bytes with their top bits flipped; the count's 255 / 9 steps
  // come from a table.
  const int32_t done = inWidth & ~31;
  const __m256i flip = _mm256_set1_epi8(int8_t(0x80)), zero = _mm256_setzero_si256();
  const __m256i steps = _mm256_setr_epi8(0, 28, 56, 85, 113, int8_t(141), int8_t(170), int8_t(198), int8_t(226),
                                         int8_t(255), 0, 0, 0, 0, 0, 0, 0, 28, 56, 85, 113, int8_t(141), int8_t(170),
                                         int8_t(198), int8_t(226), int8_t(255), 0, 0, 0, 0, 0, 0);
  for (int32_t x = 0; x < done; x += 32) {
    const __m256i v = Load(inHere + x + 1);
    const __m256i neighbours[9] = {Load(inAbove + x), Load(inAbove + x + 1), Load(inAbove + x + 2),
                                   Load(inHere + x),  v,                     Load(inHere + x + 2),
                                   Load(inBelow + x), Load(inBelow + x + 1), Load(inBelow + x + 2)};
    const __m256i differs = _mm256_or_si256(
        _mm256_or_si256(_mm256_xor_si256(neighbours[3], v), _mm256_xor_si256(neighbours[5], v)),
        _mm256_or_si256(_mm256_xor_si256(neighbours[1], v), _mm256_xor_si256(neighbours[7], v)));
    const __m256i limit = _mm256_xor_si256(_mm256_xor_si256(v, _mm256_set1_epi8(-1)), flip);
    __m256i count = zero;
    for (const __m256i& n : neighbours) count = _mm256_sub_epi8(count, _mm256_cmpgt_epi8(_mm256_xor_si256(n, flip), limit));
    const __m256i classes = _mm256_cmpgt_epi8(zero, v);
    const __m256i change = _mm256_cmpgt_epi8(zero, differs);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + x),
                        _mm256_blendv_epi8(classes, _mm256_shuffle_epi8(steps, count), change));
  }
  return done;
}
#else
int32_t AntiAliasRowAVX2(const uint8_t*, const uint8_t*, const uint8_t*, int32_t, uint8_t*) { return 0; }
#endif

void ThreadedAAAlpha::Rows(int) {
  const int32_t width = mMatte.GetWidth();
  const int32_t height = mMatte.GetHeight();
  const int32_t step = RowsPerClaim(width);
  ForEachClaimedRow(mRowCounter, height, step, [&](int32_t y) {
    // Pixel x of the matte is column x + 1 of the padded rows.
    const uint8_t* above = PaddedRow(y);
    const uint8_t* here = PaddedRow(y + 1);
    const uint8_t* below = PaddedRow(y + 2);
    uint8_t* out = mMatte.GetRow(y);
    const int32_t done = kHaveAVX2 ? AntiAliasRowAVX2(above, here, below, width, out) : 0;
    AntiAliasRow(above, here, below, done, width, out);
  });
}

}  // namespace vek::gfx
