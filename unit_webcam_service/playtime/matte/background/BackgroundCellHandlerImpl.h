// The cell handler's grid of ten colour modes per cell, with the cell colours of the last
// classification as an "RGB32f" image. Row work runs on the worker pool, whole grid rows a claim.
#pragma once

#include "unit_webcam_service/playtime/matte/background/BackgroundCell.h"
#include "unit_webcam_service/playtime/matte/background/BackgroundCellHandler.h"

#include <atomic>
#include <vector>

namespace vek::gfx {

class BackgroundCellHandlerImpl : public BackgroundCellHandler {
public:
  void Learn(const ImageView<vekBGR>& inFrame, const ImageView<vekA>& inScores) override;
  void GetCellColours(Image& outImage) override;
  void GetSupport(Image& ioImage) override;
  void Classify(const Image& inFrame, Image& ioOut) override;
  void ApplyColourCurve(ColourCurveSource* inSource) override;
  void CompensateDrift(const Image& inFrame) override;

  // Keeps the grid when the size matches; otherwise a new grid of empty modes.
  void ResizeGrid(int32_t inWidth, int32_t inHeight);
  int32_t GetGridWidth() const { return mWidth; }
  int32_t GetGridHeight() const { return mHeight; }
  const BackgroundCell& GetCell(int32_t inX, int32_t inY) const {
    return mCells[size_t(inY) * size_t(mWidth) + size_t(inX)];
  }
  const float* GetDrift() const { return mDrift; }

  // Row routines of the pool jobs.
  void LearnRows(int inWorker);
  void ClassifyRows(int inWorker);
  void CurveRows(int inWorker);
  void DriftRows(int inWorker);

private:
  bool CellColoursFit() const;
  BackgroundCell* Row(int32_t inY) { return mCells.data() + size_t(inY) * size_t(mWidth); }

  int32_t mWidth = 0;
  int32_t mHeight = 0;
  std::vector<BackgroundCell> mCells;
  Image mCellColours;  // "RGB32f"
  // Inputs of the running job.
  ImageView<vekBGR> mFrame;
  ImageView<vekA> mScores;
  uint8_t* mOutPixels = nullptr;
  int32_t mOutStride = 0;
  uint8_t* mColourPixels = nullptr;
  int32_t mColourStride = 0;
  float mDrift[3] = {0.0f, 0.0f, 0.0f};
  uint8_t mCurve[3][256] = {};
  std::atomic<int32_t> mRowCounter{0};
};

}  // namespace vek::gfx
