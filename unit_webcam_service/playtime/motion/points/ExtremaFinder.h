// The interest points of one octave: samples of its two middle response layers that are strict
// extrema of their 3 x 3 x 3 neighbourhood with a response of at least 32, placed to sub-sample
// and sub-scale precision by a quadratic fit. The workers of one pool request claim the layer rows a
// few at a time; each row keeps a list per layer, and the lists are joined in row order.
#pragma once

#include "unit_webcam_service/playtime/motion/points/ResponseCreator.h"

#include <atomic>
#include <cstdint>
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
  // A worker's routine: claims rows 1 .. rows - 2 until none are left.
  void Run(int inWorker);

  // The point for sample (i, j) of middle layer l (1 or 2), or null when the sample is no kept
  // extremum or memory runs out.
  static SURFPoint* Examine(const SURFResponseLayer* inLayers, int inLayer, int inRow, int inColumn);

private:
  const SURFResponseLayer* mLayers;
  // Two lists (layer 2, layer 3) a row.
  std::vector<std::vector<SURFPoint*>> mLists;
  std::atomic<int32_t> mNextRow{0};
};

}  // namespace vek::gfx
