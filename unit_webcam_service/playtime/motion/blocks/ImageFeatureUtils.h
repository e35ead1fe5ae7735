// The texture tests the macro-block matcher runs on a block before matching it, on the gradient
// image of the block's level ("RGB32f": gx, gy, unused): is almost every pixel flat, and is the
// smaller eigenvalue of the block's gradient structure tensor small (or the block edge-like). A
// block that fails a test is not matched. One object serves one test at a time; the passes split
// the block's rows over the worker pool.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/motion/blocks/IntPair.h"
#include "unit_webcam_service/playtime/motion/blocks/MacroBlock.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

// {x, y, width, height}.
struct BlockRect {
  int32_t mX = 0;
  int32_t mY = 0;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
};

class ImageFeatureUtils {
public:
  ImageFeatureUtils() = default;
  ImageFeatureUtils(const ImageFeatureUtils&) = delete;
  ImageFeatureUtils& operator=(const ImageFeatureUtils&) = delete;

  // The block is tested over at least inMinimumSize pixels each way, clipped to the margins; an
  // invalid gradient image or an empty rectangle answers false (the block is kept).
  // At least 98.75 percent of the pixels have |gx| and |gy| below the threshold.
  bool IsFlatBlock(const Image& inGradient, const MacroBlock& inBlock, IntPair inLowMargin, IntPair inHighMargin,
                   int32_t inMinimumSize, double inThreshold);
  // The smallest structure eigenvalue is below the threshold (0 for an edge-like block when the
  // edge ratio is positive).
  bool IsWeakTexture(const Image& inGradient, const MacroBlock& inBlock, IntPair inLowMargin, IntPair inHighMargin,
                     int32_t inMinimumSize, double inThreshold, double inEdgeRatio);

  // The percentage of the rectangle's pixels (clipped to the image) that are flat; 0 for an image
  // other than "RGB32f" or an empty rectangle.
  double FlatShare(const BlockRect& inRect, const Image& inGradient, double inThreshold);
  // The smaller eigenvalue of the summed tensor [gx², gx·gy; gx·gy, gy²]; 0 when T² / det reaches
  // a positive edge ratio; the largest double for an image other than "RGB32f".
  double SmallestStructureEigenvalue(const Image& inGradient, const BlockRect& inRect, double inEdgeRatio);

  // Pool jobs (argument: the job index).
  void CountTexturedRows(int inJob);
  void StructureTensorRows(int inJob);

private:
  // The rectangle both tests examine; false when there is none.
  static bool TestRectangle(const Image& inGradient, const MacroBlock& inBlock, IntPair inLowMargin,
                            IntPair inHighMargin, int32_t inMinimumSize, BlockRect& outRect);
  // Runs the job over mJobCount jobs: on the claimed pool, or as job 0 here.
  void RunJobs(void (ImageFeatureUtils::*inJob)(int), int inAcquired);

  // Structure-tensor pass.
  const Image* mTensorImage = nullptr;
  int32_t mTensorX0 = 0, mTensorY0 = 0, mTensorX1 = 0, mTensorY1 = 0;
  int32_t mTensorJobCount = 0;
  std::vector<double> mSumXX, mSumYY, mSumXY;
  // Flat-share pass.
  const Image* mFlatImage = nullptr;
  double mThreshold = 0.0;
  int32_t mFlatX0 = 0, mFlatY0 = 0, mFlatX1 = 0, mFlatY1 = 0;
  std::vector<int32_t> mTexturedCounts;
  int32_t mFlatJobCount = 0;
};

}  // namespace vek::gfx
