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

}  // namespace vek
