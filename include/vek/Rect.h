// An integer rectangle: left and top inclusive, right and bottom exclusive.
#pragma once

#include <cstdint>

namespace vek {

struct Rect {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;

  int32_t Width() const { return x1 - x0; }
  int32_t Height() const { return y1 - y0; }
  // Empty when either side is 0 or less.
  bool IsEmpty() const { return Width() <= 0 || Height() <= 0; }

  // The area this rectangle shares with another; 0 when they do not overlap (rectangles that only
  // touch along an edge included).
  uint32_t IntersectionArea(const Rect& inOther) const;

  // Clips this rectangle to the bounds and moves the partner's edges in proportion, so the partner
  // keeps covering what the clipped rectangle covers (a source and its destination). A zero width
  // or height only collapses the partner along that axis.
  void ClipWithPartner(Rect& ioPartner, const Rect& inBounds);

  // Taken as a line segment from (x0, y0) to (x1, y1), both inclusive: clipped to the pixels of a
  // width x height image. False when the segment misses the image.
  bool ClipLine(int inWidth, int inHeight);
};

}  // namespace vek
