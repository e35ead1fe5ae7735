// The interest points of one octave: samples of its two middle response layers that are strict
// extrema of their 3 x 3 x 3 neighbourhood with a response of at least 32, placed to sub-sample
// and sub-scale precision by a quadratic fit. The layer rows are shared among the workers of one
// pool request; each worker keeps a list per layer, and the lists are joined in a fixed order.
#pragma once

#include "unit_webcam_service/playtime/motion/points/ResponseCreator.h"

#include <vector>

namespace vek::gfx {

class FeaturePoint;
class SURFPoint;

class ExtremaFinder {
public:
  // The smallest response magnitude that makes a candidate.
  static constexpr float kThreshold = 32.0f;

  // The four layers of one octave, of one size.
  explicit ExtremaFinder(const SURFResponseLayer* inLayers);
  ~ExtremaFinder();
  ExtremaFinder(const ExtremaFinder&) = delete;
  ExtremaFinder& operator=(const ExtremaFinder&) = delete;

  // Appends the octave's points to ioFound (owned by the caller): those of layer 2 row by row,
  // then those of layer 3, whatever the number of workers.
  void Find(std::vector<FeaturePoint*>& ioFound);
  // The rows of worker k of w: max(1, k x rows / w) up to min(rows - 1, (k + 1) x rows / w).
  void Run(int inWorker);

  // The point for sample (i, j) of middle layer l (1 or 2), or null when the sample is no kept
  // extremum or memory runs out.
  static SURFPoint* Examine(const SURFResponseLayer* inLayers, int inLayer, int inRow, int inColumn);

private:
  const SURFResponseLayer* mLayers;
  std::vector<std::vector<SURFPoint*>> mLists;
  int mWorkers = 1;
};

}  // namespace vek::gfx
