// A made frame of a person in front of a real background for the torso models: a head disc, a neck
// and a torso widening below sloped shoulders, filled with the astronaut photo's texture, pasted
// on the coffee photo. The face box and the person's outline in every row come with it.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/Rect.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vek::gfx {
class TorsoHistogram;
}

namespace vek::gfx::testing {

struct PersonScene {
  Image mFrame;  // packed RGB, invalid when a photo is missing
  Rect mFace;
  // Per row the person's columns [first, end); first == end where the person is absent.
  std::vector<int> mFirst;
  std::vector<int> mEnd;
};

PersonScene MakePersonScene();

// The rows where a tri-map's boundary between 0 and 255 lies within inTolerance columns of the
// person's outline on both sides, over the rows where the person is: the boundary on each side is
// taken halfway between the first non-zero pixel and the first 255 from that side.
double OutlineAgreement(const PersonScene& inScene, const Image& inTrimap, int inTolerance);

// An 8-bit image of one value.
Image Grey(int inWidth, int inHeight, uint8_t inValue);

// Calls inFrame inFrames times; after each, both histograms must be within the limit with their
// totals the sums of their counts. The number of frames after which the background total dropped.
int CountHalvings(const TorsoHistogram& inForeground, const TorsoHistogram& inBackground, int32_t inLimit,
                  int inFrames, const std::function<void()>& inFrame);

// Runs the frames once with the pool held by the test (every job on the calling thread) and once on
// the pool, whatever its size: the images must agree byte for byte.
void ExpectPooledAndCallingThreadAgree(const std::function<std::vector<Image>()>& inFrames);

}  // namespace vek::gfx::testing
