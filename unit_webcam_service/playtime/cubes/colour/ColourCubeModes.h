// The learning and painting passes of the colour cube's three quality modes, usable with any
// accumulators and tables of 4096 cells. Each checks its images (an RGB colour image and a UInt8
// grey image of its size) and returns false, changing nothing, when they do not fit.
#pragma once

#include <cstdint>

namespace vek::gfx {

class Image;

// LQ: the nearest cell gets the grey value once.
bool ProcessCubeLQ(const Image& inColour, const Image& inGrey, uint64_t* ioSums, uint64_t* ioCounts);
// MQ: the eight corners of lower and rounded-up cells get it once each.
bool ProcessCubeMQ(const Image& inColour, const Image& inGrey, uint64_t* ioSums, uint64_t* ioCounts);
// HQ: the eight corners of lower and upper cells get it with weight (wR x wG x wB) >> 4 each.
bool ProcessCubeHQ(const Image& inColour, const Image& inGrey, uint64_t* ioSums, uint64_t* ioCounts);

bool ApplyCubeLQ(const Image& inColour, Image& ioGrey, const uint8_t* inTable);
bool ApplyCubeMQ(const Image& inColour, Image& ioGrey, const uint8_t* inTable);
// Banded over the worker pool.
bool ApplyCubeHQ(const Image& inColour, Image& ioGrey, const uint8_t* inTable);

// The HQ value of each of inCount 3-byte pixels from the table, on the calling thread.
void InterpolateColourTableRow(const uint8_t* inPixels, uint8_t* outValues, int32_t inCount, const uint8_t* inTable);

}  // namespace vek::gfx
