// The diffusion pyramid as the rules read, on plain arrays and one thread: the oracle of the
// diffusion suites. Levels are halved and interpolated with their own loops (the smoothing quarterer
// of mode 5 excepted, which comes from the image core), weights and passes pixel by pixel.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <vector>

namespace vek::testing {

struct ReferenceParams {
  int mode = 0;
  bool strong = false;
  bool truncation = false;
  int strength = 0;
  int minCoarseWidth = 32, minCoarseHeight = 24;
  int passesWide = 2, passesMedium = 16, passesNarrow = 32, passesTiny = 32;
  int threshold = 0;
  bool percentile = false;
  int maxSmoothedWidth = 16777215, maxSmoothedHeight = 16777215;
  // Smoothing jobs: a level with fewer rows than twice this is not smoothed.
  int jobs = 1;
};

// The params of a preset (outside 1..7: 6) for the arguments.
ReferenceParams PresetParams(int inPreset, int inThreshold, int inMode, bool inStrong, bool inTruncation,
                             int inStrength, bool inPercentile, int inJobs);

struct Plane {
  int width = 0, height = 0;
  std::vector<int32_t> values;
  int32_t& At(int inX, int inY) { return values[size_t(inY) * size_t(width) + size_t(inX)]; }
  int32_t At(int inX, int inY) const { return values[size_t(inY) * size_t(width) + size_t(inX)]; }
};

// Runs one level (and its coarser ones) over ioValues; returns the threshold the level used.
int ReferenceRun(const ReferenceParams& inParams, const gfx::Image& inGuide, Plane& ioValues, int inFirst, int inEnd,
                 int inLevel);

// The whole call: the 8-bit input into 16-bit values, the pyramid, the 8-bit output (copied, or
// mapped with the strength unless the preset is 7).
gfx::Image ReferenceDiffusion(const gfx::Image& inGuide, const gfx::Image& inInput, int inFirst, int inEnd,
                              int inThreshold, int inMode, bool inStrong, bool inTruncation, int inStrength,
                              int inPreset, bool inPercentile, int inJobs);

}  // namespace vek::testing
