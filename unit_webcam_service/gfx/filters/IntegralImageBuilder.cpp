// The summed-area table in one pass on the calling thread: a running sum along each row added to
// the table row above. The vector forms take the prefix sums of eight samples in 16-bit lanes (at
// most 8 x 255) before the row's running total and the row above are added in 32 bits.
#include "unit_webcam_service/gfx/filters/IntegralImage.h"

#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstring>

namespace vek::gfx {

namespace {

const bool kHaveAVX2 = CpuHasAVX2();

// Prefix sums of the eight 16-bit lanes of each 128-bit half.
inline __m128i Prefix8(__m128i inValues) {
  inValues = _mm_add_epi16(inValues, _mm_slli_si128(inValues, 2));
  inValues = _mm_add_epi16(inValues, _mm_slli_si128(inValues, 4));
  return _mm_add_epi16(inValues, _mm_slli_si128(inValues, 8));
}

}  // namespace

void IntegralRowPlain(const uint8_t* inSamples, const uint32_t* inAbove, uint32_t* outRow, int inFrom, int inCount) {
  uint32_t sum = inFrom > 0 ? outRow[inFrom - 1] - inAbove[inFrom - 1] : 0u;
  for (int x = inFrom; x < inCount; ++x) {
    sum += inSamples[x];
    outRow[x] = inAbove[x] + sum;
  }
}

int IntegralRowSSE2(const uint8_t* inSamples, const uint32_t* inAbove, uint32_t* outRow, int inCount) {
  const __m128i zero = _mm_setzero_si128();
  __m128i carry = zero;  // the running sum in every lane
  auto store4 = [&](__m128i inSums, int inAt) {
    const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inAbove + inAt));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + inAt), _mm_add_epi32(above, inSums));
  };
  int x = 0;
  for (; x + 16 <= inCount; x += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inSamples + x));
    const __m128i low = Prefix8(_mm_unpacklo_epi8(bytes, zero));
    const __m128i high = Prefix8(_mm_unpackhi_epi8(bytes, zero));
    const __m128i s0 = _mm_add_epi32(_mm_unpacklo_epi16(low, zero), carry);
    const __m128i s1 = _mm_add_epi32(_mm_unpackhi_epi16(low, zero), carry);
    carry = _mm_shuffle_epi32(s1, 0xFF);
    const __m128i s2 = _mm_add_epi32(_mm_unpacklo_epi16(high, zero), carry);
    const __m128i s3 = _mm_add_epi32(_mm_unpackhi_epi16(high, zero), carry);
    carry = _mm_shuffle_epi32(s3, 0xFF);
    store4(s0, x);
    store4(s1, x + 4);
    store4(s2, x + 8);
    store4(s3, x + 12);
  }
  return x;
}

// Sixteen samples a step; the block's own total is spread off the running sum's path, so the only
// dependency from one step to the next is a single addition.
VEK_AVX2 int IntegralRowAVX2(const uint8_t* inSamples, const uint32_t* inAbove, uint32_t* outRow, int inCount) {
  const __m256i last = _mm256_set1_epi32(7);
  __m256i carry = _mm256_setzero_si256();
  int x = 0;
  for (; x + 16 <= inCount; x += 16) {
    __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inSamples + x)));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
    const __m256i low = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v));
    const __m256i high =
        _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)), _mm256_permutevar8x32_epi32(low, last));
    const __m256i total = _mm256_permutevar8x32_epi32(high, last);
    const __m256i above0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inAbove + x));
    const __m256i above1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inAbove + x + 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + x), _mm256_add_epi32(_mm256_add_epi32(low, carry), above0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + x + 8),
                        _mm256_add_epi32(_mm256_add_epi32(high, carry), above1));
    carry = _mm256_add_epi32(carry, total);
  }
  return x;
}

void IntegralRow(const uint8_t* inSamples, const uint32_t* inAbove, uint32_t* outRow, int inCount) {
  const int done = kHaveAVX2 ? IntegralRowAVX2(inSamples, inAbove, outRow, inCount)
                             : IntegralRowSSE2(inSamples, inAbove, outRow, inCount);
  IntegralRowPlain(inSamples, inAbove, outRow, done, inCount);
}

IntegralImageBuilder::IntegralImageBuilder(const Image& inGrey, Image& ioTable)
    : mWidth(int32_t(inGrey.GetWidth())), mHeight(int32_t(inGrey.GetHeight())), mSource(inGrey), mTable(ioTable) {
  const uint32_t width = uint32_t(mWidth) + 1, height = uint32_t(mHeight) + 1;
  mTable.Allocate(width, height, PixelFormat_Int32);
  if (!mTable.GetDescriptor().Matches(width, height, PixelFormat_Int32) || mTable.GetWritablePixels() == nullptr) {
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
    // Column 0 stays zero: each row's sums start one entry in.
    uint32_t* out = reinterpret_cast<uint32_t*>(base + (y + 1) * stride);
    out[0] = 0;
    IntegralRow(mSource.GetRow(y), reinterpret_cast<const uint32_t*>(base + y * stride) + 1, out + 1, mWidth);
  }
}

bool MakeIntegralImage(const Image& inGrey, Image& ioTable) {
  if (!inGrey.IsValid() || inGrey.GetFormat() != PixelFormat_UInt8 || inGrey.GetPixels() == nullptr) return false;
  // Every entry must fit a signed 32-bit sum.
  if (uint64_t(inGrey.GetWidth()) * inGrey.GetHeight() * 255u >= (uint64_t(1) << 31)) return false;
  IntegralImageBuilder builder(inGrey, ioTable);
  return builder.GetTable().IsValid();
}

Image MakeIntegralImage(const Image& inGrey) {
  Image table;
  return MakeIntegralImage(inGrey, table) ? table : Image();
}

}  // namespace vek::gfx
