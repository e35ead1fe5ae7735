// The passes run on 16 bytes at a time with saturating arithmetic: a lowered value below zero is
// never stored anyway (the pixel's own value is at least 0), so clamping at 0 changes nothing.
#include "unit_webcam_service/io/SpreadDecayingMax.h"

#include <algorithm>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vek::gfx {

namespace {

// ioOut[x] = max(ioOut[x], inFrom[x] - inStep), inStep 0..255, over inCount bytes.
void RaiseTo(uint8_t* ioOut, const uint8_t* inFrom, int inCount, int inStep) {
  int x = 0;
#ifdef __SSE2__
  const __m128i step = _mm_set1_epi8(char(inStep));
  for (; x + 16 <= inCount; x += 16) {
    const __m128i from = _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inFrom + x)), step);
    __m128i* out = reinterpret_cast<__m128i*>(ioOut + x);
    _mm_storeu_si128(out, _mm_max_epu8(_mm_loadu_si128(out), from));
  }
#endif
  for (; x < inCount; ++x) {
    const int from = inFrom[x] - inStep;
    if (from > ioOut[x]) ioOut[x] = uint8_t(from);
  }
}

// ioRow[x] = max(ioRow[x], inPrevious[x - d] - inStep, inPrevious[x + d] - inStep) for the
// neighbours inside the row; inPrevious is the row before this pass (reading the row being written
// would stall on its own stores).
void RaiseFromBothSides(uint8_t* ioRow, const uint8_t* inPrevious, int inWidth, int inDistance, int inStep) {
  RaiseTo(ioRow, inPrevious + inDistance, inWidth - inDistance, inStep);
  RaiseTo(ioRow + inDistance, inPrevious, inWidth - inDistance, inStep);
}

}  // namespace

bool SpreadDecayingMax(const uint8_t* inSource, const ImageDescriptor& inSourceDesc, uint8_t* outTarget,
                       const ImageDescriptor& inTargetDesc, int inStrength, int inSpan, bool inVertical) {
  if (inSourceDesc.mWidth != inTargetDesc.mWidth || inSourceDesc.mHeight != inTargetDesc.mHeight) return false;
  const int width = int(inSourceDesc.mWidth), height = int(inSourceDesc.mHeight);
  if (width <= 0 || height <= 0) return true;
  // A row pitch shorter than a row would make rows overlap or run backwards.
  if (!inSource || !outTarget || inSourceDesc.mStride < width || inTargetDesc.mStride < width) return false;
  const int64_t sourceStride = inSourceDesc.mStride, targetStride = inTargetDesc.mStride;

  for (int y = 0; y < height; ++y) std::memcpy(outTarget + y * targetStride, inSource + y * sourceStride, size_t(width));
  if (width < 2 || height < 2 || inSpan < 2) return true;

  // Wide maps times large spans leave 32 bits; the step then rounds to its floor of 1 anyway. A
  // negative strength would raise values past 255; a step of 255 or more keeps every pixel as it is.
  const int64_t t = std::max<int64_t>(1, int64_t(width) * inSpan) * 3;
  const int step = int(std::clamp<int64_t>((int64_t(inStrength) * 512 + t / 2) / t, 1, 255));

  // Along the rows: after spreading by distances 1, 2, 4, ..., d, every pixel holds the best of the
  // pixels up to 2d - 1 away, lowered by their distance; beyond 255 / step nothing can win.
  std::vector<uint8_t> previous(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = outTarget + y * targetStride;
    for (int d = 1; d < width && d * step <= 255; d *= 2) {
      std::memcpy(previous.data(), row, size_t(width));
      RaiseFromBothSides(row, previous.data(), width, d, d * step);
    }
  }

  if (inVertical && 2 * step <= 255) {
    const int step2 = 2 * step;
    for (int y = 1; y < height; ++y) RaiseTo(outTarget + y * targetStride, outTarget + (y - 1) * targetStride, width, step2);
    for (int y = height - 2; y >= 0; --y)
      RaiseTo(outTarget + y * targetStride, outTarget + (y + 1) * targetStride, width, step2);
  }
  return true;
}

}  // namespace vek::gfx
