// A row job on the worker pool that writes an 8-bit map from an "RGB" image: rows first (each
// through ProcessRow, optionally median-filtered), then, once all rows are done, an optional
// fill-down over columns and an optional recentring of the map around 128.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

class OcclusionWorker {
public:
  virtual bool UseMedian() { return true; }
  virtual bool Recentre() { return true; }
  virtual bool FillDown() { return false; }
  // Borrows the pixels of both images (the output must be "UInt8" of the image's size) and sizes
  // the per-worker sums. False when they do not fit.
  virtual bool Setup(const Image& inImage, Image& ioOutput, int inWorkers);
  virtual void ProcessRow(const uint8_t* inRow, uint8_t* outRow, int inWidth) = 0;
  // One worker's share of every phase in turn (the whole job when there is one worker).
  virtual void RunWorker(int inIndex);
  // The phases of a share: its band of rows, its band of columns filled down, its rows' sum, its
  // rows recentred on the mean of all sums.
  void RowPhase(int inIndex);
  void FillDownPhase(int inIndex);
  void SumPhase(int inIndex);
  void RecentrePhase(int inIndex);

  // Runs every worker's share on the pool, or share 0 of 1 on the calling thread.
  void Run(const Image& inImage, Image& ioOutput);

protected:
  ~OcclusionWorker() = default;

  int mWorkers = 1;
  std::vector<int64_t> mSums;
  const uint8_t* mImagePixels = nullptr;
  int32_t mImageStride = 0;
  uint8_t* mOutputPixels = nullptr;
  int32_t mOutputStride = 0;
  int mWidth = 0;
  int mHeight = 0;
};

}  // namespace vek::gfx
