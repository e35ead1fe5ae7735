// The faster colour cube with 2^B levels per colour axis (B = 4, 5, 6) over 3 colour channels.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/FasterColourCube.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

template <int B, int C>
class FasterColourCubeImpl : public FasterColourCube {
  static_assert(C == 3, "colour cubes have three channels");

public:
  static constexpr int32_t kLevels = 1 << B;
  static constexpr int32_t kCellsPerBlock = kLevels * kLevels * kLevels;
  static constexpr int32_t kBlockSide = 8;
  static constexpr int32_t kWeightCap = 262144;

  struct Cell {
    int32_t mSum;
    int32_t mWeight;
  };

  FasterColourCubeImpl();
  ~FasterColourCubeImpl() override = default;

  void SetSize(int32_t inWidth, int32_t inHeight) override;
  void Reset() override;
  void UpdateValues(const Image& inColour, const Image& inValues) override;
  void OutputValues(const Image& inColour, Image& ioOutput) override;

  bool HasCells() const { return !mCells.empty(); }
  int32_t GetBlocksAcross() const { return mBlocksAcross; }
  // The cell of a pixel's block and colour; for inspection.
  const Cell& GetCell(int32_t inX, int32_t inY, const uint8_t* inColour) const { return mCells[CellIndex(inX, inY, inColour)]; }

  // The pool's jobs. Learning hands out whole 8-row block bands, so every cell is written by one
  // job in row order; painting hands out rows.
  void UpdateRows(int inWorker);
  void OutputRows(int inWorker);

private:
  size_t CellIndex(int32_t inX, int32_t inY, const uint8_t* inColour) const {
    return (size_t((inY >> 3) * mBlocksAcross + (inX >> 3)) << (3 * B)) +
           size_t((inColour[0] >> (8 - B)) << (2 * B)) + size_t((inColour[1] >> (8 - B)) << B) +
           size_t(inColour[2] >> (8 - B));
  }
  bool Fits(const Image& inImage, int32_t inBytes) const;

  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mBlocksAcross = 0;
  int32_t mBlocksDown = 0;
  int32_t mBlockCount = 0;
  uint8_t mConfidence[256];
  int32_t mVote[256];
  std::vector<Cell> mCells;
  bool mReportedNoMemory = false;
  int32_t mRowCounter = 0;
  ImageView<vekBGR> mColour;
  ImageView<vekA> mValues;
};

extern template class FasterColourCubeImpl<4, 3>;
extern template class FasterColourCubeImpl<5, 3>;
extern template class FasterColourCubeImpl<6, 3>;

}  // namespace vek::gfx
