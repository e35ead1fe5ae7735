// The block-matching background motion. Blocks are claimed one at a time on the worker pool; each
// run writes only the motion bytes of its own blocks.
#pragma once

#include "unit_webcam_service/playtime/matte/cues/BackgroundMotion.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/Image.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

class MyBackgroundMotion : public BackgroundMotion {
public:
  static constexpr int32_t kBlockSize = 32;
  static constexpr int32_t kLevels = 5;
  static constexpr uint8_t kLevelStep = 51;

  MyBackgroundMotion(int inWidth, int inHeight);

  void Process(const Image& inFrame, Image& outMotion) override;

  int32_t GetOriginX() const { return mOriginX; }
  int32_t GetOriginY() const { return mOriginY; }
  int32_t GetBlocksX() const { return mBlocksX; }
  int32_t GetBlocksY() const { return mBlocksY; }

  // Works on the pool.
  void MatchBlocks(int inWorker);

private:
  void MatchBlock(int32_t inBlock);
  // The sums of |a(x, y) - b(x + dx, y + dy)| over the 2 x 2 cells of the block at (inX0, inY0),
  // row by row; a cell whose shifted pixels leave the image gets 0 (no sub-block holding it may
  // take that shift).
  void CellSums(const ImageView<vekA>& inA, const ImageView<vekA>& inB, int32_t inX0, int32_t inY0, int32_t inDx,
                int32_t inDy, int32_t* outSums) const;
  bool Inside(int32_t inX, int32_t inY, int32_t inSide) const {
    return inX >= 0 && inY >= 0 && inX + inSide <= mWidth && inY + inSide <= mHeight;
  }

  int32_t mWidth;
  int32_t mHeight;
  int32_t mOriginX;
  int32_t mOriginY;
  int32_t mBlocksX;
  int32_t mBlocksY;
  int32_t mBlockCount;
  Image mCurrent;
  Image mPrevious;
  std::atomic<int32_t> mBlockCounter{0};
  ImageView<vekA> mCurrentView;
  ImageView<vekA> mPreviousView;
  ImageView<vekA> mMotionView;
};

}  // namespace vek::gfx
