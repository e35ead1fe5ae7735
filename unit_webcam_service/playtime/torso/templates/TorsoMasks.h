// The embedded torso masks of the torso-from-face templates: 8-bit grey head-and-shoulders
// silhouettes, two of 256 x 256 (a face 64 pixels wide centred at (128, 128)) and one of 160 x 120
// (a face 40 pixels wide centred at (80, 60)), stored as PNG and decoded on first request.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstddef>
#include <cstdint>

namespace vek::gfx {

inline constexpr int kTorsoMaskCount = 3;
// Kinds of the cache; kind 0 takes mask 0, kind 2 mask 2 and every other kind mask 1.
inline constexpr int kTorsoMaskKinds = 10;

struct EmbeddedTorsoMask {
  const uint8_t* mData;
  size_t mSize;
};

// The PNG files, written by tools/make-torso-masks at build time.
extern const EmbeddedTorsoMask kEmbeddedTorsoMasks[kTorsoMaskCount];

// The mask of a template kind (0 to 9), decoded once and kept for the process ("UInt8"); the empty
// image for other kinds or a mask that does not decode (tried again on the next request).
const Image& GetTorsoMaskImage(int inKind);

}  // namespace vek::gfx
