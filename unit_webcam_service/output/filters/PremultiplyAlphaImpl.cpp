#include "unit_webcam_service/output/filters/PremultiplyAlphaImpl.h"
#include "unit_webcam_service/output/filters/PremultiplyAlphaKernels.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"
#include "vek/CpuFeatures.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <vector>

namespace vek::gfx {

namespace {

// The weights of "darken where transparent" (mode 1) and of the dark checker cells (mode 3).
inline int DarkWeight(int inAlpha) { return inAlpha * 160 / 255 + 95; }
// The light checker cells (mode 3).
inline int LightWeight(int inAlpha) { return inAlpha * 152 / 255 + 103; }

inline void Scale(uint8_t* ioPixel, int inWeight) {
  ioPixel[0] = uint8_t((inWeight * ioPixel[0]) >> 8);
  ioPixel[1] = uint8_t((inWeight * ioPixel[1]) >> 8);
  ioPixel[2] = uint8_t((inWeight * ioPixel[2]) >> 8);
}

}  // namespace

// a + (a >> 7) is 0 for a = 0 (every byte becomes 0, alpha included) and 256 for a = 255
// (nothing changes), so one branch-free formula covers the three cases.
void PremultiplyRowPlain(uint8_t* ioRow, int32_t inFrom, int32_t inWidth) {
  uint8_t* p = ioRow + 4 * inFrom;
  for (int32_t x = inFrom; x < inWidth; ++x, p += 4) {
    const uint32_t a = p[3];
    const uint32_t w = a + (a >> 7);
    p[0] = uint8_t((p[0] * w) >> 8);
    p[1] = uint8_t((p[1] * w) >> 8);
    p[2] = uint8_t((p[2] * w) >> 8);
  }
}

#if defined(__x86_64__)
// Lanes of 16 bits without unpacking: blue and red multiply in place as the even bytes, green and
// alpha as the odd ones, each against its pixel's weight (products reach at most 255 x 256), so one
// byte shuffle per eight pixels is left to spread the alpha; the shuffle units were the bottleneck.
VEK_AVX2 int32_t PremultiplyRowAVX2(uint8_t* ioRow, int32_t inWidth) {
  const __m256i evenBytes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i greenByte = _mm256_set1_epi32(0x0000FF00);
  const __m256i alphaByte = _mm256_set1_epi32(int32_t(0xFF000000u));
  // Byte 3 of each pixel to the low byte of both its 16-bit lanes, zero above.
  const __m256i spreadAlpha = _mm256_setr_epi8(
      3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1,
      3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
  int32_t x = 0;
  for (; x + 8 <= inWidth; x += 8, ioRow += 32) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ioRow));
    __m256i weight = _mm256_shuffle_epi8(pixels, spreadAlpha);
    weight = _mm256_add_epi16(weight, _mm256_srli_epi16(weight, 7));
    const __m256i even = _mm256_mullo_epi16(_mm256_and_si256(pixels, evenBytes), weight);
    const __m256i odd = _mm256_mullo_epi16(_mm256_srli_epi16(pixels, 8), weight);
    const __m256i result = _mm256_or_si256(
        _mm256_or_si256(_mm256_srli_epi16(even, 8), _mm256_and_si256(odd, greenByte)),
        _mm256_and_si256(pixels, alphaByte));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ioRow), result);
  }
  return x;
}
#else
int32_t PremultiplyRowAVX2(uint8_t*, int32_t) { return 0; }
#endif

PremultiplyAlphaImpl::PremultiplyAlphaImpl(Image& ioImage, int inMode)
    : mView(ImageView<vekBGRA>::Writable(ioImage)), mMode(inMode) {
  mWidth = mView.GetWidth();
  mHeight = mView.GetPixels() != nullptr ? mView.GetHeight() : 0;
}

void PremultiplyAlphaImpl::Apply() {
  if (mMode < 0 || mMode > 3 || mHeight <= 0) return;
  mNextRow = 0;
  // The other modes are light rows, counted one a pixel; the premultiplication's vector row only
  // streams memory and a 720p frame took as long on the pool as here, so it counts a 32nd.
  const int64_t pixels = int64_t(mWidth) * mHeight;
  RunJobOnPool(*this, &PremultiplyAlphaImpl::ProcessRows, nullptr, mMode == 0 ? pixels / 32 : pixels);
}

void PremultiplyAlphaImpl::ProcessRows(int inWorker) {
  switch (mMode) {
    case 0: PremultiplyRows(); break;
    case 1: DarkenRows(); break;
    case 2: GreyRows(); break;
    case 3: CheckerRows(); break;
    default: break;
  }
}

void PremultiplyAlphaImpl::PremultiplyRows() {
  const int32_t width = mWidth;
  static const bool kWide = CpuHasAVX2();
  const int32_t step = RowsPerClaim(width);
  ForEachClaimedRow(mNextRow, mHeight, step, [&](int32_t y) {
    uint8_t* row = mView.GetRow(y);
    const int32_t done = kWide ? PremultiplyRowAVX2(row, width) : 0;
    PremultiplyRowPlain(row, done, width);
  });
}

void PremultiplyAlphaImpl::DarkenRows() {
  uint8_t weights[256];
  for (int a = 0; a < 256; ++a) weights[a] = uint8_t(std::min(DarkWeight(a), 255));
  const int32_t step = RowsPerClaim(mWidth);
  ForEachClaimedRow(mNextRow, mHeight, step, [&](int32_t y) {
    uint8_t* p = mView.GetRow(y);
    for (int32_t x = 0; x < mWidth; ++x, p += 4) {
      const int w = weights[p[3]];
      if (w < 255) Scale(p, w);
    }
  });
}

void PremultiplyAlphaImpl::GreyRows() {
  int32_t levels[256];
  for (int a = 0; a < 256; ++a) levels[a] = a * 208 / 255 + 47;
  const int32_t step = RowsPerClaim(mWidth);
  ForEachClaimedRow(mNextRow, mHeight, step, [&](int32_t y) {
    uint8_t* p = mView.GetRow(y);
    for (int32_t x = 0; x < mWidth; ++x, p += 4) {
      const int32_t a = p[3];
      if (a == 255) continue;
      // Never negative: the smallest sum is -384 x 254 + 98304 = 768.
      const int32_t grey = ((int32_t(p[0]) + p[1] + p[2] - 384) * levels[a] + 98304) / 768;
      if (a == 0) {
        p[0] = p[1] = p[2] = uint8_t(grey);
      } else {
        const int32_t rest = grey * (256 - a);
        p[0] = uint8_t((p[0] * a + rest) >> 8);
        p[1] = uint8_t((p[1] * a + rest) >> 8);
        p[2] = uint8_t((p[2] * a + rest) >> 8);
      }
    }
  });
}

void PremultiplyAlphaImpl::CheckerRows() {
  uint8_t weights[256][2];
  for (int a = 0; a < 256; ++a) {
    weights[a][0] = uint8_t(std::min(DarkWeight(a), 255));
    weights[a][1] = uint8_t(std::min(LightWeight(a), 255));
  }
  // Cell parities, counted in single precision as the cell size is.
  const float cell = float(std::min(mWidth, mHeight)) * 0.0625f;
  std::vector<uint8_t> columns(static_cast<size_t>(mWidth)), rows(static_cast<size_t>(mHeight));
  for (int32_t x = 0; x < mWidth; ++x) columns[size_t(x)] = uint8_t(int(float(x) / cell) & 1);
  for (int32_t y = 0; y < mHeight; ++y) rows[size_t(y)] = uint8_t(int(float(y) / cell) & 1);
  const int32_t step = RowsPerClaim(mWidth);
  ForEachClaimedRow(mNextRow, mHeight, step, [&](int32_t y) {
    uint8_t* p = mView.GetRow(y);
    const uint8_t rowParity = rows[size_t(y)];
    for (int32_t x = 0; x < mWidth; ++x, p += 4) {
      const int a = p[3];
      if (a == 255) continue;
      Scale(p, weights[a][columns[size_t(x)] != rowParity]);
    }
  });
}

void PremultiplyAlpha(Image& ioImage, int inMode) {
  const int32_t format = ioImage.GetFormat();
  if (format != PixelFormat_RGBA && format != PixelFormat_BGRA) return;
  if (inMode < 0 || inMode > 3) return;
  PremultiplyAlphaImpl job(ioImage, inMode);
  job.Apply();
}

}  // namespace vek::gfx
