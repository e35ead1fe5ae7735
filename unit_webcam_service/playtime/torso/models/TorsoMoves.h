// Random moves of the shape search: one value or one point is pulled towards a random target in its
// range, by a step that shrinks as the search goes on (or a random one).
#pragma once

#include "unit_webcam_service/playtime/torso/models/PointModeller.h"

#include <cstdint>

namespace vek::gfx {

// Which parameter groups one mutation touches, picked by the low four bits of the choice (-1 is all
// of them). The first four entries serve the relaxed shape without shoulders.
inline constexpr int32_t PartMasks[16] = {-1, 8, 7, 112, 6, 48, 3, 96, 20, 8, 2, 32, 4, 16, 1, 64};

// A uniform number in [0, 1] from the search's generator.
double UniformRand();

// The value moved by the step towards a random point of [inLow, inHigh]; a step of exactly 0 is
// replaced by the product of two random numbers. Not clamped.
double MoveTowards(double inValue, double inLow, double inHigh, double inStep);

// The point moved the same way in each coordinate, then clamped to the range; a coordinate whose
// range is a single value takes it.
void MovePointTowards(TorsoPoint& ioPoint, const TorsoRange& inRange, double inStep);

}  // namespace vek::gfx
