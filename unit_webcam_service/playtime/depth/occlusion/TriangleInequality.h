// Scores each pixel by how much it differs from two mutually similar pixels on both sides of it
// along the row: a thing in front of a surface that continues behind it.
#pragma once

#include "unit_webcam_service/playtime/depth/occlusion/OcclusionWorker.h"

namespace vek::gfx {

class TriangleInequality : public OcclusionWorker {
public:
  // Columns this close to either end are not scored.
  static constexpr int kMargin = 10;
  // A pixel this close (SAD) to the run colour continues the run.
  static constexpr int kRunTolerance = 3;

  bool UseMedian() override { return true; }
  bool Recentre() override { return true; }
  bool FillDown() override { return true; }
  void ProcessRow(const uint8_t* inRow, uint8_t* outRow, int inWidth) override;
};

}  // namespace vek::gfx
