// A node of a landmark regression tree: a split on the difference of two sampled pixels, or a leaf
// of one offset per landmark coordinate (x of point i at 2i, y at 2i + 1).
#pragma once

#include "unit_webcam_service/playtime/torso/landmarks/LandmarkPixelFeature.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

class TreeRegressorSplit;

class TreeRegressorNode {
public:
  virtual ~TreeRegressorNode() = default;
  // Adds the reached leaf's bytes to the integer sums (byte leaves only).
  virtual void AddQuantised(const LandmarkPixelFeature* inFeatures, int32_t* ioSums) const = 0;
  // Adds the reached leaf's offsets to the shape coordinates.
  virtual void AddFloat(const LandmarkPixelFeature* inFeatures, float* ioShape) const = 0;
  virtual TreeRegressorSplit* AsSplit() { return nullptr; }
  // Lists, for every split below this node, the entries of inArray its two features index.
  virtual void CollectSplitFeatures(double* inArray, std::vector<double*>& ioA, std::vector<double*>& ioB) {}
};

}  // namespace vek::gfx
