// Blends of two pixel rows by an 8-bit weight (0 gives the upper row), for rows that fall between
// two source rows.
#pragma once

#include <cstdint>

namespace vek::gfx {

// inCount RGB565 pixels, each channel (upper x (65536 - w x 256) + lower x w x 256) >> 16.
void LerpRowRGB565(const uint16_t* inUpper, const uint16_t* inLower, uint16_t* inOut, int inCount, int inWeight);

// By pixel format: RGB565 (5) per channel, RGB (2) byte by byte as (upper x (256 - w) + lower x w)
// >> 8; every other format copies the upper row unchanged. Answers the output row.
uint8_t* LerpRows(int32_t inFormat, const uint8_t* inUpper, const uint8_t* inLower, uint8_t* inOut, int inCount,
                  int inWeight);

}  // namespace vek::gfx
