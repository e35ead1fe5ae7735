// The summed-area table in one pass on the calling thread: a running sum along each row added to
// the table row above. Eight samples at a time take their prefix sums in 16-bit lanes (at most
// 8 x 255) before the row's running total and the row above are added in 32 bits.
#include "unit_webcam_service/gfx/filters/IntegralImage.h"

#include "vek/PixelFormat.h"

#include <emmintrin.h>

#include <cstring>

namespace vek::gfx {

namespace {

// Table row y + 1 from source row y and table row y; returns nothing, cannot fail.
void IntegralRow(const uint8_t* inSamples, const int32_t* inAbove, int32_t* outRow, int32_t inWidth) {
  outRow[0] = 0;
  const __m128i zero = _mm_setzero_si128();
  __m128i carry = zero;  // the running sum in every lane
  int32_t x = 0;
  for (; x + 8 <= inWidth; x += 8) {
    __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inSamples + x)), zero);
    v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
    const __m128i lo = _mm_add_epi32(_mm_unpacklo_epi16(v, zero), carry);
    const __m128i hi = _mm_add_epi32(_mm_unpackhi_epi16(v, zero), carry);
    carry = _mm_shuffle_epi32(hi, 0xFF);
    const __m128i aboveLo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inAbove + x + 1));
    const __m128i aboveHi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inAbove + x + 5));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + x + 1), _mm_add_epi32(lo, aboveLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + x + 5), _mm_add_epi32(hi, aboveHi));
  }
  int32_t sum = _mm_cvtsi128_si32(carry);
  for (; x < inWidth; ++x) {
    sum += inSamples[x];
    outRow[x + 1] = inAbove[x + 1] + sum;
  }
}

}  // namespace

IntegralImageBuilder::IntegralImageBuilder(const Image& inGrey)
    : mWidth(int32_t(inGrey.GetWidth())), mHeight(int32_t(inGrey.GetHeight())), mSource(inGrey) {
  mTable = Image(uint32_t(mWidth) + 1, uint32_t(mHeight) + 1, PixelFormat_Int32);
  if (!mTable.IsValid() || mTable.GetWritablePixels() == nullptr) {
    mTable.Reset();
    return;
  }
  Build();
}

void IntegralImageBuilder::Build() {
  uint8_t* base = mTable.GetWritablePixels();
  const int64_t stride = mTable.GetStride();
  std::memset(base, 0, size_t(mWidth + 1) * sizeof(int32_t));
  for (int32_t y = 0; y < mHeight; ++y) {
    IntegralRow(mSource.GetRow(y), reinterpret_cast<const int32_t*>(base + y * stride),
                reinterpret_cast<int32_t*>(base + (y + 1) * stride), mWidth);
  }
}

Image MakeIntegralImage(const Image& inGrey) {
  if (!inGrey.IsValid() || inGrey.GetFormat() != PixelFormat_UInt8 || inGrey.GetPixels() == nullptr) return Image();
  // Every entry must fit a signed 32-bit sum.
  if (uint64_t(inGrey.GetWidth()) * inGrey.GetHeight() * 255u >= (uint64_t(1) << 31)) return Image();
  IntegralImageBuilder builder(inGrey);
  return builder.GetTable();
}

}  // namespace vek::gfx
