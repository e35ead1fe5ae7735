// The three octaves of the blob detector: four box-filter sizes each, sampled every step pixels
// from a first pixel, and the geometry of one octave's response layers on a frame.
#pragma once

#include <cstdint>

namespace vek::gfx {

struct SURFOctave {
  int32_t mSizes[4];
  int32_t mStep;
  int32_t mOffset;
};

inline constexpr int kSURFOctaveCount = 3;
inline constexpr SURFOctave kSURFOctaves[kSURFOctaveCount] = {
    {{9, 15, 21, 27}, 1, 0},
    {{15, 27, 39, 51}, 2, 0},
    {{27, 51, 75, 99}, 4, 1},
};

// Samples of a layer along a frame side: pixels offset, offset + step, ... of the side; none when
// the side ends before the offset.
inline int32_t SURFLayerSide(int32_t inFrameSide, const SURFOctave& inOctave) {
  return inFrameSide > inOctave.mOffset ? (inFrameSide - inOctave.mOffset - 1) / inOctave.mStep + 1 : 0;
}

}  // namespace vek::gfx
