// A motion memory of 8-bit motion maps: new motion is added to float cells and the old content is
// scaled down by as much as the new motion takes, so the cells keep their sum near width x height
// x level. A new scene pulls the cells back towards the level.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

namespace lumora {

class MotionAccumulator {
public:
  // inSceneChange: 0 for a steady scene, 1 when there is no usable previous frame. A motion map
  // that is not "UInt8" changes nothing.
  void Update(const vek::gfx::Image& inMotion, double inSceneChange);
  // outImage becomes "UInt8" of the cells' size, each cell truncated and capped at 255.
  bool GetImage(vek::gfx::Image& outImage) const;

  // The value of an untouched cell (set by the owner).
  double mLevel = 0.0;
  // The sum of the cells after the last update.
  double mTotal = 0.0;
  // "Float32" cells of the motion map's size.
  vek::gfx::Image mCells;
  // Cells are capped at 255.
  bool mClamp = false;
};

}  // namespace lumora
