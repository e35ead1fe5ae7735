// The fast colour cube with 2^N levels per colour axis (N = 4, 5, 6).
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/FastColourCube.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include "vek/CpuFeatures.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vek::gfx {

template <int N>
class MyFastColourCube : public FastColourCube {
public:
  static constexpr int32_t kLevels = 1 << N;
  static constexpr int32_t kStep = 256 / kLevels;
  static constexpr int32_t kCellsPerBlock = kLevels * kLevels * kLevels;
  // The count cap and the painting scale's shift: the colour weights of a sample total
  // kStep^3 (4096, 512, 64) and the spatial ones 256.
  static constexpr int32_t kCountCap = N == 4 ? 524288 : N == 5 ? 65536 : 8192;
  static constexpr int32_t kScaleShift = N == 4 ? 20 : N == 5 ? 17 : 14;
  static constexpr int32_t kBlockSide = 16;
  static constexpr int32_t kMaxTouched = kCellsPerBlock < 8192 ? kCellsPerBlock : 8192;

  struct Cell {
    int32_t mSum;
    int32_t mCount;
  };

  MyFastColourCube() = default;
  ~MyFastColourCube() override = default;

  void GetValues(const Image& inColour, const Image& inMask, Image& ioOutput, int32_t inMaskValue) override;
  void SetSize(int32_t inWidth, int32_t inHeight) override;
  void Interpolate(const Image& inColour, Image& ioOutput) override;
  void Add(const Image& inColour, const Image& inGrey, const Image& inWeight) override;
  void Add2x2(const Image& inColour, const Image& inGrey, const Image& inWeight) override;
  void Reset() override;

  int32_t GetBlocksAcross() const { return mBlocksAcross; }
  int32_t GetBlocksDown() const { return mBlocksDown; }
  bool HasCells() const { return !mCells.empty(); }
  // Cell inIndex (R level x L^2 + G level x L + B level) of block inBlock; for inspection.
  const Cell& GetCell(int32_t inBlock, int32_t inIndex) const {
    return mCells[size_t(inBlock) * size_t(kCellsPerBlock) + size_t(inIndex)];
  }

  // The pool's jobs: blocks of learning and rows of painting, handed out by the work counter.
  void AddBlocks(int inWorker);
  void AddBlocks2x2(int inWorker);
  void GetValueRows(int inWorker);

  // One row of a block's learning window: the pixels at full-resolution offsets dx0 up to dx1 (by
  // step) from the node at column nodeX, their bytes at column (nodeX + dx) / step of the rows
  // given (weight null: unweighted), the row's spatial weight wy.
  struct SplatRow {
    const uint8_t* colour;
    const uint8_t* grey;
    const uint8_t* weight;
    int32_t wy, nodeX, dx0, dx1, step;
    // The weight of the sample at offset inDx from the node (0: it adds nothing), with its column
    // and the value it adds.
    int32_t Sample(int32_t inDx, int32_t& outColumn, int32_t& outValue) const {
      const int32_t wx = kBlockSide - std::abs(inDx);
      outColumn = (nodeX + inDx) >> (step == 2 ? 1 : 0);
      const int32_t g = grey[outColumn];
      if (weight) {
        outValue = g;
        return (wx * int32_t(weight[outColumn]) * wy) >> 8;
      }
      outValue = g >= 128 ? 255 : 0;
      return (std::abs(g - 128) * wx * wy) >> 8;
    }
  };
  // Splats the row into the block's cells ioCells; a cell reached for the first time since its flag
  // was cleared is flagged and appended to ioList at ioTouched, which counts on.
  void SplatRowPlain(const SplatRow& inRow, Cell* ioCells, uint8_t* ioFlags, int32_t* ioList, int32_t& ioTouched) const;
#if defined(__x86_64__)
  // The same, a pixel's eight corners in the lanes of one vector; cells listed in another order.
  VEK_AVX2 void SplatRowAVX2(const SplatRow& inRow, Cell* ioCells, uint8_t* ioFlags, int32_t* ioList,
                             int32_t& ioTouched) const;
#endif

  // Paints pixels inFrom up to inTo of row inY: inColour is the row's first colour pixel, inMask its
  // first mask byte (null for none; a pixel is painted only where its byte equals inMaskValue).
  void PaintRowPlain(int32_t inY, int32_t inFrom, int32_t inTo, const uint8_t* inColour, const uint8_t* inMask,
                     int32_t inMaskValue, uint8_t* outRow) const;
#if defined(__x86_64__)
  // Whole groups of eight pixels of PaintRowPlain from inFrom on, each lane a pixel adding the same
  // products in the same order; answers how many pixels it painted (none when a row of blocks has
  // more cells than 32-bit lanes can index).
  VEK_AVX2 int32_t PaintRowAVX2(int32_t inY, int32_t inFrom, int32_t inTo, const uint8_t* inColour, const uint8_t* inMask,
                       int32_t inMaskValue, uint8_t* outRow) const;
#endif

private:
  // Per channel value: fraction, lower and upper level, pre-shifted for the R and G axes.
  struct ChannelEntry {
    int32_t mLowR, mHighR, mLowG, mHighG, mLow, mHigh, mFraction;
  };

  void FillChannelTable();
  void Learn(const Image& inColour, const Image& inGrey, const Image& inWeight, bool inHalf);
  void SplatBlocks(int inWorker, int inStep);
  template <bool EmptyAsMid>
  float PaintPixel(const uint8_t* inColour, int32_t inX, int32_t inY) const;
  bool FitsCube(const Image& inImage, int32_t inBytes) const;

  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mBlocksAcross = 0;
  int32_t mBlocksDown = 0;
  int32_t mBlockCount = 0;
  std::vector<uint8_t> mTouched;        // one slice of L^3 flags per worker, all 0 between blocks
  std::vector<int32_t> mTouchedLists;   // one list of kMaxTouched cell indices per worker
  std::vector<ChannelEntry> mChannelTable;
  std::vector<Cell> mCells;
  bool mReportedNoMemory = false;
  int32_t mWorkCounter = 0;

  // Per call: the images' views and, when learning from half-size images, their size.
  ImageView<vekBGR> mColour;
  ImageView<vekA> mGrey;
  ImageView<vekA> mWeight;
  ImageView<vekA> mMask;
  bool mHasWeight = false;
  bool mHasMask = false;
  int32_t mMaskValue = 0;
  int32_t mLearnWidth = 0;   // full-resolution columns and rows the learning window may reach
  int32_t mLearnHeight = 0;
};

extern template class MyFastColourCube<4>;
extern template class MyFastColourCube<5>;
extern template class MyFastColourCube<6>;

}  // namespace vek::gfx
