// The outline search of the torso adjustment model: for every row a left and a right outline column
// by dynamic programming over a score image, the left outline left of the centre column, the right
// one at or right of it, each moving at most 4 columns a row.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

// The foreground of a row is [mLeft, mRight).
struct OutlineRow {
  int32_t mLeft = 0;
  int32_t mRight = 0;
};

// One cell of the search table: the column its path continues to in the previously processed row,
// and the path's cost.
struct OutlineCell {
  int32_t mBack = 0;
  int32_t mCost = 0;
};

// inScore is an Int32 image of W x H; inStartRow the head top (clamped to the image), inWindow the
// half-width of the start window. A position weight of 0 selects the squared step penalty. Top-down
// grows the outlines from the head top; bottom-up from the bottom row, then picks the head row.
// The outline gets one row per image row; ioWork is the search table, reused between calls.
// Always true (false only for a score image that is not Int32).
bool TraceOutline(const Image& inScore, int inCentreX, int inStartRow, int inWindow, int inPositionWeight,
                  bool inBottomUp, std::vector<OutlineRow>& outOutline, std::vector<OutlineCell>& ioWork);

}  // namespace vek::gfx
