#include "vek/Rect.h"

#include <algorithm>

namespace vek {

uint32_t Rect::IntersectionArea(const Rect& inOther) const {
  // The right and bottom tests allow equality, as they always have; the product is 0 then.
  if (inOther.x1 < x0 || inOther.x0 >= x1 || inOther.y1 < y0 || inOther.y0 >= y1) return 0;
  const int64_t width = int64_t{std::min(x1, inOther.x1)} - std::max(x0, inOther.x0);
  const int64_t height = int64_t{std::min(y1, inOther.y1)} - std::max(y0, inOther.y0);
  // An inverted rectangle would make a negative side: it covers nothing.
  if (width <= 0 || height <= 0) return 0;
  return static_cast<uint32_t>(width * height);
}

void Rect::ClipWithPartner(Rect& ioPartner, const Rect& inBounds) {
  if (Width() == 0 || Height() == 0) {
    if (Width() == 0) ioPartner.x1 = ioPartner.x0;
    if (Height() == 0) ioPartner.y1 = ioPartner.y0;
    return;
  }
  const double sx = static_cast<double>(ioPartner.x1 - ioPartner.x0) / (x1 - x0);
  const double sy = static_cast<double>(ioPartner.y1 - ioPartner.y0) / (y1 - y0);
  if (x0 < inBounds.x0) {
    ioPartner.x0 = static_cast<int32_t>((inBounds.x0 - x0) * sx + ioPartner.x0);
    x0 = inBounds.x0;
  }
  if (inBounds.x1 < x1) {
    ioPartner.x1 = static_cast<int32_t>((inBounds.x1 - x1) * sx + ioPartner.x1);
    x1 = inBounds.x1;
  }
  if (y0 < inBounds.y0) {
    ioPartner.y0 = static_cast<int32_t>((inBounds.y0 - y0) * sy + ioPartner.y0);
    y0 = inBounds.y0;
  }
  if (inBounds.y1 < y1) {
    ioPartner.y1 = static_cast<int32_t>((inBounds.y1 - y1) * sy + ioPartner.y1);
    y1 = inBounds.y1;
  }
}

namespace {

int OutCode(int inX, int inY, int inWidth, int inHeight) {
  return (inX < 0 ? 1 : 0) | (inX >= inWidth ? 2 : 0) | (inY < 0 ? 4 : 0) | (inY >= inHeight ? 8 : 0);
}

// Moves the endpoint (ioX, ioY) onto the first edge it lies beyond; false for a segment parallel
// to that edge.
bool MoveOntoEdge(int inCode, int& ioX, int& ioY, int inX0, int inY0, int inX1, int inY1, int inWidth,
                  int inHeight) {
  const int dx = inX1 - inX0;
  const int dy = inY1 - inY0;
  if (inCode & 1) {
    if (dx == 0) return false;
    ioY = inY0 - inX0 * dy / dx;
    ioX = 0;
  } else if (inCode & 4) {
    if (dy == 0) return false;
    ioX = inX0 - dx * inY0 / dy;
    ioY = 0;
  } else if (inCode & 2) {
    if (dx == 0) return false;
    ioY = inY0 + dy * (inWidth - 1 - inX0) / dx;
    ioX = inWidth - 1;
  } else {
    if (dy == 0) return false;
    ioX = inX0 + dx * (inHeight - 1 - inY0) / dy;
    ioY = inHeight - 1;
  }
  return true;
}

}  // namespace

bool Rect::ClipLine(int inWidth, int inHeight) {
  if (inWidth <= 0 || inHeight <= 0) return false;
  // Each pass settles one edge; truncated intersections cannot need more than a few.
  for (int pass = 0; pass < 8; ++pass) {
    const int code0 = OutCode(x0, y0, inWidth, inHeight);
    const int code1 = OutCode(x1, y1, inWidth, inHeight);
    if ((code0 & code1) != 0) return false;
    if ((code0 | code1) == 0) return true;
    int nx = 0;
    int ny = 0;
    const int code = code0 != 0 ? code0 : code1;
    if (!MoveOntoEdge(code, nx, ny, x0, y0, x1, y1, inWidth, inHeight)) return false;
    if (code0 != 0) {
      x0 = nx;
      y0 = ny;
    } else {
      x1 = nx;
      y1 = ny;
    }
  }
  return false;
}

}  // namespace vek
