#include "unit_webcam_service/playtime/motion/points/PatchSAD.h"

#include "unit_webcam_service/gfx/image/Image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vek::gfx {

PatchImageView MakePatchImageView(const Image& inImage) {
  PatchImageView view;
  if (!inImage.IsValid() || inImage.GetBytesPerPixel() != 3 || inImage.GetPixels() == nullptr) return view;
  view.mPixels = inImage.GetPixels();
  view.mWidth = int32_t(inImage.GetWidth());
  view.mHeight = int32_t(inImage.GetHeight());
  view.mStride = inImage.GetStride();
  return view;
}

void SnipPatch(const PatchImageView& inImage, int& ioX, int& ioY, uint8_t* outPatch, int inRadius) {
  ioX = std::clamp(ioX, inRadius, inImage.mWidth - inRadius - 1);
  ioY = std::clamp(ioY, inRadius, inImage.mHeight - inRadius - 1);
  const size_t rowBytes = size_t(3 * (2 * inRadius + 1));
  const uint8_t* source = inImage.mPixels + ptrdiff_t(ioY - inRadius) * inImage.mStride + ptrdiff_t(ioX - inRadius) * 3;
  for (int row = 0; row <= 2 * inRadius; ++row) {
    std::memcpy(outPatch, source, rowBytes);
    outPatch += rowBytes;
    source += inImage.mStride;
  }
}

int PatchSADScalar(const uint8_t* inA, const uint8_t* inB, int inBytes) {
  int sum = 0;
  for (int i = 0; i < inBytes; ++i) sum += std::abs(int(inA[i]) - int(inB[i]));
  return sum;
}

int PatchSADVector(const uint8_t* inA, const uint8_t* inB, int inBlocks) {
#if defined(__SSE2__)
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i < inBlocks; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inA + 16 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inB + 16 * i));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(a, b));
  }
  return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum));
#else
  return PatchSADScalar(inA, inB, 16 * inBlocks);
#endif
}

int PatchSAD(const uint8_t* inA, const uint8_t* inB, int inBytes, int inBlocks) {
#if defined(__SSE2__)
  (void)inBytes;
  return PatchSADVector(inA, inB, inBlocks);
#else
  (void)inBlocks;
  return PatchSADScalar(inA, inB, inBytes);
#endif
}

}  // namespace vek::gfx
