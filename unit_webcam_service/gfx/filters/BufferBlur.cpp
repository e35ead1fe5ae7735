#include "unit_webcam_service/gfx/filters/BufferBlur.h"
#include "unit_webcam_service/gfx/filters/BufferBlurKernels.h"

#include "vek/CpuFeatures.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <memory>
#include <new>

namespace vek::gfx {

namespace {

// Bytes per pixel by layout code 0 to 8; codes beyond the table have one.
constexpr int kLayoutChannels[9] = {1, 4, 3, 2, 2, 2, 1, 4, 3};

// Sums of at most 255 x count divided by count, fraction dropped. (S + 1/2) / n lies at least
// 1/(2n) away from every integer, so a float reciprocal truncates to the same quotient while
// 256 x n stays below 2^22; longer windows divide.
struct Divider {
  explicit Divider(uint32_t inCount) : mCount(inCount), mReciprocal(1.0f / float(inCount)), mExact(inCount < 16384) {}
  uint8_t operator()(uint32_t inSum) const {
    return uint8_t(mExact ? uint32_t(int32_t((float(int32_t(inSum)) + 0.5f) * mReciprocal)) : inSum / mCount);
  }
  uint32_t mCount;
  float mReciprocal;
  bool mExact;
};

// One row of inCount samples, inStep bytes apart, averaged with radius inRadius into the packed
// plane row. The running sum starts with samples 0 .. radius - 1; every output adds the sample
// entering the window and drops the one leaving it. The radius is at most half the row, so the
// row splits into a left end, a middle of whole windows and a right end.
void AverageRow(const uint8_t* inLine, size_t inStep, uint32_t inCount, uint32_t inRadius, uint8_t* outLine) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < inRadius; ++i) sum += inLine[i * inStep];
  uint32_t x = 0;
  for (; x < inRadius; ++x) {
    sum += inLine[(x + inRadius) * inStep];
    outLine[x] = uint8_t(sum / (x + inRadius + 1));
  }
  const Divider whole(2 * inRadius + 1);
  const uint8_t* entering = inLine + size_t(x + inRadius) * inStep;
  const uint8_t* leaving = inLine;
  if (x > inRadius) leaving += (x - inRadius - 1) * inStep;
  for (; x < inCount - inRadius; ++x, entering += inStep) {
    sum += *entering;
    if (x > inRadius) {
      sum -= *leaving;
      leaving += inStep;
    }
    outLine[x] = whole(sum);
  }
  for (; x < inCount; ++x) {
    if (x > inRadius) sum -= inLine[(x - inRadius - 1) * inStep];
    outLine[x] = uint8_t(sum / (inCount + inRadius - x));
  }
}

// The same rule over every channel of an interleaved row at once, into an interleaved row.
template <uint32_t Channels>
void AverageRowInterleaved(const uint8_t* inLine, uint32_t inCount, uint32_t inRadius, uint8_t* outLine) {
  uint32_t sum[Channels] = {};
  for (uint32_t i = 0; i < inRadius; ++i)
    for (uint32_t c = 0; c < Channels; ++c) sum[c] += inLine[i * Channels + c];
  uint32_t x = 0;
  for (; x < inRadius; ++x)
    for (uint32_t c = 0; c < Channels; ++c) {
      sum[c] += inLine[(x + inRadius) * Channels + c];
      outLine[x * Channels + c] = uint8_t(sum[c] / (x + inRadius + 1));
    }
  const Divider whole(2 * inRadius + 1);
  for (; x < inCount - inRadius; ++x) {
    const uint8_t* entering = inLine + size_t(x + inRadius) * Channels;
    const uint8_t* leaving = inLine + (x > inRadius ? size_t(x - inRadius - 1) * Channels : 0);
    for (uint32_t c = 0; c < Channels; ++c) {
      sum[c] += entering[c];
      if (x > inRadius) sum[c] -= leaving[c];
      outLine[x * Channels + c] = whole(sum[c]);
    }
  }
  for (; x < inCount; ++x)
    for (uint32_t c = 0; c < Channels; ++c) {
      if (x > inRadius) sum[c] -= inLine[(x - inRadius - 1) * Channels + c];
      outLine[x * Channels + c] = uint8_t(sum[c] / (inCount + inRadius - x));
    }
}

// Short windows along an interleaved row summed straight from the samples, element by element,
// which the vectoriser spreads over the row; the sums equal the running ones.
template <uint32_t Channels>
void AverageRowShort(const uint8_t* inLine, uint32_t inCount, uint32_t inRadius, uint32_t* ioSums, uint8_t* outLine) {
  auto clipped = [&](uint32_t inX) {
    const uint32_t lo = inX > inRadius ? inX - inRadius : 0, hi = std::min(inX + inRadius, inCount - 1);
    for (uint32_t c = 0; c < Channels; ++c) {
      uint32_t sum = 0;
      for (uint32_t k = lo; k <= hi; ++k) sum += inLine[k * Channels + c];
      outLine[inX * Channels + c] = uint8_t(sum / (hi - lo + 1));
    }
  };
  for (uint32_t x = 0; x < inRadius; ++x) clipped(x);
  const size_t first = size_t(inRadius) * Channels, end = size_t(inCount - inRadius) * Channels;
  if (first < end) {
    const uint8_t* base = inLine - size_t(inRadius) * Channels;
    for (size_t i = first; i < end; ++i) ioSums[i] = base[i];
    for (uint32_t k = 1; k <= 2 * inRadius; ++k) {
      const uint8_t* shifted = base + size_t(k) * Channels;
      for (size_t i = first; i < end; ++i) ioSums[i] += shifted[i];
    }
    const Divider whole(2 * inRadius + 1);
    for (size_t i = first; i < end; ++i) outLine[i] = whole(ioSums[i]);
  }
  for (uint32_t x = std::max(inRadius, inCount - inRadius); x < inCount; ++x) clipped(x);
}

}  // namespace

void BlurColumnStepPlain(uint32_t* ioSums, const uint8_t* inEntering, const uint8_t* inLeaving, uint32_t inCount,
                         uint8_t* outRow, uint32_t inFrom, uint32_t inTo) {
  if (inEntering)
    for (uint32_t x = inFrom; x < inTo; ++x) ioSums[x] += inEntering[x];
  if (inLeaving)
    for (uint32_t x = inFrom; x < inTo; ++x) ioSums[x] -= inLeaving[x];
  const Divider divide(inCount);
  for (uint32_t x = inFrom; x < inTo; ++x) outRow[x] = divide(ioSums[x]);
}

#if defined(__x86_64__)
// The divider's exact float form, eight columns at a time: (sum + 1/2) x reciprocal, truncated.
VEK_AVX2 uint32_t BlurColumnStepAVX2(uint32_t* ioSums, const uint8_t* inEntering, const uint8_t* inLeaving,
                                     uint32_t inCount, uint8_t* outRow, uint32_t inWidth) {
  const Divider divide(inCount);
  if (!divide.mExact) return 0;
  const __m256 reciprocal = _mm256_set1_ps(divide.mReciprocal);
  const __m256 half = _mm256_set1_ps(0.5f);
  uint32_t x = 0;
  for (; x + 8 <= inWidth; x += 8) {
    __m256i sums = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ioSums + x));
    if (inEntering)
      sums = _mm256_add_epi32(sums, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inEntering + x))));
    if (inLeaving)
      sums = _mm256_sub_epi32(sums, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inLeaving + x))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ioSums + x), sums);
    const __m256i quotients =
        _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(sums), half), reciprocal));
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(quotients), _mm256_extracti128_si256(quotients, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outRow + x), _mm_packus_epi16(words, words));
  }
  return x;
}
#else
uint32_t BlurColumnStepAVX2(uint32_t*, const uint8_t*, const uint8_t*, uint32_t, uint8_t*, uint32_t) { return 0; }
#endif

namespace {

// The same rule down every column of the plane at once, one running sum per column, into channel
// inChannel of the destination rows.
void AverageColumns(const uint8_t* inPlane, uint32_t inWidth, uint32_t inHeight, uint32_t inRadius,
                    uint32_t* ioSums, uint8_t* outDestination, uint32_t inStride, uint32_t inChannels) {
  std::fill(ioSums, ioSums + inWidth, 0u);
  for (uint32_t y = 0; y < inRadius; ++y) {
    const uint8_t* row = inPlane + size_t(y) * inWidth;
    for (uint32_t x = 0; x < inWidth; ++x) ioSums[x] += row[x];
  }
  static const bool kWide = CpuHasAVX2();
  for (uint32_t y = 0; y < inHeight; ++y) {
    const uint8_t* entering = y + inRadius < inHeight ? inPlane + size_t(y + inRadius) * inWidth : nullptr;
    const uint8_t* leaving = y > inRadius ? inPlane + size_t(y - inRadius - 1) * inWidth : nullptr;
    const uint32_t lo = y > inRadius ? y - inRadius : 0;
    const uint32_t hi = std::min(y + inRadius, inHeight - 1);
    uint8_t* out = outDestination + size_t(y) * inStride;
    if (inChannels == 1) {
      // One pass per row over the sums: add, take off and divide together.
      const uint32_t done = kWide ? BlurColumnStepAVX2(ioSums, entering, leaving, hi - lo + 1, out, inWidth) : 0;
      BlurColumnStepPlain(ioSums, entering, leaving, hi - lo + 1, out, done, inWidth);
    } else {
      if (entering)
        for (uint32_t x = 0; x < inWidth; ++x) ioSums[x] += entering[x];
      if (leaving)
        for (uint32_t x = 0; x < inWidth; ++x) ioSums[x] -= leaving[x];
      const Divider divide(hi - lo + 1);
      for (uint32_t x = 0; x < inWidth; ++x) out[size_t(x) * inChannels] = divide(ioSums[x]);
    }
  }
}

}  // namespace

int BufferLayoutChannels(int inLayout) {
  return inLayout >= 0 && inLayout < int(std::size(kLayoutChannels)) ? kLayoutChannels[inLayout] : 1;
}

bool BoxBlurBufferXY(int inLayout, uint32_t inWidth, uint32_t inHeight, uint32_t inSourceStride,
                     uint32_t inDestinationStride, uint32_t inRadiusX, uint32_t inRadiusY, const uint8_t* inSource,
                     uint8_t* outDestination, uint8_t* inScratch) {
  if (inLayout != 1 && inLayout != 2 && inLayout != 6) return false;
  const uint32_t channels = uint32_t(BufferLayoutChannels(inLayout));
  if (inWidth == 0 || inHeight == 0 || !inSource || !outDestination) return false;
  const uint64_t rowBytes = uint64_t(inWidth) * channels;
  if (inSourceStride < rowBytes || inDestinationStride < rowBytes) return false;
  // Wider windows would reach past the line's ends.
  const uint32_t rx = uint64_t(inRadiusX) * 2 > inWidth ? (inWidth - 1) / 2 : inRadiusX;
  const uint32_t ry = uint64_t(inRadiusY) * 2 > inHeight ? (inHeight - 1) / 2 : inRadiusY;
  const size_t planeRow = size_t(inWidth) * channels;
  if (!inScratch && planeRow <= UINT32_MAX) {
    // Scratch of our own holds every channel, so each pass runs once over interleaved rows. The
    // whole source is still read before the first destination byte is written.
    std::unique_ptr<uint8_t[]> plane(new (std::nothrow) uint8_t[planeRow * inHeight]);
    std::unique_ptr<uint32_t[]> sums(new (std::nothrow) uint32_t[planeRow]);
    if (!plane || !sums) return false;
    for (uint32_t y = 0; y < inHeight; ++y) {
      const uint8_t* in = inSource + size_t(y) * inSourceStride;
      uint8_t* out = plane.get() + planeRow * y;
      if (rx <= 4) {
        if (channels == 4) AverageRowShort<4>(in, inWidth, rx, sums.get(), out);
        else if (channels == 3) AverageRowShort<3>(in, inWidth, rx, sums.get(), out);
        else AverageRowShort<1>(in, inWidth, rx, sums.get(), out);
      } else if (channels == 4) {
        AverageRowInterleaved<4>(in, inWidth, rx, out);
      } else if (channels == 3) {
        AverageRowInterleaved<3>(in, inWidth, rx, out);
      } else {
        AverageRowInterleaved<1>(in, inWidth, rx, out);
      }
    }
    AverageColumns(plane.get(), uint32_t(planeRow), inHeight, ry, sums.get(), outDestination, inDestinationStride, 1);
    return true;
  }
  uint8_t* plane = inScratch;
  std::unique_ptr<uint32_t[]> sums(new (std::nothrow) uint32_t[inWidth]);
  if (!sums) return false;
  for (uint32_t c = 0; c < channels; ++c) {
    for (uint32_t y = 0; y < inHeight; ++y)
      AverageRow(inSource + size_t(y) * inSourceStride + c, channels, inWidth, rx, plane + size_t(y) * inWidth);
    AverageColumns(plane, inWidth, inHeight, ry, sums.get(), outDestination + c, inDestinationStride, channels);
  }
  return true;
}

bool BoxBlurBuffer(int inLayout, uint32_t inWidth, uint32_t inHeight, uint32_t inSourceStride,
                   uint32_t inDestinationStride, uint32_t inRadius, const uint8_t* inSource, uint8_t* outDestination,
                   uint8_t* inScratch) {
  return BoxBlurBufferXY(inLayout, inWidth, inHeight, inSourceStride, inDestinationStride, inRadius, inRadius,
                         inSource, outDestination, inScratch);
}

bool FlipBufferX(int inLayout, uint32_t inWidth, uint32_t inHeight, uint32_t inStride, uint8_t* ioBytes) {
  const size_t bytes = size_t(BufferLayoutChannels(inLayout));
  if (!ioBytes || inStride < inWidth * uint64_t(bytes)) return false;
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = ioBytes + size_t(y) * inStride;
    for (uint32_t j = 0; j < inWidth / 2; ++j) {
      uint8_t* a = row + j * bytes;
      uint8_t* b = row + (inWidth - 1 - j) * bytes;
      for (size_t k = 0; k < bytes; ++k) std::swap(a[k], b[k]);
    }
  }
  return true;
}

bool FlipBufferY(int inLayout, uint32_t inWidth, uint32_t inHeight, uint32_t inStride, uint8_t* ioBytes) {
  const size_t rowBytes = size_t(inWidth) * size_t(BufferLayoutChannels(inLayout));
  if (!ioBytes || inStride < rowBytes) return false;
  std::unique_ptr<uint8_t[]> temporary(new (std::nothrow) uint8_t[rowBytes]);
  if (!temporary) return false;
  for (uint32_t i = 0; i < inHeight / 2; ++i) {
    uint8_t* top = ioBytes + size_t(i) * inStride;
    uint8_t* bottom = ioBytes + size_t(inHeight - 1 - i) * inStride;
    std::memcpy(temporary.get(), top, rowBytes);
    std::memcpy(top, bottom, rowBytes);
    std::memcpy(bottom, temporary.get(), rowBytes);
  }
  return true;
}

}  // namespace vek::gfx
