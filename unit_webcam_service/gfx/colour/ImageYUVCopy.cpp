// The region copy of images in YUV formats: one block for identical images, the YUV region
// conversion into packed RGB and grey, the sample copy between YUV layouts, and packed 8-bit YUV as
// the intermediate for every other source.
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PixelTypes.h"
#include "unit_webcam_service/gfx/colour/YUVPixelIterator.h"
#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>

#include <immintrin.h>

namespace vek::gfx {

namespace {

// The exclusive end of a region along one axis: as far as the destination reaches, else as far as
// whole steps stay inside the source; lowered to even.
int RegionEnd(int inStart, int inStep, uint32_t inDstSize, uint32_t inSrcSize) {
  int64_t end = int64_t(inStart) + int64_t(inStep) * inDstSize;
  if (end > int64_t(inSrcSize)) end = inStart + int64_t(inStep) * ((int64_t(inSrcSize) - inStart) / inStep);
  return int(end & ~int64_t(1));
}

// All of the image's pixel data lies in one block from its first pixel, planes where the format
// puts them by default. A view or a wrapped layout with moved planes does not: a block copy from
// its first pixel would read other pixels, or past its storage.
bool IsWholeBlock(const Image& inImage) {
  const ImageDescriptor& d = inImage.GetDescriptor();
  return !inImage.IsView() && d.mOffset == 0 &&
         d.GetUOffset() == GetDefaultUOffset(d.mFormat, uint32_t(d.mStride), d.mHeight) &&
         d.GetVOffset() == GetDefaultVOffset(d.mFormat, uint32_t(d.mStride), d.mHeight);
}

template <class P>
bool ConvertToPacked(const Image& inSrc, Image& ioDst, int inX0, int inY0, int inX1, int inY1, int inStep) {
  uint8_t* dst = ioDst.GetWritablePixels();
  return dst != nullptr && inSrc.ConvertYUVRegion<P>(dst, ioDst.GetStride(), inX0, inY0, inX1, inY1, inStep);
}

inline void CopySample(const YUVPixelIterator& inSrc, YUVPixelIterator& ioDst) {
  *ioDst.mCurY = *inSrc.mCurY;
  *ioDst.mCurU = *inSrc.mCurU;
  *ioDst.mCurV = *inSrc.mCurV;
}

// To the next visited pixel, after an even-numbered (0) or odd-numbered (1) one.
inline void Advance(YUVPixelIterator& ioIt, int inOdd) {
  ioIt.mCurY += ioIt.mYStep;
  ioIt.mCurU += inOdd ? ioIt.mUStep1 : ioIt.mUStep0;
  ioIt.mCurV += inOdd ? ioIt.mVStep1 : ioIt.mVStep0;
}

bool HaveSSSE3() { return vek::CpuHasSSSE3(); }

// Pairs of packed "YUV" pixels into packed 4:2:2 pairs, four pairs at a time: each pair takes both
// lumas and the right pixel's chroma. Offsets are those of the samples inside a source pixel and a
// destination pair. Returns how many pairs were written; reads at most 6 x inCount bytes, so the
// last four pairs are left to the caller.
VEK_SSSE3 int CopyPairs422SSSE3(const uint8_t* inSrc, const int (&inSrcOffset)[3],
                                uint8_t* outDst, const int (&inDstOffset)[3], int inCount) {
  // Byte k of the first half comes from the first four source pixels, of the second half from the
  // next four; inSrcOffset and inDstOffset are Y, U, V.
  alignas(16) int8_t low[16], high[16];
  std::memset(low, -1, sizeof(low));
  std::memset(high, -1, sizeof(high));
  for (int pair = 0; pair < 2; ++pair) {
    const int s = 6 * pair, d = 4 * pair;
    low[d + inDstOffset[0]] = int8_t(s + inSrcOffset[0]);
    low[d + inDstOffset[0] + 2] = int8_t(s + 3 + inSrcOffset[0]);
    low[d + inDstOffset[1]] = int8_t(s + 3 + inSrcOffset[1]);
    low[d + inDstOffset[2]] = int8_t(s + 3 + inSrcOffset[2]);
    high[8 + d + inDstOffset[0]] = int8_t(s + inSrcOffset[0]);
    high[8 + d + inDstOffset[0] + 2] = int8_t(s + 3 + inSrcOffset[0]);
    high[8 + d + inDstOffset[1]] = int8_t(s + 3 + inSrcOffset[1]);
    high[8 + d + inDstOffset[2]] = int8_t(s + 3 + inSrcOffset[2]);
  }
  const __m128i maskLow = _mm_load_si128(reinterpret_cast<const __m128i*>(low));
  const __m128i maskHigh = _mm_load_si128(reinterpret_cast<const __m128i*>(high));
  int k = 0;
  // Each step reads 16 bytes from pixel 4 of its eight, 4 bytes past its own 24.
  for (; k + 4 < inCount; k += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inSrc + 6 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inSrc + 6 * k + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outDst + 4 * k),
                     _mm_or_si128(_mm_shuffle_epi8(a, maskLow), _mm_shuffle_epi8(b, maskHigh)));
  }
  return k;
}

// Lumas of packed "YUV" pixels (three bytes each, luma at inOffset) into a plane, sixteen at a
// time. Returns how many were written; never reads past the inCount pixels.
VEK_SSSE3 int CopyLumaSSSE3(const uint8_t* inSrc, int inOffset, uint8_t* outDst, int inCount) {
  // Output byte k comes from source byte 3k + offset of the 48 read: from the first, second or
  // third 16 of them.
  alignas(16) int8_t masks[3][16];
  std::memset(masks, -1, sizeof(masks));
  for (int k = 0; k < 16; ++k) {
    const int from = 3 * k + inOffset;
    masks[from / 16][k] = int8_t(from % 16);
  }
  const __m128i m0 = _mm_load_si128(reinterpret_cast<const __m128i*>(masks[0]));
  const __m128i m1 = _mm_load_si128(reinterpret_cast<const __m128i*>(masks[1]));
  const __m128i m2 = _mm_load_si128(reinterpret_cast<const __m128i*>(masks[2]));
  int k = 0;
  for (; k + 16 <= inCount; k += 16) {
    const uint8_t* p = inSrc + 3 * k;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i y = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m0), _mm_shuffle_epi8(b, m1)),
                                   _mm_shuffle_epi8(c, m2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outDst + k), y);
  }
  return k;
}

bool IsPacked422(int inFormat) {
  return inFormat == PixelFormat_YUY2 || inFormat == PixelFormat_YVYU || inFormat == PixelFormat_UYVY;
}

}  // namespace

bool Image::CopyRegionYUV(Image& ioDst, int inX, int inY, int inStep) const {
  const uint32_t width = GetWidth(), height = GetHeight();
  if (inStep < 1 || inX < 0 || uint32_t(inX) >= width || inY < 0 || uint32_t(inY) >= height ||
      ioDst.GetWidth() == 0 || ioDst.GetHeight() == 0)
    return false;
  const int x1 = RegionEnd(inX, inStep, ioDst.GetWidth(), width);
  const int y1 = RegionEnd(inY, inStep, ioDst.GetHeight(), height);
  if (x1 <= inX || y1 <= inY || GetPixels() == nullptr) return false;

  const int srcFormat = GetFormat(), dstFormat = ioDst.GetFormat();
  if (srcFormat == dstFormat && inStep == 1 && inX == 0 && inY == 0 && uint32_t(x1) == width &&
      uint32_t(y1) == height && ioDst.GetWidth() == width && ioDst.GetHeight() == height &&
      ioDst.GetStride() == GetStride() && IsWholeBlock(*this) && IsWholeBlock(ioDst)) {
    uint8_t* dst = ioDst.GetWritablePixels();
    if (dst == nullptr) return false;
    if (dst != GetPixels()) std::memcpy(dst, GetPixels(), GetImageDataSize(srcFormat, uint32_t(GetStride()), height));
    return true;
  }

  if (IsYUVFormat(srcFormat)) {
    switch (dstFormat) {
      case PixelFormat_RGBA: return ConvertToPacked<PixelRGBA>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_RGB: return ConvertToPacked<PixelRGB>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_RGB565: return ConvertToPacked<PixelRGB565>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_UInt8: return ConvertToPacked<PixelUInt8>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_UInt16: return ConvertToPacked<PixelUInt16>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_BGRA: return ConvertToPacked<PixelBGRA>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_BGR: return ConvertToPacked<PixelBGR>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_RGBA16: return ConvertToPacked<PixelRGBA16>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_RGB16: return ConvertToPacked<PixelRGB16>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_BGRA16: return ConvertToPacked<PixelBGRA16>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_BGR16: return ConvertToPacked<PixelBGR16>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_Float32: return ConvertToPacked<PixelFloat32>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_RGBA32f: return ConvertToPacked<PixelRGBA32f>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_RGB32f: return ConvertToPacked<PixelRGB32f>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_BGRA32f: return ConvertToPacked<PixelBGRA32f>(*this, ioDst, inX, inY, x1, y1, inStep);
      case PixelFormat_BGR32f: return ConvertToPacked<PixelBGR32f>(*this, ioDst, inX, inY, x1, y1, inStep);
      default: return IsYUVFormat(dstFormat) && CopyRegionYUVToYUV(ioDst, inX, inY, x1, y1, inStep);
    }
  }
  if (!IsYUVFormat(dstFormat)) return false;
  if (dstFormat == PixelFormat_YUV && inX == 0 && inY == 0 && inStep == 1) return ConvertToPackedYUV(*this, ioDst);
  // Any other source goes through packed YUV of its full size, then the YUV-to-YUV copy.
  Image packed(width, height, PixelFormat_YUV);
  if (packed.GetPixels() == nullptr || !ConvertToPackedYUV(*this, packed)) return false;
  return packed.CopyRegionYUV(ioDst, inX, inY, inStep);
}

bool Image::CopyRegionYUVToYUV(Image& ioDst, int inX0, int inY0, int inX1, int inY1, int inStep) const {
  const int dstFormat = ioDst.GetFormat();
  if (!IsYUVFormat(GetFormat()) || !IsYUVFormat(dstFormat)) return false;
  if (inStep < 1 || inX0 < 0 || inY0 < 0 || inX1 <= inX0 || inY1 <= inY0 || uint32_t(inX1) > GetWidth() ||
      uint32_t(inY1) > GetHeight() || GetPixels() == nullptr)
    return false;
  // Even ends: the chroma of an odd last column or row of a sub-sampled source may not be stored.
  inX1 &= ~1;
  inY1 &= ~1;
  // No more columns and rows than the region can fill; the rest of a larger destination is left.
  // (Every visited pixel lies before the even ends.)
  const auto count = [inStep](int inFrom, int inTo) { return (std::max<int64_t>(inTo - inFrom, 0) + inStep - 1) / inStep; };
  const int columns = int(std::min<int64_t>(ioDst.GetWidth(), count(inX0, inX1)));
  const int rows = int(std::min<int64_t>(ioDst.GetHeight(), count(inY0, inY1)));
  if (columns == 0 || rows == 0) return true;

  YUVPixelIterator src, dst;
  src.Init(*this, inStep);
  dst.InitWritable(ioDst, 1);
  if (dst.mY == nullptr) return false;
  // The last column of an odd-width destination whose columns share chroma, and the single row of
  // a 4:2:0 destination one row high, have no chroma sample inside the storage: they take luma only.
  const bool lumaOnlyLast = dst.mChromaColumnShift == 1 && (columns & 1) && uint32_t(columns) == ioDst.GetWidth();
  const bool chromaRows = dst.mChromaRowShift == 0 || ioDst.GetHeight() > 1;
  // Rows in pairs, so that a 4:2:0 chroma sample ends with the bottom row's chroma; a single row
  // has no row above to repeat and is walked.
  const int walked = rows == 1 ? 1 : rows & ~1;
  // Packed "YUV" into a 4:2:0 layout, whole rows from the origin (how colour frames reach the
  // clients): the lumas row by row, and each chroma sample written once, from the bottom-right
  // pixel of its block, the last one the walk below writes into it.
  if (GetFormat() == PixelFormat_YUV && inStep == 1 && inX0 == 0 && inY0 == 0 && (columns & 1) == 0 &&
      (rows & 1) == 0 && dst.mChromaColumnShift == 1 && dst.mChromaRowShift == 1 && dst.mYStep == 1 &&
      src.mYStep == 3 && src.mUStep0 == 3 && src.mUStep1 == 3 && src.mVStep0 == 3 && src.mVStep1 == 3) {
    const int uStep = dst.mUStep0 + dst.mUStep1, vStep = dst.mVStep0 + dst.mVStep1;
    for (int i = 0; i < rows; ++i) {
      src.MoveTo(0, i, 1);
      dst.MoveTo(0, i, 1);
      const uint8_t* base = std::min({src.mCurY, src.mCurU, src.mCurV});
      const int offset = int(src.mCurY - base);
      int k = HaveSSSE3() && offset <= 2 ? CopyLumaSSSE3(base, offset, dst.mCurY, columns) : 0;
      for (; k < columns; ++k) dst.mCurY[k] = src.mCurY[3 * k];
      if ((i & 1) == 0) continue;
      const uint8_t* su = src.mCurU + 3;
      const uint8_t* sv = src.mCurV + 3;
      for (int m = 0; m < columns / 2; ++m) {
        dst.mCurU[m * uStep] = su[6 * m];
        dst.mCurV[m * vStep] = sv[6 * m];
      }
    }
    return true;
  }
  // Packed "YUV" into a packed 4:2:2 layout, pixel by pixel (how colour frames reach the clients):
  // whole pairs written straight from the samples, the right pixel's chroma kept.
  const bool pairs = GetFormat() == PixelFormat_YUV && inStep == 1 && IsPacked422(dstFormat) && src.mYStep == 3 &&
                     src.mUStep0 == 3 && src.mUStep1 == 3 && src.mVStep0 == 3 && src.mVStep1 == 3 &&
                     dst.mYStep == 2 && dst.mUStep0 + dst.mUStep1 == 4 && dst.mVStep0 + dst.mVStep1 == 4;
  for (int i = 0; i < walked; ++i) {
    src.MoveTo(inX0, int64_t(inY0) + int64_t(i) * inStep, inStep);
    dst.MoveTo(0, i, 1);
    // The source's chroma advance follows the parity of its column, so an odd start column still
    // reads the chroma that covers each pixel.
    int srcOdd = inX0 & 1, j = 0;
    if (pairs) {
      const uint8_t* sy = src.mCurY;
      const uint8_t* su = src.mCurU + 3;
      const uint8_t* sv = src.mCurV + 3;
      uint8_t* dy = dst.mCurY;
      uint8_t* du = dst.mCurU;
      uint8_t* dv = dst.mCurV;
      const int count = columns / 2;
      int k = 0;
      // The samples' places inside a source pixel and a destination pair (both lumas 2 apart).
      const uint8_t* srcBase = std::min({sy, su - 3, sv - 3});
      uint8_t* dstBase = std::min({dy, du, dv});
      const int srcOffset[3] = {int(sy - srcBase), int(su - 3 - srcBase), int(sv - 3 - srcBase)};
      const int dstOffset[3] = {int(dy - dstBase), int(du - dstBase), int(dv - dstBase)};
      if (HaveSSSE3() && srcOffset[0] <= 2 && srcOffset[1] <= 2 && srcOffset[2] <= 2 && dstOffset[0] <= 1 &&
          dstOffset[1] <= 3 && dstOffset[2] <= 3)
        k = CopyPairs422SSSE3(srcBase, srcOffset, dstBase, dstOffset, count);
      for (; k < count; ++k) {
        dy[4 * k] = sy[6 * k];
        dy[4 * k + 2] = sy[6 * k + 3];
        du[4 * k] = su[6 * k];
        dv[4 * k] = sv[6 * k];
      }
      j = 2 * count;
      if (j < columns) {
        src.MoveTo(inX0 + j, int64_t(inY0) + i, 1);
        dst.MoveTo(j, i, 1);
      }
    }
    for (; j + 1 < columns; j += 2) {
      for (int odd = 0; odd < 2; ++odd) {
        if (chromaRows) CopySample(src, dst);
        else *dst.mCurY = *src.mCurY;
        Advance(src, srcOdd);
        Advance(dst, odd);
        srcOdd ^= inStep & 1;
      }
    }
    if (j < columns) {
      if (chromaRows && !lumaOnlyLast) CopySample(src, dst);
      else *dst.mCurY = *src.mCurY;
    }
  }
  if (rows > walked) {
    // An odd height: the last row repeats the row above in plane 0; the chroma planes of the planar
    // layouts have no row for it.
    const int last = rows - 1;
    std::memmove(ioDst.GetWritableRow(last), ioDst.GetWritableRow(last - 1),
                 size_t(columns) * size_t(gfx::GetBytesPerPixel(dstFormat)));
    if (IsPacked422(dstFormat) && (columns & 1) && !lumaOnlyLast) {
      // The chroma of the last pair lies past the last column's bytes.
      YUVPixelIterator above = dst;
      above.MoveTo(columns - 1, last - 1, 1);
      dst.MoveTo(columns - 1, last, 1);
      *dst.mCurU = *above.mCurU;
      *dst.mCurV = *above.mCurV;
    }
  }
  return true;
}

}  // namespace vek::gfx
