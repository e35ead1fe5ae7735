#include "unit_webcam_service/playtime/cubes/colour/FastColourCubeGrid.h"

#include "unit_webcam_service/gfx/image/ChannelRules.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCubeCells.h"

#include "vek/ProfileScope.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vek::gfx {

namespace {

using LevelTable = std::array<FastColourCubeGrid::Level, 256>;

LevelTable MakeLevels(int32_t inScale) {
  LevelTable table{};
  for (int32_t v = 0; v < 256; ++v) table[size_t(v)] = FastColourCubeGrid::GetLevel(v, inScale);
  return table;
}

// One axis of the painting's spatial weights: {block 1, weight 1, block 2, weight 2} per position,
// the weights summing to 32 and falling linearly from the block centres. Block entries are
// multiplied by inBlockStride (the offset of a block row in the buffer).
struct AxisEntry {
  int32_t mBlock1, mWeight1, mBlock2, mWeight2;
};

void MakeAxis(std::vector<AxisEntry>& outTable, int32_t inLength, int32_t inBlocks, int32_t inBlockStride) {
  outTable.resize(size_t(inLength));
  for (int32_t x = 0; x < inLength; ++x) {
    const int32_t d = x / 32, c = x % 32;
    AxisEntry e;
    if (c >= 16 && d < inBlocks - 1) {
      e = {d, 48 - c, d + 1, c - 16};
    } else if (c >= 16) {
      e = {d, 32, d, 0};
    } else if (x < 16) {
      e = {0, 32, 0, 0};
    } else {
      e = {d, 16 + c, d - 1, 16 - c};
    }
    e.mBlock1 *= inBlockStride;
    e.mBlock2 *= inBlockStride;
    outTable[size_t(x)] = e;
  }
}

}  // namespace

FastColourCubeGrid::FastColourCubeGrid() = default;
FastColourCubeGrid::~FastColourCubeGrid() = default;

FastColourCubeGrid::Level FastColourCubeGrid::GetLevel(int32_t inValue, int32_t inScale) {
  const int32_t low = (7 * inValue) / 255;
  const int32_t high = std::min(low + 1, 7);
  const double position = double(7 * inValue) / 255.0;
  return {low, high, channel::Trunc((position - double(low)) * double(inScale))};
}

bool FastColourCubeGrid::Process(const Image& inColour, const Image& inGrey, float inReset) {
  ProfileScope scope("FastColourCubeGrid::Process");
  if (!ColourCubeImagesFit(inColour, inGrey)) return false;
  const int32_t width = int32_t(inColour.GetWidth()), height = int32_t(inColour.GetHeight());
  if (width != mWidth || height != mHeight || mBlocks.empty()) {
    mWidth = width;
    mHeight = height;
    mColumns = (width + kBlockSide - 1) / kBlockSide;
    mRows = (height + kBlockSide - 1) / kBlockSide;
    // Cells that no data ever reaches stay undecided.
    Block fresh;
    std::memset(fresh.mValues, 128, sizeof(fresh.mValues));
    std::memset(fresh.mSums, 0, sizeof(fresh.mSums));
    std::memset(fresh.mCounts, 0, sizeof(fresh.mCounts));
    mBlocks.assign(size_t(mRows) * size_t(mColumns), fresh);
  }
  const LevelTable levels = MakeLevels(16);
  if (inReset >= 0.5f) {
    for (Block& block : mBlocks) {
      std::memset(block.mSums, 0, sizeof(block.mSums));
      std::memset(block.mCounts, 0, sizeof(block.mCounts));
    }
  }

  // Learn.
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* colour = inColour.GetRow(y);
    const uint8_t* grey = inGrey.GetRow(y);
    Block* blockRow = mBlocks.data() + size_t(y / kBlockSide) * size_t(mColumns);
    for (int32_t x = 0; x < width; ++x, colour += 3) {
      Block& block = blockRow[x / kBlockSide];
      const Level& r = levels[colour[0]];
      const Level& g = levels[colour[1]];
      const Level& b = levels[colour[2]];
      const int32_t rs[2] = {r.mLow * 64, r.mHigh * 64}, gs[2] = {g.mLow * 8, g.mHigh * 8}, bs[2] = {b.mLow, b.mHigh};
      const uint32_t rw[2] = {uint32_t(16 - r.mHighWeight), uint32_t(r.mHighWeight)};
      const uint32_t gw[2] = {uint32_t(16 - g.mHighWeight), uint32_t(g.mHighWeight)};
      const uint32_t bw[2] = {uint32_t(16 - b.mHighWeight), uint32_t(b.mHighWeight)};
      const uint32_t value = grey[x];
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
          for (int k = 0; k < 2; ++k) {
            const uint32_t w = rw[i] * gw[j] * bw[k];
            const int32_t cell = rs[i] + gs[j] + bs[k];
            block.mSums[cell] += w * value;
            block.mCounts[cell] += w;
          }
    }
  }

  // Fill gaps from the 3 x 3 neighbourhood; this pass reads only sums and counts.
  for (int32_t by = 0; by < mRows; ++by)
    for (int32_t bx = 0; bx < mColumns; ++bx) {
      Block& block = mBlocks[size_t(by) * size_t(mColumns) + size_t(bx)];
      const int32_t ny0 = std::max(by - 1, 0), ny1 = std::min(by + 1, mRows - 1);
      const int32_t nx0 = std::max(bx - 1, 0), nx1 = std::min(bx + 1, mColumns - 1);
      for (int32_t cell = 0; cell < kCells; ++cell) {
        if (block.mCounts[cell] != 0) continue;
        // Nine blocks' sums may pass 32 bits together.
        uint64_t sum = 0, count = 0;
        for (int32_t ny = ny0; ny <= ny1; ++ny)
          for (int32_t nx = nx0; nx <= nx1; ++nx) {
            const Block& other = mBlocks[size_t(ny) * size_t(mColumns) + size_t(nx)];
            sum += other.mSums[cell];
            count += other.mCounts[cell];
          }
        if (count != 0) block.mValues[cell] = uint8_t(sum / count);
      }
    }

  // Average and halve.
  for (Block& block : mBlocks)
    for (int32_t cell = 0; cell < kCells; ++cell) {
      const uint32_t count = block.mCounts[cell];
      if (count == 0) continue;
      const uint32_t mean = block.mSums[cell] / count;
      block.mValues[cell] = uint8_t(mean);
      block.mCounts[cell] = count / 2;
      block.mSums[cell] = (count / 2) * mean;
    }
  return true;
}

bool FastColourCubeGrid::Apply(const Image& inColour, Image& ioOutput) {
  ProfileScope scope("FastColourCubeGrid::Apply");
  if (!ColourCubeImagesFit(inColour, ioOutput)) return false;
  const int32_t width = int32_t(inColour.GetWidth()), height = int32_t(inColour.GetHeight());
  // Blocks learned at another size (or none yet) do not cover this image.
  if (mBlocks.empty() || width != mWidth || height != mHeight) return false;
  const LevelTable levels = MakeLevels(32);
  // The tables live on the heap with full-width block entries: any image size is covered.
  std::vector<AxisEntry> columns, rows;
  MakeAxis(columns, width, mColumns, 1);
  MakeAxis(rows, height, mRows, mColumns);
  const Block* blocks = mBlocks.data();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* colour = inColour.GetRow(y);
    uint8_t* out = ioOutput.GetWritableRow(y);
    const AxisEntry& row = rows[size_t(y)];
    for (int32_t x = 0; x < width; ++x, colour += 3) {
      const AxisEntry& column = columns[size_t(x)];
      const uint8_t* v0 = blocks[row.mBlock1 + column.mBlock1].mValues;
      const uint8_t* v1 = blocks[row.mBlock1 + column.mBlock2].mValues;
      const uint8_t* v2 = blocks[row.mBlock2 + column.mBlock1].mValues;
      const uint8_t* v3 = blocks[row.mBlock2 + column.mBlock2].mValues;
      const int32_t w0 = row.mWeight1 * column.mWeight1, w1 = row.mWeight1 * column.mWeight2;
      const int32_t w2 = row.mWeight2 * column.mWeight1, w3 = row.mWeight2 * column.mWeight2;
      auto corner = [&](int32_t inCell) {
        return (w0 * v0[inCell] + w1 * v1[inCell] + w2 * v2[inCell] + w3 * v3[inCell]) >> 5;
      };
      const Level& r = levels[colour[0]];
      const Level& g = levels[colour[1]];
      const Level& b = levels[colour[2]];
      const int32_t r0 = r.mLow * 64, r1 = r.mHigh * 64, g0 = g.mLow * 8, g1 = g.mHigh * 8, b0 = b.mLow, b1 = b.mHigh;
      const int32_t wr1 = r.mHighWeight, wr0 = 32 - wr1, wg1 = g.mHighWeight, wg0 = 32 - wg1;
      const int32_t wb1 = b.mHighWeight, wb0 = 32 - wb1;
      // ((corner pairs over R) x G weights) x B weights.
      const int32_t b0Sum = ((corner(r0 + g0 + b0) * wr0 + corner(r1 + g0 + b0) * wr1) * wg0 +
                             (corner(r0 + g1 + b0) * wr0 + corner(r1 + g1 + b0) * wr1) * wg1) * wb0;
      const int32_t b1Sum = ((corner(r0 + g0 + b1) * wr0 + corner(r1 + g0 + b1) * wr1) * wg0 +
                             (corner(r0 + g1 + b1) * wr0 + corner(r1 + g1 + b1) * wr1) * wg1) * wb1;
      out[x] = uint8_t((b0Sum + b1Sum) >> 20);
    }
  }
  return true;
}

}  // namespace vek::gfx
