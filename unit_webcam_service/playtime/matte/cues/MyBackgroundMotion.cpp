#include "unit_webcam_service/playtime/matte/cues/MyBackgroundMotion.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "vek/Atomic.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vek::gfx {

namespace {

// The shifts tried, in this order.
constexpr int32_t kShifts[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};

}  // namespace

std::unique_ptr<BackgroundMotion> CreateBackgroundMotion(int inWidth, int inHeight) {
  return std::unique_ptr<BackgroundMotion>(new (std::nothrow) MyBackgroundMotion(inWidth, inHeight));
}

MyBackgroundMotion::MyBackgroundMotion(int inWidth, int inHeight)
    : mWidth(std::max(0, inWidth)),
      mHeight(std::max(0, inHeight)),
      // A quarter of the spare columns on the left; the grid ends at the bottom edge.
      mOriginX((mWidth % kBlockSize) >> 2),
      mOriginY(mHeight % kBlockSize),
      mBlocksX(mWidth / kBlockSize),
      mBlocksY(mHeight / kBlockSize),
      mBlockCount(mBlocksX * mBlocksY) {}

void MyBackgroundMotion::Process(const Image& inFrame, Image& outMotion) {
  ProfileScope scope("Block match");
  if (mWidth <= 0 || mHeight <= 0 || !inFrame.IsValid() || int64_t(inFrame.GetWidth()) != mWidth ||
      int64_t(inFrame.GetHeight()) != mHeight) {
    return;
  }
  Image grey;
  if (!inFrame.ConvertInto(grey, PixelFormat_UInt8, 1) || grey.GetPixels() == nullptr ||
      int64_t(grey.GetWidth()) != mWidth || int64_t(grey.GetHeight()) != mHeight) {
    return;
  }
  outMotion.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
  if (outMotion.GetPixels() == nullptr) return;
  mPrevious = mCurrent;
  mCurrent = std::move(grey);
  for (int32_t y = 0; y < mHeight; ++y) std::memset(outMotion.GetWritableRow(y), 0, size_t(mWidth));
  if (mPrevious.GetPixels() == nullptr) return;

  mCurrentView = ImageView<vekA>(mCurrent);
  mPreviousView = ImageView<vekA>(mPrevious);
  mMotionView = ImageView<vekA>::Writable(outMotion);
  mBlockCounter.store(0);
  // A block sums nine maps of its pixels' differences (unshifted, and each shift both ways): nine
  // light pixels' work a pixel of the grid.
  RunJobOnPool(*this, &MyBackgroundMotion::MatchBlocks, nullptr, 9 * int64_t(mBlockCount) * kBlockSize * kBlockSize);
  mMotionView = ImageView<vekA>();
}

void MyBackgroundMotion::MatchBlocks(int) {
  for (;;) {
    const int32_t block = AtomicIncrement(mBlockCounter);
    if (block >= mBlockCount) break;
    MatchBlock(block);
  }
}

void MyBackgroundMotion::CellSums(const ImageView<vekA>& inA, const ImageView<vekA>& inB, int32_t inX0, int32_t inY0,
                                  int32_t inDx, int32_t inDy, int32_t* outSums) const {
  constexpr int32_t kCells = kBlockSize / 2;
  const bool columnsInside = inX0 + inDx >= 0 && inX0 + inDx + kBlockSize <= mWidth;
  for (int32_t cy = 0; cy < kCells; ++cy, outSums += kCells) {
    const int32_t y = inY0 + 2 * cy;
    if (y + inDy < 0 || y + inDy + 2 > mHeight) {
      std::fill(outSums, outSums + kCells, 0);
      continue;
    }
    const uint8_t* a0 = inA.GetRow(y) + inX0;
    const uint8_t* a1 = inA.GetRow(y + 1) + inX0;
    const uint8_t* b0 = inB.GetRow(y + inDy);
    const uint8_t* b1 = inB.GetRow(y + inDy + 1);
    if (columnsInside) {
      b0 += inX0 + inDx;
      b1 += inX0 + inDx;
      uint8_t d0[kBlockSize], d1[kBlockSize];
      for (int32_t u = 0; u < kBlockSize; ++u) {
        d0[u] = uint8_t(std::max(a0[u], b0[u]) - std::min(a0[u], b0[u]));
        d1[u] = uint8_t(std::max(a1[u], b1[u]) - std::min(a1[u], b1[u]));
      }
      for (int32_t c = 0; c < kCells; ++c) outSums[c] = d0[2 * c] + d0[2 * c + 1] + d1[2 * c] + d1[2 * c + 1];
      continue;
    }
    // A block on the left or right edge with a shift across it: cell by cell.
    for (int32_t c = 0; c < kCells; ++c) {
      const int32_t xb = inX0 + 2 * c + inDx;
      if (xb < 0 || xb + 2 > mWidth) {
        outSums[c] = 0;
        continue;
      }
      const int32_t xa = 2 * c;
      outSums[c] = std::abs(a0[xa] - b0[xb]) + std::abs(a0[xa + 1] - b0[xb + 1]) + std::abs(a1[xa] - b1[xb]) +
                   std::abs(a1[xa + 1] - b1[xb + 1]);
    }
  }
}

void MyBackgroundMotion::MatchBlock(int32_t inBlock) {
  const int32_t x0 = (inBlock % mBlocksX) * kBlockSize + mOriginX;
  const int32_t y0 = (inBlock / mBlocksX) * kBlockSize + mOriginY;
  // The sums of every sub-block at every level, for no shift, for each shift (current against the
  // shifted previous frame) and for each opposite (previous against the current frame shifted
  // back): the 2 x 2 cells first, then each level from the four sub-blocks of the next. A shift is
  // abandoned by the rules once its sum reaches the unshifted one; the outcome is the same as
  // comparing the whole sums, which is what is done here.
  constexpr int32_t kMaps = 9;
  constexpr int32_t kLevelOffset[kLevels] = {0, 1, 5, 21, 85};
  constexpr int32_t kPerMap = 341;  // 1 + 4 + 16 + 64 + 256
  int32_t sums[kMaps][kPerMap];
  CellSums(mCurrentView, mPreviousView, x0, y0, 0, 0, sums[0] + kLevelOffset[4]);
  for (int32_t t = 0; t < 4; ++t) {
    CellSums(mCurrentView, mPreviousView, x0, y0, kShifts[t][0], kShifts[t][1], sums[1 + t] + kLevelOffset[4]);
    CellSums(mPreviousView, mCurrentView, x0, y0, -kShifts[t][0], -kShifts[t][1], sums[5 + t] + kLevelOffset[4]);
  }
  for (int32_t level = kLevels - 2; level >= 0; --level) {
    const int32_t n = 1 << level;
    for (int32_t m = 0; m < kMaps; ++m) {
      const int32_t* fine = sums[m] + kLevelOffset[level + 1];
      int32_t* coarse = sums[m] + kLevelOffset[level];
      for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i)
          coarse[j * n + i] = fine[2 * j * 2 * n + 2 * i] + fine[2 * j * 2 * n + 2 * i + 1] +
                              fine[(2 * j + 1) * 2 * n + 2 * i] + fine[(2 * j + 1) * 2 * n + 2 * i + 1];
    }
  }

  for (int32_t level = 0; level < kLevels; ++level) {
    const int32_t side = kBlockSize >> level;
    const int32_t perSide = 1 << level;
    // 256, 128, 48, 16 and 5: a shift must win by more than this.
    const int32_t penalty = ((level + 1) * side * side) >> 2;
    for (int32_t sub = 0; sub < perSide * perSide; ++sub) {
      const int32_t x = x0 + (sub % perSide) * side;
      const int32_t y = y0 + (sub / perSide) * side;
      const int32_t index = kLevelOffset[level] + sub;
      const int32_t base = sums[0][index];
      for (int32_t t = 0; t < 4; ++t) {
        const int32_t dx = kShifts[t][0], dy = kShifts[t][1];
        if (!Inside(x + dx, y + dy, side)) continue;
        const int32_t forward = penalty + sums[1 + t][index];
        if (forward >= base) continue;
        // When the opposite sub-block leaves the image the forward test alone decides.
        const int32_t backward = Inside(x - dx, y - dy, side) ? penalty + sums[5 + t][index] : forward;
        if (backward >= base) continue;
        for (int32_t v = 0; v < side; ++v) {
          uint8_t* motion = mMotionView.GetRow(y + v) + x;
          for (int32_t u = 0; u < side; ++u) motion[u] = uint8_t(motion[u] + kLevelStep);
        }
        break;
      }
    }
  }
}

}  // namespace vek::gfx
