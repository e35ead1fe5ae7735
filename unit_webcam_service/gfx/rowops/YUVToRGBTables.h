// The process-wide fixed-point tables of the BT.601 video-range YUV to RGB conversion. Every term is
// in sixteenths of an 8-bit level; a channel is the clamped sum of the luma term and its chroma terms.
#pragma once

#include <cstdint>

namespace vek::gfx {

struct YUVToRGBTables {
  int32_t mLuma[256];        // 1.164 (Y - 16) + 0.5
  int32_t mRedFromV[256];    // 1.596 (V - 128)
  int32_t mGreenFromU[256];  // -0.391 (U - 128)
  int32_t mGreenFromV[256];  // -0.813 (V - 128)
  int32_t mBlueFromU[256];   // 2.018 (U - 128)
  uint8_t mClampTable[16384];
  const uint8_t* mClamp;     // entry 5120 of mClampTable: indexed by a signed sum, gives sum >> 4 in 0..255
  bool mBuilt;
};

// Read directly by the conversions, after InitYUVToRGBTables has returned.
extern YUVToRGBTables gYUVToRGBTables;

// Builds the tables on the first call (once, also when several threads call at the same moment);
// later calls return at once.
void InitYUVToRGBTables();

}  // namespace vek::gfx
