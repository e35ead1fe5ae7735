// A node of a Bonsai regression tree: a split on one feature or a leaf of output values.
#pragma once

#include <cstdint>

namespace vek::gfx {

class BonsaiTree {
public:
  virtual ~BonsaiTree() = default;
  // Adds the reached leaf's bytes to the integer sums (ensembles with a scale table).
  virtual void EvaluateQuantised(const float* inFeatures, int32_t* ioSums) const = 0;
  // Adds the reached leaf's floats to the outputs (ensembles without one).
  virtual void EvaluateFloat(const float* inFeatures, float* ioOutputs) const = 0;
};

}  // namespace vek::gfx
