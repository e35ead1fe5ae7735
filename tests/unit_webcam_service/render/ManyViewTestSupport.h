// A device of one pixel type drawing into its own target, and a naive reference of the many-view
// task's output written per output sub-pixel from the rules: spans read with the views' edge pixels
// repeated, row blends and half-pixel averages computed per byte or per RGB565 field, masks applied
// byte by byte, sub-pixel phases followed one by one.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/rowops/RowConversion.h"
#include "unit_webcam_service/render/CPUManyViewRenderer.h"
#include "unit_webcam_service/render/GfxSurfaceBase.h"
#include "unit_webcam_service/render/StereoMask.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace manyview_test {

using vek::gfx::Image;
using vek::gfx::ImageDescriptor;
using vek::gfx::IntRect;

inline Image RandomImage(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, uint32_t inSeed) {
  Image image(inWidth, inHeight, inFormat);
  std::mt19937 random(inSeed);
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (int i = 0; i < int(inWidth) * std::abs(image.GetBytesPerPixel()); ++i) row[i] = uint8_t(random());
  }
  return image;
}

inline std::vector<uint8_t> Pixels(const Image& inImage) {
  const uint8_t* p = inImage.GetPixels();
  return std::vector<uint8_t>(p, p + inImage.GetDescriptor().GetDataSize());
}

inline bool Feed(lumora::TiledImageRenderTask& inTask, const Image& inPicture) {
  lumora::GfxSurfaceBase surface;
  surface.SetImage(inPicture, 0);
  return inTask.SetSource(&surface);
}

inline bool FeedView(lumora::MultiViewRenderTask& inTask, int inView, const Image& inPicture) {
  lumora::GfxSurfaceBase surface;
  surface.SetImage(inPicture, 0);
  return inTask.SetViewSource(inView, &surface);
}

// The device of pixel format code Format with a target of its own.
template <int Format>
struct Rig {
  using Pixel = lumora::PackedPixel<Format>;
  Rig(uint32_t inWidth, uint32_t inHeight) : target(inWidth, inHeight, Format) {
    std::memset(target.GetWritablePixels(), 0, target.GetDescriptor().GetDataSize());
    device.SetTarget(&target);
  }
  void Layout(uint32_t inLayoutFlags) {
    lumora::DisplayConfig config = *device.GetDisplayConfig();
    config.mLayoutFlags = inLayoutFlags;
    device.SetDisplayConfig(config);
  }
  std::unique_ptr<lumora::CPUManyViewRenderer<Pixel>> Views(const ImageDescriptor& inDescriptor, int inCount) {
    return std::make_unique<lumora::CPUManyViewRenderer<Pixel>>(&device, inDescriptor, inCount);
  }
  std::unique_ptr<lumora::CPUManyViewRenderer<Pixel>> Composite(const ImageDescriptor& inDescriptor,
                                                                 const vek::gfx::StereoLayout& inLayout) {
    return std::make_unique<lumora::CPUManyViewRenderer<Pixel>>(&device, inDescriptor, inLayout);
  }
  Image target;
  lumora::MyCPU3D<Pixel> device;
};

inline int BytesOf(int32_t inFormat) { return std::abs(vek::gfx::GetBytesPerPixel(inFormat)); }

// Which of inItems views serves slot inSlot of inSlots (centred when there are fewer, spread when
// there are more).
inline unsigned ServingView(unsigned inSlot, unsigned inSlots, unsigned inItems) {
  if (inItems < inSlots) {
    const unsigned d = (inSlots - inItems) >> 1;
    if (inSlot < d) return 0;
    if (inSlot < inItems + d - 1) return inSlot - d;
    return inItems - 1;
  }
  if (inSlots < inItems) return unsigned((inItems - 1.0) / inSlots * (inSlot + 0.5) + 0.5);
  return inSlot;
}

// The first view's colours (layout flags 0x100 red, 0x200 green, 0x400 blue) as a mask: bits 16-23
// over a byte pixel's first byte in memory, bits 0-7 over its third; RGB565 over the packed word.
inline uint32_t FirstViewMask(int32_t inFormat, uint32_t inLayoutFlags) {
  uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;
  if (inFormat == 8 || inFormat == 9) std::swap(red, blue);
  if (inFormat == 5) red = 0xF800, green = 0x07E0, blue = 0x001F;
  return (inLayoutFlags & 0x100 ? red : 0) | (inLayoutFlags & 0x200 ? green : 0) | (inLayoutFlags & 0x400 ? blue : 0);
}

inline int32_t Wrap(int64_t inValue) { return int32_t(uint32_t(uint64_t(inValue))); }
inline int64_t Clamp(int64_t inValue, int64_t inCount) { return inValue < 0 ? 0 : (inValue >= inCount ? inCount - 1 : inValue); }

// Everything the reference needs to know about one render.
struct Scene {
  std::vector<Image> views;  // one picture per view, all of one layout
  int32_t deviceFormat = 8;
  IntRect source, target;
  uint32_t renderFlags = 0;
  uint32_t layoutFlags = 0x100;
  int32_t maxShift = 0;
  int32_t originX = 0, originY = 0;
  double subpixelOffset = 0.0, subpixelPitch = 1.0, subpixelSlant = 1.0;
  const std::vector<uint16_t>* desaturation = nullptr;
};

// One pixel of the device's format, as bytes (up to 4).
struct Px {
  uint8_t b[4] = {0, 0, 0, 0};
  uint32_t Word() const { return uint32_t(b[0]) | (uint32_t(b[1]) << 8); }
  void SetWord(uint32_t inWord) {
    b[0] = uint8_t(inWord);
    b[1] = uint8_t(inWord >> 8);
  }
};

class Reference {
public:
  explicit Reference(const Scene& inScene) : s(inScene) {
    const Image& v = s.views[0];
    vw = v.GetWidth();
    vh = v.GetHeight();
    vf = v.GetFormat();
    vb = BytesOf(vf);
    pb = BytesOf(s.deviceFormat);
    tw = Wrap(int64_t(s.target.right) - s.target.left);
    th = Wrap(int64_t(s.target.bottom) - s.target.top);
    sw = Wrap(int64_t(s.source.right) - s.source.left);
    sh = Wrap(int64_t(s.source.bottom) - s.source.top);
    step = tw > 0 ? Wrap(int64_t(Wrap(int64_t(sw) * 65536)) / tw) : 0;
  }

  // View v's pixel at span position j of the span that starts at column inStart of row inRow,
  // blended with the row below by inWeight (0: none), in the device's format.
  Px SpanPixel(int inView, int64_t inStart, int64_t inIndex, int32_t inRow, int inWeight) const {
    const Image& view = s.views[size_t(inView)];
    const int64_t column = Clamp(inStart + inIndex, vw);
    const uint8_t* upper = view.GetRow(int(Clamp(inRow, vh))) + column * vb;
    const uint8_t* lower = view.GetRow(int(Clamp(int64_t(Wrap(int64_t(inRow) + 1)), vh))) + column * vb;
    uint8_t blended[16];
    std::memcpy(blended, upper, size_t(vb));
    if (inWeight != 0 && vf == 2) {
      for (int i = 0; i < 3; ++i) blended[i] = uint8_t((upper[i] * (256 - inWeight) + lower[i] * inWeight) >> 8);
    } else if (inWeight != 0 && vf == 5) {
      const uint32_t a = upper[0] | (upper[1] << 8), b = lower[0] | (lower[1] << 8);
      const uint32_t w16 = uint32_t(inWeight) * 256, rest = 0x10000 - w16;
      const uint32_t blue = ((a & 0x1F) * rest + (b & 0x1F) * w16) >> 16;
      const uint32_t green = (((a >> 5) & 0x3F) * rest + ((b >> 5) & 0x3F) * w16) >> 16;
      const uint32_t red = ((a >> 11) * rest + (b >> 11) * w16) >> 16;
      const uint32_t out = (red << 11) | (green << 5) | blue;
      blended[0] = uint8_t(out);
      blended[1] = uint8_t(out >> 8);
    }
    Px p;
    if (vf == s.deviceFormat) std::memcpy(p.b, blended, size_t(pb));
    else vek::gfx::ConvertRow(p.b, blended, 1, s.deviceFormat, vf, 1);
    return p;
  }

  Px Average(const Px& inLeft, const Px& inRight, int inBytes) const {
    Px p;
    if (s.deviceFormat == 5) {
      const uint32_t a = inLeft.Word(), b = inRight.Word();
      p.SetWord((((a & 0xF7DF) + (b & 0xF7DE)) >> 1) | (a & 0x0821));
    } else {
      for (int i = 0; i < inBytes; ++i) p.b[i] = uint8_t((inLeft.b[i] + inRight.b[i]) >> 1);
    }
    return p;
  }

  // The sample of target column i from the span of a view.
  Px Sample(int inView, int64_t inStart, int i, int32_t inRow, int inWeight, int inAverageBytes) const {
    const uint32_t x = uint32_t(i) * uint32_t(step);
    const int32_t k = int32_t(x) >> 16;
    const Px a = SpanPixel(inView, inStart, k, inRow, inWeight);
    if (!(s.renderFlags & 0x48) || !(x & 0x8000)) return a;
    const int64_t next = int64_t(k) + 1 < sw ? int64_t(k) + 1 : k;
    return Average(a, SpanPixel(inView, inStart, next, inRow, inWeight), inAverageBytes);
  }

  void RowOf(int r, int32_t& outRow, int& outWeight) const {
    const int32_t fy = Wrap(int64_t(s.source.top) * 256 + Wrap(int64_t(Wrap(int64_t(r) * 256 * sh))) / th);
    outRow = fy >> 8;
    outWeight = (s.renderFlags & 0x10) && (fy & 0xFF) && int64_t(outRow) + 1 < sh ? (fy & 0xFF) : 0;
  }

  uint8_t* Out(Image& ioTarget, int r, int i) const {
    return ioTarget.GetWritableRow(s.target.top + r) + int64_t(s.target.left + i) * pb;
  }

  void RenderView(Image& ioTarget, int inView) const {
    for (int r = 0; r < th; ++r) {
      int32_t row;
      int weight;
      RowOf(r, row, weight);
      for (int i = 0; i < tw; ++i) {
        Px p = Sample(inView, s.source.left, i, row, weight, pb);
        if (s.deviceFormat == 5 && s.desaturation && !s.desaturation->empty()) {
          // Desaturation comes before the average: map both pixels again.
          const uint32_t x = uint32_t(i) * uint32_t(step);
          const int32_t k = int32_t(x) >> 16;
          Px a = SpanPixel(inView, s.source.left, k, row, weight);
          a.SetWord((*s.desaturation)[a.Word()]);
          p = a;
          if ((s.renderFlags & 0x48) && (x & 0x8000)) {
            Px b = SpanPixel(inView, s.source.left, int64_t(k) + 1 < sw ? int64_t(k) + 1 : k, row, weight);
            b.SetWord((*s.desaturation)[b.Word()]);
            p = Average(a, b, 2);
          }
        }
        std::memcpy(Out(ioTarget, r, i), p.b, size_t(pb));
      }
    }
  }

  void RenderStereo(Image& ioTarget, uint32_t inMask, int inViewCount) const {
    const int first = int(ServingView(0, 2, unsigned(inViewCount)));
    const int second = int(ServingView(1, 2, unsigned(inViewCount)));
    const bool columns = s.layoutFlags & 0x001, alternate = s.layoutFlags & 0x002, vertical = s.layoutFlags & 0x800;
    const int32_t columnPhase = Wrap(int64_t(s.originX) + s.target.left);
    const int32_t rowPhase = Wrap(int64_t(s.originY) + s.target.top);
    for (int r = 0; r < th; ++r) {
      int32_t row;
      int weight;
      RowOf(r, row, weight);
      const int32_t firstRow = vertical ? Wrap(int64_t(row) - s.maxShift) : row;
      const int32_t secondRow = vertical ? Wrap(int64_t(row) + s.maxShift) : row;
      const int64_t firstStart = vertical ? s.source.left : Wrap(int64_t(s.source.left) - s.maxShift);
      const int64_t secondStart = vertical ? s.source.left : Wrap(int64_t(s.source.left) + s.maxShift);
      uint32_t m = inMask;
      if (columns && (columnPhase & 1)) m = ~m;
      if (alternate && (Wrap(int64_t(rowPhase) + r) & 1)) m = ~m;
      for (int i = 0; i < tw; ++i) {
        const Px f = Sample(first, firstStart, i, firstRow, weight, 3);
        const Px g = Sample(second, secondStart, i, secondRow, weight, 3);
        uint8_t* out = Out(ioTarget, r, i);
        if (s.deviceFormat == 5) {
          const uint32_t word = ((g.Word() & ~m) | (f.Word() & m)) & 0xFFFF;
          out[0] = uint8_t(word);
          out[1] = uint8_t(word >> 8);
        } else {
          for (int byte = 0; byte < 3; ++byte) {
            const uint8_t mb = uint8_t(m >> (16 - 8 * byte));
            out[byte] = uint8_t((g.b[byte] & ~mb) | (f.b[byte] & mb));
          }
        }
        if (columns) m = ~m;
      }
    }
  }

  // Channel c (0 red, 1 green, 2 blue) of a pixel of the views' format.
  unsigned Channel(const uint8_t* inPixel, int inChannel) const {
    if (vf == 5) {
      const unsigned v = inPixel[0] | (inPixel[1] << 8);
      return inChannel == 0 ? (v >> 8) & 0xF8 : (inChannel == 1 ? (v >> 3) & 0xFC : (v << 3) & 0xF8);
    }
    const bool blueFirst = vf == 8 || vf == 9;
    return inPixel[blueFirst ? 2 - inChannel : inChannel];
  }

  void RenderSubpixels(Image& ioTarget) const {
    const int n = int(s.views.size());
    auto trunc = [](double inValue) { return int32_t(std::trunc(inValue)); };
    const int32_t R = s.subpixelSlant == 0.0 ? 0 : trunc(65536.0 / s.subpixelSlant);
    const int32_t P = s.subpixelPitch == 0.0 ? 0 : trunc(-65536.0 / s.subpixelPitch);
    const int32_t Q = s.subpixelPitch == 0.0 ? 0 : trunc(-65536.0 / (3 * s.subpixelPitch));
    const int32_t columnPhase = Wrap(int64_t(s.originX) + s.target.left);
    const int32_t rowPhase = Wrap(int64_t(s.originY) + s.target.top);
    // Whole cycles (multiples of 65536) added to a phase do not change the view it picks, so the
    // start phase is used as it comes.
    int32_t phaseOfRow = Wrap(int64_t(Wrap(int64_t(P) * columnPhase)) + trunc(s.subpixelOffset * 65536.0) +
                              Wrap(int64_t(rowPhase) * R));
    for (int y = 0; y < th; ++y, phaseOfRow = Wrap(int64_t(phaseOfRow) + R)) {
      const int64_t row = Clamp(Wrap(int64_t(Wrap(int64_t(y) * sh)) / th + s.source.top), vh);
      int32_t phase = phaseOfRow;
      for (int i = 0; i < tw; ++i) {
        const int64_t column = Clamp(Wrap(int64_t(s.source.left) * 65536 + int64_t(i) * step) >> 16, vw);
        unsigned rgb[3];
        for (int c = 0; c < 3; ++c) {
          const int view = (((phase >> 8) & 0xFF) * n) / 256;
          rgb[c] = Channel(s.views[size_t(view)].GetRow(int(row)) + column * vb, c);
          phase = Wrap(int64_t(phase) + Q);
        }
        uint8_t* out = Out(ioTarget, y, i);
        if (s.deviceFormat == 5) {
          const unsigned word = ((rgb[0] & 0xF8) << 8) | ((rgb[1] & 0xFC) << 3) | (rgb[2] >> 3);
          out[0] = uint8_t(word);
          out[1] = uint8_t(word >> 8);
        } else {
          const bool blueFirst = s.deviceFormat == 8 || s.deviceFormat == 9;
          for (int c = 0; c < 3; ++c) out[blueFirst ? 2 - c : c] = uint8_t(rgb[c]);
        }
      }
    }
  }

private:
  const Scene& s;
  int64_t vw = 0, vh = 0;
  int32_t vf = 0;
  int vb = 0, pb = 0;
  int32_t tw = 0, th = 0, sw = 0, sh = 0, step = 0;
};

}  // namespace manyview_test
