// Summed-area table of an 8-bit grey image: entry (y, x) of the "Int32" table of (W + 1) x (H + 1)
// is the sum of the samples in rows 0 .. y - 1 and columns 0 .. x - 1, so any rectangle's sum
// follows from four entries.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

// The table of a "UInt8" image; the empty image for another format, an invalid image, an image
// whose total could pass a signed 32-bit sum (W x H x 255 of 2^31 or more) or a table that could
// not be allocated.
Image MakeIntegralImage(const Image& inGrey);
// The same table into ioTable, whose storage is kept when it already has the table's size and
// format (a caller that makes one table per frame allocates only once). False where the form
// above gives the empty image; ioTable is then untouched unless its allocation failed.
bool MakeIntegralImage(const Image& inGrey, Image& ioTable);

// The row kernel of every 32-bit integral, laid out as kernels with vector twins are
// (vek/CpuFeatures.h): outRow[x] = inAbove[x] + inSamples[0] + ... + inSamples[x], in unsigned
// 32-bit arithmetic. The plain row function writes x from inFrom on (the running sum before
// inFrom is outRow[inFrom - 1] - inAbove[inFrom - 1]); the twins write whole groups from the
// row's start and return how many (0 where the build lacks the instruction set).
void IntegralRowPlain(const uint8_t* inSamples, const uint32_t* inAbove, uint32_t* outRow, int inFrom, int inCount);
int IntegralRowSSE2(const uint8_t* inSamples, const uint32_t* inAbove, uint32_t* outRow, int inCount);
int IntegralRowAVX2(const uint8_t* inSamples, const uint32_t* inAbove, uint32_t* outRow, int inCount);
// The whole row by the widest form the processor has.
void IntegralRow(const uint8_t* inSamples, const uint32_t* inAbove, uint32_t* outRow, int inCount);

class IntegralImageBuilder {
public:
  // Builds the table of a valid "UInt8" image into ioTable, emptied when it could not be allocated.
  IntegralImageBuilder(const Image& inGrey, Image& ioTable);
  const Image& GetTable() const { return mTable; }

private:
  void Build();

  int32_t mWidth;
  int32_t mHeight;
  const Image& mSource;
  Image& mTable;
};

}  // namespace vek::gfx
