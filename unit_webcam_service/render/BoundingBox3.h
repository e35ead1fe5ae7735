// An axis-aligned box in model space; empty until the first point is added.
#pragma once

namespace vek::gfx {

struct BoundingBox3 {
  bool valid = false;
  float minX = 0, minY = 0, minZ = 0;
  float maxX = 0, maxY = 0, maxZ = 0;

  // An empty box becomes the point; otherwise each side widens to take it in.
  void Extend(float inX, float inY, float inZ) {
    if (!valid) {
      minX = maxX = inX;
      minY = maxY = inY;
      minZ = maxZ = inZ;
      valid = true;
      return;
    }
    if (inX < minX) minX = inX;
    if (inY < minY) minY = inY;
    if (inZ < minZ) minZ = inZ;
    if (inX > maxX) maxX = inX;
    if (inY > maxY) maxY = inY;
    if (inZ > maxZ) maxZ = inZ;
  }
};

}  // namespace vek::gfx
