// Colour-table depth: each pixel's colour looked up in a 16 x 16 x 16 table of depth bytes chosen
// by the pixel's row. The 256 row tables are blended from the 16 key tables of "Depth.coly".
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace vek::gfx {

struct ColourDepthTable {
  static constexpr int kRows = 256;
  static constexpr int kKeys = 16;
  static constexpr int kTableBytes = 4096;

  bool mTried = false;
  bool mFailed = false;
  // kRows tables of kTableBytes, one after another.
  std::vector<uint8_t> mRows;

  const uint8_t* Row(int inRow) const { return mRows.data() + size_t(inRow) * kTableBytes; }
};

// Reads the magic and the key tables from the stream's position and builds the rows; false (the
// table of no use) for another magic or a stream that ends early.
bool ReadColourDepthTable(FILE* inStream, ColourDepthTable& outTable);

// Reads "Depth.coly" into the process-wide table, once; true when it is usable.
bool LoadColourDepthTable();

}  // namespace vek::gfx
