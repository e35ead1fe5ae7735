// Rectangle fills: the pixel value (or the two checker cells) is packed once per call for the
// image's format, then rows are filled with plain stores.
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ColourPacking.h"
#include "unit_webcam_service/gfx/image/PixelTypes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vek::gfx {

namespace {

constexpr int32_t kCheckerSize = 16;

// One packed pixel of at most four doubles.
struct PackedPixel {
  uint8_t mBytes[32] = {};
  int mSize = 0;

  template <class T>
  void Put(T inValue) {
    std::memcpy(mBytes + mSize, &inValue, sizeof(T));
    mSize += int(sizeof(T));
  }
};

uint8_t To8(float inValue) { return ChannelTo8(inValue); }
uint16_t To16(float inValue) { return ChannelTo16(inValue); }

// The pixel value of a colour in the given format; false for a format without an entry.
bool PackFill(int inFormat, const Colour& inColour, PackedPixel& outPixel) {
  const float r = inColour.mRed, g = inColour.mGreen, b = inColour.mBlue, a = inColour.mAlpha;
  PackedPixel& p = outPixel;
  switch (inFormat) {
    case PixelFormat_BGRA: p.Put(To8(b)); p.Put(To8(g)); p.Put(To8(r)); p.Put(To8(a)); return true;
    case PixelFormat_RGBA: p.Put(To8(r)); p.Put(To8(g)); p.Put(To8(b)); p.Put(To8(a)); return true;
    case PixelFormat_BGR: p.Put(To8(b)); p.Put(To8(g)); p.Put(To8(r)); return true;
    case PixelFormat_RGB: p.Put(To8(r)); p.Put(To8(g)); p.Put(To8(b)); return true;
    case PixelFormat_RGB565:
      p.Put(uint16_t((To8(r) >> 3) << 11 | (To8(g) >> 2) << 5 | (To8(b) >> 3)));
      return true;
    case PixelFormat_UInt8: p.Put(To8(g)); return true;
    case PixelFormat_Alpha8: p.Put(To8(a)); return true;
    case PixelFormat_GreyAlpah8: p.Put(uint8_t(To16(g) >> 8)); p.Put(To8(a)); return true;
    case PixelFormat_UInt16: p.Put(To16(g)); return true;
    case PixelFormat_BGRA16: p.Put(To16(b)); p.Put(To16(g)); p.Put(To16(r)); p.Put(To16(a)); return true;
    case PixelFormat_RGBA16: p.Put(To16(r)); p.Put(To16(g)); p.Put(To16(b)); p.Put(To16(a)); return true;
    case PixelFormat_BGR16: p.Put(To16(b)); p.Put(To16(g)); p.Put(To16(r)); return true;
    case PixelFormat_RGB16: p.Put(To16(r)); p.Put(To16(g)); p.Put(To16(b)); return true;
    case PixelFormat_Float32: p.Put(g); return true;
    case PixelFormat_Double64: p.Put(double(g)); return true;
    case PixelFormat_RGBA32f: p.Put(r); p.Put(g); p.Put(b); p.Put(a); return true;
    case PixelFormat_RGB32f: p.Put(r); p.Put(g); p.Put(b); return true;
    case PixelFormat_2D32f: p.Put(r); p.Put(g); return true;
    case PixelFormat_GreyAlpah32f: p.Put(r); p.Put(a); return true;
    default: return false;
  }
}

// The pixel value of line drawing: like the fill, but single-channel grey takes red (8-bit grey
// through 16 bits) and Alpha8 the alpha through 16 bits.
bool PackLine(int inFormat, const Colour& inColour, PackedPixel& outPixel) {
  switch (inFormat) {
    case PixelFormat_UInt8: outPixel.Put(uint8_t(To16(inColour.mRed) >> 8)); return true;
    case PixelFormat_Alpha8: outPixel.Put(uint8_t(To16(inColour.mAlpha) >> 8)); return true;
    case PixelFormat_GreyAlpah8: outPixel.Put(To8(inColour.mRed)); outPixel.Put(To8(inColour.mAlpha)); return true;
    case PixelFormat_UInt16: outPixel.Put(To16(inColour.mRed)); return true;
    case PixelFormat_Float32: outPixel.Put(inColour.mRed); return true;
    case PixelFormat_Double64: outPixel.Put(double(inColour.mRed)); return true;
    default: return PackFill(inFormat, inColour, outPixel);
  }
}

// The checker cell of grey level inLevel (64 or 192) in the given format.
bool PackChecker(int inFormat, uint8_t inLevel, PackedPixel& outPixel) {
  const uint16_t level16 = uint16_t(inLevel) << 8;
  const float levelF = float(inLevel) / 255.0f;
  PackedPixel& p = outPixel;
  switch (inFormat) {
    case PixelFormat_BGRA:
    case PixelFormat_RGBA: p.Put(inLevel); p.Put(inLevel); p.Put(inLevel); p.Put(uint8_t(255)); return true;
    case PixelFormat_BGR:
    case PixelFormat_RGB: p.Put(inLevel); p.Put(inLevel); p.Put(inLevel); return true;
    case PixelFormat_RGB565: p.Put(uint16_t(inLevel == 64 ? 0x4208 : 0xC618)); return true;
    case PixelFormat_UInt8: p.Put(inLevel); return true;
    case PixelFormat_Alpha8: p.Put(uint8_t(255)); return true;
    case PixelFormat_GreyAlpah8: p.Put(inLevel); p.Put(uint8_t(255)); return true;
    case PixelFormat_UInt16: p.Put(level16); return true;
    case PixelFormat_BGRA16:
    case PixelFormat_RGBA16: p.Put(level16); p.Put(level16); p.Put(level16); p.Put(uint16_t(0xFFFF)); return true;
    case PixelFormat_BGR16:
    case PixelFormat_RGB16: p.Put(level16); p.Put(level16); p.Put(level16); return true;
    case PixelFormat_Float32: p.Put(levelF); return true;
    case PixelFormat_Double64: p.Put(double(levelF)); return true;
    case PixelFormat_RGBA32f: p.Put(levelF); p.Put(levelF); p.Put(levelF); p.Put(1.0f); return true;
    case PixelFormat_RGB32f: p.Put(levelF); p.Put(levelF); p.Put(levelF); return true;
    case PixelFormat_2D32f: p.Put(levelF); p.Put(levelF); return true;
    case PixelFormat_GreyAlpah32f: p.Put(levelF); p.Put(1.0f); return true;
    default: return false;
  }
}

// The rectangle (none: the whole image) limited to the image, so a careless caller cannot write
// outside it.
bool ClipToImage(const Image& inImage, const Rect* inRect, Rect& outRect) {
  const Rect whole{0, 0, int32_t(inImage.GetWidth()), int32_t(inImage.GetHeight())};
  outRect = inRect != nullptr ? *inRect : whole;
  outRect.x0 = std::max(outRect.x0, 0);
  outRect.y0 = std::max(outRect.y0, 0);
  outRect.x1 = std::min(outRect.x1, whole.x1);
  outRect.y1 = std::min(outRect.y1, whole.y1);
  return !outRect.IsEmpty();
}

// Fills the rectangle with inPixels[cell] where cell alternates every inCell pixels along x and y
// (counted from the rectangle's corner); inCell 0 means one value everywhere.
void FillCells(Image& ioImage, const Rect* inRect, const PackedPixel (&inPixels)[2], int32_t inCell) {
  Rect rect;
  if (!ioImage.IsValid() || !ClipToImage(ioImage, inRect, rect) || ioImage.GetPixels() == nullptr) return;
  const int size = inPixels[0].mSize;
  if (size != int(ioImage.GetBytesPerPixel())) return;
  uint8_t* pixels = ioImage.GetWritablePixels();
  if (pixels == nullptr) return;
  const int64_t stride = ioImage.GetStride();
  const int32_t width = rect.Width();
  for (int32_t y = 0; y < rect.Height(); ++y) {
    uint8_t* row = pixels + int64_t(rect.y0 + y) * stride + int64_t(rect.x0) * size;
    const int32_t period = inCell > 0 ? 2 * inCell : 1;
    if (y >= period) {  // the pattern repeats: copy the row one period up
      std::memmove(row, row - int64_t(period) * stride, size_t(width) * size_t(size));
      continue;
    }
    const int rowCell = inCell > 0 ? (y / inCell) & 1 : 0;
    for (int32_t x = 0; x < width; ++x) {
      const int cell = inCell > 0 ? (rowCell ^ ((x / inCell) & 1)) : 0;
      std::memcpy(row + int64_t(x) * size, inPixels[cell].mBytes, size_t(size));
    }
  }
}

}  // namespace

void Image::FillRect(const Colour& inColour, const Rect* inRect) {
  PackedPixel pixels[2];
  if (!PackFill(GetFormat(), inColour, pixels[0])) return;
  FillCells(*this, inRect, pixels, 0);
}

void Image::FillRect(float inRed, float inGreen, float inBlue, float inAlpha, const Rect* inRect) {
  FillRect(Colour(inRed, inGreen, inBlue, inAlpha), inRect);
}

void Image::DrawLines(const Rect* inSegments, int inCount, const Colour& inColour) {
  PackedPixel pixel;
  if (inSegments == nullptr || !IsValid() || !PackLine(GetFormat(), inColour, pixel)) return;
  if (pixel.mSize != int(GetBytesPerPixel()) || GetPixels() == nullptr) return;
  uint8_t* pixels = GetWritablePixels();
  if (pixels == nullptr) return;
  const int64_t stride = GetStride();
  const int size = pixel.mSize;
  auto put = [&](int inX, int inY) {
    std::memcpy(pixels + int64_t(inY) * stride + int64_t(inX) * size, pixel.mBytes, size_t(size));
  };
  for (int s = 0; s < inCount; ++s) {
    Rect seg = inSegments[s];
    if (!seg.ClipLine(int(GetWidth()), int(GetHeight()))) continue;
    const int dx = seg.x1 - seg.x0;
    const int dy = seg.y1 - seg.y0;
    if (dx == 0 && dy == 0) {
      put(seg.x0, seg.y0);
    } else if (std::abs(dy) < std::abs(dx)) {
      const bool fromFirst = seg.x0 <= seg.x1;
      const int sx = fromFirst ? seg.x0 : seg.x1, sy = fromFirst ? seg.y0 : seg.y1;
      const int n = std::abs(dx), m = fromFirst ? dy : -dy;
      for (int i = 0; i <= n; ++i) put(sx + i, sy + (i * m) / n);
    } else {
      const bool fromFirst = seg.y0 <= seg.y1;
      const int sx = fromFirst ? seg.x0 : seg.x1, sy = fromFirst ? seg.y0 : seg.y1;
      const int n = std::abs(dy), m = fromFirst ? dx : -dx;
      for (int i = 0; i <= n; ++i) put(sx + (i * m) / n, sy + i);
    }
  }
}

void Image::FillChecker(const Rect* inRect) {
  PackedPixel pixels[2];
  if (!PackChecker(GetFormat(), 64, pixels[0]) || !PackChecker(GetFormat(), 192, pixels[1])) return;
  FillCells(*this, inRect, pixels, kCheckerSize);
}

}  // namespace vek::gfx
