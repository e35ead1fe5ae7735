#include "unit_webcam_service/render/CPUGUIRenderer.h"

#include "unit_webcam_service/render/PackedPixel.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

namespace {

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

  ioRect->x0 = std::clamp(ioRect->x0, mClip.x0, mClip.x1);
  ioRect->x1 = std::clamp(ioRect->x1, mClip.x0, mClip.x1);
  ioRect->y0 = std::clamp(ioRect->y0, mClip.y0, mClip.y1);
  ioRect->y1 = std::clamp(ioRect->y1, mClip.y0, mClip.y1);
  const int rows = ioRect->Height(), columns = ioRect->Width();
  const int rowStep = bitmap.GetHeight() == 1 ? 0 : 1;
  const int columnStep = bitmap.GetWidth() == 1 ? 0 : 1;
  for (int i = 0; i < rows; ++i) {
    uint8_t* target = mTarget ? mTarget->GetWritableRow(ioRect->y0 + i) : nullptr;
    const uint8_t* mask = bitmap.GetRow(i * rowStep);
    const uint8_t* texture = mTexture.GetRow((ioRect->y0 + i) & 255);
    if (!target || !mask || !texture) return false;
    target += size_t(ioRect->x0) * Pixel::kBytes;
    for (int j = 0; j < columns; ++j, target += Pixel::kBytes) {
      const uint8_t* m = mask + 4 * (j * columnStep);
      if (m[3] == 0) continue;
      const uint8_t* t = texture + 3 * ((ioRect->x0 + j) & 255);
      Pixel::Write(target, (m[0] * t[0]) >> 8, (m[1] * t[1]) >> 8, (m[2] * t[2]) >> 8);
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
void DrawThreeSlices(const Image& inImage, int inLeft, int inRight, int inTop, int inBottom, Image& ioTarget,
                     const vek::Rect& inClip, int inFlags) {
  const int w3 = int(inImage.GetWidth()) / 3, height = int(inImage.GetHeight());
  const int h = inBottom - inTop, h2 = h / 2;
  const int edges[4] = {inLeft, inLeft + h2, inRight - h + h2, inRight - h + 2 * h2};
  for (int i = 0; i < 3; ++i) {
    const vek::Rect source{w3 * i, 0, w3 * (i + 1), height};
    inImage.DrawIntoClipped(source, ioTarget, vek::Rect{edges[i], inTop, edges[i + 1], inBottom}, inClip, inFlags);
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
  inImage.DrawIntoClipped(source, *mTarget, dest, mClip, kBlendFlags);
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
  inImage.DrawIntoClipped(source, *mTarget, dest, mClip, kShadowFlags);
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
  DrawThreeSlices(inThumbImage, inRect.x0 + mViewShift, inRect.x1 + mViewShift, inRect.y0, inRect.y1, *mTarget, clip,
                  kBlendFlags);
}

template <class Pixel>
void CPUGUIRenderer<Pixel>::DrawSliderBack(const vek::Rect& inRect, const vek::Rect& inThumb, const Image& inTrack,
                                           const Image& inThumbImage, bool inBarStyle) {
  if (CanDraw(inRect, inTrack, mTarget))
    DrawThreeSlices(inTrack, inRect.x0, inRect.x1, inRect.y0, inRect.y1, *mTarget, mClip, kBlendFlags);
  if (!inBarStyle) {
    DrawShadow(inThumb, inThumbImage, false);
    return;
  }
  if (!CanDraw(inRect, inThumbImage, mTarget)) return;
  const int dy = inRect.Height() / 8;
  const int cx = inThumb.x0 + inThumb.Width() / 2;
  const vek::Rect clip{mClip.x0, mClip.y0, cx - dy, mClip.y1};
  DrawThreeSlices(inThumbImage, inRect.x0, inRect.x1, inRect.y0 + dy, inRect.y1 + dy, *mTarget, clip, kShadowFlags);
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
