#include "unit_webcam_service/gfx/draw/AlphaMask.h"

#include "unit_webcam_service/gfx/image/PixelTypes.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vek::gfx {

namespace {

constexpr double kInv255 = 1.0 / 255.0;

// Limited to 0..1; NaN counts as 0.
double Clamp01(float inValue) { return !(inValue > 0.0f) ? 0.0 : inValue > 1.0f ? 1.0 : double(inValue); }
uint32_t To8(float inValue) { return uint32_t(Clamp01(inValue) * 255.0); }
uint32_t To16(float inValue) { return uint32_t(Clamp01(inValue) * 65535.0); }
uint32_t Sat(uint32_t inValue, uint32_t inMax) { return inValue > inMax ? inMax : inValue; }

// 8-bit channel: d (255 - m) / 255 + m v / 255.
uint8_t Mix8(uint32_t inD, uint32_t inM, uint32_t inV) {
  return uint8_t(Sat(inD * (255 - inM) / 255 + inM * inV / 255, 255));
}
// 16-bit channel: v m / 255 + d (255 - m) / 255.
uint16_t Mix16(uint32_t inD, uint32_t inM, uint32_t inV) {
  return uint16_t(Sat(inV * inM / 255 + inD * (255 - inM) / 255, 65535));
}
double MixReal(double inD, uint32_t inM, double inV) {
  return inD * double(255 - inM) * kInv255 + double(inM) * inV * kInv255;
}

template <class P>
void FillPixel(P& ioPixel, uint32_t inM, const Colour& inColour) {
  using T = typename P::Element;
  [[maybe_unused]] const float rgb[3] = {inColour.mRed, inColour.mGreen, inColour.mBlue};
  if constexpr (std::is_same_v<P, PixelAlpha8>) {
    ioPixel.mValue = Mix8(ioPixel.mValue, inM, inM);
  } else if constexpr (std::is_same_v<P, PixelUInt8>) {
    ioPixel.mValue = Mix8(ioPixel.mValue, inM, To16(inColour.mRed) >> 8);
  } else if constexpr (std::is_same_v<P, PixelUInt16>) {
    ioPixel.mValue = Mix16(ioPixel.mValue, inM, To16(inColour.mRed));
  } else if constexpr (std::is_same_v<P, PixelFloat32>) {
    const float dTerm = float(255 - inM) * ioPixel.mValue;
    const float cTerm = float(inM) * inColour.mRed;
    ioPixel.mValue = float(double(float(double(dTerm) * kInv255)) + double(cTerm) * kInv255);
  } else if constexpr (std::is_same_v<P, PixelDouble64>) {
    ioPixel.mValue = MixReal(ioPixel.mValue, inM, double(inColour.mRed));
  } else if constexpr (std::is_same_v<P, PixelGreyAlpah8>) {
    ioPixel.mChannels[0] = Mix8(ioPixel.mChannels[0], inM, To8(inColour.mRed));
    ioPixel.mChannels[1] = 255;
  } else if constexpr (std::is_same_v<P, PixelGreyAlpah32f>) {
    ioPixel.mChannels[0] = float(MixReal(ioPixel.mChannels[0], inM, double(inColour.mRed)));
    ioPixel.mChannels[1] = 1.0f;
  } else if constexpr (std::is_same_v<T, float>) {
    // RGBA32f, RGB32f, 2D32f: the colour as it is, red to R, green to G, blue to B.
    if constexpr (P::kRed >= 0) ioPixel.mChannels[P::kRed] = float(MixReal(ioPixel.mChannels[P::kRed], inM, rgb[0]));
    if constexpr (P::kGreen >= 0)
      ioPixel.mChannels[P::kGreen] = float(MixReal(ioPixel.mChannels[P::kGreen], inM, rgb[1]));
    if constexpr (P::kBlue >= 0)
      ioPixel.mChannels[P::kBlue] = float(MixReal(ioPixel.mChannels[P::kBlue], inM, rgb[2]));
    if constexpr (P::kAlpha >= 0) {
      const double d = ioPixel.mChannels[P::kAlpha];
      ioPixel.mChannels[P::kAlpha] = float(d * double(255 - inM) * kInv255 + double(inM * inM) / 65025.0);
    }
  } else if constexpr (sizeof(T) == 1) {
    ioPixel.mChannels[P::kRed] = Mix8(ioPixel.mChannels[P::kRed], inM, To8(rgb[0]));
    ioPixel.mChannels[P::kGreen] = Mix8(ioPixel.mChannels[P::kGreen], inM, To8(rgb[1]));
    ioPixel.mChannels[P::kBlue] = Mix8(ioPixel.mChannels[P::kBlue], inM, To8(rgb[2]));
    if constexpr (P::kAlpha >= 0) ioPixel.mChannels[P::kAlpha] = Mix8(ioPixel.mChannels[P::kAlpha], inM, inM);
  } else {
    ioPixel.mChannels[P::kRed] = Mix16(ioPixel.mChannels[P::kRed], inM, To16(rgb[0]));
    ioPixel.mChannels[P::kGreen] = Mix16(ioPixel.mChannels[P::kGreen], inM, To16(rgb[1]));
    ioPixel.mChannels[P::kBlue] = Mix16(ioPixel.mChannels[P::kBlue], inM, To16(rgb[2]));
    if constexpr (P::kAlpha >= 0) {
      const uint32_t d = ioPixel.mChannels[P::kAlpha];
      ioPixel.mChannels[P::kAlpha] = uint16_t(Sat((inM * inM / 255) * 65535 / 255 + d * (255 - inM) / 255, 65535));
    }
  }
}

// Three or four 8-bit colour channels (RGBA, BGRA, RGB, BGR).
template <class P>
constexpr bool kColour8 = !std::is_same_v<P, PixelAlpha8> && !std::is_same_v<P, PixelUInt8> &&
                          !std::is_same_v<P, PixelGreyAlpah8> && !std::is_same_v<P, PixelRGB565> &&
                          sizeof(typename P::Element) == 1;

// The colour packed to 5-6-5 and widened back by shifting alone.
void Colour565(const Colour& inColour, uint32_t outRGB[3]) {
  const uint32_t r = To8(inColour.mRed), g = To8(inColour.mGreen), b = To8(inColour.mBlue);
  const uint32_t packed = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
  outRGB[0] = ((packed >> 11) & 0x1F) << 3;
  outRGB[1] = ((packed >> 5) & 0x3F) << 2;
  outRGB[2] = (packed & 0x1F) << 3;
}

template <class P>
void FillRow(P* ioRow, const uint8_t* inMask, int inWidth, const Colour& inColour) {
  if constexpr (std::is_same_v<P, PixelRGB565>) {
    uint32_t c[3];
    Colour565(inColour, c);
    for (int i = 0; i < inWidth; ++i) {
      const uint32_t m = inMask[i], v = ioRow[i].mWord;
      const uint32_t r = Mix8(((v >> 11) & 0x1F) << 3, m, c[0]);
      const uint32_t g = Mix8(((v >> 5) & 0x3F) << 2, m, c[1]);
      const uint32_t b = Mix8((v & 0x1F) << 3, m, c[2]);
      ioRow[i].mWord = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }
  } else if constexpr (kColour8<P>) {
    // Text masks are mostly empty: a zero weight leaves the pixel exactly as it was.
    const uint32_t r = To8(inColour.mRed), g = To8(inColour.mGreen), b = To8(inColour.mBlue);
    for (int i = 0; i < inWidth; ++i) {
      const uint32_t m = inMask[i];
      if (m == 0) continue;
      auto& c = ioRow[i].mChannels;
      c[P::kRed] = Mix8(c[P::kRed], m, r);
      c[P::kGreen] = Mix8(c[P::kGreen], m, g);
      c[P::kBlue] = Mix8(c[P::kBlue], m, b);
      if constexpr (P::kAlpha >= 0) c[P::kAlpha] = Mix8(c[P::kAlpha], m, m);
    }
  } else {
    for (int i = 0; i < inWidth; ++i) FillPixel(ioRow[i], inMask[i], inColour);
  }
}

}  // namespace

template <class P>
void FillThroughMask(const Image& inMask, Image& ioTarget, int inX, int inY, Colour inColour) {
  if (inMask.GetFormat() != PixelFormat_Alpha8 || ioTarget.GetBytesPerPixel() != int(sizeof(P))) return;
  uint8_t* pixels = ioTarget.GetWritablePixels();
  if (pixels == nullptr || inMask.GetPixels() == nullptr) return;
  const int width = int(inMask.GetWidth()), height = int(inMask.GetHeight());
  for (int j = 0; j < height; ++j) {
    P* row = reinterpret_cast<P*>(pixels + int64_t(inY + j) * ioTarget.GetStride()) + inX;
    FillRow(row, inMask.GetRow(j), width, inColour);
  }
}

bool DrawAlphaMask(const Image& inMask, const Rect& inRect, Image& ioTarget, int inX, int inY, const Colour& inColour) {
  const int64_t w = int64_t(inRect.x1) - inRect.x0, h = int64_t(inRect.y1) - inRect.y0;
  if (w < 0 || h < 0 || inX < 0 || inY < 0 || inX + w > int64_t(ioTarget.GetWidth()) ||
      inY + h > int64_t(ioTarget.GetHeight()))
    return false;
  if (w == 0 || h == 0) return true;

  // Zeroed first: mask pixels the region copy cannot fill give no coverage.
  Image mask(uint32_t(w), uint32_t(h), PixelFormat_Alpha8);
  if (!mask.IsValid() || mask.GetPixels() == nullptr) return true;
  mask.Clear();
  // Only the part of the rectangle inside the mask image is copied.
  Rect inside = inRect;
  inside.x0 = inside.x0 < 0 ? 0 : inside.x0;
  inside.y0 = inside.y0 < 0 ? 0 : inside.y0;
  if (inside.x1 > int32_t(inMask.GetWidth())) inside.x1 = int32_t(inMask.GetWidth());
  if (inside.y1 > int32_t(inMask.GetHeight())) inside.y1 = int32_t(inMask.GetHeight());
  if (inside.Width() == w && inside.Height() == h) {
    inMask.CopyRegion(mask, inside.x0, inside.y0, PixelFormat_Alpha8, 1);
  } else if (!inside.IsEmpty()) {
    Image part(uint32_t(inside.Width()), uint32_t(inside.Height()), PixelFormat_Alpha8);
    if (part.IsValid() && part.GetPixels() != nullptr) {
      part.Clear();
      inMask.CopyRegion(part, inside.x0, inside.y0, PixelFormat_Alpha8, 1);
      for (int32_t j = 0; j < inside.Height(); ++j)
        std::memcpy(mask.GetWritableRow(inside.y0 - inRect.y0 + j) + (inside.x0 - inRect.x0), part.GetRow(j),
                    size_t(inside.Width()));
    }
  }

  switch (ioTarget.GetFormat()) {
    case PixelFormat_BGRA: FillThroughMask<PixelBGRA>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_RGBA: FillThroughMask<PixelRGBA>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_BGR: FillThroughMask<PixelBGR>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_RGB: FillThroughMask<PixelRGB>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_BGRA16: FillThroughMask<PixelBGRA16>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_RGBA16: FillThroughMask<PixelRGBA16>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_BGR16: FillThroughMask<PixelBGR16>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_RGB16: FillThroughMask<PixelRGB16>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_RGB565: FillThroughMask<PixelRGB565>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_RGBA32f: FillThroughMask<PixelRGBA32f>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_RGB32f: FillThroughMask<PixelRGB32f>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_2D32f: FillThroughMask<Pixel2D32f>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_GreyAlpah32f: FillThroughMask<PixelGreyAlpah32f>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_GreyAlpah8: FillThroughMask<PixelGreyAlpah8>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_UInt8: FillThroughMask<PixelUInt8>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_UInt16: FillThroughMask<PixelUInt16>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_Float32: FillThroughMask<PixelFloat32>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_Double64: FillThroughMask<PixelDouble64>(mask, ioTarget, inX, inY, inColour); break;
    case PixelFormat_Alpha8: FillThroughMask<PixelAlpha8>(mask, ioTarget, inX, inY, inColour); break;
    default: break;
  }
  return true;
}

}  // namespace vek::gfx
