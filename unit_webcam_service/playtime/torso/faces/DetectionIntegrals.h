// What the face detectors prepare from each colour frame: a grey copy with a one-pixel border, the
// integral image of that copy, the integral image of a per-colour score looked up in a byte table,
// and how many pool workers they may use. Sources are 3 bytes per pixel: packed "YUV" (byte 0 is
// the grey value, 6 bits per channel index the table) or any other 3-byte format (the mean of the
// bytes is the grey value, 5 bits per channel).
//
// Integral images are "Int32" with packed rows (each row is read back from the row above). Their
// sums are formed in unsigned 32-bit arithmetic and stored as its bits, so a box sum formed the
// same way (unsigned differences of four corners) is exact whenever it is below 2^31, however
// large the frame.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstddef>
#include <cstdint>

namespace vek {

// The workers of the pool for the caller: WorkerPool::Acquire(), or 1 when it grants none. With 2
// or more the caller holds the pool until it releases it (WorkerPool::Run with release, or
// WorkerPool::Release).
int GetParallelism();

}  // namespace vek

namespace vek::gfx {

// Entries the colour table needs: 64^3 for packed "YUV" sources, 32^3 for the others.
inline constexpr size_t kYUVColourTableSize = 64 * 64 * 64;
inline constexpr size_t kRGBColourTableSize = 32 * 32 * 32;

// The table index of a pixel's three bytes.
inline uint32_t ColourTableIndex(uint8_t inB0, uint8_t inB1, uint8_t inB2, bool inYUV) {
  return inYUV ? (uint32_t(inB0 >> 2) << 12) + (uint32_t(inB1 >> 2) << 6) + uint32_t(inB2 >> 2)
               : (uint32_t(inB0 >> 3) << 10) + (uint32_t(inB1 >> 3) << 5) + uint32_t(inB2 >> 3);
}

// The grey row kernel, laid out as every kernel with vector twins is (vek/CpuFeatures.h): the plain
// row function writes the grey values of pixels inFrom up to inWidth; its SSSE3 twin writes whole
// groups of sixteen from the row's start and returns how many it did (0 where the build has no
// SSSE3), and is called only where CpuHasSSSE3 answers yes.
void GreyRowPlain(const uint8_t* inRow, int inFrom, int inWidth, bool inYUV, uint8_t* outRow);
int GreyRowSSSE3(const uint8_t* inRow, int inWidth, bool inYUV, uint8_t* outRow);

// The bordered grey image, "UInt8" (W + 1) x (H + 1): pixel (x + 1, y + 1) is the grey value of
// source pixel (x, y), column 0 repeats column 1 and row 0 repeats row 1. False, with the image
// untouched, for a source that is not valid or not 3 bytes per pixel, or when the image cannot
// be made.
bool GreyWithBorder(const Image& inSource, Image& ioBordered);
// The rule for one row, for callers that share the rows among workers: the W + 1 bytes of the
// bordered row (source row y goes to bordered row y + 1; row 0 is then a copy of row 1).
void GreyWithBorderRow(const uint8_t* inSourceRow, int inWidth, bool inYUV, uint8_t* outBorderedRow);

// integral(x, y) = the sum of grey(x', y') over 1 <= x' <= x, 1 <= y' <= y (row 0 and column 0
// of the grey image never count), "Int32" of the grey image's size. False, with the integral
// untouched, for a grey image that is not valid "UInt8", or when the integral cannot be made.
bool IntegralImage(const Image& inGrey, Image& ioIntegral);

// The (W + 1) x (H + 1) integral of the table's score of each source pixel, with a zero first row
// and column. False, with the integral untouched, for a source that is not valid or not 3 bytes
// per pixel, a table shorter than the source's format needs, or when the integral cannot be made.
bool ColourTableIntegral(const Image& inSource, const uint8_t* inTable, size_t inTableLength, Image& ioIntegral);

}  // namespace vek::gfx
