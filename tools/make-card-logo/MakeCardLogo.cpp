// Draws the wordmark of the status cards (a lens mark and the product name on a transparent
// background) and saves it as PNG. Run once when the mark changes; the result is kept among the
// service's resources:
//   make-card-logo unit_webcam_service/service/resource/Lumora-Vistaro-Logo-Text.png
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/render/GUIRenderer.h"
#include "unit_webcam_service/render/Gfx3D.h"
#include "unit_webcam_service/render/GfxFont.h"

#include "vek/Colour.h"
#include "vek/Path.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int kHeight = 152;
constexpr int kTextLeft = 168;

// Coverage (0..1) of a pixel by a ring between two radii around a centre, from the distance of the
// pixel centre with a one-pixel soft edge.
double RingCoverage(double inX, double inY, double inCx, double inCy, double inInner, double inOuter) {
  const double d = std::hypot(inX + 0.5 - inCx, inY + 0.5 - inCy);
  const double outer = std::clamp(inOuter - d + 0.5, 0.0, 1.0);
  const double inner = inInner <= 0 ? 1.0 : std::clamp(d - inInner + 0.5, 0.0, 1.0);
  return std::min(outer, inner);
}

void Blend(uint8_t* ioPixel, uint8_t inRed, uint8_t inGreen, uint8_t inBlue, double inCoverage) {
  if (inCoverage <= 0) return;
  // Straight alpha "over" onto what is there.
  const double a = inCoverage, under = ioPixel[3] / 255.0, out = a + under * (1 - a);
  const uint8_t colour[3] = {inRed, inGreen, inBlue};
  for (int i = 0; i < 3; ++i)
    ioPixel[i] = uint8_t(std::lround((colour[i] * a + ioPixel[i] * under * (1 - a)) / out));
  ioPixel[3] = uint8_t(std::lround(out * 255));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-card-logo <output.png>\n");
    return 2;
  }
  // The name's coverage: white text on black, drawn by the renderer's own fonts.
  const vek::MBString name("Lumora Vistaro");
  lumora::GfxFont* font = lumora::GfxFont::Get(vek::MBString("Segoe UI"), 44, lumora::FontStyle_Bold);
  std::unique_ptr<lumora::CPU3D> device(lumora::CPU3D::Create(vek::gfx::PixelFormat_RGB));
  if (!font || !device) {
    std::fprintf(stderr, "make-card-logo: no font or no drawing device\n");
    return 1;
  }
  const int width = kTextLeft + font->GetTextWidth(name) + 12;
  vek::gfx::Image coverage(uint32_t(width), kHeight, vek::gfx::PixelFormat_RGB);
  coverage.Clear();
  device->SetTarget(&coverage);
  device->GetGUIRenderer()->SetClip(vek::Rect{0, 0, width, kHeight});
  const vek::Colour white(1.0f, 1.0f, 1.0f);
  font->DrawText(device.get(), {name}, vek::gfx::IntRect{kTextLeft, 0, width + 100, kHeight}, 1 | 12,
                 &white);
  device.reset();
  font->Release();

  vek::gfx::Image logo(uint32_t(width), kHeight, vek::gfx::PixelFormat_RGBA);
  logo.Clear();
  const double cx = 76, cy = kHeight / 2.0;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = logo.GetWritableRow(y);
    const uint8_t* ink = coverage.GetRow(y);
    for (int x = 0; x < width; ++x) {
      uint8_t* p = row + 4 * x;
      // The lens: an outer ring, an inner ring and a pupil, in two blues.
      Blend(p, 0x1C, 0x6E, 0xA4, RingCoverage(x, y, cx, cy, 50, 66));
      Blend(p, 0x2F, 0xA8, 0xC8, RingCoverage(x, y, cx, cy, 28, 40));
      Blend(p, 0x1C, 0x6E, 0xA4, RingCoverage(x, y, cx, cy, 0, 16));
      Blend(p, 0xFF, 0xFF, 0xFF, RingCoverage(x, y, cx - 6, cy - 6, 0, 5));
      Blend(p, 0x2B, 0x2B, 0x2B, ink[3 * x] / 255.0);
    }
  }
  if (!vek::gfx::SaveImage(logo, vek::Path(vek::MBString(argv[1])), nullptr)) {
    std::fprintf(stderr, "make-card-logo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
