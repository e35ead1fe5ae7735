// One small colour cube (8 levels a channel) per 32 x 32-pixel block: weighted learning, gaps filled
// from the neighbouring blocks, a memory halved every frame, and painting by trilinear colour and
// bilinear spatial interpolation in fixed point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::gfx {

class Image;

class FastColourCubeGrid {
public:
  static constexpr int32_t kBlockSide = 32;
  static constexpr int32_t kCells = 512;

  struct Block {
    uint8_t mValues[kCells];  // learned grey value of each colour cell
    uint32_t mSums[kCells];   // weighted grey sums
    uint32_t mCounts[kCells];  // weights
  };

  // The lower and upper level of a channel value and the upper level's weight out of N.
  struct Level {
    int32_t mLow;
    int32_t mHigh;
    int32_t mHighWeight;
  };

  FastColourCubeGrid();
  ~FastColourCubeGrid();

  // Learns the grey image by colour in each block; sums and counts are cleared first when
  // inReset >= 0.5. False, with nothing changed, unless the colour image is RGB and the grey one
  // UInt8 of its size.
  bool Process(const Image& inColour, const Image& inGrey, float inReset);
  // Paints the output; false, writing nothing, unless the images fit and a Process at this size
  // came first.
  bool Apply(const Image& inColour, Image& ioOutput);

  // The level of channel value inValue with inScale the sum of the two weights (16 or 32).
  static Level GetLevel(int32_t inValue, int32_t inScale);

  int32_t GetColumns() const { return mColumns; }
  int32_t GetRows() const { return mRows; }
  const Block& GetBlock(int32_t inRow, int32_t inColumn) const {
    return mBlocks[size_t(inRow) * size_t(mColumns) + size_t(inColumn)];
  }

private:
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mColumns = 0;
  int32_t mRows = 0;
  std::vector<Block> mBlocks;
};

}  // namespace vek::gfx
