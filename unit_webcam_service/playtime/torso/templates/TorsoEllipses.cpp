#include "unit_webcam_service/playtime/torso/templates/TorsoEllipses.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

namespace {

int Truncate(double inValue) {
  if (!(inValue > -1e9)) return -1000000000;
  if (!(inValue < 1e9)) return 1000000000;
  return int(inValue);
}

// Visits the pixels inside the ellipse with their value d = int(r² x 255).
template <class Write>
void ForEachInside(Image& ioMask, const lumora::PlayTimeRect& inFace, double inCx, double inCy, double inRx,
                   double inRy, double inBottom, Write inWrite) {
  if (!ioMask.IsValid() || ioMask.GetBytesPerPixel() != 1) return;
  const int fw = inFace.mRight - inFace.mLeft;
  const int fh = inFace.mBottom - inFace.mTop;
  const int centreX = Truncate(fw / 2 + inFace.mLeft + fw * 0.5 * inCx);
  const int centreY = Truncate(fh / 2 + inFace.mTop + fh * 0.5 * inCy);
  const double radiusX = fw * 0.5 * inRx;
  const double radiusY = fh * 0.5 * inRy;
  if (!(radiusX > 0.0) || !(radiusY > 0.0)) return;
  const int width = int(ioMask.GetWidth());
  const int height = int(ioMask.GetHeight());
  const int top = centreY - Truncate(radiusY);
  const int firstRow = top < 1 ? 0 : top;
  const int endRow = std::min({int64_t(centreY) + Truncate(radiusY),
                               int64_t(Truncate(centreY + fh * inBottom * 0.5)), int64_t(height)});
  for (int y = firstRow; y < endRow; ++y) {
    const double dy = (centreY - y) / radiusY;
    const double f = dy * dy;
    if (f > 1.0) continue;
    const int half = Truncate(std::sqrt(1.0 - f) * radiusX);
    const int64_t left = int64_t(centreX) - half;
    const int from = left < 1 ? 0 : int(left);
    const int to = int(std::min(int64_t(centreX) + half, int64_t(width)));
    uint8_t* row = ioMask.GetWritableRow(y);
    for (int x = from; x < to; ++x) {
      const double dx = (x - centreX) / radiusX;
      const int d = std::clamp(Truncate((dx * dx + f) * 255.0), 0, 255);
      inWrite(row[x], d);
    }
  }
}

}  // namespace

void DrawEllipseDistance(Image& ioMask, const lumora::PlayTimeRect& inFace, double inCx, double inCy, double inRx,
                         double inRy, double inBottom) {
  ForEachInside(ioMask, inFace, inCx, inCy, inRx, inRy, inBottom,
                [](uint8_t& ioPixel, int inD) { ioPixel = uint8_t(std::min(int(ioPixel), inD)); });
}

void DrawEllipseCore(Image& ioMask, const lumora::PlayTimeRect& inFace, double inCx, double inCy, double inRx,
                     double inRy, double inBottom) {
  ForEachInside(ioMask, inFace, inCx, inCy, inRx, inRy, inBottom,
                [](uint8_t& ioPixel, int inD) { ioPixel = uint8_t(std::max(int(ioPixel), 255 - inD)); });
}

}  // namespace vek::gfx
