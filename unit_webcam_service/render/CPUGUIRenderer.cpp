#include "unit_webcam_service/render/CPUGUIRenderer.h"

#include "unit_webcam_service/render/PackedPixel.h"

#include "vek/CpuFeatures.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#define VEK_GUI_RENDERER_X86 1
#include <immintrin.h>
#endif

namespace vek::gfx {

namespace {

// A run of an element's row: every pixel whose mask is not transparent takes the mask times the
// texture, channel by channel (the texture's columns follow on without wrapping); alpha stays.
template <class Pixel>
void ElementRunPlain(uint8_t* ioTarget, const uint8_t* inMask, int inMaskStep, const uint8_t* inTexture, int inCount) {
  for (int j = 0; j < inCount; ++j, ioTarget += Pixel::kBytes) {
    const uint8_t* m = inMask + 4 * (j * inMaskStep);
    if (m[3] == 0) continue;
    const uint8_t* t = inTexture + 3 * j;
    Pixel::Write(ioTarget, (m[0] * t[0]) >> 8, (m[1] * t[1]) >> 8, (m[2] * t[2]) >> 8);
  }
}

#if VEK_GUI_RENDERER_X86

const bool kHaveAVX2 = vek::CpuHasAVX2();

// The run's first pixels, eight at a time, for four-byte pixels with alpha last (red first, or
// blue first when inSwap); inTextureBytes is how far the texture row may be read. Returns the
// pixels covered.
VEK_AVX2 int ElementRun8888AVX2(uint8_t* ioTarget, const uint8_t* inMask, int inMaskStep, const uint8_t* inTexture,
                                int inCount, int inTextureBytes, bool inSwap) {
  // Four RGB texels to four RGB0 pixels.
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i order = inSwap ? _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6,
                                                  5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                               : _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4,
                                                  5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fixedMask = _mm256_set1_epi32(int32_t(uint32_t(inMask[0]) | uint32_t(inMask[1]) << 8 |
                                                      uint32_t(inMask[2]) << 16 | uint32_t(inMask[3]) << 24));
  int j = 0;
  // The second texture load reads 16 bytes from texel j + 4.
  for (; j + 8 <= inCount && 3 * j + 28 <= inTextureBytes; j += 8) {
    const __m256i m = inMaskStep == 0 ? fixedMask
                                      : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inMask + 4 * j));
    const __m128i t0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inTexture + 3 * j)), spread);
    const __m128i t1 =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inTexture + 3 * j + 12)), spread);
    const __m256i t = _mm256_inserti128_si256(_mm256_castsi128_si256(t0), t1, 1);
    // (m * t) >> 8 per channel: the products fit 16 bits.
    const __m256i low = _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(m, zero), _mm256_unpacklo_epi8(t, zero)), 8);
    const __m256i high = _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_unpackhi_epi8(m, zero), _mm256_unpackhi_epi8(t, zero)), 8);
    const __m256i product = _mm256_shuffle_epi8(_mm256_packus_epi16(low, high), order);
    // Colour bytes of the pixels whose mask is not transparent.
    const __m256i clear = _mm256_cmpeq_epi32(_mm256_and_si256(m, alpha), zero);
    const __m256i take = _mm256_andnot_si256(clear, colour);
    __m256i* target = reinterpret_cast<__m256i*>(ioTarget + 4 * j);
    const __m256i old = _mm256_loadu_si256(target);
    _mm256_storeu_si256(target, _mm256_blendv_epi8(old, product, take));
  }
  return j;
}

#endif

// Four-byte pixels with green second and alpha last: the vector twin's kind.
template <class Pixel>
constexpr bool IsByte8888() {
  if constexpr (Pixel::kIs565) {
    return false;
  } else {
    return Pixel::kBytes == 4 && Pixel::kGreen == 1 && Pixel::kAlpha == 3;
  }
}

// One run of an element's row, the vector twin first where there is one.
template <class Pixel>
void ElementRun(uint8_t* ioTarget, const uint8_t* inMask, int inMaskStep, const uint8_t* inTexture, int inCount,
                int inTextureBytes) {
  int done = 0;
#if VEK_GUI_RENDERER_X86
  if constexpr (IsByte8888<Pixel>()) {
    if (kHaveAVX2)
      done = ElementRun8888AVX2(ioTarget, inMask, inMaskStep, inTexture, inCount, inTextureBytes, Pixel::kRed == 2);
  }
#else
  (void)inTextureBytes;
#endif
  ElementRunPlain<Pixel>(ioTarget + size_t(done) * Pixel::kBytes, inMask + 4 * (done * inMaskStep), inMaskStep,
                         inTexture + 3 * done, inCount - done);
}

constexpr double kHalfPi = 1.5707963267948966;

// Fraction of a profile; a profile one pixel long has no slope (0).
double Along(int inPosition, int inExtent) { return inExtent > 1 ? double(inPosition) / double(inExtent - 1) : 0.0; }

void Shade(uint8_t* outPixel, double inA, double inB, double inC) {
  const double d0 = std::max(0.0, inC);
  const double d1 = std::max(0.0, 0.7 * inB - 0.7 * inA);
  const double d2 = std::max(0.0, 0.7 * inA - 0.7 * inB);
  const double channels[3] = {d0 + 0.6 * d1, d0 + 0.2 * d1 + 0.2 * d2, d0 + 0.6 * d2};
  for (int i = 0; i < 3; ++i) outPixel[i] = uint8_t(int(255.0 * std::clamp(channels[i], 0.0, 1.0)));
  outPixel[3] = 255;
}

struct MitreCorner {
  int bx, by, fx, fy;  // bx, by: 0 or 1 for 0 or the full width/height
};
constexpr MitreCorner kMitreCorners[8] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1},
                                          {0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 1, 0}, {1, 1, 0, 0}};

}  // namespace

Image MakeElementBitmap(int inWidth, int inHeight, int inType, int inRingWidth) {
  if (inWidth < 1 || inHeight < 1) return Image();
  Image bitmap(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGBA);
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = bitmap.GetWritableRow(y);
    if (!row) return Image();
    for (int x = 0; x < inWidth; ++x) {
      uint8_t* pixel = row + 4 * x;
      double a = 0.0, b = 0.0, c = 1.0;
      if (inType == 2) {
        const double t = Along(y, inHeight) * kHalfPi;
        a = -std::cos(t), c = std::fabs(std::sin(t));
      } else if (inType == 3) {
        const double t = Along(y, inHeight) * kHalfPi;
        a = std::sin(t), c = std::fabs(std::cos(t));
      } else if (inType == 4) {
        const double t = Along(x, inWidth) * kHalfPi;
        b = -std::cos(t), c = std::fabs(std::sin(t));
      } else if (inType == 5) {
        const double t = Along(x, inWidth) * kHalfPi;
        b = std::sin(t), c = std::fabs(std::cos(t));
      } else if (inType >= 6 && inType <= 13) {
        const MitreCorner& corner = kMitreCorners[inType - 6];
        const int bx = corner.bx * inWidth, by = corner.by * inHeight;
        const int dx = corner.fx ? x : x - (inWidth - 1);
        const int dy = corner.fy ? y : y - (inHeight - 1);
        const bool horizontal = ((2 * inWidth - 1 - x - bx) > (by + y)) != ((x + bx) > (by + y));
        if (horizontal) {
          const double t = Along(dx, inWidth) * kHalfPi;
          a = 0.0, b = std::sin(t), c = std::fabs(std::cos(t));
        } else {
          const double t = Along(dy, inHeight) * kHalfPi;
          a = std::sin(t), b = 0.0, c = std::fabs(std::cos(t));
        }
      } else if (inType >= 14 && inType <= 17) {
        const int cx = (inType == 14 || inType == 16) ? inWidth - 1 : 0;
        const int cy = (inType == 14 || inType == 15) ? inHeight - 1 : 0;
        const float fx = float(x - cx), fy = float(y - cy);
        const float dist = std::sqrt(fx * fx + fy * fy);
        if (dist >= float(inWidth) || dist <= float(inWidth - inRingWidth) || inRingWidth <= 0) {
          pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
          continue;
        }
        const float phi = (dist - float(inWidth - inRingWidth)) * float(kHalfPi) / float(inRingWidth);
        const float s = std::sin(phi);
        a = dist > 0.0f ? double(fy * s / dist) : 0.0;
        b = dist > 0.0f ? double(fx * s / dist) : 0.0;
        c = double(std::fabs(std::cos(phi)));
      }
      Shade(pixel, a, b, c);
    }
  }
  return bitmap;
}

GUIRenderer* GUIRenderer::Create(int inPixelType) {
  GUIRenderer* renderer = nullptr;
  lumora::DispatchPackedPixel(inPixelType, [&](auto inPixel) {
    renderer = new (std::nothrow) CPUGUIRenderer<decltype(inPixel)>();
  });
  return renderer;
}

template <class Pixel>
bool CPUGUIRenderer<Pixel>::SetTexture(const Image& inTexture) {
  if (inTexture.GetWidth() != 256 || inTexture.GetHeight() != 256 || inTexture.GetFormat() != PixelFormat_RGB)
    return false;
  mTexture = inTexture;
  return true;
}

template <class Pixel>
bool CPUGUIRenderer<Pixel>::Begin(int inMaxShift, const vek::Rect& inViewport, Image* inTarget) {
  mMaxShift = inMaxShift;
  mViewport = inViewport;
  mClip = vek::Rect{0, 0, inViewport.Width(), inViewport.Height()};
  mTarget = inTarget;
  mScaled.BeginFrame();
  return true;
}

template <class Pixel>
bool CPUGUIRenderer<Pixel>::SetView(uint32_t inView, uint32_t inCount) {
  if (inView >= inCount) {
    mViewShift = 0;
    return false;
  }
  mViewIndex = inView;
  mViewCount = inCount;
  mViewShift = inCount < 2 ? 0
                           : int32_t((1.0 - double(inView) / double(inCount - 1) * 2.0) * (double(mMaxShift) * 0.5));
  return true;
}

template <class Pixel>
bool CPUGUIRenderer<Pixel>::SetClip(const vek::Rect& inClip) {
  mClip = inClip;
  return true;
}

template <class Pixel>
bool CPUGUIRenderer<Pixel>::DrawElement(vek::Rect* ioRect, int inType) {
  if (inType == 0) return true;
  if (!ioRect) return false;
  int width = ioRect->Width(), height = ioRect->Height();
  if (inType == 1) {
    width = height = 1;
  } else if (inType == 2 || inType == 3) {
    width = 1;
  } else if (inType == 4 || inType == 5) {
    height = 1;
  }
  Image& bitmap = mElementCache[inType];
  if (int(bitmap.GetWidth()) != width || int(bitmap.GetHeight()) != height)
    bitmap = MakeElementBitmap(width, height, inType, mMaxShift);

  // The mask belongs to the element's own rectangle: a cut on the left or at the top starts reading
  // it that far in.
  const int firstX = ioRect->x0, firstY = ioRect->y0;
  ioRect->x0 = std::clamp(ioRect->x0, mClip.x0, mClip.x1);
  ioRect->x1 = std::clamp(ioRect->x1, mClip.x0, mClip.x1);
  ioRect->y0 = std::clamp(ioRect->y0, mClip.y0, mClip.y1);
  ioRect->y1 = std::clamp(ioRect->y1, mClip.y0, mClip.y1);
  const int rows = ioRect->Height(), columns = ioRect->Width();
  const int rowStep = bitmap.GetHeight() == 1 ? 0 : 1;
  const int columnStep = bitmap.GetWidth() == 1 ? 0 : 1;
  const int skipRows = ioRect->y0 - firstY, skipColumns = ioRect->x0 - firstX;
  for (int i = 0; i < rows; ++i) {
    uint8_t* target = mTarget ? mTarget->GetWritableRow(ioRect->y0 + i) : nullptr;
    const uint8_t* mask = bitmap.GetRow((skipRows + i) * rowStep);
    const uint8_t* texture = mTexture.GetRow((ioRect->y0 + i) & 255);
    if (!target || !mask || !texture) return false;
    target += size_t(ioRect->x0) * Pixel::kBytes;
    // The texture repeats every 256 columns: the row goes in runs that do not wrap.
    for (int j = 0; j < columns;) {
      const int column = (ioRect->x0 + j) & 255;
      const int run = std::min(columns - j, 256 - column);
      ElementRun<Pixel>(target + size_t(j) * Pixel::kBytes, mask + 4 * ((skipColumns + j) * columnStep), columnStep,
                        texture + 3 * column, run, 3 * (256 - column));
      j += run;
    }
  }
  return true;
}

namespace {

constexpr int kBlendFlags = 0x12;   // blended over the target, linear filter
constexpr int kShadowFlags = 0x102;  // the source's shadow, blended, linear filter

bool CanDraw(const vek::Rect& inRect, const Image& inImage, const Image* inTarget) {
  return inTarget && inRect.Width() > 0 && inRect.Height() > 0 && inImage.IsValid();
}

// The image cut into three equal columns: the ends keep the rectangle's height / 2 as their width,
// the middle stretches between them.
void DrawThreeSlices(ScaledImageCache& ioScaled, const Image& inImage, int inLeft, int inRight, int inTop,
                     int inBottom, Image& ioTarget, const vek::Rect& inClip, int inFlags) {
  const int w3 = int(inImage.GetWidth()) / 3, height = int(inImage.GetHeight());
  const int h = inBottom - inTop, h2 = h / 2;
  const int edges[4] = {inLeft, inLeft + h2, inRight - h + h2, inRight - h + 2 * h2};
  for (int i = 0; i < 3; ++i) {
    const vek::Rect source{w3 * i, 0, w3 * (i + 1), height};
    ioScaled.DrawIntoClipped(inImage, source, ioTarget, vek::Rect{edges[i], inTop, edges[i + 1], inBottom}, inClip,
                             inFlags);
  }
}

}  // namespace

template <class Pixel>
void CPUGUIRenderer<Pixel>::DrawImage(const vek::Rect& inRect, const Image& inImage, bool inMultiView,
                                      bool inShifted) {
  if (!CanDraw(inRect, inImage, mTarget)) return;
  vek::Rect source{0, 0, int32_t(inImage.GetWidth()), int32_t(inImage.GetHeight())};
  vek::Rect dest = inRect;
  if (inMultiView) {
    // A strip of nine views side by side, widened so the outer views' parallax stays inside.
    const int tile = int(inImage.GetWidth()) / 9;
    const int k = int(lumora::MapViewIndex(mViewIndex, mViewCount, 9));
    source.x0 = tile * k;
    source.x1 = tile * k + tile;
    const int grow = int(inRect.Width() * 0.25);
    dest.x0 -= grow;
    dest.x1 += grow;
  } else if (inShifted) {
    const int s = int(lumora::ViewShift(inRect.Height() * 0.1, mViewIndex, mViewCount));
    dest.x0 += s;
    dest.x1 += s;
  }
  mScaled.DrawIntoClipped(inImage, source, *mTarget, dest, mClip, kBlendFlags);
}

template <class Pixel>
void CPUGUIRenderer<Pixel>::DrawShadow(const vek::Rect& inRect, const Image& inImage, bool inMultiView) {
  if (!CanDraw(inRect, inImage, mTarget)) return;
  const int dy = inRect.Height() / 12;
  vek::Rect source{0, 0, int32_t(inImage.GetWidth()), int32_t(inImage.GetHeight())};
  int grow = 0;
  if (inMultiView) {
    const int tile = int(inImage.GetWidth()) / 9;
    source.x0 = tile * 4;
    source.x1 = tile * 5;
    grow = int(inRect.Width() * 0.25);
  }
  const vek::Rect dest{inRect.x0 - grow, inRect.y0 + dy, inRect.x1 + grow, inRect.y1 + dy};
  mScaled.DrawIntoClipped(inImage, source, *mTarget, dest, mClip, kShadowFlags);
}

template <class Pixel>
void CPUGUIRenderer<Pixel>::DrawSliderFront(const vek::Rect& inRect, const vek::Rect& inThumb, const Image&,
                                            const Image& inThumbImage, bool inBarStyle) {
  if (!inBarStyle) {
    DrawImage(inThumb, inThumbImage, false, true);
    return;
  }
  if (!CanDraw(inRect, inThumbImage, mTarget)) return;
  // The bar is revealed up to the middle of the thumb.
  const int cx = inThumb.x0 + inThumb.Width() / 2;
  const vek::Rect clip{mClip.x0, mClip.y0, cx + mViewShift, mClip.y1};
  DrawThreeSlices(mScaled, inThumbImage, inRect.x0 + mViewShift, inRect.x1 + mViewShift, inRect.y0, inRect.y1, *mTarget, clip,
                  kBlendFlags);
}

template <class Pixel>
void CPUGUIRenderer<Pixel>::DrawSliderBack(const vek::Rect& inRect, const vek::Rect& inThumb, const Image& inTrack,
                                           const Image& inThumbImage, bool inBarStyle) {
  if (CanDraw(inRect, inTrack, mTarget))
    DrawThreeSlices(mScaled, inTrack, inRect.x0, inRect.x1, inRect.y0, inRect.y1, *mTarget, mClip, kBlendFlags);
  if (!inBarStyle) {
    DrawShadow(inThumb, inThumbImage, false);
    return;
  }
  if (!CanDraw(inRect, inThumbImage, mTarget)) return;
  const int dy = inRect.Height() / 8;
  const int cx = inThumb.x0 + inThumb.Width() / 2;
  const vek::Rect clip{mClip.x0, mClip.y0, cx - dy, mClip.y1};
  DrawThreeSlices(mScaled, inThumbImage, inRect.x0, inRect.x1, inRect.y0 + dy, inRect.y1 + dy, *mTarget, clip, kShadowFlags);
}

template class CPUGUIRenderer<lumora::PackedPixel<1>>;
template class CPUGUIRenderer<lumora::PackedPixel<2>>;
template class CPUGUIRenderer<lumora::PackedPixel<5>>;
template class CPUGUIRenderer<lumora::PackedPixel<8>>;
template class CPUGUIRenderer<lumora::PackedPixel<9>>;

}  // namespace vek::gfx

namespace lumora {

double ViewShift(double inMaxShift, uint32_t inView, uint32_t inCount) {
  if (inCount <= 1 || inView > inCount) return 0.0;
  return (1.0 - 2.0 * double(inView) / double(inCount - 1)) * inMaxShift;
}

double ViewOffset(double inScale, uint32_t inWidth, uint32_t inView, uint32_t inCount) {
  if (inCount <= 1) return 0.0;
  return (2.0 * double(inView) / double(inCount - 1) - 1.0) * (double(inWidth) * 0.5 * inScale);
}

uint32_t MapViewIndex(uint32_t inView, uint32_t inCount, uint32_t inAvailable) {
  if (inAvailable < inCount) {
    const uint32_t d = (inCount - inAvailable) / 2;
    if (inView < d) return 0;
    if (inView < inAvailable - 1 + d) return inView - d;
    return inAvailable - 1;
  }
  if (inAvailable > inCount) {
    return uint32_t(double(inAvailable - 1) / double(inCount) * (double(inView) + 0.5) + 0.5);
  }
  return inView;
}

}  // namespace lumora
