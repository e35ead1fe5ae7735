// A five-dimensional grid over column, row and the three colour bytes: learning splats each pixel's
// grey value into it with multilinear weights and a confidence that grows with the value's distance
// from mid-grey; painting slices it with the same weights.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/BinInterpolation.h"
#include "unit_webcam_service/playtime/cubes/colour/RGBXYCells.h"
#include "unit_webcam_service/playtime/cubes/colour/VirtualCube.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include "vek/CpuFeatures.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace lumora {
class PlayTimeParams;
}

namespace vek::gfx {

struct ImageDescriptor;

template <class Cell>
class RGBXYCube : public VirtualCube {
public:
  // inParameter sets the memory weight of the forgetting cells: inParameter x 16384 / 100.
  RGBXYCube(int32_t inWidth, int32_t inHeight, int32_t inBinsX, int32_t inBinsY, int32_t inBins0, int32_t inBins1,
            int32_t inBins2, double inParameter);
  ~RGBXYCube() override = default;

  void Update(const Image& inColour, const Image& inGrey, float inReset) override;
  void Apply(const Image& inColour, Image& ioGrey) override;

  bool IsAllocated() const { return mAllocated; }
  size_t GetCellCount() const { return mCellCount; }
  double GetMemoryWeight() const { return mMemoryWeight; }
  // Cell inIndex (x fastest, c2 slowest); for inspection.
  const Cell& GetCell(size_t inIndex) const { return mCells.get()[inIndex]; }

  // The pool's jobs: whole row groups of learning, a few rows of painting at a time.
  void UpdateRows(int inWorker);
  void ApplyRows(int inWorker);

  // Paints pixels inFrom up to inTo of row inY of the size the painting tables were last built for
  // (inColour the row's first pixel) from the cells.
  void ApplyRowPlain(int32_t inY, int32_t inFrom, int32_t inTo, const uint8_t* inColour, uint8_t* outRow) const;
#if defined(__x86_64__)
  // Whole groups of eight pixels of ApplyRowPlain from inFrom on, each lane a pixel adding the same
  // products in the same order; answers how many pixels it painted.
  VEK_AVX2 int32_t ApplyRowAVX2(int32_t inY, int32_t inFrom, int32_t inTo, const uint8_t* inColour,
                                uint8_t* outRow) const;
#endif

private:
  // (Re)allocates the cells for a colour image of that size; false when they cannot be had.
  bool Allocate(int32_t inWidth, int32_t inHeight);
  void SplatRow(int32_t inY);

  // Zeroed storage straight from the system: pages no pass reaches are never touched, which
  // matters for the 572 MiB of the finest quality.
  struct FreeCells {
    void operator()(Cell* inCells) const { std::free(inCells); }
  };
  std::unique_ptr<Cell, FreeCells> mCells;
  size_t mCellCount = 0;
  std::vector<BinInterpolationEntry> mTableX, mTableY, mTable0, mTable1, mTable2;
  int32_t mPass = 1;
  int32_t mUpdateWidth;
  int32_t mUpdateHeight;
  int32_t mBinsX, mBinsY, mBins0, mBins1, mBins2;
  int32_t mStrideY, mStride0, mStride1, mStride2;
  bool mAllocated = false;
  bool mReportedNoMemory = false;
  double mMemoryWeight;
  double mCurrentWeight = 0.0;
  int32_t mApplyWidth = 0;
  int32_t mApplyHeight = 0;
  std::vector<BinInterpolationEntry> mApplyX, mApplyY;
  int32_t mRowCounter = 0;
  // Rows grouped by their lower row bin: a group is [first, end) of rows. Groups two bins apart
  // touch disjoint cells, so the even groups run together, then the odd ones.
  std::vector<int32_t> mGroupStarts[2];
  std::vector<int32_t> mGroupEnds[2];
  int32_t mPhase = 0;
  ImageView<vekBGR> mColour;
  ImageView<vekA> mGrey;
  ImageView<vekA> mOutput;
};

extern template class RGBXYCube<CellClearIIR>;
extern template class RGBXYCube<CellIIR>;
extern template class RGBXYCube<CellNoIIR>;

// The cube of the current algorithm's flags: quality (flag 1) picks the grid, cell mode (flag 4)
// the cell kind and its memory. The processing descriptor is not read.
std::unique_ptr<VirtualCube> CreateRGBXYCube(const lumora::PlayTimeParams& inParams,
                                             const ImageDescriptor& inProcessing, int32_t inWidth,
                                             int32_t inHeight);

}  // namespace vek::gfx
