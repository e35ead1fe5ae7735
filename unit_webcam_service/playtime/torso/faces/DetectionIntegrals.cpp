#include "unit_webcam_service/playtime/torso/faces/DetectionIntegrals.h"

#include "unit_webcam_service/gfx/filters/IntegralImage.h"

#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace vek {

int GetParallelism() {
  const int workers = WorkerPool::Acquire();
  return workers > 0 ? workers : 1;
}

}  // namespace vek

namespace vek::gfx {

namespace {

bool IsThreeByteSource(const Image& inSource) {
  return inSource.IsValid() && inSource.GetBytesPerPixel() == 3 && inSource.GetPixels() != nullptr;
}

// (Re)allocates as the detectors read it: packed rows of the size and format. A caller's image of
// that size and format with padded rows is replaced too.
bool PrepareIntegral(Image& ioImage, uint32_t inWidth, uint32_t inHeight, int32_t inFormat) {
  ioImage.Allocate(inWidth, inHeight, inFormat);
  if (ioImage.GetStride() != int32_t(inWidth) * GetBytesPerPixel(inFormat)) ioImage = Image(inWidth, inHeight, inFormat);
  return ioImage.GetDescriptor().Matches(inWidth, inHeight, inFormat) && ioImage.GetWritablePixels() != nullptr;
}

// The build's baseline is SSE2; the byte gathers need SSSE3, chosen at run time.
const bool kHaveSSSE3 = CpuHasSSSE3();

#if defined(__SSE2__)
// Shuffle masks that gather byte c of each 3-byte pixel of 48 bytes from each of the three
// 16-byte loads into its place among 16 pixels (-1 leaves a zero).
struct ChannelMasks {
  int8_t mask[3][3][16];
  ChannelMasks() {
    for (int c = 0; c < 3; ++c)
      for (int part = 0; part < 3; ++part)
        for (int p = 0; p < 16; ++p) {
          const int at = 3 * p + c - 16 * part;
          mask[c][part][p] = int8_t(at >= 0 && at < 16 ? at : -1);
        }
  }
};
const ChannelMasks kChannelMasks;

VEK_SSSE3 __m128i GatherChannel(const __m128i (&inParts)[3], int inChannel) {
  const auto mask = [&](int inPart) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kChannelMasks.mask[inChannel][inPart]));
  };
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(inParts[0], mask(0)), _mm_shuffle_epi8(inParts[1], mask(1))),
                      _mm_shuffle_epi8(inParts[2], mask(2)));
}
#endif

}  // namespace

void GreyRowPlain(const uint8_t* inRow, int inFrom, int inWidth, bool inYUV, uint8_t* outRow) {
  if (inYUV) {
    for (int x = inFrom; x < inWidth; ++x) outRow[x] = inRow[3 * x];
  } else {
    for (int x = inFrom; x < inWidth; ++x)
      outRow[x] = uint8_t((unsigned(inRow[3 * x]) + inRow[3 * x + 1] + inRow[3 * x + 2]) / 3);
  }
}

#if defined(__SSE2__)
VEK_SSSE3 int GreyRowSSSE3(const uint8_t* inRow, int inWidth, bool inYUV, uint8_t* outRow) {
  const __m128i zero = _mm_setzero_si128();
  // floor(s / 3) = (s x 43691) >> 17 for every s up to 765.
  const __m128i third = _mm_set1_epi16(int16_t(43691));
  int x = 0;
  for (; x + 16 <= inWidth; x += 16, inRow += 48) {
    const __m128i parts[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(inRow)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(inRow + 16)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(inRow + 32))};
    const __m128i b0 = GatherChannel(parts, 0);
    __m128i grey = b0;
    if (!inYUV) {
      const __m128i b1 = GatherChannel(parts, 1), b2 = GatherChannel(parts, 2);
      auto mean = [&](__m128i inA, __m128i inB, __m128i inC) {
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(inA, inB), inC);
        return _mm_srli_epi16(_mm_mulhi_epu16(sum, third), 1);
      };
      const __m128i low = mean(_mm_unpacklo_epi8(b0, zero), _mm_unpacklo_epi8(b1, zero), _mm_unpacklo_epi8(b2, zero));
      const __m128i high = mean(_mm_unpackhi_epi8(b0, zero), _mm_unpackhi_epi8(b1, zero), _mm_unpackhi_epi8(b2, zero));
      grey = _mm_packus_epi16(low, high);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + x), grey);
  }
  return x;
}
#else
int GreyRowSSSE3(const uint8_t*, int, bool, uint8_t*) { return 0; }
#endif

void GreyWithBorderRow(const uint8_t* inSourceRow, int inWidth, bool inYUV, uint8_t* outBorderedRow) {
  uint8_t* out = outBorderedRow + 1;
  const int done = kHaveSSSE3 ? GreyRowSSSE3(inSourceRow, inWidth, inYUV, out) : 0;
  GreyRowPlain(inSourceRow, done, inWidth, inYUV, out);
  outBorderedRow[0] = outBorderedRow[1];
}

bool GreyWithBorder(const Image& inSource, Image& ioBordered) {
  if (!IsThreeByteSource(inSource)) return false;
  const Image source = inSource;
  const uint32_t width = source.GetWidth(), height = source.GetHeight();
  ioBordered.Allocate(width + 1, height + 1, PixelFormat_UInt8);
  if (!ioBordered.GetDescriptor().Matches(width + 1, height + 1, PixelFormat_UInt8)) return false;
  uint8_t* base = ioBordered.GetWritablePixels();
  if (base == nullptr) return false;
  const int64_t stride = ioBordered.GetStride();
  const bool yuv = source.GetFormat() == PixelFormat_YUV;
  for (uint32_t y = 0; y < height; ++y) {
    GreyWithBorderRow(source.GetRow(int(y)), int(width), yuv, base + (int64_t(y) + 1) * stride);
    if (y == 0) std::memcpy(base, base + stride, width + 1);
  }
  return true;
}

bool IntegralImage(const Image& inGrey, Image& ioIntegral) {
  if (!inGrey.IsValid() || inGrey.GetFormat() != PixelFormat_UInt8 || inGrey.GetPixels() == nullptr) return false;
  const Image grey = inGrey;
  const uint32_t width = grey.GetWidth(), height = grey.GetHeight();
  if (!PrepareIntegral(ioIntegral, width, height, PixelFormat_Int32)) return false;
  uint8_t* base = ioIntegral.GetWritablePixels();
  const int64_t stride = ioIntegral.GetStride();
  std::memset(base, 0, size_t(width) * sizeof(int32_t));
  for (uint32_t y = 1; y < height; ++y) {
    const uint8_t* in = grey.GetRow(int(y));
    const uint32_t* above = reinterpret_cast<const uint32_t*>(base + (int64_t(y) - 1) * stride);
    uint32_t* out = reinterpret_cast<uint32_t*>(base + int64_t(y) * stride);
    out[0] = 0;
    if (width > 1) IntegralRow(in + 1, above + 1, out + 1, width - 1);
  }
  return true;
}

bool ColourTableIntegral(const Image& inSource, const uint8_t* inTable, size_t inTableLength, Image& ioIntegral) {
  if (!IsThreeByteSource(inSource) || inTable == nullptr) return false;
  const Image source = inSource;
  const bool yuv = source.GetFormat() == PixelFormat_YUV;
  if (inTableLength < (yuv ? kYUVColourTableSize : kRGBColourTableSize)) return false;
  const uint32_t width = source.GetWidth(), height = source.GetHeight();
  if (!PrepareIntegral(ioIntegral, width + 1, height + 1, PixelFormat_Int32)) return false;
  uint8_t* base = ioIntegral.GetWritablePixels();
  const int64_t stride = ioIntegral.GetStride();
  std::memset(base, 0, (size_t(width) + 1) * sizeof(int32_t));
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = source.GetRow(int(y));
    const uint32_t* above = reinterpret_cast<const uint32_t*>(base + int64_t(y) * stride);
    uint32_t* out = reinterpret_cast<uint32_t*>(base + (int64_t(y) + 1) * stride);
    out[0] = 0;
    uint32_t sum = 0;
    for (uint32_t x = 0; x < width; ++x) {
      sum += inTable[ColourTableIndex(in[3 * x], in[3 * x + 1], in[3 * x + 2], yuv)];
      out[x + 1] = above[x + 1] + sum;
    }
  }
  return true;
}

}  // namespace vek::gfx
