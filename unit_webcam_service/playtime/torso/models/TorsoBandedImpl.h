// The banded torso model: colour-and-texture bins re-fitted to every frame, foreground and
// background histograms learned from templates and from its own results, a grid of foreground
// probability below the face, and a dynamic-programming search for the smoothest band stack with
// the most evidence. Runs on the calling thread, except the bin and band-marking jobs.
#pragma once

#include "unit_webcam_service/playtime/torso/models/HistogramLimit.h"
#include "unit_webcam_service/playtime/torso/models/TorsoBandTable.h"
#include "unit_webcam_service/playtime/torso/models/TorsoBanded.h"
#include "unit_webcam_service/playtime/torso/models/TorsoHistogram.h"
#include "unit_webcam_service/playtime/torso/models/TorsoQuantizer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vek::gfx {

class TorsoBandedImpl : public TorsoBanded {
 public:
  static constexpr int kGridColumns = 80;
  static constexpr int kGridRows = kTorsoBandRows;
  static constexpr int kGridCentre = 40;
  static constexpr int kHalfWidths = 32;

  // One grid row of a band stack.
  struct Band {
    int mCentre = kGridCentre;
    int mHalfWidth = 0;
  };
  using BandStack = std::array<Band, kGridRows>;

  TorsoBandedImpl();

  bool Fit(const Image& inImage, const Rect& inFaceBox, Image& ioOutput) override;

  // What a fit left behind, for tests.
  const TorsoHistogram& GetForeground() const { return mForeground; }
  const TorsoHistogram& GetBackground() const { return mBackground; }
  const BandStack& GetBands() const { return mBands; }
  // The mean foreground probability of a grid cell.
  int32_t GetCell(int inRow, int inColumn) const { return mCells[size_t(inRow * kGridColumns + inColumn)]; }
  // The histograms are halved before a total could pass this (2^30 unless a test lowers it).
  void SetTotalLimit(int32_t inLimit) { mTotalLimit = inLimit; }

  // Draws a band stack into an 8-bit image of the frame's size: 255 inside, 0 outside; rows
  // between and below bands repeat the last band above them.
  void RasteriseBands(const Rect& inFaceBox, const BandStack& inBands, Image& ioImage) const;

 private:
  struct CostCell {
    int32_t mCost;
    int16_t mColumn;  // of the previous grid row
    int16_t mHalfWidth;
  };

  void LearnTemplates(Image& ioOutput);
  void FillCells(const Rect& inFaceBox);
  // Grid rows from inRows on are left as they are.
  void FillPlanes(int inRows);
  // The fitted stack for grid rows up to inRows - 1; false when no path reaches the last row.
  bool FitBands(int inRows);
  // Plane w at (row, column); the half-widths of a cell lie together, as the search reads them.
  int32_t* Planes(int inRow, int inColumn) {
    return mPlanes.data() + (size_t(inRow) * kGridColumns + size_t(inColumn)) * kHalfWidths;
  }
  CostCell& Cost(int inRow, int inColumn, int inHalfWidth) {
    return mCosts[(size_t(inRow) * kGridColumns + size_t(inColumn)) * kHalfWidths + size_t(inHalfWidth)];
  }

  int mWidth = 0;
  int mHeight = 0;
  TorsoQuantizer mQuantizer;
  TorsoHistogram mForeground;
  TorsoHistogram mBackground;
  std::vector<int32_t> mPlanes;  // 32 planes of 80 x 64: the evidence of half-width w at each cell
  std::array<TorsoBand, kTorsoBandRows> mBandTable;

  int32_t mTotalLimit = kHistogramTotalLimit;
  Image mBins;
  Image mScratch;
  std::vector<int32_t> mCells;  // 80 x 64 mean probabilities
  std::vector<int32_t> mCellSums;
  std::vector<int32_t> mCellCounts;
  std::vector<CostCell> mCosts;
  BandStack mBands{};
};

}  // namespace vek::gfx
